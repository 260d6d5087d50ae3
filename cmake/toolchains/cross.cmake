# Cross build for CROSS_ARCH, a Debian architecture of the table `targets`
# beside this file: Debian's cross g++ for its triplet (g++-<triplet>), the
# target's libraries under /usr/<triplet>, and qemu-user (qemu-<processor>)
# to run what the build makes.  The cross presets set CROSS_ARCH to their
# name; by hand:
#   cmake -S . -B build/x --toolchain cmake/toolchains/cross.cmake -DCROSS_ARCH=s390x
# CMake starts the tests through CMAKE_CROSSCOMPILING_EMULATOR; the tests
# that start the programs as child processes get the same command from the
# build (tests/CMakeLists.txt), so nothing has to be registered with the
# kernel (binfmt_misc).
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CROSS_ARCH)
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/targets target_lines REGEX "^[^#]")
set(CROSS_TRIPLET "")
foreach(line IN LISTS target_lines)
  string(REGEX MATCHALL "[^ \t]+" fields "${line}")
  list(GET fields 0 arch)
  if(arch STREQUAL "${CROSS_ARCH}")
    list(GET fields 1 CROSS_TRIPLET)
    list(GET fields 2 CROSS_PROCESSOR)
  endif()
endforeach()
if(NOT CROSS_TRIPLET)
  message(FATAL_ERROR "CROSS_ARCH '${CROSS_ARCH}' is none of the targets of ${CMAKE_CURRENT_LIST_DIR}/targets")
endif()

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
find_program(CROSS_QEMU qemu-${CROSS_PROCESSOR} REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CROSS_QEMU} -L /usr/${CROSS_TRIPLET})
