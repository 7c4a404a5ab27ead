# What both Windows toolchain files share: Debian's mingw-w64 compilers for
# the target `caldex_mingw_target` (x86_64-w64-mingw32 or i686-w64-mingw32),
# in their POSIX-thread flavour, and Wine to run the programs on this host.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${caldex_mingw_target}-gcc-posix)
set(CMAKE_CXX_COMPILER ${caldex_mingw_target}-g++-posix)
set(CMAKE_RC_COMPILER ${caldex_mingw_target}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${caldex_mingw_target})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
