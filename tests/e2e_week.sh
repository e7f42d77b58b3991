#!/usr/bin/env bash
# Two weeks of net 600 (zone 2, region 26, five hubs) under a moving clock.
#
#   Fri 6 Mar   first process run: the edition NET600.065 goes up whole
#   Mon 9 Mar   test: hub 100 plain, hub 200 zipped in UPLOADS, hub 300 with
#               a broken CRC, hub 500 a segment of the wrong type
#   Wed 11 Mar  test: hub 300 as a nodediff, hub 400 an ARJ archive whose
#               segment has a line error
#   Thu 12 Mar  /LATe /LASt: hub 500 is reminded, LASTIN.TXT lists the dates
#   Fri 13 Mar  process: the updates go into MASTER, NET600.072 is compiled
#               and submitted to the region as the nodediff NET600.D72
#   Tue 17 Mar  test (the default on other days): hub 100 a nodediff in
#               UPLOADS, hub 200 a nodediff that does not fit our copy, hub
#               400 its mended segment zipped, hub 500 plain
#   Fri 20 Mar  the PROCESS day alone makes the process run: NET600.D79 from
#               last week's edition, and /Merge= puts the net into the zone
#               nodelist
#
# Every run's exit status, the files it leaves in each directory, the
# messages it writes and the log lines that matter are checked; real FidoNet
# programs check the results: nlpatch applies the submitted nodediffs to last
# week's edition, crashmail routes every message, crashlist and crashgetnode
# read the merged nodelist. A missing tool skips its part only (and fails
# the test under TALVEN_REQUIRE_ALL=1). The whole
# week runs once with each of the two binaries. KEEP=1 keeps the scratch
# directory for a look at what the runs left.
set -u
. "${TALVEN_SOURCE:?}/tests/lib/faketime.sh"
. "$TALVEN_SOURCE/tests/lib/skip.sh"
: "${TALVEN:?}" "${TALVEN_SOURCE:?}"
require_tools faketime python3 zip unzip
# A sanitizer build cannot come first in the preload list that faketime sets.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0

here="$TALVEN_SOURCE/tests/e2e_week"
helper() { python3 "$here/week.py" "$@"; }
scratch=$(mktemp -d /tmp/talven-e2e-week-XXXXXX)
trap '[ -n "${KEEP:-}" ] || rm -rf "$scratch"' EXIT

NLPATCH=$(command -v nlpatch || true)
[ -z "$NLPATCH" ] && [ -x /usr/lib/ifmail/nlpatch ] && NLPATCH=/usr/lib/ifmail/nlpatch
HAVE_ARJ=1; command -v arj >/dev/null 2>&1 || HAVE_ARJ=0
HAVE_CRASHMAIL=1; command -v crashmail >/dev/null 2>&1 || HAVE_CRASHMAIL=0
HAVE_CRASHLIST=1; { command -v crashlist && command -v crashgetnode; } >/dev/null 2>&1 || HAVE_CRASHLIST=0
failed=0
[ -n "$NLPATCH" ] || skip_part "nlpatch not installed, the nodediffs are not applied by it" || failed=1
[ "$HAVE_ARJ" = 1 ] || skip_part "arj not installed, hub 400 sends a zip archive instead" || failed=1
[ "$HAVE_CRASHMAIL" = 1 ] || skip_part "crashmail not installed, the messages are not routed" || failed=1
[ "$HAVE_CRASHLIST" = 1 ] || skip_part "crashlist not installed, the merged nodelist is not indexed" || failed=1

fail() { echo "FAIL [$build, $day]: $*"; failed=1; }
expect() { eval "$1" || fail "$2"; }
expect_status() { [ "$status" -eq "$1" ] || fail "exit status $status, expected $1"; }
expect_log() { grep -qF -- "$1" run.log || fail "log lacks <$1>"; }
expect_no_log() { ! grep -qF -- "$1" run.log || fail "log holds <$1>"; }
expect_files() {  # DIR NAMES: exactly these files
  local got
  got=$(cd "$1" && ls -A | sort | xargs)
  [ "$got" = "$2" ] || fail "$1 holds <$got>, expected <$2>"
}
expect_stamp() {  # FILE "YYYY-MM-DD HH:MM:SS"
  [ "$(date -r "$1" '+%F %T' 2>/dev/null)" = "$2" ] || fail "$1 is dated $(date -r "$1" '+%F %T' 2>&1), expected $2"
}
expect_messages() {  # the addressee, destination, flavour and subject of each message written, in order
  local got
  got=$(grep -v '^  ' <<<"$messages")
  [ "$got" = "$1" ] || fail "messages written:"$'\n'"$got"$'\n'"expected:"$'\n'"$1"
}
expect_text() { grep -qF -- "$1" <<<"$messages" || fail "no message holds <$1>"; }

# run DAY DATE ARGS...: one run of the program at DATE. Sets status, run.log
# (what the run logged) and messages (the messages it wrote).
run() {
  day=$1
  local when=$2 before
  shift 2
  before=0
  [ -f TALVEN.LOG ] && before=$(wc -l <TALVEN.LOG)
  touch -d '-2 seconds' "$scratch/marker.$build"
  NO_FAKE_STAT=1 faketime "$when" "$binary" "$@" >console.txt 2>&1
  status=$?
  tail -n +"$((before + 1))" TALVEN.LOG >run.log
  # Only the clock is faked: what the run wrote carries the real time. Date
  # it at the run's time, as if the week had really passed.
  find . -type f -newer "$scratch/marker.$build" -exec touch -d "$when" {} +
  messages=$(helper messages netmail)
}

# route: the site's mail software takes the messages. crashmail packs each
# one for its addressee (and takes in the ones to this coordinator himself);
# the stored messages are removed either way, so each run starts anew.
route() {
  if [ "$HAVE_CRASHMAIL" = 1 ]; then
    local expected got line to dest flavour subject
    expected=$(grep -v '^  ' <<<"$messages" | while IFS='|' read -r to dest flavour subject; do
      [ -z "$to" ] || [ "$dest" = "600/0" ] || echo "$to|$dest|$flavour|${subject##*/}"
    done | sort)
    mkdir -p cm/outbound cm/tmp cm/inbound
    rm -rf cm/outbound/*
    crashmail SETTINGS cm/crashmail.prefs SCAN >cm/console.txt 2>&1 || fail "crashmail failed: $(tail -3 cm/console.txt)"
    got=$(helper packets cm/outbound)
    [ "$got" = "$expected" ] || fail "crashmail packed:"$'\n'"$got"$'\n'"expected:"$'\n'"$expected"
    # The file attached to a submission goes out with it: the crash flow
    # file names it (crashmail sends a copy from its outbound).
    while IFS='|' read -r to dest flavour subject; do
      [ "$dest" = "26/0" ] || continue
      line=$(grep -F "${subject##*/}" cm/outbound/001a0000.clo 2>/dev/null | head -1)
      line=${line#[#^~]}
      { [ -n "$line" ] && cmp -s "$line" "$subject"; } || fail "$subject not attached for 2:26/0"
    done < <(grep -v '^  ' <<<"$messages")
  fi
  rm -f netmail/*.msg netmail/*.MSG
}

# nlpatch_check OLD DIFF NEW: nlpatch turns OLD with DIFF into NEW.
nlpatch_check() {
  [ -n "$NLPATCH" ] || return 0
  local p=nlpatch.work new_ext=${3##*.}
  rm -rf "$p"
  mkdir -p "$p"
  printf 'address 2:600/0\noutbound %s/ob\ninbound %s/ib\nlogfile %s/log\ndebugfile %s/debug\n' \
    "$PWD/$p" "$PWD/$p" "$PWD/$p" "$PWD/$p" >"$p/config"
  cp "$1" "$p/NET600.${1##*.}"
  cp "$2" "$p/NETDIFF.$new_ext"  # nlpatch names the result after the list and the diff's extension
  (cd "$p" && "$NLPATCH" -I config "NET600.${1##*.}" "NETDIFF.$new_ext" >/dev/null 2>&1) ||
    fail "nlpatch could not apply $2 to $1: $(cat "$p/log" 2>/dev/null)"
  helper same "$p/NET600.$new_ext" "$3" || fail "nlpatch made of $1 and $2 another list than $3"
}

hub() {  # hub FILE NUMBER DAY DATE BODY: the hub's edition for the Friday DATE
  helper edition "$1" "$3" "Hub $2 Nodelist for Friday, $4" "$here/hubs/$5"
}

week() {
  mkdir master mailfiles uploads update bad out netmail stage NL cm
  cp "$here/TALVEN.CTL" "$here/COMPRESS.CTL" .
  cp "$here"/master/*.TXT master/
  # The first edition has no predecessor: no nodediff, the whole file goes up.
  sed '/^THRESHOLD/d;/^OUTDIFF/d' TALVEN.CTL >FIRST.CTL
  local s=$PWD cwd
  cwd=$(pwd -P)  # submissions name their file by its absolute path
  cat >cm/crashmail.prefs <<EOF
SYSOP "Net600 Coordinator"
LOGFILE "$s/cm/crashmail.log"
LOGLEVEL 6
DEFAULTZONE 2
INBOUND "$s/cm/inbound"
OUTBOUND "$s/cm/outbound"
TEMPDIR "$s/cm/tmp"
CREATEPKTDIR "$s/cm/tmp"
PACKETDIR "$s/cm/outbound"
STATSFILE "$s/cm/crashmail.stats"
DUPEFILE "$s/cm/crashmail.dupes" 200
ALLOWKILLSENT
AKA 2:600/0
DOMAIN "FidoNet"
ROUTE "*:*/*.*" "*:*/*.*" 2:600/0
NETMAIL "NETMAIL" 2:600/0 MSG "$s/netmail"
EOF
  for h in 100 200 300 400; do
    hub master/HUB$h.058 $h 58 "February 27, 2026" HUB$h.058
    touch -d "2026-02-27 18:00:00" master/HUB$h.058
  done
  hub master/HUB500.051 500 51 "February 20, 2026" HUB500.051
  touch -d "2026-02-20 18:00:00" master/HUB500.051

  # --- Friday 6 March, day 65: the first edition.
  run "Fri 6 Mar" "2026-03-06 09:00:00" FIRST.CTL /Process
  expect_status 0
  expect_files out "NET600.065"
  expect 'helper crc out/NET600.065' "NET600.065 has a wrong CRC"
  expect_log "Segment file sent"
  expect_messages "Net600 Coordinator|600/0|hold|Segment Receive Notification
Region26 Coordinator|26/0|crash|$cwd/out/NET600.065"
  expect_text "Files received since last process run:|||NONE|||--End--|"
  route

  # --- Monday 9 March.
  hub mailfiles/HUB100.072 100 72 "March 13, 2026" HUB100.072
  hub stage/HUB200.072 200 72 "March 13, 2026" HUB200.072
  zip -q -j uploads/HUB200.Z72 stage/HUB200.072
  hub stage/HUB300.072 300 72 "March 13, 2026" HUB300.072
  cp stage/HUB300.072 mailfiles/
  helper corrupt mailfiles/HUB300.072
  hub uploads/HUB500.072 500 72 "March 13, 2026" HUB500.072
  run "Mon 9 Mar" "2026-03-09 08:00:00" TALVEN.CTL /Test
  expect_status 4
  expect_files mailfiles ""
  expect_files uploads ""
  expect_files update "HUB100.072 HUB200.072"
  expect_files bad "HUB300.072 HUB500.072"
  expect 'helper same update/HUB200.072 stage/HUB200.072' "the unzipped HUB200.072 differs from the one sent"
  expect_stamp update/HUB100.072 "2026-03-09 08:00:00"
  expect_stamp update/HUB200.072 "2026-03-09 08:00:00"
  # A rejected segment leaves the hub's current edition where it is.
  expect '[ -f master/HUB300.058 ] && [ -f master/HUB500.051 ]' "a rejected segment took the MASTER copy with it"
  expect_log "Processing Hub      300   -- CRC Fail File:"
  expect_log "Moving mailfiles/HUB300.072 to bad/"
  expect_log "Error Segment file not correct type"
  expect_log "HUB500 is configured as Hub but is Network"
  expect_messages "Hans Meier|600/100|normal|File Receipt
Nils Otto|600/200|normal|File Receipt
Rita Sauer|600/300|normal|File Receipt! CRC Errors!"
  expect_text "Processing Hub      100  ||No Errors Detected||File processed! ||---|"
  route

  # --- Wednesday 11 March.
  helper diff master/HUB300.058 stage/HUB300.072 mailfiles/HUB300.D72
  hub stage/HUB400.072 400 72 "March 13, 2026" HUB400.072
  local archive=HUB400.J72
  if [ "$HAVE_ARJ" = 1 ]; then
    (cd stage && arj a -e -y ../mailfiles/HUB400.J72 HUB400.072 >/dev/null)
  else
    archive=HUB400.Z72
    zip -q -j mailfiles/HUB400.Z72 stage/HUB400.072
  fi
  run "Wed 11 Mar" "2026-03-11 08:00:00" TALVEN.CTL /Test
  expect_status 4
  expect_files mailfiles ""
  expect_files update "HUB100.072 HUB200.072 HUB300.072 HUB400.072"
  expect 'helper same update/HUB300.072 stage/HUB300.072' "the nodediff of hub 300 gave another segment"
  expect_stamp update/HUB400.072 "2026-03-11 08:00:00"
  expect_log "Applied Diff sucessful!"
  expect_log "Extracting Archive mailfiles/$archive"
  expect_log "Error   Segment File : HUB400        Line :4 will be commented out"
  expect_log "<Invalid Baud Rate>"
  expect_messages "Rita Sauer|600/300|normal|Info
Walter Xaver|600/400|normal|File Receipt : Errors Found"
  expect_text "|-- 2:600/402 --|Error <Invalid Baud Rate> |,402,Gruga_Point,Essen_Germany,Anton_Abel|,49-201-555-0402,57600,XA|"
  route

  # --- Thursday 12 March: hub 500 has sent nothing usable for 20 days.
  run "Thu 12 Mar" "2026-03-12 08:00:00" TALVEN.CTL /LATe /LASt
  expect_status 3
  expect_log "Hub      500  : Segment File Age Warning 20 days old"
  expect_no_log "Hub      300  : Segment File Age Warning"
  expect_messages "Berta Bach|600/500|normal|Error Notification"
  expect_text "Your segment is over 20 days old|Please Submit a new one as soon as possible.||--End--|"
  expect 'grep -q "^Hub      500   segment was last modified 02/20/2026 @ 18:00:00" LASTIN.TXT' \
    "LASTIN.TXT lacks the date of hub 500's segment"
  expect 'grep -q "^Hub      400   segment was last modified 03/11/2026 @ 08:00:00" LASTIN.TXT' \
    "LASTIN.TXT lacks the receipt date of hub 400's update"
  route

  # --- Friday 13 March, day 72: the process run.
  run "Fri 13 Mar" "2026-03-13 09:00:00" TALVEN.CTL /Process
  expect_status 1
  expect_files update ""
  expect_files master "CPRRIGHT.TXT EPILOG.TXT HUB100.072 HUB200.072 HUB300.072 HUB400.072 HUB500.051 PROLOG.TXT"
  expect_files out "NET600.065 NET600.072 NET600.D72 NETDIFF.072"
  expect 'cmp -s out/NET600.072 "$here/expected/NET600.072"' "NET600.072 differs from the expected edition"
  expect 'cmp -s out/NET600.D72 out/NETDIFF.072' "the OUTDIFF nodediff differs from the submitted one"
  nlpatch_check out/NET600.065 out/NET600.D72 out/NET600.072
  expect_log "Error   Segment File : HUB400        Line :4 commented out"
  expect_log "Segment Diff file sent"
  expect_messages "Net600 Coordinator|600/0|hold|Segment Receive Notification
Region26 Coordinator|26/0|crash|$cwd/out/NET600.D72"
  expect_text "||update/HUB100.072||update/HUB200.072||update/HUB300.072||update/HUB400.072|||--End--|"
  route

  # --- Tuesday 17 March.
  hub stage/HUB100.079 100 79 "March 20, 2026" HUB100.079
  helper diff master/HUB100.072 stage/HUB100.079 uploads/HUB100.D79
  hub stage/HUB400.079 400 79 "March 20, 2026" HUB400.079
  zip -q -j mailfiles/HUB400.Z79 stage/HUB400.079
  hub uploads/HUB500.079 500 79 "March 20, 2026" HUB500.079
  # Hub 200 made its nodediff against an edition it changed after sending it.
  sed 's/Paul_Quast/Paula_Quast/' "$here/hubs/HUB200.072" >stage/HUB200.theirs
  helper edition stage/HUB200.072 72 "Hub 200 Nodelist for Friday, March 13, 2026" stage/HUB200.theirs
  echo ",203,Vegesack_Box,Bremen_Germany,Quirin_Rau,49-421-555-0203,9600,XA" >>stage/HUB200.theirs
  helper edition stage/HUB200.079 79 "Hub 200 Nodelist for Friday, March 20, 2026" stage/HUB200.theirs
  helper diff stage/HUB200.072 stage/HUB200.079 mailfiles/HUB200.D79
  run "Tue 17 Mar" "2026-03-17 08:00:00" TALVEN.CTL
  # Hub 200's nodediff is rejected for its CRC: a rejected file of the run.
  expect_status 4
  expect_files mailfiles ""
  expect_files uploads ""
  expect_files update "HUB100.079 HUB400.079 HUB500.079"
  expect_files bad "HUB200.D79 HUB300.072 HUB500.072"
  expect 'helper same update/HUB100.079 stage/HUB100.079' "the nodediff of hub 100 gave another segment"
  expect_log "Apply Diff Failed! CRC invalid"
  expect_no_log "Age Warning"
  expect_messages "Hans Meier|600/100|normal|Info
Nils Otto|600/200|normal|Apply Diff Failed! CRC invalid!
Walter Xaver|600/400|normal|File Receipt
Berta Bach|600/500|normal|File Receipt"
  route

  # --- Friday 20 March, day 79: processed because it is the PROCESS day.
  helper edition NL/NODELIST.072 72 "FidoNet Nodelist for Friday, March 13, 2026" "$here/NODELIST.072"
  run "Fri 20 Mar" "2026-03-20 09:00:00" TALVEN.CTL /Merge=NL/NODELIST
  expect_status 0
  expect_files update ""
  expect_files master "CPRRIGHT.TXT EPILOG.TXT HUB100.072 HUB100.079 HUB200.072 HUB300.072 HUB400.072 HUB400.079 HUB500.079 PROLOG.TXT"
  # Of the output series only last week's edition and this week's files stay.
  expect_files out "NET600.072 NET600.079 NET600.D79 NETDIFF.072 NETDIFF.079"
  expect 'cmp -s out/NET600.079 "$here/expected/NET600.079"' "NET600.079 differs from the expected edition"
  nlpatch_check out/NET600.072 out/NET600.D79 out/NET600.079
  expect_no_log "Age Warning"
  expect_log "Segment Diff file sent"
  expect_log "Nodelist merge - End!"
  expect_files NL "NODELIST.072 NODELIST.999"
  expect 'cmp -s NL/NODELIST.999 "$here/expected/NODELIST.999"' "the merged nodelist differs from the expected one"
  expect 'helper crc NL/NODELIST.999' "the merged nodelist has a wrong CRC"
  expect_messages "Net600 Coordinator|600/0|hold|Segment Receive Notification
Region26 Coordinator|26/0|crash|$cwd/out/NET600.D79"
  route

  if [ "$HAVE_CRASHLIST" = 1 ]; then
    mkdir index
    cp NL/NODELIST.999 index/
    echo NODELIST.999 >index/cmnodelist.prefs
    (cd index && crashlist . >/dev/null 2>&1) || fail "crashlist could not index the merged nodelist"
    lookup() { (cd index && crashgetnode "$1" . 2>&1); }
    expect 'lookup 2:600/104 | grep -q "Name: Altona_Box"' "2:600/104 not found in the merged nodelist"
    expect 'lookup 2:600/101 | grep -q "Name: Elbe_Online"' "2:600/101 lacks its new name"
    expect 'lookup 2:600/402 | grep -q "Name: Gruga_Point"' "2:600/402 not found in the merged nodelist"
    expect 'lookup 2:601/1 | grep -q "Name: Trave_BBS"' "the next net lost its nodes"
    expect 'lookup 2:700/1 | grep -q "Name: Koe_BBS"' "the next region lost its nodes"
    expect '! lookup 2:600/105 | grep -q "Name:"' "the old net's 2:600/105 is still in the merged nodelist"
  fi
}

for binary in "$TALVEN" ${TALVEN2:+"$TALVEN2"}; do
  binary=$(realpath "$binary")
  build=$(basename "$binary")
  mkdir "$scratch/$build"
  (cd "$scratch/$build" && week && exit "$failed") || failed=1
done
if [ -n "${TALVEN2:-}" ]; then
  for f in out/NET600.072 out/NET600.079 NL/NODELIST.999; do
    cmp -s "$scratch/$(basename "$TALVEN")/$f" "$scratch/$(basename "$TALVEN2")/$f" ||
      { echo "FAIL: the two builds made different $f"; failed=1; }
  done
fi
[ -n "${KEEP:-}" ] && echo "scratch directory kept: $scratch"
[ "$failed" -eq 0 ] && echo "PASS"
exit "$failed"
