# Shared part of the cross toolchain files beside this one: Debian's cross
# g++ for CROSS_TRIPLET (e.g. aarch64-linux-gnu, from g++-<triplet>), that
# target's libraries under /usr/<triplet>, and qemu-user (qemu-<QEMU_ARCH>)
# to run what the build makes.  CMake starts the tests through
# CMAKE_CROSSCOMPILING_EMULATOR; the tests that start the programs as child
# processes get the same command from the build (tests/CMakeLists.txt), so
# nothing has to be registered with the kernel (binfmt_misc).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${CROSS_PROCESSOR})

set(CMAKE_C_COMPILER ${CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${CROSS_TRIPLET}-g++)

# Headers and libraries of the target only; programs (python3, qemu) of the
# host.
set(CMAKE_FIND_ROOT_PATH /usr/${CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# -L: the target's dynamic loader and shared libraries (the programs are
# static by default, the test binaries are not).
find_program(CROSS_QEMU qemu-${QEMU_ARCH} REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CROSS_QEMU} -L /usr/${CROSS_TRIPLET})
