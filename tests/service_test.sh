#!/usr/bin/env bash
# Installs the build into a temporary root and lets systemd-analyze verify
# check the watcher's units there: an instance of the system template
# caldex-watch@.service for a board user, and the user unit
# caldex-watch.service; their keys and values, that the program they start
# is installed and that the manual pages they name exist. Skips (exit 77)
# when systemd-analyze is not installed.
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
template=$(find "$root" -name 'caldex-watch@.service' -path '*/lib/systemd/system/*')
user_unit=$(find "$root" -name caldex-watch.service -path '*/lib/systemd/user/*')
[ -n "$template" ] || { echo "FAIL: caldex-watch@.service is not installed" >&2; exit 1; }
[ -n "$user_unit" ] || { echo "FAIL: the user unit caldex-watch.service is not installed" >&2; exit 1; }
if [ -n "$(find "$root" -name caldex-watch.service -path '*/lib/systemd/system/*')" ]; then
  echo "FAIL: a system unit that runs as root is installed" >&2
  exit 1
fi

# The units' dependencies (multi-user.target, default.target and the
# targets below them) come from this host's systemd.
for dir in /usr/lib/systemd/system /lib/systemd/system; do
  if [ -d "$dir" ]; then
    mkdir -p "$root/usr/lib/systemd/system"
    cp -a "$dir/." "$root/usr/lib/systemd/system/"
    break
  fi
done
for dir in /usr/lib/systemd/user /lib/systemd/user; do
  if [ -d "$dir" ]; then
    mkdir -p "$root/usr/lib/systemd/user"
    cp -a "$dir/." "$root/usr/lib/systemd/user/"
    break
  fi
done
# The settings of the instance for the board user bbs, from the example.
example=$(find "$root" -name example.conf -path '*/caldex-watch/*')
[ -n "$example" ] || { echo "FAIL: the example settings are not installed" >&2; exit 1; }
settings=$(sed -n 's/^EnvironmentFile=//p' "$template")
instance_settings=${settings//%i/bbs}
mkdir -p "$root$(dirname "$instance_settings")"
cp "$example" "$root$instance_settings"
# systemd-analyze verify takes an instance by a file of the instance's name.
instance_dir=$(mktemp -d)
trap 'rm -rf "$root" "$instance_dir"' EXIT
cp "$template" "$instance_dir/caldex-watch@bbs.service"

# The manual pages that Documentation= names are looked up in the root.
man_dir=$(dirname "$(find "$root" -name caldex-watch.1 -path '*/man1/*')")
verify() {
  local status=0 findings
  findings=$(MANPATH=$(dirname "$man_dir") systemd-analyze verify "$@" 2>&1) || status=$?
  if [ "$status" != 0 ] || [ -n "$findings" ]; then
    echo "FAIL: systemd-analyze verify $* (status $status):" >&2
    echo "$findings" >&2
    exit 1
  fi
}
verify --root="$root" "$instance_dir/caldex-watch@bbs.service"
# A user unit cannot be verified under --root: a copy names the program in
# the root, and the user manager's runtime directory is a temporary one,
# since a test run as root has none.
mkdir -p "$instance_dir/user" "$instance_dir/run"
sed "s|^ExecStart=/|ExecStart=$root/|" "$user_unit" >"$instance_dir/user/caldex-watch.service"
XDG_RUNTIME_DIR=$instance_dir/run verify --user "$instance_dir/user/caldex-watch.service"

# The example settings keep the values the units expand, and read as shell.
for name in CALDEX_DRIVE_C CALDEX_WATCH_DIRECTORIES CALDEX_WATCH_OPTIONS CALDEX_WATCH_THEN; do
  grep -q "^$name=" "$example" || { echo "FAIL: $example sets no $name" >&2; exit 1; }
  for unit in "$template" "$user_unit"; do
    grep -q "\$$name\|\${$name}" "$unit" || [ "$name" = CALDEX_DRIVE_C ] ||
      { echo "FAIL: $unit does not use $name" >&2; exit 1; }
  done
done
sh -n "$example"
for unit in "$template" "$user_unit"; do
  grep -q '^Restart=on-failure$' "$unit" || { echo "FAIL: $unit: no Restart=on-failure" >&2; exit 1; }
  grep -q '^RestartPreventExitStatus=2$' "$unit" ||
    { echo "FAIL: $unit restarts a watcher that refused how it was started" >&2; exit 1; }
done
grep -q '^User=%i$' "$template" || { echo "FAIL: the template runs as no board user" >&2; exit 1; }
grep -q '^EnvironmentFile=%E/caldex-watch.conf$' "$user_unit" ||
  { echo "FAIL: the user unit reads no ~/.config/caldex-watch.conf" >&2; exit 1; }
echo "service test passed"
