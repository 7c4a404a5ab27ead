#!/usr/bin/env bash
# Renders ANSI bulletins that the built caldex wrote with scripts/preview and
# checks the picture's size: with ansilove's 8x16 font, 640 pixels wide (the
# box rows wrap at column 80, having no line end) and 16 pixels for each of
# the 8 + N screen rows of a bulletin of N entries. Skips (exit 77) when
# ansilove is not installed.
#
# Usage: preview_test.sh SOURCE_DIR CALDEX_BINARY
# Where CALDEX_TEST_PROGRAMS names a directory of programs under test (the
# musl build's or a cross build's, see tests/board_fixture.h), its caldex is
# the one run.
set -euo pipefail
source_dir=$1
caldex=$2
if [ -n "${CALDEX_TEST_PROGRAMS:-}" ]; then caldex=$CALDEX_TEST_PROGRAMS/caldex; fi
if ! command -v ansilove >/dev/null 2>&1; then
  echo "SKIP: ansilove is not installed (Debian package ansilove)"
  exit 77
fi
. "$source_dir/scripts/lib/board.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
board_lay "$work/board"
export CALDEX_DRIVE_C=$work/board/c

# PNG width and height: big-endian 32-bit numbers at bytes 16 and 20.
png_size() {
  local bytes
  read -r -a bytes <<<"$(od -An -tu1 -j16 -N8 "$1")"
  echo "$(((bytes[0] << 24) | (bytes[1] << 16) | (bytes[2] << 8) | bytes[3]))x$(((bytes[4] << 24) | (bytes[5] << 16) | (bytes[6] << 8) | bytes[7]))"
}

failures=0
listed=0
# After 1, 3 and 10 callers, and after 12, when the list still holds 10.
for callers in 1 3 10 12; do
  while [ "$listed" -lt "$callers" ]; do
    listed=$((listed + 1))
    name="CALLER NUMBER $listed"
    record=$(board_add_user "$work/board" "$name" "10:00")
    board_drop_file "$work/board/c/TRIBBS/NODE1" "$record" "$name" 20 "SOMEWHERE, XY" 1 2400
    "$caldex" 'C:\TRIBBS\CALDEX\NODE1.CFG' 2>/dev/null
  done
  entries=$((callers < 10 ? callers : 10))
  picture=$work/preview-$callers.png
  "$source_dir/scripts/preview" -o "$picture" "$work/board/c/TRIBBS/BLT/LASTTEN.ANS" >/dev/null
  want="640x$(((8 + entries) * 16))"
  got=$(png_size "$picture")
  if [ "$got" != "$want" ]; then
    echo "FAIL: $entries entries rendered as $got, want $want" >&2
    failures=$((failures + 1))
  fi
done
# Without -o the picture goes to the build directory, never over the
# README's tracked picture.
before=$(md5sum <"$source_dir/docs/ansi-bulletin.png")
written=$("$source_dir/scripts/preview" "$work/board/c/TRIBBS/BLT/LASTTEN.ANS")
[ "$written" = "$source_dir/build-demo/ansi-bulletin.png" ] ||
  { echo "FAIL: preview without -o wrote $written" >&2; failures=$((failures + 1)); }
[ "$(md5sum <"$source_dir/docs/ansi-bulletin.png")" = "$before" ] ||
  { echo "FAIL: preview without -o changed docs/ansi-bulletin.png" >&2; failures=$((failures + 1)); }
[ "$failures" = 0 ] || exit 1
echo "preview test passed"
