#!/usr/bin/env bash
# Every file a hub sends gets a true answer, by both real binaries: an
# archive that gives nothing is rejected with its reason, a disk that fills
# while unpacking is our failure (the archive stays, nobody is answered), a
# file that BADFILES will not take is answered only in the run that moves
# it, a leftover message text reaches nobody, a segment with LF line
# ends is checked over its CR LF form, an invalid notify address stops the
# start-up, and every hub gets one message per run.
set -u
. "${TALVEN_SOURCE:?}/tests/lib/faketime.sh"
. "$TALVEN_SOURCE/tests/lib/skip.sh"
: "${TALVEN:?}" "${TALVEN2:?}"
require_tools faketime zip unzip python3
root=$(mktemp -d /tmp/talven-e2e-answers-XXXXXX)
mounted=
cleanup() {
  [ -n "$mounted" ] && umount "$mounted" 2>/dev/null
  rm -rf "$root"
}
trap cleanup EXIT
fail=0
say() { echo "FAIL [$binary_name: $scenario]: $*"; fail=1; }
check() { eval "$1" || say "$2"; }

# site DIR [FILES-LINE...]: a net with hubs 100 to 400 (or the lines given).
site() {
  local dir=$1
  mkdir -p "$dir"/{master,update,mail,uploads,bad,out,netmail,stage}
  {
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
UPLOADS   uploads\
BADFILES  bad\
OUTPATH   out\
MESSAGES  netmail\
OUTFILE   NET250
NOTIFY    RECEIPT NORMAL
NOTIFY    ERRORS NORMAL
BAUDRATE  300,1200,2400,9600,14400,33600
DATA
Host,250,Net250,Berlin,Coordinator,49-30-5550250,33600,CM
FILES
CTL
    if [ $# -gt 1 ]; then
      shift
      printf '%s\n' "$@"
    else
      for n in 100 200 300 400; do echo "HUB $n HUB$n 2:250/$n <Hub $n>"; done
    fi
  } > "$dir/TALVEN.CTL"
  cat > "$dir/COMPRESS.CTL" <<'CTL'
ARCHIVER  ZIP
EXTENSION Z??
ADD       zip -j -q %a %f
EXTRACT   unzip -o -j -qq %a -d %f
IDENT     0,PK
END
CTL
}

# segment N DAY [lf] > FILE: hub N's segment; with lf its lines end in LF
# alone while its CRC is that of the CR LF form.
segment() {
  python3 - "$@" <<'PY'
import os, sys
sys.path.insert(0, os.path.join(os.environ['TALVEN_SOURCE'], 'tests', 'lib'))
from nodelist_files import crc16
n, day = int(sys.argv[1]), int(sys.argv[2])
lines = ['Hub,%d,Hub_%d,Berlin,Sysop_%d,49-30-%d,33600,CM' % (n, n, n, n),
         ',%d,Node_%d,Berlin,Sysop_%d,49-30-%d,9600,CM' % (n + 1, n + 1, n + 1, n + 1)]
body = ''.join(l + '\r\n' for l in lines).encode()
data = (';A Hub Nodelist for Friday, December 25, 2026 -- Day number %03d : %05d\r\n'
        % (day, crc16(body))).encode() + body + b'\x1a'
if len(sys.argv) > 3 and sys.argv[3] == 'lf':
    data = data.replace(b'\r\n', b'\n')
sys.stdout.buffer.write(data)
PY
}

# run DIR: a test run on Wednesday; sets $status.
run() {
  settle "$1/mail" "$1/uploads"
  (cd "$1" && faketime "2026-12-23 09:00:00" "$binary" TALVEN.CTL /Test > console.txt 2>&1)
  status=$?
}
# The subjects and texts of the messages in DIR/netmail, one per line.
messages() {
  python3 - "$1/netmail" <<'PY'
import os, sys
d = sys.argv[1]
for name in sorted(os.listdir(d), key=lambda n: int(n.split('.')[0])):
    m = open(os.path.join(d, name), 'rb').read()
    subject = m[72:144].split(b'\0')[0].decode('latin-1')
    text = m[190:].decode('latin-1').replace('\r', '|')
    print('%s\t%s' % (subject, text))
PY
}

scenarios() {
  local w="$root/$binary_name"

  scenario="a rejected archive is explained"
  site "$w/archives"
  segment 200 359 > "$w/archives/stage/HUB200.359"
  (cd "$w/archives/stage" && zip -q ../mail/HUB100.Z59 HUB200.359)
  printf 'PK\003\004 not an archive at all' > "$w/archives/mail/HUB300.Z59"
  run "$w/archives"
  check '[ -f $w/archives/bad/HUB100.Z59 ] && [ -f $w/archives/bad/HUB300.Z59 ]' "the archives are not in BADFILES"
  check '[ ! -e $w/archives/update/HUB200.359 ]' "hub 100's archive delivered hub 200's segment"
  local told
  told=$(messages "$w/archives")
  check 'grep -q "^File Receipt : Critial Errors	.*File HUB100.Z59|.*Error Archive HUB100.Z59 could not be unpacked: it holds no file of this segment, only HUB200.359|" <<<"$told"' \
    "hub 100 was not told that its archive held only HUB200.359: $told"
  check 'grep -q "^File Receipt : Critial Errors	.*Error Archive HUB300.Z59 could not be unpacked: the archiver failed with status 9|" <<<"$told"' \
    "hub 300 was not told the archiver's status: $told"
  check '[ "$(wc -l <<<"$told")" -eq 2 ]' "not one message per hub: $told"
  check 'grep -q "Error Archive mail/HUB100.Z59 could not be unpacked - it holds no file of this segment" $w/archives/TALVEN.LOG' \
    "the log calls an archive that unpacked fine not unpacked"
  check '[ "$status" -eq 4 ]' "exit status $status, expected 4"

  scenario="the disk fills while unpacking"
  site "$w/full"
  # A segment of 2 MB that packs into a few kilobytes, and a MAILFILES of
  # 512 KB: unzip ends 50 with half a file.
  python3 - "$w/full/stage/HUB100.359" <<'PY'
import os, sys
sys.path.insert(0, os.path.join(os.environ['TALVEN_SOURCE'], 'tests', 'lib'))
from nodelist_files import crc16
body = b'Hub,100,Hub_100,Berlin,Sysop,49-30-100,33600,CM\r\n' + b';' + b'x' * 97 + b'\r\n'
body = body[:51] + body[51:] * 20000
head = b';A Hub Nodelist for Friday, December 25, 2026 -- Day number 359 : %05d\r\n' % crc16(body)
open(sys.argv[1], 'wb').write(head + body + b'\x1a')
PY
  (cd "$w/full/stage" && zip -q -9 HUB100.Z59 HUB100.359)
  if mount -t tmpfs -o size=512k tmpfs "$w/full/mail" 2>/dev/null; then
    mounted=$w/full/mail
    cp "$w/full/stage/HUB100.Z59" "$w/full/mail/"
    run "$w/full"
    check 'cmp -s $w/full/mail/HUB100.Z59 $w/full/stage/HUB100.Z59' "the genuine archive did not stay where it arrived"
    check '[ -z "$(find $w/full/bad $w/full/update -type f)" ]' "something of the archive was taken or rejected"
    check '[ -z "$(ls $w/full/netmail)" ]' "the hub was answered for our full disk"
    check 'grep -q "Error Archive mail/HUB100.Z59 not unpacked - no room is left on the disk of mail/; it stays for the next run" $w/full/TALVEN.LOG' \
      "the full disk is not logged as ours"
    check '[ "$status" -eq 5 ]' "exit status $status, expected 5"
    umount "$w/full/mail" && mounted=
  else
    skip_part "$scenario: no tmpfs can be mounted here (needs root)" || fail=1
  fi

  scenario="BADFILES will not take a file"
  site "$w/badfiles"
  segment 100 359 | python3 -c 'import sys; d = bytearray(sys.stdin.buffer.read()); d[-10] ^= 1; sys.stdout.buffer.write(d)' \
    > "$w/badfiles/mail/HUB100.359"
  local locked=
  if [ "$(id -u)" -ne 0 ]; then
    chmod 555 "$w/badfiles/bad" && locked=chmod
  elif mount --bind "$w/badfiles/bad" "$w/badfiles/bad" 2>/dev/null; then
    mounted=$w/badfiles/bad
    mount -o remount,bind,ro "$w/badfiles/bad" 2>/dev/null && locked=mount
  fi
  if [ -n "$locked" ]; then
    run "$w/badfiles"
    check '[ -f $w/badfiles/mail/HUB100.359 ]' "the file that could not be moved is gone"
    check '[ -z "$(ls $w/badfiles/netmail)" ]' "the hub was answered although the file was not moved"
    check '[ "$status" -eq 5 ]' "exit status $status, expected 5"
    if [ "$locked" = chmod ]; then chmod 755 "$w/badfiles/bad"; else umount "$w/badfiles/bad" && mounted=; fi
    run "$w/badfiles"
    check '[ -f $w/badfiles/bad/HUB100.359 ] && [ ! -e $w/badfiles/mail/HUB100.359 ]' "the file was not moved once it could be"
    check '[ "$(messages $w/badfiles | cut -f1)" = "File Receipt! CRC Errors!" ]' "the run that moved it did not answer it once"
  else
    skip_part "$scenario: no directory can be made unwritable here" || fail=1
  fi

  scenario="a leftover message text"
  site "$w/leftover"
  segment 100 359 | python3 -c 'import sys; d = bytearray(sys.stdin.buffer.read()); d[-10] ^= 1; sys.stdout.buffer.write(d)' \
    > "$w/leftover/mail/HUB100.359"
  printf 'Meant for somebody else\r' >"$w/leftover/MSGTEXT.TMP"  # an older build's
  run "$w/leftover"
  check '[ ! -e $w/leftover/MSGTEXT.TMP ]' "the leftover message text was not removed"
  check '! grep -rq "somebody else" $w/leftover/netmail' "the leftover text went into a message"
  check '[ "$(messages $w/leftover | cut -f1)" = "File Receipt! CRC Errors!" ]' "the hub was not answered: $(messages "$w/leftover")"
  check '[ -f $w/leftover/bad/HUB100.359 ]' "the file was not rejected"
  check '[ "$status" -eq 4 ]' "exit status $status, expected 4"

  scenario="a segment with LF line ends"
  site "$w/lf"
  segment 100 359 lf > "$w/lf/mail/HUB100.359"
  segment 200 359 lf | python3 -c 'import sys; d = bytearray(sys.stdin.buffer.read()); d[-10] ^= 1; sys.stdout.buffer.write(d)' \
    > "$w/lf/mail/HUB200.359"
  run "$w/lf"
  check 'segment 100 359 | cmp -s - $w/lf/update/HUB100.359' "hub 100's segment was not taken with CR LF line ends"
  told=$(messages "$w/lf")
  check 'grep -q "^File Receipt	.*The lines of HUB100.359 ended in LF alone; its CRC matches with CR LF line ends" <<<"$told"' \
    "hub 100 was not told its lines were mended: $told"
  check 'grep -q "^File Receipt! CRC Errors!	.*The lines of HUB200.359 end in LF alone, not CR LF" <<<"$told"' \
    "hub 200 was not told its lines end in LF alone: $told"
  check '[ -f $w/lf/bad/HUB200.359 ]' "hub 200's segment was not rejected"
  check '[ "$status" -eq 4 ]' "exit status $status, expected 4"

  scenario="an invalid notify address"
  site "$w/address" "HUB 100 HUB100 2:250/100" "HUB 200 HUB200 2:250/70000"
  segment 100 359 > "$w/address/mail/HUB100.359"
  run "$w/address"
  check '[ "$status" -eq 255 ]' "exit status $status, expected 255"
  check 'grep -q "Invalid notify address 2:250/70000" $w/address/TALVEN.LOG' "the address is not named"
  check 'grep -q "FILES control statement error .*Line #22" $w/address/TALVEN.LOG' "the FILES line is not named"
  check '[ -f $w/address/mail/HUB100.359 ] && [ -z "$(ls $w/address/netmail)" ]' "the run went on after the stop"

  scenario="one message per hub"
  site "$w/one"
  segment 100 359 | python3 -c 'import sys; d = bytearray(sys.stdin.buffer.read()); d[-10] ^= 1; sys.stdout.buffer.write(d)' \
    > "$w/one/mail/HUB100.359"
  printf 'no archiver has this letter' > "$w/one/uploads/HUB100.Q59"
  segment 200 359 > "$w/one/mail/HUB200.359"
  run "$w/one"
  told=$(messages "$w/one")
  check '[ "$(cut -f1 <<<"$told" | tr "\n" ,)" = "File Receipt : Critial Errors,File Receipt," ]' \
    "not one message per hub under the most severe subject: $told"
  check 'grep -q "can unpack uploads/HUB100.Q59|.*File HUB100.359|" <<<"$told"' "hub 100's message does not name both files: $told"
}

for binary in "$TALVEN" "$TALVEN2"; do
  binary_name=$(basename "$binary")
  scenarios
done
if [ "$fail" -ne 0 ]; then
  find "$root" -name TALVEN.LOG -exec sh -c 'echo "== $1"; cat "$1"' _ {} \;
  exit 1
fi
echo "PASS"
