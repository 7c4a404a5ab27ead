# Build for this host (x86-64 Linux) on musl, static: the programs that are
# shipped (./scripts/package) and measured (./scripts/bench), with the
# host's GCC (CMake's default, or CXX) over Debian's musl-tools
# (cmake/musl.cmake says how).
#
#   cmake -S . -B build-musl -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-musl.cmake -DCMAKE_BUILD_TYPE=Release
#
# The tests are built for glibc, so this build has none: a glibc build's
# end-to-end tests run its programs,
#   CALDEX_TEST_PROGRAMS=$PWD/build-musl ctest --test-dir build-test-release -L e2e
# (see tests/board_fixture.h).
set(CALDEX_MUSL ON CACHE STRING "Build on musl: ON, OFF or AUTO")
set(CALDEX_TESTS OFF CACHE BOOL "Build the tests")
