# Links the static programs with musl instead of glibc.
#
# A static program on glibc still runs glibc's start-up: processor-feature
# probes (cpuid, which virtual machines trap), tunables, the loader state of
# a static program and its heap. That alone costs about as much as all the
# work of a listed run, and leaves the updater slower than `true`. musl's
# start-up does next to nothing, so the static programs link musl where it
# is installed (Debian: musl-tools; for a cross build the target's
# musl-dev, e.g. musl-dev:arm64). The programs use only the headers of the
# C++ library, never its run-time, so they are compiled against libstdc++'s
# headers over musl's C headers and linked by musl's own GCC wrapper with
# musl's start files and C library. AUTO takes musl when it is found; the
# tests keep glibc.
#
# Sets caldex_use_musl; caldex_link_with_musl(TARGET...) then builds and
# links those targets for musl.

set(CALDEX_MUSL AUTO CACHE STRING "Link the static programs with musl: ON, OFF or AUTO")
set(caldex_use_musl OFF)
# musl is a Linux C library: a Windows build links mingw-w64's run-time.
if(CALDEX_STATIC AND NOT WIN32 AND NOT CALDEX_MUSL STREQUAL "OFF")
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
endif()

# A macro, since enable_language must run at file scope.
macro(caldex_link_with_musl)
  enable_language(C)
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
  foreach(target ${ARGV})
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
    # libstdc++'s configuration asks glibc's version macro, which musl lacks.
    target_compile_options(${target} PRIVATE ${caldex_musl_includes} "-D__GLIBC_PREREQ(major,minor)=0")
    # CMake still names libstdc++ on this link line; nothing is taken from
    # it, since the programs reference none of its code.
    set_target_properties(${target} PROPERTIES LINKER_LANGUAGE C)
  endforeach()
  # The programs are the only executables linked as C here.
  set(CMAKE_C_LINK_EXECUTABLE
    "${CALDEX_MUSL_GCC} <FLAGS> <CMAKE_C_LINK_FLAGS> <LINK_FLAGS> <OBJECTS> -o <TARGET> <LINK_LIBRARIES>")
  message(STATUS "caldex: the static programs link musl (${CALDEX_MUSL_GCC})")
endmacro()
