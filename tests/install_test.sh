#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks that the programs,
# the manual pages and the documents land where the install promises, that
# the installed programs run, and that man renders each page without a
# warning. Skips (exit 77) the manual page check when man is not installed.
#
# Usage: install_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1
build_dir=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

cmake --install "$build_dir" --prefix "$prefix" >"$prefix/install.log" 2>&1 ||
  { cat "$prefix/install.log" >&2; echo "FAIL: cmake --install" >&2; exit 1; }

for program in caldex caldex-convert caldex-watch caldex-list caldex-ibbs; do
  [ -x "$prefix/bin/$program" ] || fail "bin/$program is not installed as a program"
done
for page in caldex.1 caldex-convert.1 caldex-watch.1 caldex-list.1 caldex-ibbs.1; do
  cmp -s "$source_dir/docs/$page" "$prefix/share/man/man1/$page" ||
    fail "share/man/man1/$page is missing or differs from docs/$page"
done
# CALDEX.COM, when nasm built it, as the build tree holds it.
if [ -f "$build_dir/CALDEX.COM" ]; then
  cmp -s "$build_dir/CALDEX.COM" "$prefix/share/caldex/dos/CALDEX.COM" ||
    fail "share/caldex/dos/CALDEX.COM is missing or differs from the build's"
  com_size=$(stat -c %s "$build_dir/CALDEX.COM")
  grep -q "DOS side, $com_size bytes" "$source_dir/README.md" ||
    fail "README.md does not give CALDEX.COM's size, $com_size bytes"
fi
# The units and the example settings name the installed program and
# settings directory: nothing is left to fill in.
for file in lib/systemd/system/caldex-watch@.service lib/systemd/user/caldex-watch.service \
  etc/caldex-watch/example.conf libexec/caldex/watch-with-settings \
  share/caldex/runit/caldex-watch/run share/caldex/runit/caldex-watch/finish \
  share/caldex/runit/caldex-watch/log/run; do
  [ -f "$prefix/$file" ] || fail "$file is not installed"
  if grep -q '@[A-Z_]*@' "$prefix/$file" 2>/dev/null; then fail "$file holds an unset @NAME@"; fi
done
# The units name the configured prefix (the package's is /usr).
grep -q '^ExecStart=/.*/bin/caldex-watch ' "$prefix/lib/systemd/system/caldex-watch@.service" ||
  fail "caldex-watch@.service does not start the installed caldex-watch"
grep -q '^User=%i$' "$prefix/lib/systemd/system/caldex-watch@.service" ||
  fail "caldex-watch@.service does not run as the instance's user"
# Without systemd, the helper and the runit service start the same watcher
# with the same settings.
grep -q "^watcher=/.*/bin/caldex-watch\$" "$prefix/libexec/caldex/watch-with-settings" ||
  fail "watch-with-settings does not start the installed caldex-watch"
grep -q "^settings_dir=$(sed -n 's|^EnvironmentFile=\(.*\)/%i.conf$|\1|p' \
  "$prefix/lib/systemd/system/caldex-watch@.service")\$" "$prefix/share/caldex/runit/caldex-watch/run" ||
  fail "the runit service reads other settings than caldex-watch@.service"
for program in libexec/caldex/watch-with-settings share/caldex/runit/caldex-watch/run \
  share/caldex/runit/caldex-watch/finish share/caldex/runit/caldex-watch/log/run; do
  [ -x "$prefix/$program" ] || fail "$program is not installed as a program"
  sh -n "$prefix/$program" || fail "$program is not a shell script"
done
# The units read their settings from the configured prefix's etc, and the
# README names that place for the README's own install (prefix /usr/local).
configured=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build_dir/CMakeCache.txt")
if [ "$configured" = /usr/local ]; then
  grep -q '^EnvironmentFile=/usr/local/etc/caldex-watch/%i.conf$' \
    "$prefix/lib/systemd/system/caldex-watch@.service" ||
    fail "caldex-watch@.service does not read /usr/local/etc/caldex-watch/%i.conf"
  grep -q '/usr/local/etc/caldex-watch/bbs.conf' "$source_dir/README.md" ||
    fail "README.md does not say the installed service reads /usr/local/etc/caldex-watch/USER.conf"
fi
grep -q '^EnvironmentFile=%E/caldex-watch.conf$' "$prefix/lib/systemd/user/caldex-watch.service" ||
  fail "the user unit does not read ~/.config/caldex-watch.conf"
[ ! -e "$prefix/lib/systemd/system/caldex-watch.service" ] ||
  fail "a system unit that runs as root is installed"
for doc in README.md docs/example.cfg docs/formats.md docs/performance.md \
  docs/ansi-bulletin.png docs/web-page.png docs/caldex.1 docs/caldex-convert.1 docs/caldex-watch.1 \
  docs/caldex-list.1 docs/caldex-ibbs.1; do
  cmp -s "$source_dir/$doc" "$prefix/share/doc/caldex/$doc" ||
    fail "share/doc/caldex/$doc is missing or differs from $doc"
done
# Every relative link of the README leads somewhere from the installed copy.
while IFS= read -r link; do
  [ -e "$prefix/share/doc/caldex/$link" ] || fail "README link $link is broken in share/doc/caldex"
done < <(grep -o '](\([^)#]*\))' "$source_dir/README.md" | sed 's/^](//; s/)$//' | grep -v '://')

# The installed updater runs on its own: without an argument it says so and
# still exits 0, as the board expects of every run.
if [ -x "$prefix/bin/caldex" ]; then
  status=0
  message=$("$prefix/bin/caldex" 2>&1 >/dev/null </dev/null) || status=$?
  [ "$status" = 0 ] || fail "installed caldex exited $status without an argument"
  [[ $message == *"File Error: NO CONFIG FILE SPECIFIED!"* ]] ||
    fail "installed caldex without an argument printed: $message"
fi

# The installed lister runs on its own: an empty board lists as empty JSON.
if [ -x "$prefix/bin/caldex-list" ]; then
  mkdir -p "$prefix/board/TRIBBS/MWORK"
  listed=$(CALDEX_DRIVE_C=$prefix/board "$prefix/bin/caldex-list" --format json </dev/null) ||
    fail "installed caldex-list exited $?"
  [ "$listed" = $'{\n  "modified": null,\n  "callers": []\n}' ] ||
    fail "installed caldex-list on an empty board printed: $listed"
fi

if ! command -v man >/dev/null 2>&1; then
  [ "$failures" = 0 ] || exit 1
  echo "SKIP: man is not installed; the manual pages were not rendered"
  exit 77
fi
for page in "$prefix"/share/man/man1/caldex.1 "$prefix"/share/man/man1/caldex-convert.1 \
  "$prefix"/share/man/man1/caldex-watch.1 caldex-list.1 "$prefix"/share/man/man1/caldex-ibbs.1; do
  [ -e "$page" ] || continue
  rendered=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>"$prefix/warnings") ||
    fail "man -l $(basename "$page") failed"
  if [ -s "$prefix/warnings" ]; then
    fail "man -l $(basename "$page") warns:"
    cat "$prefix/warnings" >&2
  fi
  for section in NAME SYNOPSIS DESCRIPTION FILES DIAGNOSTICS "EXIT STATUS" EXAMPLES; do
    grep -q "^$section" <<<"$rendered" || fail "$(basename "$page") has no $section section"
  done
done
[ "$failures" = 0 ] || exit 1
echo "install test passed"
