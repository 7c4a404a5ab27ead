# Cross build for 32-bit ARM Linux with hardware floating point (armhf:
# 32-bit Raspberry Pi OS and RetroPie on a Pi 2 or later) with Debian's cross
# compilers (gcc-arm-linux-gnueabihf, g++-arm-linux-gnueabihf); with
# musl-dev:armhf the programs link musl. Debian's armhf, and so its C
# libraries, need ARMv7: the ARMv6 of a Pi 1 or Pi Zero cannot run them.
#
#   cmake -S . -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-armhf.cmake -DCALDEX_TESTS=OFF
#
# The programs run on this host under qemu-user (Debian: qemu-user), which
# is what the end-to-end tests start them through.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm)
# The target's musl where it is installed, its static glibc otherwise.
set(CALDEX_MUSL AUTO CACHE STRING "Build on musl: ON, OFF or AUTO")
