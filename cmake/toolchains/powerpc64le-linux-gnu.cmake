# Cross build for ppc64le Linux with Debian's g++-powerpc64le-linux-gnu, run under qemu-ppc64le:
#   cmake -S . -B build/x --toolchain cmake/toolchains/powerpc64le-linux-gnu.cmake
set(CROSS_TRIPLET powerpc64le-linux-gnu)
set(CROSS_PROCESSOR ppc64le)
set(QEMU_ARCH ppc64le)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
