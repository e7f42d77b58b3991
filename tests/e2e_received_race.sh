#!/usr/bin/env bash
# A received file whose name another program swaps while runs take it in:
# mail/HUB100.359 turns in a tight loop into a symbolic link to a file
# outside the configured directories, into a hard link of that file, into
# another file with a wrong CRC, and back into the hub's genuine segment.
# Whatever a run meets, it never reads the outside file, never files a
# link, and never files bytes other than those it checked. A hard-linked
# file is left where it is, with a line that says why.
set -u
. "${TALVEN_SOURCE:?}/tests/lib/skip.sh"
. "${TALVEN_SOURCE:?}/tests/lib/faketime.sh"
: "${TALVEN:?}"
require_tools faketime python3 timeout
work=$(mktemp -d /tmp/talven-e2e-race-XXXXXX)
racer=
cleanup() {
  [ -n "$racer" ] && kill "$racer" 2>/dev/null && wait "$racer" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work" || exit 1
fail=0
say() { echo "FAIL ($scenario): $*"; fail=1; }

mkdir -p outside stage site/master site/update site/mail site/bad site/out site/netmail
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
LOGLEVEL 5
DATA
Host,250,Net250_Coordination,Berlin,Net_Coordinator,49-30-555-0250,9600,CM
FILES
HUB 100 HUB100 2:250/100
CTL
printf 'ARCHIVER ZIP\nEXTENSION Z??\nEXTRACT unzip -o -j -qq %%a -d %%f\nIDENT 0,PK\nEND\n' > site/COMPRESS.CTL
# Three files of one size, so that a swap never looks like a file still
# being written: the genuine segment, the outside file (a line with an
# error, so that any read of it shows in the log and the receipt) and a
# swapped-in file whose CRC fails.
segment() { printf ';A Hub 100 Nodelist for Friday, December 25, 2026 -- Day number 359 : %s\r\nHub,100,%s,Kiel,Anna_Berg,49-431-555-1000,%s,CM\r\n' "$@"; }
segment 00000 North_Hub 9600 > stage/genuine
segment 00000 OUTSIDE_H 9601 > outside/precious
segment 12345 Swapped_H 9600 > stage/swapped
segment 00000 Older_Hub 9600 | sed 's/359/352/' > site/master/HUB100.352
touch -d '2026-12-20 08:00' stage/genuine stage/swapped outside/precious
precious=$(sha256sum < outside/precious)
genuine=$(sha256sum < stage/genuine)
swapped=$(sha256sum < stage/swapped)

run() {
  (cd site && faketime '2026-12-25 09:00:00' timeout 60 "$TALVEN" TALVEN.CTL /T >../console.txt 2>&1)
  status=$?
  [ "$status" -ne 124 ] || say "the run did not end"
}

# 1. A hard link of a file elsewhere is another name of that file: left.
scenario="hard link"
ln outside/precious site/mail/HUB100.359
run
grep -qF "File mail/HUB100.359 has more than one link - left in place - only files with one name are taken" site/TALVEN.LOG ||
  say "the log lacks the hard-link line"
[ "$(stat -c %h outside/precious)" = 2 ] && [ -f site/mail/HUB100.359 ] || say "the hard link was moved or removed"
[ -z "$(find site/update site/bad -mindepth 1)" ] || say "something was filed: $(find site/update site/bad -mindepth 1)"
grep -rqF OUTSIDE site --exclude-dir=mail && say "the linked file was read"
rm -f site/mail/HUB100.359 site/TALVEN.LOG

# 2. The race: 40 runs while the name is swapped as fast as it goes.
scenario="swapped name"
python3 - "$work" <<'PY' &
import os, sys, time
work = sys.argv[1]
name = os.path.join(work, "site/mail/HUB100.359")
tmp = os.path.join(work, "stage/next")
old = (1766217600, 1766217600)
genuine = open(os.path.join(work, "stage/genuine"), "rb").read()
swapped = open(os.path.join(work, "stage/swapped"), "rb").read()
outside = os.path.join(work, "outside/precious")
def put(content):
    with open(tmp, "wb") as f:
        f.write(content)
    os.utime(tmp, old)
    os.rename(tmp, name)
n = 0
while True:
    n += 1
    put(genuine)
    # The genuine segment stands most of the time, so that runs take it.
    time.sleep(0.001)
    if n % 3 == 0:
        os.symlink(os.path.relpath(outside, os.path.dirname(name)), tmp)
        os.rename(tmp, name)
    elif n % 3 == 1:
        put(swapped)
    else:
        os.link(outside, tmp)
        os.rename(tmp, name)
PY
racer=$!
sleep 0.5
taken=0
for i in $(seq 1 40); do
  run
  links=$(find site -type l ! -path 'site/mail/*')
  [ -z "$links" ] || say "run $i filed a link: $links"
  grep -rlF OUTSIDE site --exclude-dir=mail >/dev/null && say "run $i read the outside file: $(grep -rlF OUTSIDE site --exclude-dir=mail)"
  if [ -e site/update/HUB100.359 ]; then
    [ "$(sha256sum < site/update/HUB100.359)" = "$genuine" ] || say "run $i filed other bytes than it checked into UPDATE"
    taken=$((taken + 1))
  fi
  for f in site/bad/*; do
    [ -e "$f" ] || continue
    sum=$(sha256sum < "$f")
    [ "$sum" = "$genuine" ] || [ "$sum" = "$swapped" ] || say "run $i filed unknown bytes as $f"
  done
  [ "$(sha256sum < outside/precious)" = "$precious" ] || say "run $i changed the outside file"
  rm -rf site/update/* site/bad/* site/netmail/* site/TALVEN.LOG
done
kill "$racer" 2>/dev/null
wait "$racer" 2>/dev/null
racer=
[ "$taken" -gt 0 ] || say "no run took the genuine segment"
echo "$taken of 40 runs took the genuine segment"
[ -f outside/precious ] && [ "$(stat -c %h outside/precious)" -le 2 ] || say "the outside file lost or gained names"

[ "$fail" -eq 0 ] && echo "PASS"
exit "$fail"
