#!/usr/bin/env bash
# Which edition a test run takes when a hub sends more than one file, with
# both binaries: a nodediff and the corrected edition of its day, a chain
# of nodediffs, an older edition beside a newer one, a held edition stamped
# a year ahead, a nodediff giving an older edition, a plain file and its
# correction in an archive, a file still being written, and a name that
# only looks like a nodediff. Every file found is decided in the run that
# finds it.
set -u
. "${TALVEN_SOURCE:?}/tests/lib/faketime.sh"
. "$TALVEN_SOURCE/tests/lib/skip.sh"
: "${TALVEN:?}" "${TALVEN2:?}"
require_tools faketime python3 zip unzip
work=$(mktemp -d /tmp/talven-e2e-editions-XXXXXX)
trap 'rm -rf "$work"' EXIT
fail=0
thursday="2026-12-24 09:00:00"

# The site, the segments and the nodediffs, made once; each binary gets a
# fresh copy of the site.
mkdir -p "$work/template"/{master,update,mail,uploads,bad,out,netmail} "$work/files"
cat >"$work/template/TALVEN.CTL" <<'CTL'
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
HUB 100 HUB100 2:250/100 <Hub One>
HUB 200 HUB200 2:250/200 <Hub Two>
HUB 300 HUB300 2:250/300 <Hub Three>
HUB 400 HUB400 2:250/400 <Hub Four>
CTL
printf 'ARCHIVER  ZIP\nEXTENSION Z??\nADD       zip -j -q %%a %%f\nEXTRACT   unzip -o -j -qq %%a -d %%f\nIDENT     0,PK\nEND\n' \
  >"$work/template/COMPRESS.CTL"

(cd "$work/files" && python3 - <<'PY'
import os, sys
sys.path.insert(0, os.path.join(os.environ['TALVEN_SOURCE'], 'tests', 'lib'))
from nodelist_files import crc16
def segment(day, hub, extra=()):
    lines = ['Hub,%d,Hub_%d,Berlin,Sysop_%d,49-30-%d,33600,CM' % (hub, hub, hub, hub),
             ',%d,Node_%d,Berlin,Sysop_%d,49-30-%d,9600,CM' % (hub + 1, hub + 1, hub + 1, hub + 1)] + list(extra)
    body = ''.join(l + '\r\n' for l in lines).encode()
    head = ';A Hub Nodelist for Friday, December 25, 2026 -- Day number %03d : %05d\r\n' % (day, crc16(body))
    return head.encode() + body + b'\x1a'
def diff(old, new):
    # Drop the header, then add the new one and the lines the new edition adds.
    old_lines, new_lines = old.rstrip(b'\x1a').split(b'\r\n')[:-1], new.rstrip(b'\x1a').split(b'\r\n')[:-1]
    out = [old_lines[0], b'D1', b'A1', new_lines[0], b'C%d' % (len(old_lines) - 1)]
    added = new_lines[len(old_lines):]
    if added:
        out += [b'A%d' % len(added)] + added
    return b''.join(l + b'\r\n' for l in out)
def put(name, data):
    open(name, 'wb').write(data)
n = ',%d,Node_%d,Berlin,Sysop,49-30-9,9600,CM'
put('HUB100.345', segment(345, 100))
put('HUB100.352', segment(352, 100))
put('HUB100.359', segment(359, 100, [n % (102, 102)]))
put('HUB100.359.corrected', segment(359, 100, [n % (103, 103)]))
put('HUB100.D52', diff(segment(345, 100), segment(352, 100, [n % (102, 102)])))
put('HUB100.352.chain', segment(352, 100, [n % (102, 102)]))
put('HUB100.359.chain', segment(359, 100, [n % (102, 102), n % (104, 104)]))
put('HUB100.D59.chain', diff(segment(352, 100, [n % (102, 102)]), segment(359, 100, [n % (102, 102), n % (104, 104)])))
put('HUB100.D59', diff(segment(352, 100), segment(359, 100, [n % (102, 102)])))
put('HUB100.D45', diff(segment(352, 100), segment(345, 100, [n % (102, 102)])))
put('HUB200.359.corrected', segment(359, 200, [n % (203, 203)]))
put('HUB200.352', segment(352, 200))
put('HUB200.359', segment(359, 200))
put('HUB300.352', segment(352, 300))
put('HUB300.359', segment(359, 300))
put('HUB400.359', segment(359, 400))
PY
)

same_text() {  # equal but for a final end-of-file mark
  python3 -c 'import sys; a, b = (open(p, "rb").read().rstrip(b"\x1a") for p in sys.argv[1:]); sys.exit(a != b)' "$1" "$2"
}

for binary in "$TALVEN" "$TALVEN2"; do
  name=$(basename "$binary")
  site="$work/$name"
  cp -r "$work/template" "$site"
  cd "$site" || exit 1
  say() { echo "FAIL ($name, $scenario): $*"; fail=1; }
  check() { eval "$1" || say "$2"; }
  files=$work/files
  # run: a test run on Thursday; sets $status.
  run() {
    rm -f TALVEN.LOG netmail/*
    faketime "$thursday" "$binary" TALVEN.CTL /Test >console.txt 2>&1
    status=$?
  }
  at() { touch -d "@$(($(date +%s) - $1))" "${@:2}"; }  # SECONDS-AGO FILE...

  scenario="a nodediff and the correction of its day sent two hours after it"
  cp "$files/HUB100.352" master/
  cp "$files/HUB100.D59" mail/HUB100.D59
  cp "$files/HUB100.359.corrected" uploads/HUB100.359
  at 7260 mail/HUB100.D59
  at 60 uploads/HUB100.359
  run
  check 'same_text update/HUB100.359 "$files/HUB100.359.corrected"' "the correction did not stand"
  check '[ ! -e mail/HUB100.D59 ] && [ ! -e bad/HUB100.D59 ]' "the nodediff was kept"
  check 'grep -q "Nodediff mail/HUB100.D59 deleted - the edition HUB100.359 it gives arrived after it" TALVEN.LOG' \
    "the deleted nodediff was not logged"
  check '! grep -aq "Applied Diff sucessful" netmail/* TALVEN.LOG' "the nodediff was applied"
  check '[ "$(ls netmail | wc -l)" -eq 1 ] && grep -aq "File Receipt" netmail/*' "not one receipt for hub 100"
  check '[ "$status" -eq 3 ]' "status $status, expected 3"
  run
  check 'same_text update/HUB100.359 "$files/HUB100.359.corrected"' "the next run changed the edition"

  scenario="a chain of two nodediffs"
  rm -f master/* update/*
  cp "$files/HUB100.345" master/
  cp "$files/HUB100.D52" mail/HUB100.D52
  cp "$files/HUB100.D59.chain" uploads/HUB100.D59
  at 60 mail/HUB100.D52 uploads/HUB100.D59
  run
  check 'same_text update/HUB100.359 "$files/HUB100.359.chain"' "the chain did not give its last edition"
  check '[ "$(ls update)" = HUB100.359 ]' "UPDATE holds $(ls update | tr '\n' ' ')"

  scenario="an older edition sent with a newer one"
  rm -f master/* update/* bad/*
  cp "$files/HUB200.352" mail/
  cp "$files/HUB200.359" uploads/
  at 60 mail/HUB200.352 uploads/HUB200.359
  run
  check 'cmp -s update/HUB200.359 "$files/HUB200.359"' "the newer edition was not taken"
  check '[ -f bad/HUB200.352 ] && [ ! -e mail/HUB200.352 ]' "the older edition was not rejected in the same run"
  check 'grep -aq "Error HUB200.352 is older than update/HUB200.359 already received" netmail/*' \
    "the hub was not told why"
  check '[ "$status" -eq 4 ]' "status $status, expected 4"

  scenario="a held edition stamped a year ahead"
  rm -f update/* bad/*
  cp "$files/HUB300.352" update/
  touch -d "2027-12-20 09:00:00" update/HUB300.352
  cp "$files/HUB300.359" mail/
  at 60 mail/HUB300.359
  run
  check 'cmp -s update/HUB300.359 "$files/HUB300.359"' "the new edition lost to the stamp from the future"
  check '[ ! -e bad/HUB300.359 ] && [ ! -e update/HUB300.352 ]' "the stale edition stayed"

  scenario="a nodediff that gives an older edition than the one held"
  rm -f master/* update/* bad/*
  cp "$files/HUB100.352" master/
  cp "$files/HUB100.359" update/
  cp "$files/HUB100.D45" mail/
  at 60 mail/HUB100.D45
  run
  check 'cmp -s update/HUB100.359 "$files/HUB100.359" && [ ! -e update/HUB100.345 ]' "the older edition was made"
  check '[ -f bad/HUB100.D45 ]' "the nodediff is not in BADFILES"
  check 'grep -aq "Error HUB100.345 is older than update/HUB100.359 already received" netmail/*' \
    "the hub was not told why"
  check '! grep -aq "Applied Diff sucessful" netmail/* TALVEN.LOG' "the nodediff was applied"

  scenario="a plain file and its correction in an archive sent after it"
  rm -f master/* update/* bad/*
  cp "$files/HUB200.359" mail/
  mkdir -p stage && cp "$files/HUB200.359.corrected" stage/HUB200.359
  (cd stage && zip -q ../mail/HUB200.Z59 HUB200.359) && rm -r stage
  at 7200 mail/HUB200.359
  at 60 mail/HUB200.Z59
  run
  check 'cmp -s update/HUB200.359 "$files/HUB200.359.corrected"' "the correction in the archive was not taken"
  check 'cmp -s bad/HUB200.359 "$files/HUB200.359" && [ -z "$(ls mail)" ]' "the plain file is not in BADFILES"
  check 'grep -aq "Of two copies of HUB200.359 the one in HUB200.Z59, sent later, was taken" netmail/*' \
    "the hub was not told which copy was taken"

  scenario="a segment still being written"
  rm -f update/* bad/*
  head -c 100 "$files/HUB400.359" >uploads/HUB400.359
  run
  check '[ -f uploads/HUB400.359 ] && [ ! -e update/HUB400.359 ] && [ ! -e bad/HUB400.359 ]' \
    "the file being written was taken"
  check 'grep -q "File uploads/HUB400.359 is still arriving - left for the next run" TALVEN.LOG' "no line says why"
  check '[ -z "$(ls netmail)" ] && [ "$status" -eq 3 ]' "the hub was answered, or status $status"
  cp "$files/HUB400.359" uploads/HUB400.359
  at 60 uploads/HUB400.359
  run
  check 'cmp -s update/HUB400.359 "$files/HUB400.359"' "the whole file was not taken in the next run"

  scenario="a name that only starts like a nodediff"
  rm -f update/* bad/*
  printf 'D1\r\n' >mail/HUB100.D00001
  at 60 mail/HUB100.D00001
  run
  check '[ -f mail/HUB100.D00001 ] && [ -z "$(ls bad)" ] && [ -z "$(ls netmail)" ]' "the file was taken as a nodediff"
  check 'grep -q "File mail/HUB100.D00001 is not named as a segment, nodediff or archive - left alone" TALVEN.LOG' \
    "the name was not logged"
  rm -f mail/HUB100.D00001

  if [ "$fail" -ne 0 ]; then
    cat TALVEN.LOG console.txt
    ls -lR
    exit 1
  fi
done
echo "PASS"
