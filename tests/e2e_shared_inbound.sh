#!/usr/bin/env bash
# Two nets in their own working directories share one mailer inbound
# (MAILFILES) and one netmail directory (MESSAGES). Net A's run is paused
# mid-unpack by a stand-in archiver (the real unzip, then a wait) while
# net B's run starts up and ends: B removes neither A's live unpack
# directory nor a live temporary file, only what ended processes left
# (tagged or from before tags), and A then takes its segment in as if
# alone; the hub's archive never goes to BADFILES.
set -u
. "${TALVEN_SOURCE:?}/tests/lib/skip.sh"
. "$TALVEN_SOURCE/tests/lib/faketime.sh"
: "${TALVEN:?}"
require_tools faketime zip unzip python3
[ -n "${talven_faketime_lib:-}" ] && [ -f "$talven_faketime_lib" ] || skip_test "libfaketime not found"
[ -r /proc/self/stat ] || skip_test "no /proc to tell a live process's start time"
root=$(mktemp -d /tmp/talven-e2e-shared-XXXXXX)
live=
trap 'touch "$root/state/go"; [ -n "$live" ] && kill "$live" 2>/dev/null; rm -rf "$root"' EXIT
fail=0
check() { if ! eval "$1"; then echo "FAIL: $2"; fail=1; fi; }
cd "$root" || exit 1
mkdir -p mail netmail state stage netA netB

tag_of() {  # PID: the process's id and start time, as the program names its files
  echo "$1-$(sed 's/.*) //' "/proc/$1/stat" | cut -d' ' -f20)"
}

net_ctl() {  # NET HUB
  cat <<CTL
LOGLEVEL  5
MAKE      NETWORK $1
NAME      Net$1
NETADDRESS 2:$1/0
PUBLISH   FRIDAY
PROCESS   FRIDAY
MASTER    master\\
UPDATE    update\\
MAILFILES $root/mail/
BADFILES  bad\\
OUTPATH   out\\
MESSAGES  $root/netmail/
OUTFILE   NET$1
NOTIFY    RECEIPT NORMAL
NOTIFY    ERRORS NORMAL
MINPHONE  3
BAUDRATE  300,1200,2400,9600,14400,33600
DATA
Host,$1,Net$1,Berlin,Coordinator,49-30-555$1,33600,CM
FILES
HUB $2 HUB$2 2:$1/$2 <Hub $2>
CTL
}

cat > slow-unzip <<EOF
#!/bin/sh
unzip -o -j -qq "\$1" -d "\$2" || exit \$?
touch "$root/state/ready"
while [ ! -e "$root/state/go" ]; do sleep 0.1; done
EOF
chmod +x slow-unzip
for net in A B; do
  mkdir -p net$net/master net$net/update net$net/bad net$net/out
done
net_ctl 250 100 > netA/TALVEN.CTL
net_ctl 260 600 > netB/TALVEN.CTL
compress_ctl() {  # EXTRACT-PROGRAM
  cat <<CTL
ARCHIVER  ZIP
EXTENSION Z??
ADD       zip -j -q %a %f
EXTRACT   $1 -o -j -qq %a -d %f
IDENT     0,PK
END
CTL
}
# The stand-in is called with the archive and the directory only.
compress_ctl unzip > netB/COMPRESS.CTL
compress_ctl "$root/slow-unzip" | sed 's/ -o -j -qq %a -d %f/ %a %f/' > netA/COMPRESS.CTL

python3 - <<'PY'
import os, sys
sys.path.insert(0, os.path.join(os.environ['TALVEN_SOURCE'], 'tests', 'lib'))
from nodelist_files import crc16
def segment(day, n):
    lines = ['Hub,%d,Hub_%d,Berlin,Sysop_%d,49-30-%d,33600,CM' % (n, n, n, n),
             ',%d,Node_%d,Berlin,Sysop_%d,49-30-%d,9600,CM' % (n + 1, n + 1, n + 1, n + 1)]
    body = ''.join(l + '\r\n' for l in lines).encode()
    head = ';A Hub Nodelist for Friday, December 25, 2026 -- Day number %03d : %05d\r\n' % (day, crc16(body))
    return head.encode() + body + b'\x1a'
open('stage/HUB100.359', 'wb').write(segment(359, 100))
open('mail/HUB600.359', 'wb').write(segment(359, 600))
PY
zip -q -j mail/HUB100.Z59 stage/HUB100.359
settle mail

# Temporary files in the shared netmail directory: one of a live process
# (a stand-in for another run writing its message), one of a process that
# has ended, one named as before names carried a tag.
sleep 600 &
live=$!
sleep 0 &
dead=$!
dead_tag=$(tag_of "$dead" 2>/dev/null || echo "$dead-1")
wait "$dead"
: > "netmail/.2.msg.AbCdEf-$(tag_of "$live").talven-tmp"
: > "netmail/.3.msg.GhIjKl-$dead_tag.talven-tmp"
: > "netmail/.4.msg.MnOpQr.talven-tmp"
mkdir "mail/.talven-unpack-$dead_tag-StUvWx" "mail/.talven-unpack-YzAbCd"

# Net A: paused with HUB100.359 unpacked in its private directory.
(cd netA && exec env LD_PRELOAD="$talven_faketime_lib" FAKETIME="@2026-12-24 09:00:00" DONT_FAKE_MONOTONIC=1 \
  "$TALVEN" TALVEN.CTL /Test >console.txt 2>&1) &
a=$!
waited=0
while [ ! -e state/ready ] && [ "$waited" -lt 300 ]; do sleep 0.1; waited=$((waited + 1)); done
check '[ -e state/ready ]' "net A's archiver never paused"
# The subshell ends in exec: $a is net A's run itself.
a_dir=$(ls -d "mail/.talven-unpack-$(tag_of "$a")-"* 2>/dev/null | head -1)
[ -n "$a_dir" ] || a_dir=$(ls -d mail/.talven-unpack-* | grep -v -e "$dead_tag" -e YzAbCd | head -1)
check '[ -n "$a_dir" ] && [ -f "$a_dir/HUB100.359" ]' "net A's unpack directory is not there: $(ls -A mail | tr '\n' ' ')"

# Net B starts up (and takes in its own hub's segment) meanwhile.
(cd netB && faketime "2026-12-24 09:00:00" "$TALVEN" TALVEN.CTL /Test >console.txt 2>&1)
b_status=$?
check '[ "$b_status" -eq 3 ]' "net B ended $b_status, expected 3"
check '[ -f netB/update/HUB600.359 ]' "net B did not take its segment in"
check '[ -n "$a_dir" ] && [ -f "$a_dir/HUB100.359" ]' "net B removed net A's live unpack directory"
check '[ -e netmail/.2.msg.AbCdEf-*.talven-tmp ]' "net B removed a live process's temporary file"
check '[ ! -e "netmail/.3.msg.GhIjKl-$dead_tag.talven-tmp" ] && [ ! -e netmail/.4.msg.MnOpQr.talven-tmp ]' \
  "net B left temporary files of ended runs: $(ls -A netmail | tr '\n' ' ')"
check '[ ! -e "mail/.talven-unpack-$dead_tag-StUvWx" ] && [ ! -e mail/.talven-unpack-YzAbCd ]' \
  "net B left unpack directories of ended runs: $(ls -A mail | tr '\n' ' ')"
check 'grep -q "in use by another running TALVEN - left alone" netB/TALVEN.LOG' "net B does not say what it left alone"

touch state/go
wait "$a"
a_status=$?
check '[ "$a_status" -eq 3 ]' "net A ended $a_status, expected 3"
check 'cmp -s netA/update/HUB100.359 stage/HUB100.359' "net A did not take its segment in"
check '[ -z "$(ls -A netA/bad)" ]' "the hub's archive went to BADFILES: $(ls -A netA/bad | tr '\n' ' ')"
check '[ -z "$(ls -A mail | grep -v "^HUB600")" ]' "left in MAILFILES: $(ls -A mail | tr '\n' ' ')"

if [ "$fail" -ne 0 ]; then
  for log in netA/TALVEN.LOG netB/TALVEN.LOG; do echo "== $log"; tail -30 "$log"; done
  exit 1
fi
echo "PASS"
