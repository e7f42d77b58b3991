#!/usr/bin/env bash
# A hostile or broken hub, and a broken machine, against the real binary:
# links planted at temporary names, FIFOs in MAILFILES and MASTER, an archive
# that unpacks past a small SIZELIMIT, an UPDATE directory that is full while
# a nodediff is applied. Each run ends in bounded time with the status and
# log that say what happened; no file outside the configured directories
# changes and no received or waiting file is lost.
set -u
. "${TALVEN_SOURCE:?}/tests/lib/skip.sh"
. "${TALVEN_SOURCE:?}/tests/lib/faketime.sh"
: "${TALVEN:?}"
require_tools faketime zip timeout
work=$(mktemp -d /tmp/talven-e2e-hostile-XXXXXX)
mounted=
cleanup() {
  [ -n "$mounted" ] && umount "$mounted" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work" || exit 1
fail=0
friday=2026-12-25
say() { echo "FAIL ($scenario): $*"; fail=1; }

# run SWITCH: a run of at most 60 seconds; sets $status (124 when it hung).
run() {
  settle site/mail
  (cd site && faketime "$friday 09:00:00" timeout 60 "$TALVEN" TALVEN.CTL "$1" >../console.txt 2>&1)
  status=$?
  [ "$status" -ne 124 ] || say "the run did not end"
}
logged() { grep -qF -- "$1" site/TALVEN.LOG || say "the log lacks: $1"; }
expect_status() { [ "$status" -eq "$1" ] || say "status $status, expected $1"; }

mkdir -p outside site/master site/update site/mail site/bad site/out site/netmail
printf 'precious\r\n' > outside/precious
cp outside/precious outside/second
cat > site/TALVEN.CTL <<'CTL'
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
NOTIFY RECEIPT NORMAL
NOTIFY ERRORS NORMAL
BAUDRATE 300,1200,2400,9600
SIZELIMIT 1
LOGLEVEL 5
DATA
Host,250,Net250_Coordination,Berlin,Net_Coordinator,49-30-555-0250,9600,CM
FILES
HUB 100 HUB100 2:250/100
HUB 200 HUB200 2:250/200
HUB 300 HUB300.TXT 2:250/300
HUB 400 HUB400 2:250/400
CTL
cat > site/COMPRESS.CTL <<'CTL'
ARCHIVER ZIP
EXTENSION Z??
ADD zip -j -q %a %f
EXTRACT unzip -o -j -qq %a -d %f
IDENT 0,PK
END
CTL
old100=';A Hub 100 Nodelist for Friday, December 18, 2026 -- Day number 352 : 00000'
hub100="$old100"'\r\nHub,100,North_Hub,Kiel,Anna_Berg,49-431-555-1000,9600,CM\r\n,101,Fjord_BBS,Kiel,Bernd_Holm,49-431-555-1010,9600,CM\r\n'
printf "$hub100" > site/master/HUB100.352
printf ';A Hub 200\r\nHub,200,South_Hub,Hamburg,Gerd_Kamp,49-40-555-2000,9600,CM\r\n' > site/master/HUB200.352
outside_sum() { (cd outside && sha256sum precious second); }
before=$(outside_sum)

# 1. Links at the temporary names of the netmail, UPDATE and MASTER, FIFOs
# under a FILES name in MAILFILES and under the edition a nodediff asks
# for, and an archive that unpacks to 20 MB with SIZELIMIT 1.
scenario="links, FIFOs and a zip bomb"
ln -s ../../outside/precious site/netmail/.2.msg.talven-tmp
ln -s ../../outside/second site/update/.HUB200.359.talven-tmp
ln -s ../../outside/precious site/master/.HUB100.359.talven-tmp
mkfifo site/mail/HUB300.TXT
mkfifo site/master/HUB400.352
printf ';A Hub 400 Nodelist for Friday, December 18, 2026 -- Day number 352 : 12345\r\nD1\r\nA1\r\n;A Hub 400 Nodelist for Friday, December 25, 2026 -- Day number 359 : 12345\r\nC1\r\n' > site/mail/HUB400.D59
mkdir stage
python3 - <<'PY' 2>/dev/null || { line=',201,Elbe_Line,Hamburg,Heike_Lund,49-40-555-2010,9600,CM'; : > stage/HUB200.359; for _ in $(seq 1 400000); do echo "$line"; done >> stage/HUB200.359; }
with open("stage/HUB200.359", "w") as f:
    f.write(";A Hub 200\r\nHub,200,South_Hub,Hamburg,Gerd_Kamp,49-40-555-2000,9600,CM\r\n")
    f.write(",201,Elbe_Line,Hamburg,Heike_Lund,49-40-555-2010,9600,CM\r\n" * 350000)
PY
(cd stage && zip -q -9 ../site/mail/HUB200.Z59 HUB200.359)
bomb=$(sha256sum < site/mail/HUB200.Z59)
run /T
expect_status 4
[ "$(outside_sum)" = "$before" ] || say "a file outside the configured directories changed"
for link in netmail/.2.msg.talven-tmp update/.HUB200.359.talven-tmp master/.HUB100.359.talven-tmp; do
  [ ! -e "site/$link" ] && [ ! -L "site/$link" ] || say "$link is still there"
done
find site -type l | grep -q . && say "a link was filed: $(find site -type l)"
logged "Skipping mail/HUB300.TXT - not a regular file"
logged "Skipping master/HUB400.352 - not a regular file"
[ -p site/mail/HUB300.TXT ] && [ -p site/master/HUB400.352 ] || say "a FIFO was moved or removed"
[ -f site/bad/HUB400.D59 ] || [ -f site/mail/HUB400.D59 ] || say "the nodediff was lost"
# The archive is stopped while it unpacks, or what it unpacked is too large:
# either way hub 200 is not taken, the archive or its file waits in BADFILES.
grep -qE "grew past SIZELIMIT 1 MB|larger than SIZELIMIT 1 MB" site/TALVEN.LOG || say "SIZELIMIT is not named in the log"
[ ! -e site/update/HUB200.359 ] || say "the oversized segment was accepted"
if [ -f site/bad/HUB200.Z59 ]; then
  [ "$(sha256sum < site/bad/HUB200.Z59)" = "$bomb" ] || say "the archive changed"
else
  [ -f site/bad/HUB200.359 ] || say "neither the archive nor its file is in BADFILES"
fi
[ "$(du -sk site | cut -f1)" -lt 30000 ] || say "the run left $(du -sk site | cut -f1) KB behind"
if [ -f site/bad/HUB200.359 ]; then
  grep -lq "SIZELIMIT" site/netmail/*.msg 2>/dev/null || say "no receipt tells hub 200 why"
fi
rm -f site/mail/HUB300.TXT site/master/HUB400.352 site/bad/* site/netmail/* site/TALVEN.LOG

# 2. In compilation a FIFO in MASTER is a missing segment, not a hang.
scenario="FIFO in MASTER during compilation"
mkfifo site/master/HUB300.TXT
run /P
expect_status 2
logged "Error Segment file not found"
logged "Skipping master/HUB300.TXT - not a regular file"
rm -f site/master/HUB300.TXT site/TALVEN.LOG

# 3. UPDATE is full while hub 100's nodediff is applied: the nodediff waits
# for the next run, and the run ends with its own failure (5), not as one
# without errors.
scenario="full UPDATE during a nodediff"
if mount -t tmpfs -o size=64k tmpfs site/update 2>/dev/null; then
  mounted=$work/site/update
  head -c 1M /dev/zero > site/update/filler 2>/dev/null
  printf "$old100"'\r\nD1\r\nA1\r\n;A Hub 100 Nodelist for Friday, December 25, 2026 -- Day number 359 : 00000\r\nC2\r\n' > site/mail/HUB100.D59
  diff_sum=$(sha256sum < site/mail/HUB100.D59)
  run /T
  expect_status 5
  logged "Apply Diff Failed! "
  logged "Can not write update/HUB100.359 <No space left on device>"
  [ "$(sha256sum < site/mail/HUB100.D59)" = "$diff_sum" ] || say "the nodediff was not kept for the next run"
  cmp -s site/master/HUB100.352 <(printf "$hub100") || say "MASTER changed"
  umount site/update && mounted=
else
  skip_part "$scenario: no tmpfs can be mounted here" || fail=1
fi

[ "$(outside_sum)" = "$before" ] || { scenario=end; say "a file outside the configured directories changed"; }
[ "$fail" -eq 0 ] && echo "PASS"
exit "$fail"
