#!/usr/bin/env bash
# Receipt of inbound segments by the real binary: a plain segment, a zipped
# one, a nodediff and a segment with a broken CRC arrive; the accepted ones
# end in UPDATE, the broken one in BADFILES, each sender gets a receipt.
set -u
. "${TALVEN_SOURCE:?}/tests/lib/faketime.sh"
. "$TALVEN_SOURCE/tests/lib/skip.sh"
: "${TALVEN:?}"
require_tools faketime zip unzip python3
work=$(mktemp -d /tmp/talven-e2e-inbound-XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir -p master update mail uploads bad out netmail stage

cat > TALVEN.CTL <<'CTL'
LOGLEVEL  5
MAKE      NETWORK 250
NAME      Net250
NETADDRESS 2:250/0
PUBLISH   FRIDAY
PROCESS   FRIDAY
MASTER    master\
UPDATE    update\
MAILFILES mail\
UPLOADS   uploads\
BADFILES  bad\
OUTPATH   out\
MESSAGES  netmail\
OUTFILE   NET250
NOTIFY    RECEIPT NORMAL
NOTIFY    ERRORS NORMAL
MINPHONE  3
BAUDRATE  300,1200,2400,9600,14400,33600
DATA
Host,250,Net250,Berlin,Coordinator,49-30-5550250,33600,CM
FILES
HUB 100 HUB100 2:250/100 <Hub One>
HUB 200 HUB200 2:250/200 <Hub Two>
HUB 300 HUB300 2:250/300 <Hub Three>
HUB 400 HUB400 2:250/400 <Hub Four>
CTL
cat > COMPRESS.CTL <<'CTL'
ARCHIVER  ZIP
EXTENSION Z??
ADD       zip -j -q %a %f
EXTRACT   unzip -o -j -qq %a -d %f
IDENT     0,PK
END
CTL

python3 - <<'PY'
import os, sys
sys.path.insert(0, os.path.join(os.environ['TALVEN_SOURCE'], 'tests', 'lib'))
from nodelist_files import crc16
def header(day, body):
    return ';A Hub Nodelist for Friday, December 25, 2026 -- Day number %03d : %05d\r\n' % (day, crc16(body))
def segment(day, lines):
    body = ''.join(l + '\r\n' for l in lines).encode()
    return header(day, body).encode() + body + b'\x1a'
def hub(n, extra=()):
    return ['Hub,%d,Hub_%d,Berlin,Sysop_%d,49-30-%d,33600,CM' % (n, n, n, n),
            ',%d,Node_%d,Berlin,Sysop_%d,49-30-%d,9600,CM' % (n + 1, n + 1, n + 1, n + 1)] + list(extra)
open('mail/HUB100.359', 'wb').write(segment(359, hub(100)))
open('stage/HUB200.359', 'wb').write(segment(359, hub(200)))
old = segment(352, hub(300))
new = segment(359, hub(300, [',302,Node_302,Berlin,Sysop_302,49-30-302,9600,CM']))
open('master/HUB300.352', 'wb').write(old)
open('stage/HUB300.359', 'wb').write(new)
old_header = old.split(b'\n')[0] + b'\n'
new_header = new.split(b'\n')[0] + b'\n'
diff = old_header + b'D1\r\nA1\r\n' + new_header + b'C2\r\nA1\r\n,302,Node_302,Berlin,Sysop_302,49-30-302,9600,CM\r\n'
open('mail/HUB300.D59', 'wb').write(diff)
broken = bytearray(segment(359, hub(400)))
broken[-10] ^= 1
open('uploads/HUB400.359', 'wb').write(bytes(broken))
PY
zip -q -j mail/HUB200.Z59 stage/HUB200.359

settle mail uploads
out=$(faketime "2026-12-24 09:00:00" "$TALVEN" TALVEN.CTL /Test /Display 2>&1)
status=$?
fail=0
check() { if ! eval "$1"; then echo "FAIL: $2"; fail=1; fi; }
check 'grep -q "MailFiles       : mail" <<<"$out"' "/Display lacks the MAILFILES directory"
check '[ -f update/HUB100.359 ]' "plain segment not accepted into UPDATE"
check '[ ! -e mail/HUB100.359 ]' "plain segment left in MAILFILES"
check 'cmp -s update/HUB200.359 stage/HUB200.359' "zipped segment not unpacked into UPDATE"
check '[ ! -e mail/HUB200.Z59 ] && [ ! -e bad/HUB200.Z59 ]' "unpacked archive not removed"
same_text() {  # equal but for a final end-of-file mark
  python3 -c 'import sys; a, b = (open(p, "rb").read().rstrip(b"\x1a") for p in sys.argv[1:]); sys.exit(a != b)' "$1" "$2"
}
check '[ -f update/HUB300.359 ] && same_text update/HUB300.359 stage/HUB300.359' "nodediff not applied into UPDATE"
check '[ -f bad/HUB400.359 ] && [ ! -e uploads/HUB400.359 ] && [ ! -e update/HUB400.359 ]' "broken CRC not moved to BADFILES"
check 'grep -q "CRC Fail File:" TALVEN.LOG' "CRC failure not logged"
check '[ "$(ls netmail | wc -l)" -ge 3 ]' "receipts missing in netmail"
check 'grep -aq "File Receipt! CRC Errors!" netmail/*' "no CRC failure notice"
check '[ "$status" -eq 4 ]' "exit status $status, expected 4 (test run, a file rejected)"
if [ "$fail" -ne 0 ]; then
  echo "$out"
  cat TALVEN.LOG
  ls -R
  exit 1
fi
echo "PASS"
