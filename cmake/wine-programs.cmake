# For a Windows build whose programs this host runs under Wine
# (CMAKE_CROSSCOMPILING_EMULATOR wine, from the toolchain file): the
# directory `wine` in the build directory, where each program is a launcher
# (caldex, caldex-list, ...) that starts the real program, caldex.exe and so
# on beside it, under Wine. The end-to-end tests run the programs there
# (CALDEX_TEST_PROGRAMS, see tests/board_fixture.h).
#
# The real programs sit together under their own names, as they do on
# Windows, where caldex-watch.exe starts the caldex.exe beside itself.
#
# Every launcher uses the Wine prefix in the build directory, wine-prefix
# (WINEPREFIX, when set, names another), with Wine's own messages off. Wine
# keeps its drive Z: on the host's "/", so the host paths that the tests
# give (CALDEX_DRIVE_C=/tmp/..., a configuration file named by its host
# path) reach the same files under Windows: a path that begins with "/" is
# taken on the current drive, which for a program started in a host
# directory is Z:. A drive letter of its own in $WINEPREFIX/dosdevices would
# serve one board only, and the tests run many boards at once.

find_program(CALDEX_WINE wine)
if(NOT CALDEX_WINE)
  message(STATUS "caldex: no wine (Debian: wine, wine64, wine32:i386), so no programs under Wine")
  return()
endif()
set(caldex_wine_dir ${CMAKE_BINARY_DIR}/wine)
set(CALDEX_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
foreach(program ${CALDEX_PROGRAMS} caldex-board-layer-test)
  set(copy ${caldex_wine_dir}/${program}.exe)
  add_custom_command(TARGET ${program} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${program}> ${copy})
  file(GENERATE OUTPUT ${caldex_wine_dir}/${program}
    CONTENT "#!/bin/sh\nWINEPREFIX=\${WINEPREFIX:-'${CALDEX_WINE_PREFIX}'} WINEDEBUG=-all exec '${CALDEX_WINE}' '${copy}' \"$@\"\n"
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
    WORLD_READ WORLD_EXECUTE)
endforeach()
message(STATUS "caldex: the programs under ${CALDEX_WINE} are in ${caldex_wine_dir}")
