#!/usr/bin/env bash
# A hub changes only its own lines, seen through both real binaries over a
# test run and the process run after it: a hub that lists another hub's node
# and a Host line of its own is told so in its receipt and neither line is
# published; a file of mostly bad lines (made here, 200 000 of them) is
# rejected whole and leaves a small log and console; a file with text after
# its end-of-file mark is rejected naming the line; a blank at a line's end
# does not reach the published flags.
set -u
. "${TALVEN_SOURCE:?}/tests/lib/faketime.sh"
. "$TALVEN_SOURCE/tests/lib/skip.sh"
: "${TALVEN:?}" "${TALVEN2:?}"
require_tools faketime python3 timeout
work=$(mktemp -d /tmp/talven-e2e-own-lines-XXXXXX)
trap 'rm -rf "$work"' EXIT
fail=0

for program in "$TALVEN" "$TALVEN2"; do
  site="$work/$(basename "$program")"
  mkdir -p "$site"/{master,update,mail,bad,out,netmail}
  cd "$site" || exit 1
  say() { echo "FAIL ($(basename "$program")): $*"; fail=1; }
  cat > TALVEN.CTL <<'CTL'
LOGLEVEL  5
MAKE      NETWORK 250
NAME      Net250
NETADDRESS 2:250/0
PUBLISH   FRIDAY
PROCESS   FRIDAY
MASTER    master
UPDATE    update
MAILFILES mail
BADFILES  bad
OUTPATH   out
MESSAGES  netmail
OUTFILE   NET250
NOTIFY    RECEIPT NORMAL
NOTIFY    ERRORS NORMAL
BAUDRATE  300,1200,2400,9600,33600
DATA
Host,250,Net250,Berlin,Coordinator,49-30-5550250,33600,CM
FILES
HUB 100 HUB100 2:250/100
HUB 200 HUB200 2:250/200
HUB 300 HUB300 2:250/300
HUB 400 HUB400 2:250/400
CTL
  printf 'ARCHIVER ZIP\r\nEXTENSION Z??\r\nADD zip -j -q %%a %%f\r\nEXTRACT unzip -o -j -qq %%a -d %%f\r\nIDENT 0,PK\r\nEND\r\n' > COMPRESS.CTL

  python3 - <<'PY'
import os, sys
sys.path.insert(0, os.path.join(os.environ['TALVEN_SOURCE'], 'tests', 'lib'))
from nodelist_files import crc16
def segment(day, body):
    head = ';A Hub Nodelist for Friday, December 25, 2026 -- Day number %03d : %05d\r\n' % (day, crc16(body))
    return head.encode() + body + b'\x1a'
def lines(*ls):
    return ''.join(l + '\r\n' for l in ls).encode()
def hub(n):
    return 'Hub,%d,Hub_%d,Berlin,Sysop_%d,49-30-%d,33600,CM' % (n, n, n, n)
for n in (100, 300, 400):
    open('master/HUB%d.352' % n, 'wb').write(segment(352, lines(hub(n), ',%d,Genuine,Kiel,Ann,49-431-1,9600,CM' % (n + 1))))
# Last week's edition: node 101 was hub 100's.
open('out/NET250.352', 'wb').write(b';A Net250 Nodelist for Friday, December 18, 2026 -- Day number 352 : 00000\r\n'
                                   + lines('Host,250,Net250,Berlin,Coordinator,49-30-5550250,33600,CM', hub(100),
                                           ',101,Genuine,Kiel,Ann,49-431-1,9600,CM', hub(300), hub(400)) + b'\x1a')
open('mail/HUB200.359', 'wb').write(segment(359, lines(
    hub(200), ',201,Own,Hamburg,Bea,49-40-1,9600,CM',
    ',101,Forged,Hamburg,Bea,49-40-2,9600,CM',
    'Host,300,Forged_Net,Hamburg,Bea,49-40-3,9600,CM',
    ',202,Blank,Hamburg,Bea,49-40-4,9600,CM ')))
open('mail/HUB300.359', 'wb').write(segment(359, lines(hub(300)) + b'1\r\n' * 200000))
open('mail/HUB400.359', 'wb').write(segment(359, lines(hub(400)) + b'\x1a' + lines(',401,Hidden,Kiel,Cy,49-431-2,9600,CM')))
PY

  settle mail
  faketime "2026-12-24 09:00:00" timeout 60 "$program" TALVEN.CTL /Test > console.txt 2>&1
  status=$?
  [ "$status" -eq 4 ] || say "test run status $status, expected 4"
  receipts=$(cat netmail/*.msg 2>/dev/null | tr '\r' '\n')
  [ -f update/HUB200.359 ] || say "hub 200's file was not accepted"
  grep -qF "Error <Duplicate NodeNumber in HUB100> " <<<"$receipts" || say "hub 200 not told that node 101 is hub 100's"
  grep -qF "Error <Host line not allowed in a Hub segment> " <<<"$receipts" || say "hub 200 not told about its Host line"
  [ -f bad/HUB300.359 ] && [ ! -e update/HUB300.359 ] || say "the file of mostly bad lines was not rejected"
  grep -qF "200000 of the 200001 data lines have errors" <<<"$receipts" || say "hub 300 not told why"
  grep -qF "199900 more lines with errors are not listed" TALVEN.LOG || say "the log does not count the unlisted lines"
  [ "$(stat -c %s TALVEN.LOG)" -lt 200000 ] || say "the log is $(stat -c %s TALVEN.LOG) bytes"
  [ "$(stat -c %s console.txt)" -lt 100000 ] || say "the console got $(stat -c %s console.txt) bytes"
  [ -f bad/HUB400.359 ] || say "the file with text after its end mark was not rejected"
  grep -qF "text after the end-of-file mark at line 3" <<<"$receipts" || say "hub 400 not told where"

  faketime "2026-12-25 09:00:00" timeout 60 "$program" TALVEN.CTL /Process > console.txt 2>&1
  status=$?
  [ "$status" -eq 1 ] || say "process run status $status, expected 1"
  edition=$(tr -d '\r' < out/NET250.359 2>/dev/null)
  grep -qx ",101,Genuine,Kiel,Ann,49-431-1,9600,CM" <<<"$edition" || say "hub 100's node 101 is not published"
  grep -qx ";E ,101,Forged,Hamburg,Bea,49-40-2,9600,CM" <<<"$edition" || say "hub 200's node 101 is not commented out"
  grep -qx ";E Host,300,Forged_Net,Hamburg,Bea,49-40-3,9600,CM" <<<"$edition" || say "hub 200's Host line is published"
  grep -qx ",202,Blank,Hamburg,Bea,49-40-4,9600,CM" <<<"$edition" || say "the blank at a line's end reached the flags"
  grep -q "Hidden" <<<"$edition" && say "text after an end mark reached the edition"
  if [ "$fail" -ne 0 ]; then
    tail -40 TALVEN.LOG
    head -c 3000 <<<"$receipts"
    cat out/NET250.359
  fi
done
[ "$fail" -eq 0 ] && echo PASS
exit "$fail"
