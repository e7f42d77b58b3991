#!/usr/bin/env bash
# Three weeks of a hierarchy of four coordinators, each in its own directory
# and each running the program without switches from cron (the PROCESS day
# decides), with a mailer between them that takes the stored messages and
# copies every attached file into the next level's MAILFILES:
#
#   hub 100    (2:250/100)  PROCESS WEDNESDAY, sends packed nodediffs (THRESHOLD 0 0)
#   hub 200    (2:250/200)  PROCESS WEDNESDAY, sends plain nodediffs
#   net 250    (2:250/0)    PROCESS THURSDAY, sends whole packed editions
#   region 25  (2:25/0)     PROCESS FRIDAY, merges into the zone's nodelist
#
# All publish on Friday and clean up their old editions. The weeks run up to
# Fridays 18 December 2026 (day 352), 25 December (359) and 1 January 2027
# (001). Wednesday the hubs submit and the net tests what came; Thursday the
# net submits and the region tests; Friday the region publishes. Each week
# the hubs change, add and drop nodes. Some files reach the next level with
# lower-case names. The first week has no previous edition: the hubs then
# send the edition itself.
#
# Checked every week: each run's exit status (none ends 2, 5, 254 or 255),
# nothing in any BADFILES, every attached file there (and named by an
# absolute path) when the mailer comes, nlpatch applies every nodediff sent
# to the sender's previous edition, every line of the week reaches the
# region's edition and no dropped one does, the CRC of every edition, and
# the mid-week merge leaves the last merged nodelist alone. A missing
# nlpatch skips its part only (and fails the test under
# TALVEN_REQUIRE_ALL=1). KEEP=1 keeps the scratch directory.
set -u
. "${TALVEN_SOURCE:?}/tests/lib/faketime.sh"
. "$TALVEN_SOURCE/tests/lib/skip.sh"
: "${TALVEN:?}" "${TALVEN_SOURCE:?}"
require_tools faketime python3 zip unzip
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0

here="$TALVEN_SOURCE/tests/e2e_hierarchy"
week_helper() { python3 "$TALVEN_SOURCE/tests/e2e_week/week.py" "$@"; }
scratch=$(mktemp -d /tmp/talven-e2e-hier-XXXXXX)
trap '[ -n "${KEEP:-}" ] || rm -rf "$scratch"' EXIT

failed=0
NLPATCH=$(command -v nlpatch || true)
[ -z "$NLPATCH" ] && [ -x /usr/lib/ifmail/nlpatch ] && NLPATCH=/usr/lib/ifmail/nlpatch
[ -n "$NLPATCH" ] || skip_part "nlpatch not installed, the nodediffs are not applied by it" || failed=1
fail() { echo "FAIL [$build, after $day]: $*"; failed=1; }
expect() { eval "$1" || fail "$2"; }

# run DIR "YYYY-MM-DD HH:MM:SS" STATUS: one cron run of the coordinator in
# DIR, without switches. Its log lines go to DIR/run.log.
run() {
  local dir=$1 when=$2 want=$3 before=0 status c
  day="$dir $when"
  [ -f "$dir/TALVEN.LOG" ] && before=$(wc -l <"$dir/TALVEN.LOG")
  touch -d '-2 seconds' "$scratch/marker.$build"
  (cd "$dir" && NO_FAKE_STAT=1 faketime "$when" "$binary" >console.txt 2>&1)
  status=$?
  tail -n +"$((before + 1))" "$dir/TALVEN.LOG" >"$dir/run.log"
  # Only the clock is faked: date what the run wrote at the run's time.
  find "$dir" -type f -newer "$scratch/marker.$build" -exec touch -d "$when" {} +
  [ "$status" -eq "$want" ] || fail "exit status $status, expected $want: $(tail -3 "$dir/console.txt")"
  for c in hub100 hub200 net250 region25; do
    [ -z "$(ls -A "$c/bad")" ] || fail "$c/bad holds $(ls -A "$c/bad" | xargs)"
  done
}
# named DIR NAME: the file of DIR called NAME in any letter case (received
# files keep the case they came in).
named() { find "$1" -maxdepth 1 -type f -iname "$2" | head -1; }
expect_log() { grep -qF -- "$2" "$1/run.log" || fail "$1's log lacks <$2>"; }
expect_no_log() { ! grep -qF -- "$2" "$1/run.log" || fail "$1's log holds <$2>"; }

# mail FROM TO LOWER "YYYY-MM-DD HH:MM:SS": the mailer takes FROM's messages
# and delivers the attached files into TO's MAILFILES (TO "-": none) at that
# time. Sets sent (one line per message: to|net/node|subject).
mail() {
  local target=-
  [ "$2" = - ] || target=$2/mail
  sent=$(python3 "$here/hierarchy.py" mail "$1/netmail" "$target" "$3" 2>"$scratch/mail.err") ||
    fail "mailer at $1: $(cat "$scratch/mail.err")"
  [ "$2" = - ] || find "$2/mail" -type f -newer "$scratch/marker.$build" -exec touch -d "$4" {} +
}
expect_sent() {  # SUBJECT: the message to the next level named this file
  grep -qF -- "|$1" <<<"$sent" || fail "no submission of $1 among:"$'\n'"$sent"
}

# nlpatch_check OLD DIFF NEW: nlpatch turns edition OLD with nodediff DIFF into NEW.
nlpatch_check() {
  [ -n "$NLPATCH" ] || return 0
  local p=$scratch/nlpatch.$build new_ext=${3##*.} old_ext=${1##*.}
  rm -rf "$p"
  mkdir -p "$p"
  printf 'address 2:250/0\noutbound %s/ob\ninbound %s/ib\nlogfile %s/log\ndebugfile %s/debug\n' \
    "$p" "$p" "$p" "$p" >"$p/config"
  cp "$1" "$p/SEGMENT.$old_ext"
  cp "$2" "$p/SEGDIFF.$new_ext"
  (cd "$p" && "$NLPATCH" -I config "SEGMENT.$old_ext" "SEGDIFF.$new_ext" >/dev/null 2>&1) ||
    fail "nlpatch could not apply $2 to $1: $(cat "$p/log" 2>/dev/null)"
  week_helper same "$p/SEGMENT.$new_ext" "$3" || fail "nlpatch made of $1 and $2 another segment than $3"
}

compress_ctl() {
  cat <<'EOF'
ARCHIVER  ZIP
EXTENSION Z??
ADD       zip -j -q %a %f
EXTRACT   unzip -o -j -qq %a -d %f
IDENT     0,PK
END
EOF
}

# The statements every coordinator shares: directories, rhythm, line rules.
common_ctl() {  # PROCESS-DAY
  cat <<EOF
LOGLEVEL  5
PUBLISH   FRIDAY
PROCESS   $1
MASTER    master\\
UPDATE    update\\
MAILFILES mail\\
BADFILES  bad\\
OUTPATH   out\\
MESSAGES  netmail\\
COMPRESS  ZIP
CLEANUP
NOTIFY    RECEIPT NORMAL
NOTIFY    ERRORS NORMAL
PRIVATE   HOST
PVTLEVEL  NETWORK
MINPHONE  4
BAUDRATE  300,1200,2400,9600,14400,33600
EOF
}

hub_ctl() {  # NUMBER THRESHOLD WEEK: the hub's control file with this week's nodes
  { common_ctl WEDNESDAY
    cat <<EOF
MAKE      HUB $1
NAME      Hub$1
NETADDRESS 2:250/$1 <Hub$1 Coordinator>
OUTFILE   HUB$1
THRESHOLD $2
SUBMIT    2:250/0 <Net250 Coordinator>
DATA
EOF
    cat "$here/HUB$1.$3"; } >"hub$1/TALVEN.CTL"
}

setup() {
  local d
  for d in hub100 hub200 net250 region25; do
    mkdir -p "$d"/{master,update,mail,bad,out,netmail}
    printf 'Copyright (c) ####, the coordinators of %s.\r\n' "$d" >"$d/master/CPRRIGHT.TXT"
    printf 'The %s segment.\r\n;\r\n' "$d" >"$d/master/PROLOG.TXT"
    printf ';\r\nEnd of the %s segment.\r\n' "$d" >"$d/master/EPILOG.TXT"
    compress_ctl >"$d/COMPRESS.CTL"
  done
  { common_ctl THURSDAY
    cat <<'EOF'
MAKE      NETWORK 250
NAME      Net250
NETADDRESS 2:250/0 <Net250 Coordinator>
OUTFILE   NET250
; Whole editions, always packed.
THRESHOLD 0 -1
SUBMIT    2:25/0 <Region25 Coordinator>
DATA
Host,250,Net250_Coordination,Berlin_Germany,Nora_Host,49-30-555-0250,33600,CM,XA,V34
,1,Spree_BBS,Berlin_Germany,Otto_Spree,49-30-555-0001,33600,CM,XA
FILES
HUB 100 HUB100 2:250/100 <Hub100 Coordinator>
HUB 200 HUB200 2:250/200 <Hub200 Coordinator>
EOF
  } >net250/TALVEN.CTL
  { common_ctl FRIDAY
    cat <<'EOF'
MAKE      REGION 25
NAME      Region25
NETADDRESS 2:25/0 <Region25 Coordinator>
OUTFILE   REG25
MERGE     NL\NODELIST
SUBMIT    2:2/0 <Zone2 Coordinator>
DATA
Region,25,Region25_Coordination,Berlin_Germany,Rolf_Rat,49-30-555-0025,33600,CM,XA
,1,Region_Echo,Potsdam_Germany,Uta_Ufer,49-331-555-0001,33600,CM,XA
FILES
NETWORK 250 NET250 2:250/0 <Net250 Coordinator>
EOF
  } >region25/TALVEN.CTL
  mkdir region25/NL
  week_helper edition region25/NL/NODELIST.345 345 "FidoNet Nodelist for Friday, December 11, 2026" "$here/NODELIST.345"
}

# Every node line of this week's hub segments is in the edition, none of
# the lines the hubs dropped is.
expect_lines() {  # EDITION WEEK
  local h line
  for h in 100 200; do
    while IFS= read -r line; do
      grep -qF -- "$line" "$1" || fail "$1 lacks <$line>"
    done <"$here/HUB$h.$2"
    [ "$2" -gt 1 ] || continue
    while IFS= read -r line; do
      grep -qxF -- "$line" "$here/HUB$h.$2" || ! grep -qF -- "$line" "$1" || fail "$1 still holds <$line>"
    done <"$here/HUB$h.$(($2 - 1))"
  done
}

# week N WED THU FRI T L LOWER100 LOWER200 LOWERNET
week() {
  local n=$1 wed=$2 thu=$3 fri=$4 t=$5 l=$6 d=${5:1:2} e=${5:2:1}
  hub_ctl 100 "0 0" "$n"
  hub_ctl 200 "100000 200000" "$n"

  # --- Wednesday: the hubs submit, the net tests what came.
  run hub100 "$wed 08:00:00" 0
  run hub200 "$wed 08:10:00" 0
  expect 'week_helper crc hub100/out/HUB100.'"$t" "hub100/out/HUB100.$t has a wrong CRC"
  expect 'week_helper crc hub200/out/HUB200.'"$t" "hub200/out/HUB200.$t has a wrong CRC"
  if [ "$n" = 1 ]; then
    # Nothing to diff against: the edition goes up itself, packed when a
    # packed nodediff was asked for.
    expect_log hub100 "No previous edition out/HUB100.$l - Segment file sent in place of a nodediff"
    expect_log hub200 "No previous edition out/HUB200.$l - Segment file sent in place of a nodediff"
    expect_log hub100 "Segment file sent"
    mail hub100 net250 0 "$wed 08:20:00"
    expect_sent "$PWD/hub100/out/HUB100.Z$d"
    mail hub200 net250 0 "$wed 08:20:00"
    expect_sent "$PWD/hub200/out/HUB200.$t"
  else
    expect_log hub100 "Segment Diff file sent"
    expect_log hub200 "Segment Diff file sent"
    expect_no_log hub100 "Can not produce diff file"
    # The packed nodediff just attached survives the cleanup.
    expect '[ -f hub100/out/HUB100.ZD'"$e"' ]' "hub100/out/HUB100.ZD$e is gone"
    mkdir -p "$scratch/unz.$build"
    unzip -o -qq hub100/out/HUB100.ZD"$e" -d "$scratch/unz.$build" || fail "HUB100.ZD$e cannot be unpacked"
    nlpatch_check hub100/out/HUB100."$l" "$scratch/unz.$build/HUB100.D$d" hub100/out/HUB100."$t"
    nlpatch_check hub200/out/HUB200."$l" hub200/out/HUB200.D"$d" hub200/out/HUB200."$t"
    mail hub100 net250 "$7" "$wed 08:20:00"
    expect_sent "$PWD/hub100/out/HUB100.ZD$e"
    mail hub200 net250 "$8" "$wed 08:20:00"
    expect_sent "$PWD/hub200/out/HUB200.D$d"
  fi
  run net250 "$wed 20:00:00" 3
  local h got
  for h in 100 200; do
    got=$(named net250/update "HUB$h.$t")
    if [ -z "$got" ]; then
      fail "HUB$h.$t is not waiting in net250/update: $(ls net250/update | xargs)"
    else
      expect 'week_helper same "$got" hub$h/out/HUB$h.$t' "the net took another HUB$h.$t than hub $h sent"
    fi
  done
  expect '[ -z "$(ls -A net250/mail)" ]' "net250/mail still holds $(ls -A net250/mail | xargs)"
  mail net250 - 0 "$wed 20:10:00"

  # --- Thursday: the net submits its whole edition packed, the region tests.
  run net250 "$thu 08:00:00" 0
  expect 'week_helper crc net250/out/NET250.'"$t" "net250/out/NET250.$t has a wrong CRC"
  expect_lines net250/out/NET250."$t" "$n"
  expect_log net250 "Segment file sent"
  mail net250 region25 "$9" "$thu 08:20:00"
  expect_sent "$PWD/net250/out/NET250.Z$d"
  cp region25/NL/NODELIST.999 "$scratch/merged.$build" 2>/dev/null || rm -f "$scratch/merged.$build"
  run region25 "$thu 20:00:00" 3
  got=$(named region25/update "NET250.$t")
  if [ -z "$got" ]; then
    fail "NET250.$t is not waiting in region25/update: $(ls region25/update | xargs)"
  else
    expect 'week_helper same "$got" net250/out/NET250.$t' "the region took another NET250.$t than the net sent"
  fi
  # Mid-week there is no edition of this week to merge: the last merged
  # nodelist stays as it was.
  expect_log region25 "Nodelist merge - no edition out/REG25.$t to merge yet"
  if [ -f "$scratch/merged.$build" ]; then
    expect 'cmp -s region25/NL/NODELIST.999 "$scratch/merged.$build"' "the mid-week run changed NODELIST.999"
  else
    expect '[ ! -f region25/NL/NODELIST.999 ]' "the mid-week run made a NODELIST.999"
  fi
  mail region25 - 0 "$thu 20:10:00"

  # --- Friday: the region publishes.
  run region25 "$fri 08:00:00" 0
  expect 'week_helper crc region25/out/REG25.'"$t" "region25/out/REG25.$t has a wrong CRC"
  got=$(named region25/master "NET250.$t")
  expect '[ -n "$got" ] && week_helper crc "$got"' "region25/master lacks a right NET250.$t: $(ls region25/master | xargs)"
  expect_lines region25/out/REG25."$t" "$n"
  expect_log region25 "Nodelist merge - End!"
  expect 'week_helper crc region25/NL/NODELIST.999' "the merged nodelist has a wrong CRC"
  expect_lines region25/NL/NODELIST.999 "$n"
  expect '! grep -q Stale_Node region25/NL/NODELIST.999' "the merged nodelist keeps the old net 250"
  mail region25 - 0 "$fri 08:20:00"
  expect_sent "$PWD/region25/out/REG25.$t"
}

scenario() {
  setup
  week 1 2026-12-16 2026-12-17 2026-12-18 352 345 0 0 0
  week 2 2026-12-23 2026-12-24 2026-12-25 359 352 1 0 0
  week 3 2026-12-30 2026-12-31 2027-01-01 001 359 0 1 1
}

for binary in "$TALVEN" ${TALVEN2:+"$TALVEN2"}; do
  binary=$(realpath "$binary")
  build=$(basename "$binary")
  mkdir "$scratch/$build"
  (cd "$scratch/$build" && cd "$(pwd -P)" && scenario && exit "$failed") || failed=1
done
[ -n "${KEEP:-}" ] && echo "scratch directory kept: $scratch"
[ "$failed" -eq 0 ] && echo "PASS"
exit "$failed"
