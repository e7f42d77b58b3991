#!/usr/bin/env bash
# Three weeks of net 240 (zone 2, region 24) under a moving clock, cut from
# the real 2024 nodelist: the host's own six lines in DATA, hub 100 with six
# and hub 200 with seven lines, the real fields kept (the hubs renumbered).
#
#   Mon 4 Nov   the first run: PROCESS FRYDAY stops it (255); mended, the
#               next run says every other slip of the control file
#   Tue 5 Nov   test, the control file mended: hub 100 plain, hub 200 zipped
#               in UPLOADS with a line whose baud rate field is missing
#   Fri 8 Nov   process: NET240.313 goes up whole, the line commented out
#   Wed 13 Nov  test: hub 100 sends a nodediff
#   Fri 15 Nov  process: NET240.320 as a nodediff; hub 200 is over MAXAGE
#   Fri 15 Nov  test, later: hub 200's mended segment arrives after the
#               edition, and its receipt says when it will be out
#   Tue 19 Nov  test: hub 100 sends another nodediff, in UPLOADS
#   Fri 22 Nov  process: NET240.327 as a nodediff, no errors
#
# Every run's exit status, its summary lines and slips on the console, the
# log's finding and message lines, the messages and TALVEN.JSON are
# checked; the page of 15 Nov (REPORT) is looked at in headless Chromium:
# its DOM, a screenshot that must not be blank, and tidy. The weeks run
# once with each binary. KEEP=1 keeps the scratch directory.
set -u
. "${TALVEN_SOURCE:?}/tests/lib/faketime.sh"
. "$TALVEN_SOURCE/tests/lib/skip.sh"
: "${TALVEN:?}" "${TALVEN_SOURCE:?}" "${TALVEN_BUILD:?}"
require_tools faketime python3 zip unzip
# A sanitizer build cannot come first in the preload list that faketime sets.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0
# The net's clock: Central European Time, +01:00 in November.
export TZ=Europe/Berlin

real_list="${TALVEN_REAL_DATA:-$TALVEN_SOURCE/../shared/data/real}/fidonet-2024/NODELIST.299"
[ -f "$real_list" ] || skip_test "the real nodelist $real_list is missing"

here="$TALVEN_SOURCE/tests/e2e_three_weeks"
helper() { python3 "$here/three_weeks.py" "$@"; }
scratch=$(mktemp -d /tmp/talven-e2e-three-weeks-XXXXXX)
trap '[ -n "${KEEP:-}" ] || rm -rf "$scratch"' EXIT
artefacts="$TALVEN_BUILD/Testing/artefacts"

failed=0
HAVE_CHROMIUM=1; command -v chromium >/dev/null 2>&1 || HAVE_CHROMIUM=0
HAVE_TIDY=1; command -v tidy >/dev/null 2>&1 || HAVE_TIDY=0

fail() { echo "FAIL [$build, $day]: $*"; failed=1; }
expect() { eval "$1" || fail "$2"; }
expect_status() { [ "$status" -eq "$1" ] || fail "exit status $status, expected $1"; }
# The console shows the line (exactly, or as a part with expect_console_part).
expect_console() { grep -qxF -- "$1" console.txt || fail "console lacks the line <$1>"; }
expect_console_part() { grep -qF -- "$1" console.txt || fail "console lacks <$1>"; }
expect_no_console() { ! grep -qF -- "$1" console.txt || fail "console holds <$1>"; }
# The run's log holds the line (its text after the level mark and the
# time stamp), or a line with the text in it.
logged() { tr -d '\r' <run.log | sed -E 's/^. [0-9]{2}-[A-Z][a-z]{2}-[0-9]{4} [0-9:]{8} - //' ; }
expect_log() { logged | grep -qxF -- "$1" || fail "log lacks the line <$1>"; }
expect_log_part() { grep -qF -- "$1" run.log || fail "log lacks <$1>"; }
expect_no_log() { ! grep -qF -- "$1" run.log || fail "log holds <$1>"; }
expect_files() {  # DIR NAMES: exactly these files
  local got
  got=$(cd "$1" && ls -A | sort | xargs)
  [ "$got" = "$2" ] || fail "$1 holds <$got>, expected <$2>"
}
expect_messages() {  # number, addressee, destination, flavour and subject of each message written, in order
  local got
  got=$(grep -v '^  ' <<<"$messages")
  [ "$got" = "$1" ] || fail "messages written:"$'\n'"$got"$'\n'"expected:"$'\n'"$1"
}
expect_text() { grep -qF -- "$1" <<<"$messages" || fail "no message holds <$1>"; }
# json PYTHON-EXPRESSION: must be true of TALVEN.JSON (j, and seg: its
# segments by file name) as the run left it. The checks of a run are
# evaluated together, before the next run or at the end.
json_checks=()
json() { json_checks+=("$1"); }
json_flush() {
  [ "${#json_checks[@]}" -gt 0 ] || return 0
  local said
  said=$(python3 -c 'import json, sys
j = json.load(open("TALVEN.JSON"))
seg = {s["file"]: s for s in j["segments"]}
for check in sys.argv[1:]:
    try:
        ok = eval(check)
    except Exception as e:
        ok = False
        check += " (%s: %s)" % (type(e).__name__, e)
    if not ok:
        print("TALVEN.JSON: not " + check)' "${json_checks[@]}" 2>&1)
  json_checks=()
  [ -z "$said" ] || fail "$said"
}

# run DAY DATE ARGS...: one run of the program at DATE. Sets status,
# console.txt, run.log (what the run logged) and messages (those it wrote).
run() {
  json_flush
  day=$1
  local when=$2 before
  shift 2
  before=0
  [ -f TALVEN.LOG ] && before=$(wc -l <TALVEN.LOG)
  touch -d '-2 seconds' "$scratch/marker.$build"
  NO_FAKE_STAT=1 faketime "$when" "$binary" "$@" >console.txt 2>&1
  status=$?
  tail -n +"$((before + 1))" TALVEN.LOG >run.log 2>/dev/null
  # Only the clock is faked: what the run wrote carries the real time. Date
  # it at the run's time, as if the weeks had really passed.
  find . -type f -newer "$scratch/marker.$build" -exec touch -d "$when" {} +
  messages=$(helper messages netmail)
  rm -f netmail/*.msg
}

# arrive FILE DATE: the file came in at DATE (the mailer's stamp).
arrive() { touch -d "$2" "$1"; }

hub_edition() {  # OUT HUB DAY DATE BODY: the hub's edition for the Friday DATE
  helper edition "$1" "$3" "Hub $2 Nodelist for Friday, $4" "$5"
}

# expect_messages also checks the log line of each message:
# "Message N.msg to 2:NET/NODE NAME: SUBJECT".
expect_sent() {  # the messages written, each "N.msg|to|net/node|flavour|subject", in order
  expect_messages "$1"
  local file to dest flavour subject
  while IFS='|' read -r file to dest flavour subject; do
    [ -n "$file" ] && expect_log "Message $file to 2:$dest $to: $subject"
  done <<<"$1"
}

# nodeline FILE NUMBER: the line of node NUMBER in a file of the cut net.
nodeline() { grep -m1 "^,$2," "$1" | tr -d '\r'; }
# sysop FILE: the sysop of the file's first line, as the control file names him.
sysop() { head -1 "$1" | cut -d, -f5 | tr _ ' '; }
# html TEXT: TEXT as the page writes it.
html() { sed 's/&/\&amp;/g; s/</\&lt;/g; s/>/\&gt;/g' <<<"$1"; }

# lineof TEXT: the number of the control file's line that starts with TEXT.
lineof() { grep -n -m1 "^$1" TALVEN.CTL | cut -d: -f1; }

# element DOM ID CLOSE: the element of that id in the DOM, up to CLOSE.
element() {
  python3 -c 'import sys
dom = open(sys.argv[1], encoding="utf-8").read()
at = dom.find("id=\"%s\"" % sys.argv[2])
print(dom[at:dom.find(sys.argv[3], at)] if at >= 0 else "")' "$@"
}
expect_in() {  # DOM ID CLOSE TEXT...: each text stands in the element
  local part dom=$1 id=$2 close=$3
  part=$(element "$dom" "$id" "$close")
  shift 3
  for text in "$@"; do
    grep -qF -- "$text" <<<"$part" || fail "the page's #$id lacks <$text>"
  done
}

# The page of the week that shows it all: both hubs, hub 200 late and
# with its broken line, hub 100's nodediff in this week's changes, the
# edition published. Chromium builds its DOM and takes a screenshot.
check_page() {
  local page=$1 cwd=$2 dom=page.dom profile="$scratch/chromium-profile.$build"
  day="the page of 15 Nov"
  mkdir -p "$artefacts"
  cp "$page" "$artefacts/three-weeks.html"
  page="$artefacts/three-weeks.html"
  # The page stands alone: no script, no outside resource, only links
  # within itself.
  expect '! grep -qi "<script" "$page"' "the page holds a script"
  local refs
  refs=$(grep -oiE '(src|href)="[^"]*"' "$page" | grep -viE '^(src|href)="#' | sort -u | xargs)
  [ -z "$refs" ] || fail "the page refers outside itself: $refs"
  if [ "$HAVE_TIDY" = 1 ]; then
    local said
    said=$(tidy -q -e "$page" 2>&1)
    [ -z "$said" ] || fail "tidy says of the page: $said"
  else
    skip_part "tidy not installed, the page's markup is not checked" || failed=1
  fi
  if [ "$HAVE_CHROMIUM" = 0 ]; then
    skip_part "chromium not installed, the page is not looked at" || failed=1
    return
  fi
  local chromium=(timeout 120 chromium --headless --disable-gpu --disable-quic --no-first-run
    --disable-background-networking --disable-component-update --disable-sync --hide-scrollbars
    "--user-data-dir=$profile")
  [ "$(id -u)" -eq 0 ] && chromium+=(--no-sandbox)
  mkdir -p "$profile"
  "${chromium[@]}" --dump-dom "file://$page" >"$dom" 2>chromium.err || fail "chromium could not load the page: $(tail -2 chromium.err)"
  expect '! grep -qi "<script" "$dom"' "the DOM holds a script"
  expect 'grep -qF "<h1>Net240 <span class=\"muted\">2:240/0</span></h1>" "$dom"' "the page's heading lacks the net's name and address"
  expect_in "$dom" edition "</section>" "PUBLISHED" "<b>out/NET240.320</b>" "Day 320," "<b>18 nodes</b>" \
    "(+1 added" "Sent nodediff as <b>$cwd/out/NET240.D20</b> to <b>2:24/0</b> in message 3.msg."
  expect_in "$dom" not-sent "</section>" "Not sent in time: 1" '<a href="#seg-2">Hub 200</a> HUB200' "late, 10 days old" \
    "MAXAGE is 7 days."
  expect_in "$dom" seg-2 "</tr>" "master/HUB200.313" "late, 10 days old" "1 error" \
    "HUB200 line 7, <b>2:240/1512</b>: &lt;Invalid Baud Rate&gt;" "<code>CM</code>" "(baud)" \
    "File Receipt : Errors Found"
  expect_in "$dom" seg-1 "</tr>" "master/HUB100.320" "on time" "Info"
  expect '[ -z "$(element "$dom" seg-1 "</tr>" | grep -F "error")" ]' "hub 100's row shows an error"
  expect_in "$dom" changes "</section>" "1 node added, 1 removed, 1 changed" \
    "changed</span></td><th scope=\"row\">2:240/2120</th>" \
    "$(html "$(nodeline stage/hub100.320 2120)")</code>" \
    "added</span></td><th scope=\"row\">2:240/5834</th>" "removed</span></td><th scope=\"row\">2:240/5833</th>"
  local png="$artefacts/three-weeks.png"
  rm -f "$png"
  "${chromium[@]}" --window-size=1280,2000 --screenshot="$png" "file://$page" >chromium.out 2>&1
  if [ -s "$png" ]; then
    python3 "$TALVEN_SOURCE/tests/lib/png_not_blank.py" "$png" >png.out || fail "the screenshot is blank: $(cat png.out)"
    echo "Screenshot of the page of 15 Nov: $png"
  else
    fail "chromium made no screenshot: $(tail -2 chromium.out)"
  fi
}

weeks() {
  mkdir master mailfiles uploads update bad out netmail stage
  cp "$here/COMPRESS.CTL" .
  helper net "$real_list" stage || { fail "net 240 not found in $real_list"; return; }
  helper control "$here/TALVEN.CTL.in" stage/own.txt MENDED.CTL
  # The real names and lines the checks expect are read from the cut net,
  # never written into this script.
  local sysop100 sysop200 broken
  sysop100=$(sysop stage/hub100.txt)
  sysop200=$(sysop stage/hub200.txt)
  local cwd
  cwd=$(pwd -P)  # submissions name their file by its absolute path

  # --- Monday 4 November: the first run, on a new control file full of
  # slips. PROCESS FRYDAY names no day: the run stops and says where.
  sed -e 's/^NETADDRESS .*$/; no address yet/' -e 's/^MAILFILES mailfiles\\/MAILFILES mailfles\\/' \
    -e 's/^PUBLISH   FRIDAY/PUBLSH    FRIDAY/' -e 's/^PROCESS   FRIDAY/PROCESS   FRYDAY/' \
    -e 's/^MINPHONE  3/MINPHONE  four/' -e 's/^BAUDRATE  .*$/BAUDRATE  300, 9600, 33600/' \
    -e 's/^MAXAGE    7/MAXAGE    400/' -e 's/^SIZELIMIT 2000/SIZELIMIT 5000/' \
    -e 's/^UNPACKTIME 60/UNPACKTIME 100000/' -e 's/^ERRORLIST 50/ERRORLIST 200000/' MENDED.CTL >TALVEN.CTL
  local publish process minphone baudrate maxage sizelimit unpacktime errorlist mailfiles
  publish=$(lineof PUBLSH) process=$(lineof PROCESS) minphone=$(lineof MINPHONE) baudrate=$(lineof BAUDRATE)
  maxage=$(lineof MAXAGE) sizelimit=$(lineof SIZELIMIT) unpacktime=$(lineof UNPACKTIME)
  errorlist=$(lineof ERRORLIST) mailfiles=$(lineof MAILFILES)
  run "Mon 4 Nov, first" "2024-11-04 08:00:00" TALVEN.CTL
  expect_status 255
  expect_console "TALVEN.CTL Line #$publish: PUBLSH taken as PUBLISH"
  expect_console_part "PROCESS control statement error"
  expect_console "TALVEN.CTL Line #$process: PROCESS   FRYDAY"
  expect_console "$build: TALVEN.CTL Line #$process: PROCESS   FRYDAY"
  expect_console "$build: ABORT -- Errors in configuration file"
  expect_log "TALVEN.CTL Line #$process: PROCESS   FRYDAY"
  expect '[ ! -e TALVEN.JSON ] && [ ! -e www ]' "the stopped run wrote its reports"
  expect_files out ""

  # Mended PROCESS; the rest of the slips are read as something else, and
  # each is said on the console.
  sed -i 's/^PROCESS   FRYDAY/PROCESS   FRIDAY/' TALVEN.CTL
  run "Mon 4 Nov, second" "2024-11-04 08:05:00" TALVEN.CTL
  expect_status 3
  expect_console "TALVEN.CTL Line #$publish: PUBLSH taken as PUBLISH"
  expect_console "MINPHONE value <four> taken as <0> Line #$minphone"
  expect_console "BAUDRATE value <300, 9600, 33600> taken as <300,> Line #$baudrate"
  expect_console "MAXAGE 400 is above 365, taken as 365 Line #$maxage"
  expect_console "SIZELIMIT 5000 is outside 1..2047, taken as 2047 Line #$sizelimit"
  expect_console "UNPACKTIME 100000 is outside 1..86400, taken as 86400 Line #$unpacktime"
  expect_console "ERRORLIST 200000 is outside 0..100000, taken as 100000 Line #$errorlist"
  expect_console "No NetAddress statement - every message goes from 0:0/0"
  expect_console "Warning MAILFILES directory mailfles did not exist and was made empty (TALVEN.CTL Line #$mailfiles) - no file can have arrived there; check the path"
  expect '[ -d mailfles ]' "the mistyped MAILFILES directory was not made"
  expect_console "Summary: test run, status 3 - no errors"
  expect_console "Late: HUB100 never received, HUB200 never received"
  expect_console "ERRORLEVEL 3 Test mode - no errors encountered"
  expect_log "Report directory www/ not found - Creating"
  json 'j["format"] == 1 and j["mode"] == "test" and j["status"] == 3 and j["statusText"] == "no errors"'
  json 'j["start"] == "2024-11-04T08:05:00+01:00" and j["end"].startswith("2024-11-04T08:05:0") and j["end"].endswith("+01:00")'
  json '"No NetAddress statement - every message goes from 0:0/0" in j["notices"] and len(j["notices"]) == 9'
  json 'j["edition"] is None and seg["HUB200"]["newest"] == "" and seg["HUB200"]["age"] == "never received"'
  expect '[ -f www/index.html ]' "no page written"
  # The coordinator mends his control file.
  cp MENDED.CTL TALVEN.CTL

  # --- Tuesday 5 November: hub 100 sends its segment plain, hub 200 its
  # zipped; hub 200 lost the baud rate field of one line.
  hub_edition mailfiles/HUB100.313 100 313 "November 8, 2024" stage/hub100.txt
  arrive mailfiles/HUB100.313 "2024-11-04 21:10:00"
  helper edit stage/hub200.txt stage/hub200.broken 1512 drop-field:6
  hub_edition stage/HUB200.313 200 313 "November 8, 2024" stage/hub200.broken
  zip -q -j uploads/HUB200.Z13 stage/HUB200.313
  arrive uploads/HUB200.Z13 "2024-11-05 06:40:00"
  run "Tue 5 Nov" "2024-11-05 08:00:00" TALVEN.CTL
  expect_status 4
  expect_files mailfiles ""
  expect_files uploads ""
  expect_files update "HUB100.313 HUB200.313"
  expect_no_console "taken as"
  expect_no_console "No NetAddress"
  expect_console "Error   Segment File : HUB200        Line :7 will be commented out"
  expect_console 'HUB200 line 7, 2:240/1512: <Invalid Baud Rate> "CM"'
  expect_log 'HUB200 line 7, 2:240/1512: <Invalid Baud Rate> "CM"'
  expect_console "Summary: test run, status 4 - errors, none fatal"
  # The archive is met and unpacked; only the segments in it count as taken.
  expect_console "Files: 2 taken, 0 rejected, 3 met"
  expect_console "  mailfiles/HUB100.313 (Hub 100): taken, day 313, 6 lines, 0 commented out"
  expect_console "  uploads/HUB200.313 (Hub 200): taken, day 313, 7 lines, 1 commented out"
  expect_console "Messages: 2 written"
  expect_console "ERRORLEVEL 4 Test mode - no fatal errors encuntered"
  expect_sent "2.msg|$sysop100|240/100|normal|File Receipt
3.msg|$sysop200|240/200|normal|File Receipt : Errors Found"
  # The receipt quotes the line in two pieces: number to sysop, then the rest.
  broken=$(nodeline stage/hub200.broken 1512)
  expect_text "|-- 2:240/1512 --|Error <Invalid Baud Rate> |$(cut -d, -f1-5 <<<"$broken")|,$(cut -d, -f6- <<<"$broken")||File processed! |"
  json 'j["mode"] == "test" and j["status"] == 4 and j["filesRejected"] == 0 and j["messagesWritten"] == 2'
  json 'j["filesTaken"] == 2'
  json 'j["start"] == "2024-11-05T08:00:00+01:00" and j["notices"] == []'
  json 'seg["HUB100"]["newest"] == "update/HUB100.313" and seg["HUB100"]["day"] == 313 and seg["HUB100"]["arrived"] == "2024-11-05T08:00:00+01:00" and seg["HUB100"]["findings"] == []'
  json '[(f["line"], f["address"], f["field"], f["value"], f["error"]) for f in seg["HUB200"]["findings"]] == [(7, "2:240/1512", "baud", "CM", True)]'
  json 'seg["HUB200"]["findings"][0]["text"].startswith("<Invalid Baud Rate>")'
  json 'seg["HUB200"]["lastReceipt"] == {"number": 3, "subject": "File Receipt : Errors Found", "date": "05-Nov-2024"}'

  # --- Friday 8 November, day 313: the first edition goes up whole.
  run "Fri 8 Nov" "2024-11-08 09:00:00" TALVEN.CTL
  expect_status 1
  expect_files update ""
  expect_files master "HUB100.313 HUB200.313"
  expect_files out "NET240.313"
  expect_log "Error   Segment File : HUB200        Line :7 commented out"
  expect_log 'HUB200 line 7, 2:240/1512: <Invalid Baud Rate> "CM"'
  expect 'grep -qF ";E $(cut -d, -f1-9 <<<"$broken")" out/NET240.313' \
    "the broken line is not commented out in NET240.313"
  expect_console "Segment file sent"
  expect_console "Summary: process run, status 1 - errors, none fatal"
  expect_console "Messages: 2 written"
  expect_console "Edition: NET240.313, 18 nodes, +0 -0 ~0, sent as NET240.313 to 2:24/0 in 3.msg"
  expect_no_console "Late:"
  expect_console "ERRORLEVEL 1 Process mode - no fatal errors encuntered"
  expect_sent "2.msg|Net240 Coordinator|240/0|hold|Segment Receive Notification
3.msg|Region24 Coordinator|24/0|crash|$cwd/out/NET240.313"
  expect_text "|Files received since last process run:||update/HUB100.313||update/HUB200.313|||--End--|"
  json 'j["mode"] == "process" and j["status"] == 1 and j["statusText"] == "errors, none fatal"'
  json 'j["edition"]["name"] == "out/NET240.313" and j["edition"]["day"] == 313 and j["edition"]["nodes"] == 18 and j["edition"]["state"] == "published"'
  json 'j["edition"]["entryNodes"] == [6, 6, 6]'
  # What went up is the whole edition: last week's, for a nodediff, does
  # not exist, and the record says so.
  json '(j["submission"]["state"], j["submission"]["edition"], j["submission"]["file"], j["submission"]["to"], j["submission"]["message"]) == ("sent", "out/NET240.313", "'"$cwd"'/out/NET240.313", "2:24/0", 3)'
  json 'j["submission"]["form"] == "plain"'
  expect 'grep -qx "submitted.file $cwd/out/NET240.313" SUBMIT.DAT' "SUBMIT.DAT does not name NET240.313 as submitted"
  expect 'grep -qx "submitted.form plain" SUBMIT.DAT' "SUBMIT.DAT records another form than plain"
  json 'seg["HUB200"]["newest"] == "master/HUB200.313" and seg["HUB200"]["nodes"] == 6 and seg["HUB200"]["findings"][0]["value"] == "CM"'

  # --- Wednesday 13 November: hub 100 sends a nodediff against its last
  # segment: one node gone, one new, one flag dropped.
  helper edit stage/hub100.txt stage/hub100.320 5833 remove
  helper edit stage/hub100.320 stage/hub100.320 2120 drop-flag:X75
  helper edit stage/hub100.320 stage/hub100.320 0 "add:$(cat stage/spare.txt)"
  hub_edition stage/HUB100.320 100 320 "November 15, 2024" stage/hub100.320
  helper diff master/HUB100.313 stage/HUB100.320 mailfiles/HUB100.D20
  arrive mailfiles/HUB100.D20 "2024-11-12 22:00:00"
  run "Wed 13 Nov" "2024-11-13 08:00:00" TALVEN.CTL
  expect_status 3
  expect_files update "HUB100.320"
  expect 'helper same update/HUB100.320 stage/HUB100.320' "the nodediff of hub 100 gave another segment"
  expect_log "Applied Diff sucessful!"
  expect_console "Summary: test run, status 3 - no errors"
  expect_console "Files: 1 taken, 0 rejected, 1 met"
  expect_console "  mailfiles/HUB100.D20 (Hub 100): taken, day 320, 6 lines, 0 commented out"
  expect_console "Messages: 1 written"
  expect_console "Late: HUB200 8 days"
  expect_console "ERRORLEVEL 3 Test mode - no errors encountered"
  expect_sent "2.msg|$sysop100|240/100|normal|Info"
  expect_text "|File HUB100.D20||Applied Diff sucessful! ||---|"

  # --- Friday 15 November, day 320: hub 200 has sent nothing this week.
  run "Fri 15 Nov" "2024-11-15 09:00:00" TALVEN.CTL
  expect_status 1
  expect_files out "NET240.313 NET240.320 NET240.D20"
  expect_files master "HUB100.313 HUB100.320 HUB200.313"
  expect_console "Segment Diff file sent"
  expect_console "Segment HUB200 (Hub 200) is 10 days old, older than MAXAGE 7 (master/HUB200.313)"
  expect_no_console "Segment HUB100 (Hub 100) is"
  expect_console "Summary: process run, status 1 - errors, none fatal"
  expect_console "Edition: NET240.320, 18 nodes, +1 -1 ~1, sent as NET240.D20 to 2:24/0 in 3.msg"
  expect_console "Late: HUB200 10 days"
  expect_console "ERRORLEVEL 1 Process mode - no fatal errors encuntered"
  expect_log "Error   Segment File : HUB200        Line :7 commented out"
  expect_sent "2.msg|Net240 Coordinator|240/0|hold|Segment Receive Notification
3.msg|Region24 Coordinator|24/0|crash|$cwd/out/NET240.D20"
  json 'j["start"] == "2024-11-15T09:00:00+01:00" and j["status"] == 1 and j["filesTaken"] == 0 and j["messagesWritten"] == 2'
  json '(j["edition"]["name"], j["edition"]["nodes"], j["edition"]["added"], j["edition"]["removed"], j["edition"]["changed"]) == ("out/NET240.320", 18, 1, 1, 1)'
  json 'sorted(c["address"] for c in j["edition"]["changes"]) == ["2:240/2120", "2:240/5833", "2:240/5834"]'
  json '[c["after"] for c in j["edition"]["changes"] if c["address"] == "2:240/5833"] == [""]'
  json '(j["submission"]["state"], j["submission"]["form"], j["submission"]["file"], j["submission"]["message"]) == ("sent", "nodediff", "'"$cwd"'/out/NET240.D20", 3)'
  json '(seg["HUB200"]["age"], seg["HUB200"]["ageDays"], seg["HUB200"]["arrived"], seg["HUB200"]["day"]) == ("late", 10, "2024-11-05T08:00:00+01:00", 313)'
  json '(seg["HUB100"]["age"], seg["HUB100"]["ageDays"], seg["HUB100"]["newest"]) == ("on time", 2, "master/HUB100.320")'
  json 'seg["HUB100"]["lastReceipt"]["subject"] == "Info" and seg["HUB200"]["lastReceipt"]["number"] == 3'
  json '[f["line"] for f in seg["HUB200"]["findings"]] == [7]'
  cp www/index.html "$scratch/page.$build.html"

  # Hub 200's segment arrives after the edition was made: its receipt
  # says when it will be out.
  hub_edition stage/HUB200.320 200 320 "November 15, 2024" stage/hub200.txt
  zip -q -j uploads/HUB200.Z20 stage/HUB200.320
  arrive uploads/HUB200.Z20 "2024-11-15 13:20:00"
  run "Fri 15 Nov, later" "2024-11-15 14:00:00" TALVEN.CTL /Test
  expect_status 3
  expect_files update "HUB200.320"
  expect_console "Files: 1 taken, 0 rejected, 2 met"
  expect_console "  uploads/HUB200.320 (Hub 200): taken, day 320, 7 lines, 0 commented out"
  expect_console "ERRORLEVEL 3 Test mode - no errors encountered"
  expect_no_console "Late:"
  expect_sent "2.msg|$sysop200|240/200|normal|File Receipt"
  expect_text "|File HUB200.320|Processing Hub      200  ||Received after the edition of day 320 was made; it will be in the edition of day 327.||No Errors Detected||File processed! |"
  json '(seg["HUB200"]["newest"], seg["HUB200"]["age"], seg["HUB200"]["findings"]) == ("update/HUB200.320", "on time", [])'
  json 'seg["HUB200"]["lastReceipt"] == {"number": 2, "subject": "File Receipt", "date": "15-Nov-2024"}'
  json 'j["edition"]["name"] == "out/NET240.320" and j["mode"] == "test"'

  # --- Tuesday 19 November: hub 100's next nodediff, in UPLOADS.
  helper edit stage/hub100.320 stage/hub100.327 5832 keyword:Down
  hub_edition stage/HUB100.327 100 327 "November 22, 2024" stage/hub100.327
  helper diff master/HUB100.320 stage/HUB100.327 uploads/HUB100.D27
  arrive uploads/HUB100.D27 "2024-11-18 20:00:00"
  run "Tue 19 Nov" "2024-11-19 08:00:00" TALVEN.CTL
  expect_status 3
  expect_files update "HUB100.327 HUB200.320"
  expect_console "Files: 1 taken, 0 rejected, 1 met"
  expect_sent "2.msg|$sysop100|240/100|normal|Info"

  # --- Friday 22 November, day 327: everything on time, no errors; the
  # edition goes up as a nodediff.
  run "Fri 22 Nov" "2024-11-22 09:00:00" TALVEN.CTL
  expect_status 0
  expect_files out "NET240.320 NET240.327 NET240.D27"
  expect_console "Segment Diff file sent"
  expect_console "Summary: process run, status 0 - no errors"
  expect_console "Edition: NET240.327, 19 nodes, +1 -0 ~1, sent as NET240.D27 to 2:24/0 in 3.msg"
  expect_no_console "older than MAXAGE"
  expect_no_console "Late:"
  expect_console "ERRORLEVEL 0 Process mode - no errors encountered"
  expect_no_log "commented out"
  expect_sent "2.msg|Net240 Coordinator|240/0|hold|Segment Receive Notification
3.msg|Region24 Coordinator|24/0|crash|$cwd/out/NET240.D27"
  expect 'tr -d "\r" <out/NET240.327 | grep -qF -- "$(cut -d, -f1-8 <<<"$(nodeline stage/hub200.txt 1512)"),"' \
    "hub 200's mended line is not in NET240.327"
  json 'j["status"] == 0 and (j["edition"]["name"], j["edition"]["nodes"], j["edition"]["added"], j["edition"]["changed"]) == ("out/NET240.327", 19, 1, 1)'
  json 'j["edition"]["entryNodes"] == [6, 6, 7]'
  json '(j["submission"]["form"], j["submission"]["file"], j["submission"]["to"]) == ("nodediff", "'"$cwd"'/out/NET240.D27", "2:24/0")'
  json 'all(s["age"] == "on time" and s["findings"] == [] for s in j["segments"])'

  json_flush
  [ "$build" = "$(basename "$TALVEN")" ] && check_page "$scratch/page.$build.html" "$cwd"
  return 0
}

for binary in "$TALVEN" ${TALVEN2:+"$TALVEN2"}; do
  binary=$(realpath "$binary")
  build=$(basename "$binary")
  mkdir "$scratch/$build"
  (cd "$scratch/$build" && weeks && exit "$failed") || failed=1
done
if [ -n "${TALVEN2:-}" ]; then
  for f in out/NET240.320 out/NET240.327 out/NET240.D27; do
    cmp -s "$scratch/$(basename "$TALVEN")/$f" "$scratch/$(basename "$TALVEN2")/$f" ||
      { echo "FAIL: the two builds made different $f"; failed=1; }
  done
fi
[ -n "${KEEP:-}" ] && echo "scratch directory kept: $scratch"
[ "$failed" -eq 0 ] && echo "PASS"
exit "$failed"
