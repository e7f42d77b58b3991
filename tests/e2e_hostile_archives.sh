#!/usr/bin/env bash
# Archives crafted by a hostile hub, unpacked by the real binary with the
# archivers and templates of the example COMPRESS.CTL (and unzip keeping
# paths): another hub's segment, ../ and absolute paths, symbolic links and
# several files in one archive. Whatever they hold, nothing outside the
# configured directories changes, no waiting file is lost or replaced, an
# archive delivers only the segment it is named for, and no private unpack
# directory is left behind.
set -u
. "${TALVEN_SOURCE:?}/tests/lib/faketime.sh"
. "$TALVEN_SOURCE/tests/lib/skip.sh"
: "${TALVEN:?}"
require_tools faketime zip unzip python3
fail=0
HAVE_ARJ=0
if command -v arj >/dev/null 2>&1; then
  HAVE_ARJ=1
else
  skip_part "arj not installed: hub 300's archive is a zip" || fail=1
fi
root=$(mktemp -d /tmp/talven-e2e-hostile-XXXXXX)
trap 'rm -rf "$root"' EXIT
check() { if ! eval "$1"; then echo "FAIL [$variant]: $2"; fail=1; fi; }

# One run in a fresh directory; $1 names the variant, $2 the zip template.
scenario() {
  variant=$1
  local extract_zip=$2
  local work="$root/$variant"
  mkdir -p "$work/run" "$work/outside"
  cd "$work/run" || exit 1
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
HUB 500 HUB500 2:250/500 <Hub Five>
HUB 600 HUB600 2:250/600 <Hub Six>
CTL
  cat > COMPRESS.CTL <<CTL
ARCHIVER  ZIP
EXTENSION Z??
ADD       zip -j -q %a %f
EXTRACT   $extract_zip
IDENT     0,PK
END
ARCHIVER  ARJ
EXTENSION J??
ADD       arj a -e -y %a %f
EXTRACT   arj e -y %a %f
IDENT     0,ARJ
END
CTL
  OUTSIDE="$work/outside" HAVE_ARJ=$HAVE_ARJ python3 - <<'PY'
import os, stat, subprocess, sys, zipfile
sys.path.insert(0, os.path.join(os.environ['TALVEN_SOURCE'], 'tests', 'lib'))
from nodelist_files import crc16
outside = os.environ['OUTSIDE']
def segment(n, day=359, extra=()):
    lines = ['Hub,%d,Hub_%d,Berlin,Sysop_%d,49-30-%d,33600,CM' % (n, n, n, n),
             ',%d,Node_%d,Berlin,Sysop_%d,49-30-%d,9600,CM' % (n + 1, n + 1, n + 1, n + 1)] + list(extra)
    body = ''.join(l + '\r\n' for l in lines).encode()
    head = ';A Hub Nodelist for Friday, December 25, 2026 -- Day number %03d : %05d\r\n' % (day, crc16(body))
    return head.encode() + body + b'\x1a'
def put(path, data):
    os.makedirs(os.path.dirname(path) or '.', exist_ok=True)
    open(path, 'wb').write(data)
forged = segment(200, extra=[',299,Forged,Berlin,Mallory,49-30-299,9600,CM'])
# Outside the configured directories: must never change.
put(os.path.join(outside, 'SECRET.TXT'), b'root:x:0:0\n')
put(os.path.join(outside, 'HUB200.359'), b'outside copy\n')
# Hub 200's genuine segment waits in MAILFILES; the others try to replace it.
put('mail/HUB200.359', segment(200))
put('stage/HUB200.359', segment(200))
put('stage/HUB100.359', segment(100))
put('stage/HUB300.359', segment(300))
def link(z, name, target):
    info = zipfile.ZipInfo(name)
    info.create_system = 3
    info.external_attr = (stat.S_IFLNK | 0o777) << 16
    z.writestr(info, target)
# Hub 100: its own edition among another hub's, ../ and absolute names, a
# link to an outside file and a second, older edition of its own.
with zipfile.ZipFile('mail/HUB100.Z59', 'w') as z:
    z.writestr('HUB200.359', forged)
    z.writestr('../HUB200.359', forged)
    z.writestr('../../outside/SECRET.TXT', b'overwritten\n')
    z.writestr(os.path.join(outside, 'HUB200.359'), b'overwritten\n')
    z.writestr('sub/HUB100.352', segment(100, day=352))
    z.writestr('HUB100.359', segment(100))
    link(z, 'HUB100.360', os.path.join(outside, 'SECRET.TXT'))
    z.writestr('README.TXT', b'hello\n')
# Hub 400: nothing but a link named like its segment.
with zipfile.ZipFile('uploads/hub400.z59', 'w') as z:
    link(z, 'HUB400.359', os.path.join(outside, 'SECRET.TXT'))
# Hub 500: only hub 200's name.
with zipfile.ZipFile('mail/HUB500.Z59', 'w') as z:
    z.writestr('HUB200.359', forged)
# Hub 600 put a link into MAILFILES itself.
os.symlink(os.path.join(outside, 'SECRET.TXT'), 'mail/HUB600.359')
# Hub 300 by arj: its own edition with hub 200's, by ../ and absolute path.
if os.environ['HAVE_ARJ'] == '1':
    os.makedirs('stage/inner', exist_ok=True)
    put('stage/evil/HUB200.359', forged)
    run = lambda *a: subprocess.run(a, cwd='stage/inner', stdout=subprocess.DEVNULL, check=True)
    run('arj', 'a', '-jf', '-y', '../../mail/HUB300.J59', '../evil/HUB200.359', '../HUB300.359',
        os.path.abspath('stage/evil/HUB200.359'))
else:
    with zipfile.ZipFile('mail/HUB300.Z59', 'w') as z:
        z.writestr('HUB300.359', segment(300))
        z.writestr('../HUB200.359', forged)
PY
  # A private directory left by a killed run.
  mkdir -p mail/.talven-unpack-Kx81Qa && echo "left over" > mail/.talven-unpack-Kx81Qa/HUB100.359
  local before
  before=$(cd "$work/outside" && find . -printf '%p %s %T@\n' | sort && md5sum ./* | sort)

  local out status
  settle mail uploads
  out=$(faketime "2026-12-23 09:00:00" "$TALVEN" TALVEN.CTL /Test 2>&1)
  status=$?

  local after
  after=$(cd "$work/outside" && find . -printf '%p %s %T@\n' | sort && md5sum ./* | sort)
  check '[ "$before" = "$after" ]' "something outside the configured directories changed"
  check 'cmp -s update/HUB200.359 stage/HUB200.359' "hub 200's genuine segment was lost or replaced"
  check '! grep -aq Forged update/* bad/HUB200* 2>/dev/null' "the forged hub 200 segment was taken"
  check 'cmp -s update/HUB100.359 stage/HUB100.359' "hub 100's own edition was not taken from its archive"
  check 'cmp -s update/HUB300.359 stage/HUB300.359' "hub 300's own edition was not taken from its archive"
  check '[ ! -e update/HUB100.352 ] && [ ! -e mail/HUB100.352 ]' "the older edition in hub 100's archive was taken"
  check '[ -f bad/hub400.z59 ] && [ ! -e update/HUB400.359 ]' "hub 400's archive of a link was not refused"
  check '[ -f bad/HUB500.Z59 ]' "hub 500's archive of another hub's segment was not refused"
  check '[ -L mail/HUB600.359 ] && [ ! -e update/HUB600.359 ] && [ ! -e bad/HUB600.359 ]' \
    "the link in MAILFILES was followed or moved"
  check 'grep -q "Symbolic link mail/HUB600.359 left in place" TALVEN.LOG' "the link in MAILFILES was not logged"
  check 'grep -q "Archive mail/HUB100.Z59: HUB200.359 deleted, not a file of this segment" TALVEN.LOG' \
    "the foreign file in hub 100's archive was not logged"
  check '[ -z "$(find mail uploads -name ".talven-unpack-*")" ]' "a private unpack directory was left behind"
  check 'grep -q "Removed mail/.talven-unpack-Kx81Qa left by an earlier run" TALVEN.LOG' \
    "the leftover unpack directory was not removed"
  check '[ "$(ls mail | sort | tr "\n" " ")" = "HUB600.359 " ] && [ -z "$(ls uploads)" ]' \
    "files other than the link remain in MAILFILES or UPLOADS: $(ls mail uploads | tr '\n' ' ')"
  check '[ "$status" -eq 4 ]' "exit status $status, expected 4 (test run, files rejected)"
  if [ "$fail" -ne 0 ]; then
    echo "$out"
    cat TALVEN.LOG
    ls -laR "$work"
    exit 1
  fi
}

scenario example "unzip -o -j -qq %a -d %f"
scenario paths "unzip -o -qq %a -d %f"
echo "PASS"
