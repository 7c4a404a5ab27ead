#!/usr/bin/env bash
# Builds the Debian package with scripts/package in a temporary directory and
# checks it: lintian reports no error and no warning, the programs are
# static programs of the package's architecture and stripped, the manual
# pages compressed, the example settings a conffile, the copyright file and
# the changelog there, and the README's links lead somewhere from the
# installed copy. Then installs it with dpkg into a temporary root, where the
# watcher's units are there and not enabled and the watcher answers
# --version. The same for the arm64 and the armhf package, whose programs run
# under qemu-user; an architecture without its cross compiler or qemu-user is
# skipped, saying so. Skips (exit 77) when lintian or dpkg-deb is not
# installed.
#
# Usage: package_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
for tool in dpkg-deb lintian; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed (Debian package ${tool/dpkg-deb/dpkg})"
    exit 77
  fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# check_package ARCH MACHINE EMULATOR...: builds and checks the package of
# ARCH, whose programs readelf calls MACHINE and this host runs through
# EMULATOR (nothing for its own).
check_package() {
  local arch=$1 machine=$2 deb tree root header program file link enabled
  shift 2
  local emulator=("$@")
  echo "package for $arch"
  deb=$("$source_dir/scripts/package" --arch "$arch" --build "$work/build-$arch" --output "$work")
  [ -f "$deb" ] || { fail "scripts/package made no package"; return; }

  # Errors and warnings fail; an override stands only with its reason above it.
  findings=$(lintian --fail-on error,warning "$deb" 2>&1) ||
    fail "lintian:"$'\n'"$findings"
  if grep -q '^[EW]: ' <<<"$findings"; then fail "lintian:"$'\n'"$findings"; fi
  overrides=$source_dir/packaging/lintian-overrides
  awk '/^caldex: / && prev !~ /^#/ { print "override without a reason: " $0; bad = 1 } { prev = $0 }
       END { exit bad }' "$overrides" || fail "packaging/lintian-overrides"

  tree=$work/tree-$arch
  dpkg-deb -x "$deb" "$tree"
  dpkg-deb -e "$deb" "$work/control-$arch"
  for program in caldex caldex-convert caldex-watch caldex-list caldex-ibbs; do
    [ -x "$tree/usr/bin/$program" ] || fail "usr/bin/$program is missing"
    readelf -S "$tree/usr/bin/$program" | grep -q '\.symtab' && fail "usr/bin/$program is not stripped"
    # Static: no program interpreter; and built for the package's machine.
    readelf -l "$tree/usr/bin/$program" | grep -q INTERP && fail "usr/bin/$program is not static"
    header=$(readelf -h "$tree/usr/bin/$program")
    grep -Eq "^ *Machine: +$machine\$" <<<"$header" || fail "usr/bin/$program is not for $machine"
    case $arch in
      armhf) grep -q 'hard-float ABI' <<<"$header" || fail "usr/bin/$program is not hard-float" ;;
    esac
    [ -f "$tree/usr/share/man/man1/$program.1.gz" ] || fail "man1/$program.1.gz is missing"
    zcmp -s "$tree/usr/share/man/man1/$program.1.gz" "$source_dir/docs/$program.1" ||
      fail "man1/$program.1.gz is not docs/$program.1"
  done
  for file in usr/lib/systemd/system/caldex-watch@.service usr/lib/systemd/user/caldex-watch.service \
    etc/caldex-watch/example.conf usr/libexec/caldex/watch-with-settings \
    usr/share/caldex/runit/caldex-watch/run usr/share/caldex/runit/caldex-watch/finish \
    usr/share/caldex/runit/caldex-watch/log/run \
    usr/share/doc/caldex/copyright usr/share/doc/caldex/changelog.gz usr/share/doc/caldex/README.md; do
    [ -f "$tree/$file" ] || fail "$file is missing"
  done
  # The DOS program goes with the package whenever nasm is there to build it.
  if command -v nasm >/dev/null 2>&1; then
    [ -f "$tree/usr/share/caldex/dos/CALDEX.COM" ] || fail "usr/share/caldex/dos/CALDEX.COM is missing"
  fi
  # The runit service reads the settings of the systemd instance, and its
  # log goes where Debian keeps logs.
  for place in 'settings_dir=/etc/caldex-watch:share/caldex/runit/caldex-watch/run' \
    'helper=/usr/libexec/caldex/watch-with-settings:share/caldex/runit/caldex-watch/run' \
    'logs=/var/log:share/caldex/runit/caldex-watch/log/run' \
    'watcher=/usr/bin/caldex-watch:libexec/caldex/watch-with-settings'; do
    grep -qx "${place%%:*}" "$tree/usr/${place#*:}" || fail "usr/${place#*:} does not set ${place%%:*}"
  done
  grep -qx /etc/caldex-watch/example.conf "$work/control-$arch/conffiles" ||
    fail "/etc/caldex-watch/example.conf is not a conffile"
  [ ! -e "$tree/usr/lib/systemd/system/caldex-watch.service" ] ||
    fail "the package ships a system unit that runs as root"
  while IFS= read -r link; do
    [ -e "$tree/usr/share/doc/caldex/$link" ] || fail "README link $link is broken in the package"
  done < <(grep -o '](\([^)#]*\))' "$source_dir/README.md" | sed 's/^](//; s/)$//' | grep -v '://')

  # Installed with dpkg into a root of its own: the units are there, and no
  # instance is enabled.
  root=$work/root-$arch
  mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
  : >"$root/var/lib/dpkg/status"
  dpkg --root="$root" --force-not-root --force-script-chrootless --force-architecture -i "$deb" \
    >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg -i"; }
  if command -v systemd-analyze >/dev/null 2>&1; then
    systemd-analyze --root="$root" cat-config systemd/system/caldex-watch@.service |
      grep -q '^ExecStart=/usr/bin/caldex-watch ' ||
      fail "the installed template does not start /usr/bin/caldex-watch"
    grep -qx 'EnvironmentFile=/etc/caldex-watch/%i.conf' \
      "$root/usr/lib/systemd/system/caldex-watch@.service" ||
      fail "the installed template does not read /etc/caldex-watch/%i.conf"
    enabled=$(systemctl --root="$root" is-enabled caldex-watch@bbs.service 2>&1 || true)
    [ "$enabled" = disabled ] || fail "caldex-watch@bbs.service after install: $enabled, not disabled"
  fi
  "${emulator[@]}" "$root/usr/bin/caldex-watch" --version | grep -qx 'caldex-watch [0-9.]*' ||
    fail "the installed caldex-watch does not answer --version"
}

check_package "$(dpkg --print-architecture)" "$(readelf -h /bin/sh | sed -n 's/^ *Machine: *//p')"

check_cross_package() {
  local arch=$1 triplet=$2 machine=$3 qemu=$4
  if ! command -v "$triplet-g++" >/dev/null 2>&1 || ! command -v "$qemu" >/dev/null 2>&1; then
    echo "SKIP: the $arch package: no $triplet-g++ or $qemu (Debian packages g++-$triplet, qemu-user)"
    return
  fi
  check_package "$arch" "$machine" "$qemu"
}
check_cross_package arm64 aarch64-linux-gnu AArch64 qemu-aarch64
check_cross_package armhf arm-linux-gnueabihf ARM qemu-arm

# check_windows_package ARCH TRIPLET FORMAT: builds the zip for ARCH and
# checks it: it has no folder of its own around its files, so that it
# unzips into C:\CALDEX as the README says; the programs are stripped Windows
# programs of objdump's FORMAT that import no DLL beyond Windows' own, each
# with the manual its help names beside it; CALDEX.COM is in DOS, not in
# the programs' folder that goes on the PATH; every file README.txt links to
# is in the zip, as is every document the text files name; the text files
# have DOS line ends.
check_windows_package() {
  local arch=$1 triplet=$2 format=$3 zip tree program dlls file link manual named destination
  if ! command -v "$triplet-g++-posix" >/dev/null 2>&1; then
    echo "SKIP: the $arch zip: no $triplet-g++-posix (Debian package g++-mingw-w64-${triplet%%-*}-posix)"
    return
  fi
  echo "package for $arch"
  zip=$("$source_dir/scripts/package" --arch "$arch" --build "$work/build-$arch" --output "$work" |
    tail -n 1)
  [ -f "$zip" ] || { fail "scripts/package made no zip for $arch"; return; }
  [[ $(basename "$zip" .zip) =~ ^caldex-[0-9.]+-$arch$ ]] || fail "the zip's name $(basename "$zip")"
  # Each file once: an unzip program asks what to do with a second copy.
  [ -z "$(cmake -E tar tf "$zip" | sort | uniq -d)" ] || fail "the $arch zip holds a file twice"
  # The programs at the top, the DOS program and the documents in folders
  # of their own, nothing else.
  while read -r file; do
    case $file in
      */*/* | caldex-*/*) fail "the $arch zip has $file in a folder around its files" ;;
      DOS/* | docs/* | */) ;;
      */*) fail "the $arch zip has $file in a folder of its own" ;;
    esac
  done < <(cmake -E tar tf "$zip")
  tree=$work/tree-$arch
  mkdir -p "$tree"
  (cd "$tree" && cmake -E tar xf "$zip")
  for program in caldex caldex-convert caldex-list caldex-watch caldex-ibbs; do
    file=$tree/$program.exe
    [ -f "$file" ] || { fail "$program.exe is missing from the top of the $arch zip"; continue; }
    "$triplet-objdump" -f "$file" | grep -q "file format $format\$" ||
      fail "$program.exe is not $format"
    "$triplet-objdump" -h "$file" | grep -q '\.debug' && fail "$program.exe is not stripped"
    # Windows' own DLLs only: nothing of the compiler's run-time.
    dlls=$("$triplet-objdump" -p "$file" | sed -n 's/^\tDLL Name: //p' | tr '[:upper:]' '[:lower:]')
    while read -r dll; do
      case $dll in
        kernel32.dll | msvcrt.dll | advapi32.dll | user32.dll | api-ms-win-*) ;;
        *) fail "$program.exe ($arch) needs $dll" ;;
      esac
    done <<<"$dlls"
    # The help's "See caldex.txt, the manual beside caldex.exe."
    manual=$(grep -ao "See [a-z-]*\.txt, the manual beside $program\.exe" "$file" | head -n 1 |
      sed 's/^See \([^,]*\),.*/\1/')
    [ "$manual" = "$program.txt" ] || fail "$program.exe's help names no $program.txt"
    [ -f "$tree/$program.txt" ] || fail "the manual $program.txt is missing"
  done
  [ -f "$tree/DOS/CALDEX.COM" ] || fail "DOS/CALDEX.COM is missing from the $arch zip"
  [ ! -e "$tree/CALDEX.COM" ] || fail "CALDEX.COM lies in the $arch zip's programs' folder"
  while IFS= read -r link; do
    [ -e "$tree/$link" ] || fail "README.txt's link $link is not in the $arch zip"
  done < <(grep -o '](\([^)#]*\))' "$tree/README.txt" | sed 's/^](//; s/)$//' | grep -v '://')
  for file in README.txt COPYRIGHT.txt caldex.txt caldex-convert.txt caldex-list.txt \
    caldex-watch.txt docs/formats.md docs/performance.md docs/example.cfg; do
    [ -f "$tree/$file" ] || { fail "$file is missing from the $arch zip"; continue; }
    # Every line ends in CR LF, and the manuals hold no overstrike or escape.
    if grep -q $'[^\r]$' "$tree/$file" || grep -q $'^$' "$tree/$file"; then
      fail "$file ($arch) has a line without DOS line end"
    fi
    grep -q $'[\b\e]' "$tree/$file" && fail "$file ($arch) holds control bytes"
    [ "$file" = docs/example.cfg ] && continue
    [ "$(head -c 3 "$tree/$file" | od -An -tx1 | tr -d ' ')" = efbbbf ] ||
      fail "$file ($arch) does not start with UTF-8's byte order mark"
  done
  # The manuals name the zip's places, not the Debian package's.
  for manual in "$tree"/*.txt; do
    named=$(grep -o '/usr/share/doc/[^ ,)]*\|/usr/share/caldex/dos[^ ,)]*' "$manual" || true)
    [ -z "$named" ] || [ "$manual" = "$tree/README.txt" ] ||
      fail "$(basename "$manual") names $named, which the zip does not hold"
    while IFS= read -r named; do
      [ -e "$tree/${named//\\//}" ] || fail "$(basename "$manual") names $named, not in the zip"
    done < <(grep -o 'docs\\[a-z.]*[a-z]' "$manual" || true)
  done
  grep -q 'CALDEX-WATCH(1)' "$tree/caldex-watch.txt" || fail "caldex-watch.txt is no manual"
  # Unzipped where the README's command puts it, every file the README and
  # the manuals name in that folder is there.
  destination=$(sed -n 's/^Expand-Archive .* -DestinationPath \(.*\)$/\1/p' "$source_dir/README.md")
  [ "$destination" = 'C:\CALDEX' ] || fail "the README unzips into \"$destination\", not C:\\CALDEX"
  while IFS= read -r named; do
    [ -e "$tree/$(sed 's/^C:\\CALDEX\\//; s/\\/\//g' <<<"$named")" ] ||
      fail "the README or a manual names $named, which the $arch zip does not put there"
  done < <(cat "$source_dir/README.md" "$tree"/*.txt | grep -oE 'C:\\CALDEX(\\[A-Za-z0-9._-]*[A-Za-z0-9_-])+' |
    sort -u)
}
check_windows_package win64 x86_64-w64-mingw32 pei-x86-64
check_windows_package win32 i686-w64-mingw32 pei-i386

[ "$failures" = 0 ] || exit 1
echo "package test passed"
