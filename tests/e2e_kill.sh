#!/usr/bin/env bash
# Runs killed by SIGKILL after their 1st, 2nd, ... file operation, each
# followed by a normal run: nothing received or published is lost. A
# process run, a failing rerun in the same week (the previous edition must
# survive), and a test run that files a received segment.
set -u
. "${TALVEN_SOURCE:?}/tests/lib/skip.sh"
. "$TALVEN_SOURCE/tests/lib/faketime.sh"
: "${TALVEN:?}" "${TALVEN_KILL_DRIVER:?}"
require_tools faketime python3
work=$(mktemp -d /tmp/talven-e2e-kill-XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
fail=0
# The library is preloaded directly: the faketime wrapper would report a
# killed program as an ordinary failure.
libfaketime=
for lib in /usr/lib/*/faketime/libfaketime.so.1 /usr/lib/faketime/libfaketime.so.1 /usr/local/lib/faketime/libfaketime.so.1; do
  [ -f "$lib" ] && { libfaketime=$lib; break; }
done
[ -n "$libfaketime" ] || skip_test "libfaketime not found"
at() { LD_PRELOAD="$libfaketime${LD_PRELOAD:+:$LD_PRELOAD}" FAKETIME="@$1 09:00:00" DONT_FAKE_MONOTONIC=1 "${@:2}" >/dev/null 2>&1; }
friday=2026-12-25

mkdir base && cd base && mkdir master update mail bad out netmail
cat > TALVEN.CTL <<'CTL'
MAKE NETWORK 250
NAME Net250
PUBLISH FRIDAY
PROCESS FRIDAY
NETADDRESS 2:250/0
MASTER master
UPDATE update
MAILFILES mail
BADFILES bad
OUTPATH out
MESSAGES netmail
OUTFILE NET250
OUTDIFF NETDIFF
THRESHOLD 60000 60000
CLEANUP
SUBMIT 2:25/0 CRASH
NOTIFY SELF HOLD
NOTIFY RECEIPT NORMAL
BAUDRATE 300,1200,2400,9600
DATA
Host,250,Net250_Coordination,Berlin,Net_Coordinator,49-30-555-0250,9600,CM
FILES
HUB 100 HUB100 2:250/100
HUB 200 HUB200 2:250/200
CTL
printf 'ZIP\r\n' > COMPRESS.CTL
printf ';A Hub 100\r\nHub,100,North_Hub,Kiel,Anna_Berg,49-431-555-1000,9600,CM\r\n,101,Fjord_BBS,Kiel,Bernd_Holm,49-431-555-1010,9600,CM\r\n' > master/HUB100.352
printf ';A Hub 200\r\nHub,200,South_Hub,Hamburg,Gerd_Kamp,49-40-555-2000,9600,CM\r\n,201,Elbe_Line,Hamburg,Heike_Lund,49-40-555-2010,9600,CM\r\n' > master/HUB200.352
# Last week's edition, made by last week's run. It ends with 0: there is no
# edition of the week before to make a nodediff from, so the edition itself,
# the first one, is submitted and OUTDIFF is not made.
at 2026-12-18 "$TALVEN" TALVEN.CTL /P
status=$?
[ "$status" -eq 0 ] || { echo "FAIL: last week's run ended with $status, expected 0"; exit 1; }
rm -f TALVEN.LOG netmail/*
printf ';A Hub 100, new edition\r\nHub,100,North_Hub,Kiel,Anna_Berg,49-431-555-1000,9600,CM\r\n,101,Fjord_BBS,Kiel,Bernd_Holm,49-431-555-1010,9600,CM\r\n,102,Harbour_Point,Kiel,Carla_Voss,49-431-555-1020,2400,CM\r\n' > update/HUB100.359
cd "$work"
[ -f base/out/NET250.352 ] || { echo "FAIL: last week's edition not made"; exit 1; }

# The files a clean process run of this week makes.
cp -r base clean && (cd clean && at $friday "$TALVEN" TALVEN.CTL /P)
status=$?
[ "$status" -eq 0 ] || { echo "FAIL: the clean run ended with $status, expected 0"; exit 1; }
[ -f clean/out/NET250.359 ] || { echo "FAIL: the clean run made no edition"; exit 1; }

same() { cmp -s "$1" "$2" || { echo "FAIL ($scenario, kill after $n): $3"; fail=1; }; }

# sweep SCENARIO START-DIR SWITCH CHECK: kill, rerun normally, check.
sweep() {
  scenario=$1
  for ((n = 1; n < 2000; ++n)); do
    rm -rf run && cp -r "$2" run && settle run/mail
    (cd run && at $friday "$TALVEN_KILL_DRIVER" "$n" TALVEN.CTL "$3") 2>/dev/null
    status=$?
    [ "$status" -eq 137 ] || break  # the run ended before its nth operation
    (cd run && at $friday "$TALVEN" TALVEN.CTL "$3")
    rerun=$?
    # What the killed run was writing lay under a temporary name: the rerun
    # removed it.
    left=$(find run -name '.*.talven-tmp' | head -n 1)
    [ -z "$left" ] || { echo "FAIL ($scenario, kill after $n): $left left behind"; fail=1; }
    "$4"
    check_reports
    [ "$fail" -eq 0 ] || return
  done
  [ "$n" -gt 1 ] || { echo "FAIL ($scenario): no run was killed"; fail=1; }
}

# TALVEN.JSON is whole JSON, and TALVEN.HISTORY whole JSON lines, one for
# each run that got to its end.
check_reports() {
  python3 - run/TALVEN.JSON run/TALVEN.HISTORY <<'PY' || { echo "FAIL ($scenario, kill after $n): a report is not whole"; fail=1; }
import json, sys
status = json.load(open(sys.argv[1]))
assert status["format"] == 1, status
lines = open(sys.argv[2]).read().split("\n")
assert lines[-1] == "", "the history does not end with a line end"
runs = [json.loads(line) for line in lines[:-1]]
assert runs and all(r["mode"] for r in runs), runs
PY
}

check_process() {
  [ "$rerun" -eq 0 ] || { echo "FAIL ($scenario, kill after $n): the run after it ended with $rerun"; fail=1; }
  same run/out/NET250.352 base/out/NET250.352 "last week's edition changed"
  same run/master/HUB200.352 base/master/HUB200.352 "a MASTER segment changed"
  same run/master/HUB100.359 base/update/HUB100.359 "the waiting update did not reach MASTER whole"
  same run/out/NET250.359 clean/out/NET250.359 "this week's edition differs from a clean run's"
  same run/out/NETDIFF.359 clean/out/NETDIFF.359 "the nodediff differs from a clean run's"
  check_submitted
}
# After the killed run and the one after it, this week's edition is the one
# SUBMIT.DAT records as submitted (its digest is that of the bytes after the
# header line), nothing is due, and a message attaches the recorded file.
check_submitted() {
  local record=run/SUBMIT.DAT digest file
  grep -qx 'submitted.edition out/NET250.359' "$record" 2>/dev/null ||
    { echo "FAIL ($scenario, kill after $n): SUBMIT.DAT does not record this week's edition"; fail=1; return; }
  ! grep -q '^due\.' "$record" || { echo "FAIL ($scenario, kill after $n): a submission is still due"; fail=1; }
  digest=$(tail -n +2 run/out/NET250.359 | sha256sum | cut -d' ' -f1)
  grep -qx "submitted.sha256 $digest" "$record" ||
    { echo "FAIL ($scenario, kill after $n): the recorded digest is not the edition's"; fail=1; }
  file=$(sed -n 's/^submitted.file //p' "$record")
  grep -lqaF "$file" run/netmail/*.msg 2>/dev/null ||
    { echo "FAIL ($scenario, kill after $n): no message attaches $file"; fail=1; }
}
sweep process base /P check_process

# A rerun in the same week that fails (a segment is missing): the edition
# of the good run stays, whatever moment the failing run is killed at.
rm -rf failing && cp -r clean failing && rm failing/master/HUB200.352 failing/TALVEN.LOG
check_failing() {
  [ "$rerun" -eq 2 ] || { echo "FAIL ($scenario, kill after $n): the run after it ended with $rerun"; fail=1; }
  same run/out/NET250.359 clean/out/NET250.359 "the previous edition was lost"
  same run/out/NET250.352 base/out/NET250.352 "last week's edition changed"
}
sweep failing failing /P check_failing

# A test run receives a new edition of hub 200 from MAILFILES.
rm -rf receipt && cp -r clean receipt && rm receipt/TALVEN.LOG
printf ';A Hub 200, new edition\r\nHub,200,South_Hub,Hamburg,Gerd_Kamp,49-40-555-2000,9600,CM\r\n,202,Alster_Mail,Hamburg,Ida_Krug,49-40-555-2020,9600,CM\r\n' > receipt/mail/HUB200.359
check_receipt() {
  # A test run that files a clean segment ends with 3, also when the killed
  # run had filed it already.
  [ "$rerun" -eq 3 ] || { echo "FAIL ($scenario, kill after $n): the run after it ended with $rerun"; fail=1; }
  same run/update/HUB200.359 receipt/mail/HUB200.359 "the received segment is not in UPDATE whole"
  [ ! -e run/mail/HUB200.359 ] || { echo "FAIL ($scenario, kill after $n): the segment still waits in MAILFILES"; fail=1; }
  same run/out/NET250.359 clean/out/NET250.359 "a test run changed the edition"
}
sweep receipt receipt /T check_receipt

[ "$fail" -eq 0 ] && echo "PASS"
exit "$fail"
