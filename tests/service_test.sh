#!/usr/bin/env bash
# Installs the build into a temporary root and lets systemd-analyze verify
# check caldex-watch.service there: its keys and values, that the program it
# starts is installed and that the manual pages it names exist. Skips (exit
# 77) when systemd-analyze is not installed.
#
# Usage: service_test.sh BUILD_DIR
set -euo pipefail
build_dir=$1
if ! command -v systemd-analyze >/dev/null 2>&1; then
  echo "SKIP: systemd-analyze is not installed (Debian package systemd)"
  exit 77
fi
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
DESTDIR=$root cmake --install "$build_dir" >"$root/install.log" 2>&1 ||
  { cat "$root/install.log" >&2; echo "FAIL: cmake --install" >&2; exit 1; }
unit=$(find "$root" -name caldex-watch.service -path '*/lib/systemd/system/*')
[ -n "$unit" ] || { echo "FAIL: caldex-watch.service is not installed" >&2; exit 1; }

# The unit's dependencies (multi-user.target and the targets below it) come
# from this host's systemd.
for dir in /usr/lib/systemd/system /lib/systemd/system; do
  if [ -d "$dir" ]; then
    mkdir -p "$root/usr/lib/systemd/system"
    cp -a "$dir/." "$root/usr/lib/systemd/system/"
    break
  fi
done
# The manual pages that the unit's Documentation= names are looked up in the
# root.
man_dir=$(dirname "$(find "$root" -name caldex-watch.1 -path '*/man1/*')")
status=0
findings=$(MANPATH=$(dirname "$man_dir") systemd-analyze verify --root="$root" "$unit" 2>&1) ||
  status=$?
if [ "$status" != 0 ] || [ -n "$findings" ]; then
  echo "FAIL: systemd-analyze verify (status $status):" >&2
  echo "$findings" >&2
  exit 1
fi

# The settings file keeps the values the unit expands, and reads as shell.
settings=$(sed -n 's/^EnvironmentFile=//p' "$unit")
[ -f "$root$settings" ] || { echo "FAIL: the unit's $settings is not installed" >&2; exit 1; }
for name in CALDEX_DRIVE_C CALDEX_WATCH_DIRECTORIES CALDEX_WATCH_OPTIONS; do
  grep -q "^$name=" "$root$settings" || { echo "FAIL: $settings sets no $name" >&2; exit 1; }
  grep -q "\$$name" "$unit" || [ "$name" = CALDEX_DRIVE_C ] ||
    { echo "FAIL: the unit does not use $name" >&2; exit 1; }
done
sh -n "$root$settings"
grep -q '^Restart=on-failure$' "$unit" || { echo "FAIL: no Restart=on-failure" >&2; exit 1; }
echo "service test passed"
