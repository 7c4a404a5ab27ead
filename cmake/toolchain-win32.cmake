# Cross build for 32-bit Windows with Debian's mingw-w64 (g++-mingw-w64-i686-posix):
# static programs that need no DLL beyond Windows' own.
#
#   cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-win32.cmake -DCALDEX_TESTS=OFF
#
# The programs run on this host under Wine (Debian: wine, wine64,
# wine32:i386), which is what the end-to-end tests start them through.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(caldex_mingw_target i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-toolchain.cmake)
