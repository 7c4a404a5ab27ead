# For a cross build whose programs this host runs under an emulator
# (CMAKE_CROSSCOMPILING_EMULATOR from the toolchain file: qemu-aarch64 or
# qemu-arm, or wine): a directory in the build directory where each program
# is a launcher (caldex, caldex-list, ...) that starts a copy of it, beside
# it, under the emulator. The end-to-end tests run the programs there
# (CALDEX_TEST_PROGRAMS, see tests/board_fixture.h).
#
# The copies sit beside the launchers because caldex-watch runs the caldex
# beside itself. Under qemu-user (the directory `emulated`, copies named
# PROGRAM.elf) the emulator reports the copy's path as the program's own,
# so what it finds there is the launcher, which this host can start; each
# launcher gives the program its own path as argv[0], as a shell would.
# Under Wine (the directory `wine`) the copies are the real PROGRAM.exe, as
# they sit together on Windows, where caldex-watch.exe starts the caldex.exe
# beside itself.
#
# Every Wine launcher uses the Wine prefix in the build directory,
# wine-prefix (WINEPREFIX, when set, names another), with Wine's own
# messages off. Wine keeps its drive Z: on the host's "/", so the host paths
# that the tests give (CALDEX_DRIVE_C=/tmp/..., a configuration file named
# by its host path) reach the same files under Windows: a path that begins
# with "/" is taken on the current drive, which for a program started in a
# host directory is Z:. A drive letter of its own in $WINEPREFIX/dosdevices
# would serve one board only, and the tests run many boards at once.

list(GET CMAKE_CROSSCOMPILING_EMULATOR 0 caldex_emulator_name)
find_program(CALDEX_EMULATOR ${caldex_emulator_name})
if(NOT CALDEX_EMULATOR)
  message(STATUS "caldex: no ${caldex_emulator_name} (Debian: qemu-user, or wine, wine64 and wine32:i386), so no emulated programs")
  return()
endif()
set(caldex_emulated_programs ${CALDEX_PROGRAMS})
if(WIN32)
  set(caldex_emulated_dir ${CMAKE_BINARY_DIR}/wine)
  set(caldex_copy_suffix .exe)
  # The Windows board layer's own test runs under Wine too.
  list(APPEND caldex_emulated_programs caldex-board-layer-test)
  set(caldex_start "WINEPREFIX=\${WINEPREFIX:-'${CMAKE_BINARY_DIR}/wine-prefix'} WINEDEBUG=-all exec '${CALDEX_EMULATOR}'")
else()
  set(caldex_emulated_dir ${CMAKE_BINARY_DIR}/emulated)
  set(caldex_copy_suffix .elf)
  set(caldex_emulator_options ${CMAKE_CROSSCOMPILING_EMULATOR})
  list(REMOVE_AT caldex_emulator_options 0)
  list(TRANSFORM caldex_emulator_options APPEND " ")
  list(JOIN caldex_emulator_options "" caldex_emulator_options)
  set(caldex_start "exec '${CALDEX_EMULATOR}' ${caldex_emulator_options}-0 \"$0\"")
endif()
foreach(program ${caldex_emulated_programs})
  set(copy ${caldex_emulated_dir}/${program}${caldex_copy_suffix})
  add_custom_command(TARGET ${program} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${program}> ${copy})
  if(WIN32)
    set(caldex_started "'${copy}'")
  else()
    # qemu-user's copy is found beside the launcher, so that the directory
    # works as well where the tests copy it (tests/board_fixture.cc).
    set(caldex_started "\"\${0%/*}/${program}${caldex_copy_suffix}\"")
  endif()
  file(GENERATE OUTPUT ${caldex_emulated_dir}/${program}
    CONTENT "#!/bin/sh\n${caldex_start} ${caldex_started} \"$@\"\n"
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
    WORLD_READ WORLD_EXECUTE)
endforeach()
message(STATUS "caldex: the programs under ${CALDEX_EMULATOR} are in ${caldex_emulated_dir}")
