# Cross build for s390x Linux with Debian's g++-s390x-linux-gnu, run under qemu-s390x:
#   cmake -S . -B build/x --toolchain cmake/toolchains/s390x-linux-gnu.cmake
set(CROSS_TRIPLET s390x-linux-gnu)
set(CROSS_PROCESSOR s390x)
set(QEMU_ARCH s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
