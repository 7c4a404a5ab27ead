# shellcheck shell=bash
# Sourced by scripts/demo and the tests: lays out a small TriBBS board on the
# host, in the shape the board itself keeps it, so that caldex can be run on
# it exactly as the board runs it after a call.
#
#   ROOT/c                       drive C (CALDEX_DRIVE_C=ROOT/c)
#   ROOT/c/TRIBBS/MWORK          USERS.DAT, CALDEX.DAT, CALDEX.LCK
#   ROOT/c/TRIBBS/NODE1, NODE2   each node's TRIBBS.SYS
#   ROOT/c/TRIBBS/node3          made under a DOS emulator: lower-case names
#   ROOT/c/TRIBBS/CALDEX         NODE1.CFG .. NODE3.CFG
#   ROOT/c/TRIBBS/BLT            LASTTEN.TXT (plain) and LASTTEN.ANS (ANSI)
#   ROOT/c/TRIBBS/LASTCALL.FD

# board_crlf LINE...: the lines, each ended with CR LF.
board_crlf() {
  local line
  for line in "$@"; do printf '%s\r\n' "$line"; done
}

# board_byte N: the byte of value N (0 to 255).
board_byte() {
  printf '%b' "\\$(printf %03o "$1")"
}

# board_user_record NAME LOGON: one 256-byte USERS.DAT record. The name is a
# counted string at offset 0; at offset 108 a counted string "MM-DD-YY HH:MM"
# whose 10th to 14th characters, bytes 118 to 122, are the logon time.
board_user_record() {
  local name=$1 logon=$2
  board_byte "${#name}"
  printf '%s' "$name"
  head -c $((107 - ${#name})) /dev/zero
  printf '\016%s %s' "12-22-26" "$logon"
  head -c $((256 - 123)) /dev/zero
}

# board_drop_file DIR RECORD NAME SECURITY CITY NODE RATE [ALIAS]: the 19
# lines of TRIBBS.SYS that the board writes for a caller.
board_drop_file() {
  local dir=$1 record=$2 name=$3 security=$4 city=$5 node=$6 rate=$7 alias=${8:-}
  local file=$dir/TRIBBS.SYS
  [ -e "$dir/tribbs.sys" ] && file=$dir/tribbs.sys
  board_crlf "$record" "$name" "SECRET" "$security" "Y" "Y" "60" "555-0100" "$city" \
    "01-01-70" "$node" "1" "$rate" "$rate" "N" "Y" "" "" "$alias" >"$file"
}

# board_config FILE NODE_DIR: the seven configuration lines of one node.
board_config() {
  board_crlf "$2" 10 255 NAME 'C:\TRIBBS' 'C:\TRIBBS\BLT\LASTTEN.TXT' \
    'C:\TRIBBS\BLT\LASTTEN.ANS' >"$1"
}

# board_lay ROOT: an empty board of three nodes under ROOT (made anew).
board_lay() {
  local root=$1
  rm -rf "$root"
  mkdir -p "$root/c/TRIBBS/MWORK" "$root/c/TRIBBS/NODE1" "$root/c/TRIBBS/NODE2" \
    "$root/c/TRIBBS/CALDEX" "$root/c/TRIBBS/BLT"
  # What a DOS program writes under DOSEMU2 gets lower-case names on the host.
  mkdir -p "$root/c/TRIBBS/node3"
  : >"$root/c/TRIBBS/node3/tribbs.sys"
  board_config "$root/c/TRIBBS/CALDEX/NODE1.CFG" 'C:\TRIBBS\NODE1'
  board_config "$root/c/TRIBBS/CALDEX/NODE2.CFG" 'C:\TRIBBS\NODE2'
  board_config "$root/c/TRIBBS/CALDEX/NODE3.CFG" 'C:\TRIBBS\NODE3'
  : >"$root/c/TRIBBS/MWORK/USERS.DAT"
}

# board_add_user ROOT NAME LOGON: appends a user; prints the record number.
board_add_user() {
  local users=$1/c/TRIBBS/MWORK/USERS.DAT
  board_user_record "$2" "$3" >>"$users"
  echo $(($(stat -c %s "$users") / 256))
}

# board_logon ROOT RECORD NAME LOGON: the board's note of a user's new logon,
# in place in USERS.DAT.
board_logon() {
  board_user_record "$3" "$4" |
    dd of="$1/c/TRIBBS/MWORK/USERS.DAT" bs=256 seek=$(($2 - 1)) conv=notrunc status=none
}
