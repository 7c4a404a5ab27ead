#!/usr/bin/env bash
# Runs the watcher without systemd, as a board user (uid 65534) on a
# temporary board that the user owns, from the installed files: by hand
# through watch-with-settings, and as the runit service caldex-watch@USER
# under runsv. Each must watch both nodes the settings name, run a request
# and the --then command, and leave no watcher behind once stopped; the
# service must not restart a watcher that refused its settings (exit status
# 2); watch-with-settings must refuse settings that another user could have
# written. Then the README's own recipes, taken from it and run as written
# (the package's places put where this test installed them, the board user
# for bbs): runit where it is only a package, runsvdir started by hand; and
# the shell loop of a host with neither systemd nor runit, which must start
# the watcher again after it fails, give up after a refusal of its settings,
# and stop, loop and watcher, with the README's stop line. Skips (exit 77)
# when runit is not installed or when not run as root, which starting a
# service as another user needs.
#
# Usage: runit_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1
build_dir=$2
for tool in runsv sv chpst svlogd; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed (Debian package runit)"
    exit 77
  fi
done
if [ "$(id -u)" != 0 ]; then
  echo "SKIP: starting the watcher as another user needs root"
  exit 77
fi
. "$source_dir/scripts/lib/board.sh"

board_uid=65534
board_user=$(getent passwd "$board_uid" | cut -d: -f1)
root=$(mktemp -d)
runsv_pid=
cleanup() {
  if [ -n "$runsv_pid" ] && kill -0 "$runsv_pid" 2>/dev/null; then
    sv exit "$service" >/dev/null 2>&1 || true
    sleep 1
    kill "$runsv_pid" 2>/dev/null || true
  fi
  local pid
  for pid in $(runsvdir_processes); do kill -HUP "$pid" 2>/dev/null || true; done
  if [ -f "$loop_pid_file" ]; then kill -KILL -- "-$(cat "$loop_pid_file")" 2>/dev/null || true; fi
  [ -z "$(runsvdir_processes)" ] || sleep 1
  for pid in $(watcher_processes); do kill -KILL "$pid" 2>/dev/null || true; done
  rm -rf "$root"
}
loop_pid_file=/nonexistent
# runsvdir_processes: the pids of the runsvdir that the README's recipe
# started over this test's service directory.
runsvdir_processes() {
  local proc
  for proc in /proc/[0-9]*; do
    [ "$(readlink "$proc/exe" 2>/dev/null)" = "$(command -v runsvdir)" ] &&
      tr '\0' ' ' <"$proc/cmdline" 2>/dev/null | grep -qF "$root/etc/service" && echo "${proc#/proc/}"
  done
  return 0
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
# The board user must reach the installed programs and its board.
chmod 755 "$root"
DESTDIR=$root cmake --install "$build_dir" >"$root/install.log" 2>&1 ||
  { cat "$root/install.log" >&2; fail "cmake --install"; }
template=$(find "$root" -type d -path '*/share/caldex/runit/caldex-watch')
helper=$(find "$root" -type f -path '*/libexec/caldex/watch-with-settings')
watcher=$(find "$root" -type f -path '*/bin/caldex-watch')
lister=$(find "$root" -type f -path '*/bin/caldex-list')
[ -n "$template" ] || fail "the runit service caldex-watch is not installed"
[ -n "$helper" ] || fail "watch-with-settings is not installed"
for script in run finish log/run; do
  [ -x "$template/$script" ] || fail "the runit service has no program $script"
done

# The installed scripts name the configured places; here they lie in the
# temporary root.
sed -i "s|^watcher=/|watcher=$root/|" "$helper"
grep -q "^watcher=$watcher\$" "$helper" || fail "watch-with-settings does not start the installed watcher"
settings_dir=$root$(sed -n 's|^settings_dir=||p' "$template/run")
[ "$settings_dir" != "$root" ] || fail "the runit service names no settings directory"
service=$root/sv/caldex-watch@$board_user
mkdir -p "$root/sv" "$settings_dir"
cp -a "$template" "$service"
sed -i "s|^settings_dir=/|settings_dir=$root/|; s|^helper=/|helper=$root/|" "$service/run"
sed -i "s|^logs=/|logs=$root/|" "$service/log/run"
log=$root$(sed -n 's|^logs=||p' "$template/log/run")/caldex-watch@$board_user/current

# watcher_processes: the pids of every process of the installed watcher.
watcher_processes() {
  local proc
  for proc in /proc/[0-9]*; do
    [ "$(readlink "$proc/exe" 2>/dev/null)" = "$watcher" ] && echo "${proc#/proc/}"
  done
  return 0
}
# A sanitizer build's watcher would run LeakSanitizer as it exits, whose
# stop-the-world tracer can hang on a loaded machine, so that the watcher
# never ends after sv down; the watcher's own tests check it for leaks.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

# wait_for FILE TEXT: waits up to 20 seconds for a line of FILE holding TEXT.
wait_for() {
  local tries=0
  until grep -qF -- "$2" "$1" 2>/dev/null; do
    tries=$((tries + 1))
    if [ "$tries" -gt 200 ]; then
      echo "--- $1:" >&2
      cat "$1" >&2 2>/dev/null || true
      fail "no line '$2' in $1"
    fi
    sleep 0.1
  done
}
# as_board_user COMMAND...: COMMAND as the board user, with its own groups only.
board_user_ids=(--reuid="$board_uid" --regid="$board_uid" --clear-groups)
as_board_user() {
  setpriv "${board_user_ids[@]}" "$@"
}

# The board, two nodes, all the user's; its configurations mode 0644.
board=$root/board
board_lay "$board"
cfg=$board/c/TRIBBS/CALDEX
chmod 644 "$cfg"/*.CFG
chown -R "$board_uid:$board_uid" "$board"
# request NODE NAME LOGON: a caller's call on NODE ends.
request() {
  local record
  record=$(board_add_user "$board" "$2" "$3")
  board_drop_file "$board/c/TRIBBS/NODE$1" "$record" "$2" 20 "SPRINGFIELD, IL" "$1" 9600
  chown -R "$board_uid:$board_uid" "$board"
  as_board_user sh -c "printf 'C:\\\\TRIBBS\\\\CALDEX\\\\NODE$1.CFG\\r\\n' >'$board/c/TRIBBS/NODE$1/CALDEX.RUN'"
}
# The options and the --then command hold blanks: they reach the watcher as
# two words and as one.
write_settings() {
  cat >"$1" <<SETTINGS
# The settings of the board of $board_user.
CALDEX_DRIVE_C=$board/c
CALDEX_WATCH_DIRECTORIES="$2"
CALDEX_WATCH_OPTIONS="--timeout 30"
CALDEX_WATCH_THEN="echo the list changed >>$board/THEN.TXT"
# Where the --then command writes, outside the drive.
CALDEX_WATCH_WRITABLE=$board
SETTINGS
  chmod 644 "$1"
}

# By hand: watch-with-settings as the board user, until SIGTERM.
write_settings "$root/by-hand.conf" "C:/TRIBBS/NODE1 C:/TRIBBS/NODE2"
# Started straight, not through a function, so that its pid is the watcher's.
setpriv "${board_user_ids[@]}" "$helper" "$root/by-hand.conf" 2>"$root/by-hand.log" &
by_hand=$!
wait_for "$root/by-hand.log" "C:/TRIBBS/NODE1: watching $board/c/TRIBBS/NODE1"
wait_for "$root/by-hand.log" "C:/TRIBBS/NODE2: watching $board/c/TRIBBS/NODE2"
request 1 "JOHN DOE" 10:15
wait_for "$root/by-hand.log" "C:/TRIBBS/NODE1: listed JOHN DOE on node 1"
wait_for "$board/THEN.TXT" "the list changed"
kill -TERM "$by_hand"
status=0
wait "$by_hand" || status=$?
[ "$status" = 0 ] || fail "watch-with-settings ended with status $status on SIGTERM"
[ -z "$(watcher_processes)" ] || fail "a watcher is left after SIGTERM"

# The runit service of the board user, under runsv as runsvdir starts it.
write_settings "$settings_dir/$board_user.conf" "C:/TRIBBS/NODE1 C:/TRIBBS/NODE2"
runsv "$service" </dev/null >/dev/null 2>&1 &
runsv_pid=$!
wait_for "$log" "C:/TRIBBS/NODE2: watching $board/c/TRIBBS/NODE2"
pid=$(cat "$service/supervise/pid")
[ "$(readlink "/proc/$pid/exe")" = "$watcher" ] || fail "the service's process $pid is not the watcher"
[ "$(stat -c %u:%g "/proc/$pid")" = "$board_uid:$board_uid" ] ||
  fail "the service's watcher runs as $(stat -c %u:%g "/proc/$pid"), not as $board_user"
# With the user's groups, as systemd's User= gives them.
groups=$(sed -n 's/^Groups:[[:space:]]*//p' "/proc/$pid/status" | tr -s ' \t' '\n' | sort -n | xargs)
[ "$groups" = "$(id -G "$board_user" | tr ' ' '\n' | sort -n | xargs)" ] ||
  fail "the service's watcher has the groups '$groups', not those of $board_user"
request 2 "JANE ROE" 10:40
wait_for "$log" "C:/TRIBBS/NODE2: listed JANE ROE on node 2"
[ "$(grep -c 'the list changed' "$board/THEN.TXT")" = 2 ] || fail "the service ran no --then command"
listed=$(CALDEX_DRIVE_C=$board/c "$lister" --format text)
for caller in "JANE ROE" "JOHN DOE"; do
  grep -q "$caller" <<<"$listed" || fail "caldex-list does not show $caller:"$'\n'"$listed"
done
# Each line of the log has svlogd's time stamp.
grep -qE '^[0-9]{4}-[0-9]{2}-[0-9]{2}_[0-9:.]+ C:/TRIBBS/NODE2: listed JANE ROE' "$log" ||
  fail "the log's lines have no time"

sv down "$service" >/dev/null
for _ in $(seq 100); do
  [ -z "$(watcher_processes)" ] && break
  sleep 0.1
done
[ -z "$(watcher_processes)" ] || fail "a watcher is left after sv down"
sv status "$service" | grep -q '^down: ' || fail "after sv down: $(sv status "$service")"
wait_for "$log" "caldex-watch: stopping"

# Settings without a directory: the watcher refuses (exit status 2) and the
# service stays down instead of starting it again every second.
write_settings "$settings_dir/$board_user.conf" ""
sv up "$service" >/dev/null
wait_for "$log" "exit status 2, not restarted"
sleep 2
sv status "$service" | grep -q '^down: ' || fail "after exit status 2: $(sv status "$service")"
[ "$(grep -c 'no directory to watch' "$log")" = 1 ] ||
  fail "the refusing watcher was started again:"$'\n'"$(cat "$log")"
sv exit "$service" >/dev/null
wait "$runsv_pid" || true
runsv_pid=

# Settings that another user could have written are never read, nor ones
# that do not read as assignments.
check_refused() {
  local settings=$1 expected=$2 status=0 said
  said=$(as_board_user "$helper" "$settings" 2>&1) || status=$?
  [ "$status" = 2 ] || fail "watch-with-settings $settings: exit status $status, not 2"
  [[ $said == *"$expected"* ]] || fail "watch-with-settings $settings said: $said"
}
write_settings "$root/others.conf" "C:/TRIBBS/NODE1"
chmod 664 "$root/others.conf"
write_settings "$root/foreign.conf" "C:/TRIBBS/NODE1"
chown 12345 "$root/foreign.conf"
mkdir "$root/directory.conf"
printf 'CALDEX_DRIVE_C=%s\nCALDEX_WATCH_OPTIONS=--timeout 30\n' "$board/c" >"$root/unquoted.conf"
check_refused "$root/missing.conf" "watch-with-settings: $root/missing.conf does not exist"
check_refused "$root/others.conf" "$root/others.conf can be written by others (-rw-rw-r--), not read"
check_refused "$root/foreign.conf" \
  "$root/foreign.conf belongs to user 12345, neither this user ($board_uid) nor root, not read"
check_refused "$root/directory.conf" "$root/directory.conf is not a regular file, not read"
check_refused "$root/unquoted.conf" \
  "$root/unquoted.conf holds a line that is no assignment (quote a value with blanks), not read"
[ -z "$(watcher_processes)" ] || fail "a watcher started from refused settings"

# readme_block NAME: README.md's block marked "tried in tests/runit_test.sh,
# NAME", the package's places put where this test installed them, the
# board user in place of bbs.
readme_block() {
  awk -v marker="<!-- tried in tests/runit_test.sh, $1 -->" '
    $0 == marker { found = 1; next }
    found == 1 && /^```/ { found = 2; next }
    found == 2 && /^```/ { exit }
    found == 2 { print }' "$source_dir/README.md" |
    sed -e "s|/usr/share/caldex/runit/caldex-watch|$template|g" \
      -e "s|/usr/libexec/caldex/watch-with-settings|$helper|g" \
      -e "s|/etc/caldex-watch/|$settings_dir/|g" \
      -e "s|/etc/sv|$root/etc/sv|g; s|/etc/service|$root/etc/service|g" \
      -e "s|/var/log/|$root/var/log/|g; s|/run/|$root/run/|g" \
      -e "s/\bbbs\b/$board_user/g"
}
# The installed service directory names the package's places, here in the
# temporary root.
sed -i "s|^settings_dir=/|settings_dir=$root/|; s|^helper=/|helper=$root/|" "$template/run"
sed -i "s|^logs=/|logs=$root/|" "$template/log/run"
mkdir -p "$root/run" "$root/var/log"

# runit as a package only: the README starts runsvdir itself.
rm -rf "$root/var/log/caldex-watch@$board_user"
write_settings "$settings_dir/$board_user.conf" "C:/TRIBBS/NODE1 C:/TRIBBS/NODE2"
recipe=$(readme_block runsvdir)
[ -n "$recipe" ] || fail "README.md has no runsvdir recipe"
said=$(SVDIR=$root/etc/service bash -e -c "$recipe" 2>&1) || fail "the runsvdir recipe failed: $said"
[[ $said == "run: caldex-watch@$board_user: "* ]] || fail "the runsvdir recipe's sv status said: $said"
wait_for "$log" "C:/TRIBBS/NODE2: watching $board/c/TRIBBS/NODE2"
request 1 "KIM LEE" 11:05
wait_for "$log" "C:/TRIBBS/NODE1: listed KIM LEE on node 1"
SVDIR=$root/etc/service sv down "caldex-watch@$board_user" >/dev/null
for pid in $(runsvdir_processes); do kill -HUP "$pid"; done
for _ in $(seq 100); do
  [ -z "$(watcher_processes)$(runsvdir_processes)" ] && break
  sleep 0.1
done
[ -z "$(watcher_processes)" ] || fail "a watcher is left after the runsvdir recipe's sv down"

# A host with neither: the README's loop, as root.
loop_log=$root/var/log/caldex-watch@$board_user.log
loop_pid_file=$root/run/caldex-watch@$board_user.pid
recipe=$(readme_block "a plain host")
stop=$(readme_block "a plain host, stop")
[ -n "$recipe" ] || fail "README.md has no loop for a plain host"
[ -n "$stop" ] || fail "README.md has no stop line for the loop of a plain host"
bash -e -c "$recipe"
wait_for "$loop_log" "C:/TRIBBS/NODE2: watching $board/c/TRIBBS/NODE2"
request 2 "LEE KIM" 11:20
wait_for "$loop_log" "C:/TRIBBS/NODE2: listed LEE KIM on node 2"
pid=$(watcher_processes)
[ "$(stat -c %u:%g "/proc/$pid")" = "$board_uid:$board_uid" ] ||
  fail "the loop's watcher runs as $(stat -c %u:%g "/proc/$pid"), not as $board_user"
groups=$(sed -n 's/^Groups:[[:space:]]*//p' "/proc/$pid/status" | tr -s ' \t' '\n' | sort -n | xargs)
[ "$groups" = "$(id -G "$board_user" | tr ' ' '\n' | sort -n | xargs)" ] ||
  fail "the loop's watcher has the groups '$groups', not those of $board_user"
# A watcher that dies is started again.
kill -KILL "$pid"
for _ in $(seq 100); do
  [ "$(grep -c "C:/TRIBBS/NODE2: watching" "$loop_log")" = 2 ] && break
  sleep 0.1
done
[ "$(grep -c "C:/TRIBBS/NODE2: watching" "$loop_log")" = 2 ] ||
  fail "the loop did not start the watcher again:"$'\n'"$(cat "$loop_log")"
loop=$(cat "$loop_pid_file")
bash -e -c "$stop"
for _ in $(seq 100); do
  [ -z "$(watcher_processes)" ] && ! kill -0 "$loop" 2>/dev/null && break
  sleep 0.1
done
[ -z "$(watcher_processes)" ] || fail "a watcher is left after the loop's stop line"
! kill -0 "$loop" 2>/dev/null || fail "the loop is left after its stop line"
wait_for "$loop_log" "caldex-watch: stopping"
# Settings that the watcher refuses end the loop, saying so, at once.
: >"$loop_log"
write_settings "$settings_dir/$board_user.conf" ""
bash -e -c "$recipe"
wait_for "$loop_log" "caldex-watch@$board_user: the settings were refused, not started again"
for _ in $(seq 50); do
  ! kill -0 "$(cat "$loop_pid_file")" 2>/dev/null && break
  sleep 0.1
done
! kill -0 "$(cat "$loop_pid_file")" 2>/dev/null || fail "the loop goes on after a refusal"
[ "$(grep -c 'no directory to watch' "$loop_log")" = 1 ] ||
  fail "the loop started a refusing watcher again:"$'\n'"$(cat "$loop_log")"
echo "runit test passed"
