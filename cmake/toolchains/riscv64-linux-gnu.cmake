# Cross build for riscv64 Linux with Debian's g++-riscv64-linux-gnu, run under qemu-riscv64:
#   cmake -S . -B build/x --toolchain cmake/toolchains/riscv64-linux-gnu.cmake
set(CROSS_TRIPLET riscv64-linux-gnu)
set(CROSS_PROCESSOR riscv64)
set(QEMU_ARCH riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
