#!/usr/bin/env bash
# Ctrl-C, `timeout` and a hang-up stop a run cleanly. The real binary gets
# SIGINT, SIGTERM or SIGHUP while a stand-in archiver (the real unzip or
# zip, then a pause, with a child that ignores SIGTERM) works: the run ends
# within seconds with status 5 (test run) or 2 (process run) and "Stopped
# by signal N", the archiver's whole process group is gone, no private
# unpack directory or temporary file is left, a received archive stays
# where it arrived, a publication begun is put back, and the next run
# takes in or publishes everything as if the stopped one had never been.
set -u
. "${TALVEN_SOURCE:?}/tests/lib/skip.sh"
. "$TALVEN_SOURCE/tests/lib/faketime.sh"
: "${TALVEN:?}"
require_tools faketime zip unzip python3
[ -n "${talven_faketime_lib:-}" ] && [ -f "$talven_faketime_lib" ] || skip_test "libfaketime not found"
root=$(mktemp -d /tmp/talven-e2e-signals-XXXXXX)
trap 'touch "$root"/*/state/go 2>/dev/null; rm -rf "$root"' EXIT
fail=0
check() { if ! eval "$1"; then echo "FAIL [$variant]: $2"; fail=1; fi; }

# A stand-in archiver: the real program, then it waits (it and a child
# that ignores SIGTERM, in its process group) until state/go exists. It
# writes the pids of both and state/ready once the real program is done.
standin() {  # PATH PROGRAM-LINE
  cat > "$1" <<EOF
#!/bin/sh
state=\$(dirname "\$0")/state
$2 || exit \$?
echo \$\$ > "\$state/archiver"
[ -e "\$state/go" ] && exit 0
(trap '' TERM; while [ ! -e "\$state/go" ]; do sleep 0.1; done) &
echo \$! > "\$state/child"
touch "\$state/ready"
while [ ! -e "\$state/go" ]; do sleep 0.1; done
EOF
  chmod +x "$1"
}

gone() {  # PID: not running (a zombie nobody reaps has ended too)
  [ ! -e "/proc/$1" ] || [ "$(sed 's/.*) //' "/proc/$1/stat" | cut -d' ' -f1)" = Z ]
}

# Starts the run in the background at the fake time, waits until the
# stand-in is paused, sends the signal and waits for the run's end.
stopped_run() {  # DATE SIGNAL ARGS...
  local when=$1 signal=$2
  shift 2
  # A background job of a script starts with SIGINT ignored, as if it
  # were none of Ctrl-C's business: the run gets it as from a terminal.
  LD_PRELOAD="$talven_faketime_lib" FAKETIME="@$when 09:00:00" DONT_FAKE_MONOTONIC=1 python3 -c \
    'import os, signal, sys; signal.signal(signal.SIGINT, signal.SIG_DFL); os.execv(sys.argv[1], sys.argv[1:])' \
    "$TALVEN" "$@" >console.txt 2>stderr.txt &
  local pid=$! waited=0
  while [ ! -e state/ready ] && [ "$waited" -lt 300 ]; do sleep 0.1; waited=$((waited + 1)); done
  check '[ -e state/ready ]' "the stand-in archiver never paused"
  unpack_seen=$(ls -d mail/.talven-unpack-* 2>/dev/null | wc -l)
  local started=$(date +%s%N)
  kill "-$signal" "$pid"
  wait "$pid"
  status=$?
  elapsed_ms=$((($(date +%s%N) - started) / 1000000))
}

number() { kill -l "$1"; }

ctl_common() {
  cat <<'CTL'
LOGLEVEL  5
MAKE      NETWORK 250
NAME      Net250
NETADDRESS 2:250/0
PUBLISH   FRIDAY
PROCESS   FRIDAY
MASTER    master\
UPDATE    update\
MAILFILES mail\
BADFILES  bad\
OUTPATH   out\
MESSAGES  netmail\
OUTFILE   NET250
SUBMIT    2:25/0 CRASH
COMPRESS  ZIP
THRESHOLD 0 -1
NOTIFY    RECEIPT NORMAL
NOTIFY    ERRORS NORMAL
MINPHONE  3
BAUDRATE  300,1200,2400,9600,14400,33600
DATA
Host,250,Net250,Berlin,Coordinator,49-30-5550250,33600,CM
FILES
HUB 100 HUB100 2:250/100 <Hub One>
CTL
}

segment_files() {  # writes master/HUB100.352 and stage/HUB100.359
  python3 - <<'PY'
import os, sys
sys.path.insert(0, os.path.join(os.environ['TALVEN_SOURCE'], 'tests', 'lib'))
from nodelist_files import crc16
def segment(day, lines):
    body = ''.join(l + '\r\n' for l in lines).encode()
    head = ';A Hub Nodelist for Friday, December 25, 2026 -- Day number %03d : %05d\r\n' % (day, crc16(body))
    return head.encode() + body + b'\x1a'
hub = ['Hub,100,Hub_100,Berlin,Sysop_100,49-30-100,33600,CM', ',101,Node_101,Berlin,Sysop_101,49-30-101,9600,CM']
open('master/HUB100.352', 'wb').write(segment(352, hub))
open('stage/HUB100.359', 'wb').write(segment(359, hub + [',102,Node_102,Berlin,Sysop_102,49-30-102,9600,CM']))
PY
}

# A test run stopped while it unpacks a hub's archive.
unpack_scenario() {  # SIGNAL
  variant="unpack $1"
  local work="$root/unpack-$1"
  mkdir -p "$work" && cd "$work" || exit 1
  mkdir master update mail bad out netmail stage state
  ctl_common > TALVEN.CTL
  standin "$work/slow-unzip" 'unzip -o -j -qq "$1" -d "$2"'
  cat > COMPRESS.CTL <<CTL
ARCHIVER  ZIP
EXTENSION Z??
ADD       zip -j -q %a %f
EXTRACT   $work/slow-unzip %a %f
IDENT     0,PK
END
CTL
  segment_files
  zip -q -j mail/HUB100.Z59 stage/HUB100.359
  settle mail
  stopped_run 2026-12-24 "$1" TALVEN.CTL /Test
  local n
  n=$(number "$1")
  check '[ "$unpack_seen" -eq 1 ]' "no private unpack directory while the archiver worked"
  check '[ "$status" -eq 5 ]' "status $status, expected 5"
  check '[ "$elapsed_ms" -lt 5000 ]' "the run took ${elapsed_ms} ms to stop"
  check 'grep -q "Stopped by signal $n[[:space:]]*\$" TALVEN.LOG' "no \"Stopped by signal $n\" in the log"
  check 'grep -q "talven: Stopped by signal $n[[:space:]]*\$" stderr.txt' "no \"Stopped by signal $n\" on standard error"
  check 'gone "$(cat state/archiver)"' "the archiver runs on"
  check 'gone "$(cat state/child)"' "the archiver's child (ignoring SIGTERM) runs on"
  check '[ -z "$(ls -A mail | grep -v "^HUB100.Z59$")" ]' "left in MAILFILES: $(ls -A mail | tr '\n' ' ')"
  check '[ -f mail/HUB100.Z59 ] && [ -z "$(ls -A bad)" ] && [ -z "$(ls -A update)" ]' \
    "the archive did not stay where it arrived"
  check '! grep -q "could not be unpacked" TALVEN.LOG' "the stop was blamed on the archive"
  # The next run finds everything as before the stopped one.
  touch state/go
  faketime "2026-12-24 09:00:00" "$TALVEN" TALVEN.CTL /Test >console2.txt 2>&1
  status=$?
  check '[ "$status" -eq 3 ]' "the next run ended $status, expected 3"
  check 'cmp -s update/HUB100.359 stage/HUB100.359' "the next run did not take the segment in"
  check '[ -z "$(ls -A mail)" ]' "the next run left in MAILFILES: $(ls -A mail | tr '\n' ' ')"
}

# A process run stopped while the edition's archive is being made: the
# publication is put back, nothing is submitted.
publish_scenario() {  # SIGNAL
  variant="publish $1"
  local work="$root/publish-$1"
  mkdir -p "$work" && cd "$work" || exit 1
  mkdir master update mail bad out netmail stage state
  ctl_common > TALVEN.CTL
  standin "$work/slow-zip" 'zip -j -q "$1" "$2"'
  cat > COMPRESS.CTL <<CTL
ARCHIVER  ZIP
EXTENSION Z??
ADD       $work/slow-zip %a %f
EXTRACT   unzip -o -j -qq %a -d %f
IDENT     0,PK
END
CTL
  segment_files
  settle master
  stopped_run 2026-12-25 "$1" TALVEN.CTL /Process
  local n
  n=$(number "$1")
  check '[ "$status" -eq 2 ]' "status $status, expected 2"
  check '[ "$elapsed_ms" -lt 5000 ]' "the run took ${elapsed_ms} ms to stop"
  check 'grep -q "Stopped by signal $n[[:space:]]*\$" TALVEN.LOG' "no \"Stopped by signal $n\" in the log"
  check 'gone "$(cat state/archiver)" && gone "$(cat state/child)"' "the packer runs on"
  check '[ -z "$(ls -A out)" ]' "the publication was not put back: out holds $(ls -A out | tr '\n' ' ')"
  check '[ -z "$(ls -A netmail)" ]' "a message was written: $(ls -A netmail | tr '\n' ' ')"
  check '[ ! -e SUBMIT.DAT ] || ! grep -qi "submitted" SUBMIT.DAT' "SUBMIT.DAT records a submission"
  check '[ -z "$(find . -name "*.talven-tmp")" ]' "temporary files left: $(find . -name '*.talven-tmp')"
  touch state/go
  faketime "2026-12-25 09:00:00" "$TALVEN" TALVEN.CTL /Process >console2.txt 2>&1
  status=$?
  check '[ "$status" -le 1 ]' "the next process run ended $status"
  check '[ -f out/NET250.359 ] && [ -f out/NET250.Z59 ]' "the next run did not publish: out holds $(ls -A out | tr '\n' ' ')"
  check '[ -n "$(ls -A netmail)" ]' "the next run submitted nothing"
}

for signal in TERM INT HUP; do
  unpack_scenario "$signal"
done
publish_scenario TERM
publish_scenario INT

if [ "$fail" -ne 0 ]; then
  for log in "$root"/*/TALVEN.LOG; do echo "== $log"; tail -40 "$log"; done
  exit 1
fi
echo "PASS"
