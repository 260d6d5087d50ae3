# Cross build for aarch64 Linux with Debian's g++-aarch64-linux-gnu, run under qemu-aarch64:
#   cmake -S . -B build/x --toolchain cmake/toolchains/aarch64-linux-gnu.cmake
set(CROSS_TRIPLET aarch64-linux-gnu)
set(CROSS_PROCESSOR aarch64)
set(QEMU_ARCH aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
