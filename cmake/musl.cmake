# Builds on musl instead of glibc: the toolchain files ask for it
# (cmake/toolchain-musl.cmake on this host, the Raspberry Pi ones where the
# target's musl is installed), and then every library and program of the
# build is compiled and linked for musl.
#
# A static program on glibc still runs glibc's start-up: processor-feature
# probes (cpuid, which virtual machines trap), tunables, the loader state of
# a static program and its heap. That alone costs about as much as all the
# work of a listed run, and leaves the updater slower than `true`. musl's
# start-up does next to nothing, so the shipped programs link musl (Debian:
# musl-tools; for a cross build the target's musl-dev, e.g. musl-dev:arm64).
# The programs use only the headers of the C++ library, never its run-time,
# so they are compiled against libstdc++'s headers over musl's C headers and
# linked by musl's own GCC wrapper with musl's start files and C library.
# GoogleTest is built for glibc, so a musl build has no tests of its own:
# the end-to-end tests of a glibc build run its programs
# (CALDEX_TEST_PROGRAMS, see tests/board_fixture.h).
#
# CALDEX_MUSL: ON requires musl, AUTO takes it where it is found in a build
# without tests, OFF (a build without a toolchain file that says otherwise)
# keeps glibc. Sets caldex_use_musl.

set(CALDEX_MUSL OFF CACHE STRING "Build on musl: ON, OFF or AUTO")
set(caldex_use_musl OFF)
# musl is a Linux C library: a Windows build links mingw-w64's run-time.
if(CALDEX_STATIC AND NOT WIN32 AND
    (CALDEX_MUSL STREQUAL "ON" OR (CALDEX_MUSL STREQUAL "AUTO" AND NOT CALDEX_TESTS)))
  # Debian names musl's target after glibc's: aarch64-linux-gnu becomes
  # aarch64-linux-musl, arm-linux-gnueabihf arm-linux-musleabihf.
  string(REPLACE "-gnu" "-musl" caldex_musl_arch "${CMAKE_LIBRARY_ARCHITECTURE}")
  if(CMAKE_CROSSCOMPILING)
    # Only the target's own wrapper: plain musl-gcc links for the host.
    set(caldex_musl_gcc_names ${caldex_musl_arch}-gcc)
    set(caldex_musl_include_paths /usr/include/${caldex_musl_arch})
  else()
    set(caldex_musl_gcc_names musl-gcc)
    set(caldex_musl_include_paths /usr/include/${caldex_musl_arch} /usr/lib/musl/include)
  endif()
  find_program(CALDEX_MUSL_GCC NAMES ${caldex_musl_gcc_names})
  find_path(CALDEX_MUSL_INCLUDE_DIR stdio.h
    PATHS ${caldex_musl_include_paths} NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(CALDEX_MUSL_GCC AND CALDEX_MUSL_INCLUDE_DIR AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set(caldex_use_musl ON)
  elseif(CALDEX_MUSL STREQUAL "ON")
    message(FATAL_ERROR "CALDEX_MUSL=ON needs GCC and musl (Debian: musl-tools)")
  else()
    message(WARNING "No musl for GCC (Debian: musl-tools): the programs link glibc, start slower")
  endif()
elseif(CALDEX_MUSL STREQUAL "ON")
  message(FATAL_ERROR "CALDEX_MUSL=ON needs a static Linux build (CALDEX_STATIC=ON)")
endif()

if(caldex_use_musl)
  if(CALDEX_TESTS)
    message(FATAL_ERROR "The tests are built for glibc: a musl build takes -DCALDEX_TESTS=OFF "
      "and a glibc build's end-to-end tests run its programs (CALDEX_TEST_PROGRAMS)")
  endif()
  # libstdc++'s directories first (its <cstdlib> includes the next
  # <stdlib.h>, musl's), then musl's, then the compiler's own (a cross
  # compiler keeps its own under gcc-cross).
  set(caldex_musl_includes -nostdinc)
  foreach(dir ${CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES})
    if(dir MATCHES "c\\+\\+")
      list(APPEND caldex_musl_includes "SHELL:-isystem ${dir}")
    endif()
  endforeach()
  list(APPEND caldex_musl_includes "SHELL:-isystem ${CALDEX_MUSL_INCLUDE_DIR}")
  foreach(dir ${CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES})
    if(dir MATCHES "/gcc(-cross)?/" AND NOT dir MATCHES "c\\+\\+")
      list(APPEND caldex_musl_includes "SHELL:-isystem ${dir}")
    endif()
  endforeach()
  # libstdc++'s configuration asks glibc's version macro, which musl lacks.
  add_compile_options(${caldex_musl_includes} "-D__GLIBC_PREREQ(major,minor)=0")
  # musl's wrapper is a C driver: it links no C++ run-time, which the
  # programs reference none of.
  set(CMAKE_CXX_LINK_EXECUTABLE
    "${CALDEX_MUSL_GCC} <FLAGS> <CMAKE_CXX_LINK_FLAGS> <LINK_FLAGS> <OBJECTS> -o <TARGET> <LINK_LIBRARIES>")
  message(STATUS "caldex: the static programs link musl (${CALDEX_MUSL_GCC})")
endif()
