# For a cross build whose programs this host runs under an emulator
# (CMAKE_CROSSCOMPILING_EMULATOR, e.g. qemu-aarch64 from the toolchain
# file): the directory `emulated` in the build directory, where each program
# is a launcher that starts a copy of it, beside it, under the emulator. The
# end-to-end tests run the programs there (CALDEX_TEST_PROGRAMS, see
# tests/board_fixture.h).
#
# The copies sit beside the launchers because caldex-watch runs the caldex
# beside itself: the emulator reports the copy's path as the program's own,
# so what it finds there is the launcher, which this host can start. Each
# launcher gives the program its own path as argv[0], as a shell would.

list(GET CMAKE_CROSSCOMPILING_EMULATOR 0 caldex_emulator_name)
find_program(CALDEX_EMULATOR ${caldex_emulator_name})
if(NOT CALDEX_EMULATOR)
  message(STATUS "caldex: no ${caldex_emulator_name} (Debian: qemu-user), so no emulated programs")
  return()
endif()
set(caldex_emulator_options ${CMAKE_CROSSCOMPILING_EMULATOR})
list(REMOVE_AT caldex_emulator_options 0)
list(TRANSFORM caldex_emulator_options APPEND " ")
list(JOIN caldex_emulator_options "" caldex_emulator_options)
set(caldex_emulated_dir ${CMAKE_BINARY_DIR}/emulated)
foreach(program ${CALDEX_PROGRAMS})
  set(copy ${caldex_emulated_dir}/${program}.elf)
  add_custom_command(TARGET ${program} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${program}> ${copy})
  file(GENERATE OUTPUT ${caldex_emulated_dir}/${program}
    CONTENT "#!/bin/sh\nexec '${CALDEX_EMULATOR}' ${caldex_emulator_options}-0 \"$0\" '${copy}' \"$@\"\n"
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
    WORLD_READ WORLD_EXECUTE)
endforeach()
message(STATUS "caldex: the programs under ${CALDEX_EMULATOR} are in ${caldex_emulated_dir}")
