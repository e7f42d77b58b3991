#!/usr/bin/env bash
# A sender's text is data, never a command: hubs that put control bytes into
# their lines, file names and archive members, against the real binary, the
# real archivers and crashmail as the tosser that sends our netmail. The
# receipt goes to the hub whatever the hub wrote, one event is one log line,
# the console gets no escape sequence, the published edition holds no
# control byte, two messages of one second keep apart by MSGID, a program
# planted in the working directory never runs as the archiver, a file taken
# in is not world-writable, a link at TALVEN.LCK is never followed, and a
# deep tree unpacked is watched and removed all the way down.
set -u
. "${TALVEN_SOURCE:?}/tests/lib/skip.sh"
. "$TALVEN_SOURCE/tests/lib/faketime.sh"
: "${TALVEN:?}"
require_tools faketime zip unzip arj python3 crashmail
root=$(mktemp -d /tmp/talven-e2e-sender-XXXXXX)
trap '[ -n "${KEEP:-}" ] || rm -rf "$root"' EXIT
fail=0
say() { echo "FAIL ($scenario): $*"; fail=1; }
umask 022

site=$root/site
mkdir -p "$site"/{master,update,mail,bad,out,netmail,stage} "$root"/{outbound,tmp,inbound,outside}
cd "$site" || exit 1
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
BAUDRATE  300,1200,2400,9600
DATA
Host,250,Net250,Berlin,Coordinator,49-30-555-0250,9600,CM
FILES
HUB 100 HUB100 2:250/100
HUB 200 HUB200 2:250/200
HUB 300 HUB300 2:250/300
HUB 400 HUB400 2:250/300
CTL
cat > COMPRESS.CTL <<'CTL'
ARCHIVER ZIP
EXTENSION Z??
ADD zip -j -q %a %f
EXTRACT unzip -o -j -qq %a -d %f
IDENT 0,PK
END
ARCHIVER ARJ
EXTENSION J??
ADD arj a -e -y %a %f
EXTRACT arj e -y %a %f
IDENT 0,ARJ
END
CTL
cat > "$root/crashmail.prefs" <<PREFS
SYSOP "Net Coordinator"
LOGFILE "$root/crashmail.log"
LOGLEVEL 6
DEFAULTZONE 2
INBOUND "$root/inbound"
OUTBOUND "$root/outbound"
TEMPDIR "$root/tmp"
CREATEPKTDIR "$root/tmp"
PACKETDIR "$root/outbound"
STATSFILE "$root/crashmail.stats"
DUPEFILE "$root/crashmail.dupes" 200
ALLOWKILLSENT
AKA 2:250/0
DOMAIN "FidoNet"
ROUTE "*:*/*.*" "*:*/*.*" 2:250/0
NETMAIL "NETMAIL" 2:250/0 MSG "$site/netmail"
PREFS

# run SWITCH: a run of the real binary on Friday 25 December 2026.
run() {
  settle mail
  faketime "2026-12-25 09:00:00" timeout 120 "$TALVEN" TALVEN.CTL "$@" > "$root/console.txt" 2>&1
  status=$?
}
header() { printf ';A Hub %s Nodelist for Friday, December 25, 2026 -- Day number 359 : 00000\r\n' "$1"; }
forged='! 23-Dec-2026 09:00:00 - Applied Diff sucessful!'

# 1. Hub 100's segment opens with a line whose first field is an INTL
# kludge, hub 200 names a system with terminal escapes and 0x01 and sends
# nodediffs whose names carry CR, 0x01, LF, ESC and a forged log line, and
# the archives of hubs 300 (zip) and 400 (arj) hold members named the same
# way (unzip makes their names safe, arj keeps them as they are). Hubs 300 and 400
# are one coordinator: their receipts share every header field and second.
scenario="control bytes from senders"
{
  header 100
  printf 'Hub,100,North_Hub,Kiel,Anna_Berg,49-431-555-1000,9600,CM\r\n'
  printf '\001INTL 1:1/1 2:250/0,101,Fjord_BBS,Kiel,Bernd_Holm,49-431-555-1010,9600,CM\r\n'
} > mail/HUB100.359
printf 'not a nodediff\r\n' > "mail/HUB200.D59"$'\r\001'"FLAGS DIR KFS"
printf 'not a nodediff\r\n' > "mail/HUB200.D58"$'\n'"$forged"
printf 'not a nodediff\r\n' > "mail/HUB200.D57"$'\033[2J\033]0;owned\007'
{
  header 200
  printf 'Hub,200,South\033]0;owned\007_Hub\033[2J,Hamburg,\001Gerd_Kamp,49-40-555-2000,9600,CM\r\n'
} > master/HUB200.359
{ header 300; printf 'Hub,300,East_Hub,Rostock,Ina_Ost,49-381-555-3000,9600,CM\r\n'; } > stage/HUB300.359
{ header 400; printf 'Hub,400,West_Hub,Bremen,Ina_Ost,49-421-555-4000,9600,CM\r\n'; } > stage/HUB400.359
printf x > "stage/NOTE"$'\n'"$forged"
printf x > "stage/NOTE"$'\033]0;owned\033c'
printf x > "stage/NOTE"$'\r\001'"FLAGS DIR KFS"
(cd stage && arj a -e -y ../mail/HUB400.J59 HUB400.359 NOTE* > /dev/null) || say "arj could not pack hub 400's archive"
chmod 0777 stage/HUB300.359 stage/HUB400.359
python3 - "$forged" <<'PY'
import sys, zipfile
forged = sys.argv[1]
with zipfile.ZipFile("mail/HUB300.Z59", "w") as z:
    info = zipfile.ZipInfo("HUB300.359")
    info.external_attr = 0o100777 << 16  # the sender's mode: world-writable
    info.create_system = 3
    z.writestr(info, open("stage/HUB300.359", "rb").read())
    for name in ("NOTE\n" + forged, "NOTE\x1b[2J\x1b]0;owned\x07", "NOTE\r\x01FLAGS DIR KFS"):
        z.writestr(name, "x")
PY
# A program planted in the working directory under an archiver's name,
# with "." and an empty element in PATH.
printf '#!/bin/sh\ntouch "%s/PLANTED-RAN"\nexit 0\n' "$root" > unzip
chmod 0755 unzip
PATH=".:$PATH:" run /T
[ "$status" -le 5 ] || say "status $status"
[ ! -e "$root/PLANTED-RAN" ] || say "the unzip planted in the working directory ran"
[ -f update/HUB300.359 ] || say "hub 300's segment was not unpacked by the real unzip"
[ -f update/HUB400.359 ] || say "hub 400's segment was not unpacked"
for taken in update/HUB300.359 update/HUB400.359; do
  [ -f "$taken" ] || continue
  mode=$(stat -c %a "$taken")
  [ "$mode" = 644 ] || say "$taken has the sender's mode $mode"
done
python3 - "$site/TALVEN.LOG" "$root/console.txt" "$forged" <<'PY' || fail=1
import re, sys
log = open(sys.argv[1], "rb").read()
console = open(sys.argv[2], "rb").read()
forged = sys.argv[3].encode()
bad = False
def fail(what):
    global bad
    print("FAIL (control bytes from senders): " + what)
    bad = True
lines = log.split(b"\r\n")
stamp = re.compile(rb"^[!*+:# ] \d\d-[A-Z][a-z][a-z]-\d{4} \d\d:\d\d:\d\d - ")
for line in lines:
    if re.search(rb"[\x00-\x1f\x7f]", line):
        fail("a log line holds a control byte: %r" % line)
    if line.startswith(forged):
        fail("a forged line stands in the log: %r" % line)
for line in console.split(b"\n"):
    if re.search(rb"[\x00-\x1f\x7f]", line):
        fail("a console line holds a control byte: %r" % line)
for text in (b"HUB200.D58\\x0A" + forged, b"HUB200.D57\\x1B[2J\\x1B]0;owned\\x07",
             b"HUB200.D59\\x0D\\x01FLAGS DIR KFS", b"NOTE\\x0A" + forged, b"NOTE\\x1B]0;owned\\x1Bc",
             b"NOTE\\x0D\\x01FLAGS DIR KFS"):
    if text not in log:
        fail("the log does not show %r" % text)
sys.exit(1 if bad else 0)
PY
# The tosser packs what the run wrote: every message goes where its header
# says, none to 1:1/1, no body line starts with 0x01 but the kludges of the
# writer (and the tosser's own), and no two messages share a MSGID.
crashmail SETTINGS "$root/crashmail.prefs" SCAN > "$root/crashmail.out" 2>&1 || say "crashmail failed: $(cat "$root/crashmail.out")"
python3 - "$root/outbound" <<'PY' || fail=1
import glob, os, struct, sys
bad = False
def fail(what):
    global bad
    print("FAIL (control bytes from senders): " + what)
    bad = True
packets = sorted(glob.glob(os.path.join(sys.argv[1] + "*", "*")))
messages = []
for path in packets:
    if not path.endswith((".out", ".hut", ".cut", ".dut")):
        continue
    data = open(path, "rb").read()
    at = 58
    while at + 14 <= len(data) and struct.unpack_from("<H", data, at)[0] == 2:
        orig_node, dest_node, orig_net, dest_net = struct.unpack_from("<HHHH", data, at + 2)
        at += 14
        fields = []
        for _ in range(5):
            end = data.index(b"\0", at)
            fields.append(data[at:end])
            at = end + 1
        messages.append((path, dest_net, dest_node, fields[3], fields[4]))
if not any(p.endswith("outbound/00fa0064.out") for p, *_ in messages):
    fail("no packet for hub 100 (2:250/100): %s" % packets)
if glob.glob(sys.argv[1] + ".001/*"):
    fail("mail went to zone 1: %s" % glob.glob(sys.argv[1] + ".001/*"))
msgids = []
for path, net, node, subject, text in messages:
    if (net, node) not in ((250, 100), (250, 200), (250, 300)):
        fail("a message went to %d/%d" % (net, node))
    lines = text.split(b"\r")
    for i, line in enumerate(lines):
        if line.startswith(b"\x01"):
            word = line[1:].split(b" ")[0].rstrip(b":")
            if word not in (b"MSGID", b"INTL", b"FMPT", b"TOPT", b"Via", b"PID", b"TID") or b"FLAGS" in line:
                fail("a body line is a kludge nobody wrote: %r" % line)
            if word in (b"TOPT", b"FMPT", b"INTL") and i > 2:
                fail("a body line is a kludge nobody wrote: %r" % line)
            if word == b"MSGID":
                msgids.append(line)
        if b"\x01" in line[1:] or b"\x1b" in line:
            fail("a body line carries a control byte: %r" % line)
    if b"?INTL 1:1/1 2:250/0" not in text and (net, node) == (250, 100) and subject.startswith(b"File Receipt"):
        fail("hub 100's receipt does not quote its faulty line: %r" % text)
if len(msgids) != len(set(msgids)):
    fail("two messages share a MSGID: %s" % sorted(msgids))
if len(messages) < 3:  # one message per hub
    fail("only %d messages were packed" % len(messages))
sys.exit(1 if bad else 0)
PY

# 2. The weekly process run publishes hub 200's line with '?' for each
# control byte: the edition holds none but its line ends and end mark.
scenario="control bytes published"
mv TALVEN.LOG "$root/test-run.log"
run /P
[ "$status" -le 2 ] || say "status $status"
edition=$(ls out/NET250.* 2>/dev/null | head -1)
if [ -z "$edition" ]; then
  say "no edition was written: $(cat "$root/console.txt")"
else
  python3 - "$edition" <<'PY' || fail=1
import re, sys
data = open(sys.argv[1], "rb").read().rstrip(b"\x1a")
bad = [l for l in data.split(b"\r\n") if re.search(rb"[\x00-\x1f\x7f-\xff]", l)]
if bad:
    print("FAIL (control bytes published): %r" % bad)
    sys.exit(1)
if b"South?]0;owned?_Hub?[2J" not in data or b"?Gerd_Kamp" not in data:
    print("FAIL (control bytes published): hub 200's line is not published with '?': %r" % data)
    sys.exit(1)
PY
fi

# 3. A dangling link at TALVEN.LCK: the run stops before it writes anything
# and never creates what the link names.
scenario="link at TALVEN.LCK"
rm -f TALVEN.LCK
ln -s "$root/outside/nologin" TALVEN.LCK
run /T
[ "$status" -eq 254 ] || say "status $status, expected 254"
[ ! -e "$root/outside/nologin" ] || say "the link's target was created"
grep -q "Critial Error - TALVEN.LCK is not a regular file" "$root/console.txt" || say "the console does not say why"
rm -f TALVEN.LCK

# 4. An EXTRACT template that keeps the archive's paths: a 100 MB file 17
# levels deep is counted against SIZELIMIT, and a segment 70 levels deep
# leaves no unpack directory behind for the runs that follow.
scenario="deep trees"
sed -i 's/^EXTRACT unzip -o -j -qq %a -d %f$/EXTRACT unzip -o -qq %a -d %f/' COMPRESS.CTL
sed -i 's/^BAUDRATE/SIZELIMIT 1\nBAUDRATE/' TALVEN.CTL
rm -rf stage/* mail/* bad/* TALVEN.LOG
deep() {  # deep HUB LEVELS SIZE
  local dirs=stage/$1 i
  for i in $(seq 1 "$2"); do dirs=$dirs/d; done
  mkdir -p "$dirs"
  { header "${1#HUB}"; head -c "$3" /dev/zero; } > "$dirs/$1.359"
  (cd "stage/$1" && zip -q -r "../../mail/$1.Z59" d)
}
deep HUB100 17 100M
deep HUB300 70 10
run /T
[ "$status" -ne 5 ] || say "status 5: $(grep -a 'Error' TALVEN.LOG)"
grep -q "grew past SIZELIMIT 1 MB" TALVEN.LOG || say "the watch did not stop the unpacking of 100 MB at SIZELIMIT 1"
leftover=$(find mail -mindepth 1 -maxdepth 1 -type d)
[ -z "$leftover" ] || say "unpack directories are left: $leftover"
run /T
[ "$status" -ne 5 ] || say "the next run ends 5: $(grep -a 'Error' TALVEN.LOG | tail -3)"

exit $fail
