# Cross build for 64-bit Windows with Debian's mingw-w64 (g++-mingw-w64-x86-64-posix):
# static programs that need no DLL beyond Windows' own.
#
#   cmake -S . -B build-win64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-win64.cmake -DCALDEX_TESTS=OFF
#
# The programs run on this host under Wine (Debian: wine, wine64), which is what
# the end-to-end tests start them through.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(caldex_mingw_target x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-toolchain.cmake)
