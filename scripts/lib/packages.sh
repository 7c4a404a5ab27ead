# shellcheck shell=bash
# Sourced by the scripts: makes sure the tools they need are there, installing
# Debian packages when running as root with apt-get, or saying which package
# to install otherwise.

caldex_apt_updated=0

# apt_quietly ARGS...: runs apt-get with ARGS, showing its output only when
# it fails, so that a failed update or install says why.
apt_quietly() {
  local log status=0
  log=$(mktemp)
  DEBIAN_FRONTEND=noninteractive apt-get -q "$@" >"$log" 2>&1 || status=$?
  if [ "$status" != 0 ]; then
    echo "apt-get $* failed (status $status):" >&2
    cat "$log" >&2
  fi
  rm -f "$log"
  return "$status"
}

# need_package PACKAGE TEST...: runs TEST (a command); when it fails, installs PACKAGE.
# Set caldex_no_recommends=1 around a call to install PACKAGE without the
# packages it only recommends.
caldex_no_recommends=0
need_package() {
  local package=$1 options=()
  shift
  [ "$caldex_no_recommends" = 1 ] && options=(--no-install-recommends)
  if "$@" >/dev/null 2>&1; then
    return 0
  fi
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
    echo "Installing the Debian package $package..." >&2
    if [ "$caldex_apt_updated" = 0 ]; then
      apt_quietly update || true
      caldex_apt_updated=1
    fi
    apt_quietly install -y "${options[@]}" "$package" || true
    if "$@" >/dev/null 2>&1; then
      return 0
    fi
  fi
  echo "Missing: $package. Install it with: apt-get install $package" >&2
  return 1
}

have_command() { command -v "$1"; }
have_file() { [ -e "$1" ]; }

need_build_tools() {
  need_package cmake have_command cmake &&
    need_package g++ have_command g++ &&
    need_package make have_command make &&
    want_musl &&
    want_nasm
}

# CALDEX.COM, the DOS side of the bridge, is assembled with nasm; without it
# the build leaves it out and its test is skipped.
want_nasm() {
  need_package nasm have_command nasm || true
}

# The shipped programs are built on musl (cmake/toolchain-musl.cmake) when
# it is there, and on glibc otherwise.
want_musl() {
  need_package musl-tools have_command musl-gcc || true
}

# shipped_build: sets shipped_build_options to the CMake options of this
# host's programs as they are shipped: the musl build's
# (cmake/toolchain-musl.cmake) where musl is installed; without it they
# link glibc, and start slower. Run from the checkout's top.
# shellcheck disable=SC2034 # read by the scripts that source this file
shipped_build() {
  shipped_build_options=()
  if have_command musl-gcc >/dev/null 2>&1; then
    shipped_build_options=(-DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain-musl.cmake")
  fi
}

# cross_triplet ARCH: the GNU target of a Debian architecture the programs
# are cross-built for (cmake/toolchain-ARCH.cmake).
cross_triplet() {
  case $1 in
    arm64) echo aarch64-linux-gnu ;;
    armhf) echo arm-linux-gnueabihf ;;
    *) return 1 ;;
  esac
}

# need_foreign_architecture ARCH: lets apt install packages of ARCH beside
# this host's (Debian's multiarch), which the target's musl comes as.
need_foreign_architecture() {
  if [ "$(dpkg --print-architecture 2>/dev/null)" = "$1" ] ||
    dpkg --print-foreign-architectures 2>/dev/null | grep -qx "$1"; then
    return 0
  fi
  if [ "$(id -u)" = 0 ] && command -v dpkg >/dev/null 2>&1; then
    echo "Adding the dpkg architecture $1..." >&2
    dpkg --add-architecture "$1" && caldex_apt_updated=0 && return 0
  fi
  echo "Missing: the dpkg architecture $1. Add it with: dpkg --add-architecture $1 && apt-get update" >&2
  return 1
}

# need_cross_tools ARCH: Debian's cross compilers for ARCH and, when it can
# be had, the target's musl (musl-dev:ARCH), which the programs link like
# the host's; without it they link the cross compiler's static glibc.
need_cross_tools() {
  local gnu
  gnu=$(cross_triplet "$1") || { echo "No cross build for the architecture $1" >&2; return 1; }
  need_build_tools &&
    need_package "gcc-$gnu" have_command "$gnu-gcc" &&
    need_package "g++-$gnu" have_command "$gnu-g++" &&
    need_package "binutils-$gnu" have_command "$gnu-strip" || return 1
  { need_foreign_architecture "$1" &&
    need_package "musl-dev:$1" have_command "${gnu/-gnu/-musl}-gcc"; } || true
}

# need_emulator ARCH: qemu-user, which runs the programs of ARCH here.
need_emulator() {
  case $1 in
    arm64) need_package qemu-user have_command qemu-aarch64 ;;
    armhf) need_package qemu-user have_command qemu-arm ;;
    *) return 1 ;;
  esac
}

# windows_triplet ARCH: the mingw-w64 target of a Windows build
# (cmake/toolchain-ARCH.cmake).
windows_triplet() {
  case $1 in
    win64) echo x86_64-w64-mingw32 ;;
    win32) echo i686-w64-mingw32 ;;
    *) return 1 ;;
  esac
}

# need_windows_tools ARCH: Debian's mingw-w64 compilers with POSIX threads
# for ARCH (win64 or win32).
need_windows_tools() {
  local gnu package
  gnu=$(windows_triplet "$1") || { echo "No Windows build for $1" >&2; return 1; }
  package=g++-mingw-w64-${gnu%%-*}-posix
  package=${package/_/-}
  need_build_tools && need_package "$package" have_command "$gnu-g++-posix"
}

# need_wine ARCH: Wine, which runs the Windows programs here: wine and
# wine64, and for the 32-bit programs wine32 of the i386 architecture, all
# without what they only recommend (fonts, sound, a desktop).
need_wine() {
  local status=0
  caldex_no_recommends=1
  need_package wine have_command wine &&
    need_package wine64 have_file /usr/lib/wine/wine64 || status=1
  if [ "$status" = 0 ] && [ "$1" = win32 ]; then
    { need_foreign_architecture i386 && need_package wine32:i386 have_file /usr/lib/wine/wine; } ||
      status=1
  fi
  caldex_no_recommends=0
  return "$status"
}

need_test_tools() {
  need_build_tools &&
    need_package libgtest-dev have_file /usr/include/gtest/gtest.h &&
    need_package tzdata have_file /usr/share/zoneinfo/Europe/Berlin &&
    need_package nlohmann-json3-dev have_file /usr/include/nlohmann/json.hpp &&
    need_package zlib1g-dev have_file /usr/include/zlib.h &&
    want_doc_tools &&
    want_bridge_tools &&
    want_network_tools &&
    want_browser &&
    want_cross_tools &&
    want_windows_tools
}

# The Windows builds that the end-to-end tests run under Wine; their runs
# are skipped, saying so, where these cannot be installed.
want_windows_tools() {
  local arch
  for arch in win64 win32; do
    need_windows_tools "$arch" || true
    need_wine "$arch" || true
  done
}

# The Raspberry Pi builds that the end-to-end tests and the package test run
# under qemu-user; their runs are skipped, saying so, where these cannot be
# installed.
want_cross_tools() {
  local arch
  for arch in arm64 armhf; do
    need_cross_tools "$arch" || true
    need_emulator "$arch" || true
  done
}

# The tools the bridge's tests drive when they are there (DOSBox for the
# end to end in a real DOS emulator, systemd-analyze for the service unit,
# runit for the service without systemd, lintian and dpkg-deb for the
# package); each test is skipped, saying so, where its tool cannot be
# installed.
want_bridge_tools() {
  need_package dosbox have_command dosbox || true
  need_package systemd have_command systemd-analyze || true
  need_package runit have_command runsv || true
  need_package lintian have_command lintian || true
  need_package dpkg-dev have_command dpkg-shlibdeps || true
}

# The web page test renders caldex-list's page in a real browser; it is
# skipped where chromium cannot be installed.
# caldex-ibbs's end-to-end tests carry its messages through a real
# FidoNet-technology tosser (crashmail) and mailer (binkd); without them
# those tests are skipped.
want_network_tools() {
  need_package crashmail have_command crashmail || true
  need_package binkd have_command binkd || true
}

want_browser() {
  need_package chromium have_command chromium || true
  # The page's first choice of monospace font, whose box characters fill
  # their cells as the test measures them.
  need_package fonts-dejavu-core have_file /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf ||
    true
}

# Tools that some tests use when they are there (man for the manual pages,
# ansilove for the rendered bulletin); those tests are skipped without them.
want_doc_tools() {
  need_package man-db have_command man || true
  need_package ansilove have_command ansilove || true
}
