# Cross build for 64-bit ARM Linux (arm64: 64-bit Raspberry Pi OS on a Pi 3,
# 4 or 5) with Debian's cross compilers (gcc-aarch64-linux-gnu,
# g++-aarch64-linux-gnu); with musl-dev:arm64 the programs link musl.
#
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-arm64.cmake -DCALDEX_TESTS=OFF
#
# The programs run on this host under qemu-user (Debian: qemu-user), which
# is what the end-to-end tests start them through.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64)
# The target's musl where it is installed, its static glibc otherwise.
set(CALDEX_MUSL AUTO CACHE STRING "Build on musl: ON, OFF or AUTO")
