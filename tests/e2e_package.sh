#!/usr/bin/env bash
# The Debian package: scripts/package builds it in a source copy of its own
# (no build tree of the test run is touched) and lintian finds no error or
# warning in it; dpkg installs it into a private root (its own database,
# the system left alone, postinst run there with DPKG_ROOT), and then:
# both programs start and answer; the units, the logrotate conffile and the
# sysusers file are installed and nothing is enabled; the user ftn is made
# in the private root only; /var/lib/talven belongs to ftn; the unit passes
# systemd-analyze verify and rates at most 2.5 in its security check; the
# logrotate file is not skipped under a group-writable net directory; purge
# keeps a net's directory and the user.
set -u
: "${TALVEN_SOURCE:?}"
. "$TALVEN_SOURCE/tests/lib/skip.sh"
require_tools dpkg-buildpackage dh dpkg-deb
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Two jobs: the other tests run beside this build.
TALVEN_PACKAGE_JOBS=2 bash "$TALVEN_SOURCE/scripts/package" --no-setup "$work/pkg" >"$work/package.log" 2>&1 ||
  { cat "$work/package.log"; echo "FAIL: scripts/package"; exit 1; }
deb=$(ls "$work"/pkg/talven_*.deb 2>/dev/null | head -1)
[ -n "$deb" ] || { echo "FAIL: no .deb built"; exit 1; }
fail=0
root="$work/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
: >"$root/var/lib/dpkg/status"
# The private database knows none of the system's libraries: the
# dependencies are the system's, which the programs use below. The
# maintainer scripts run on this machine with DPKG_ROOT set.
dpkg_root() { dpkg --force-not-root --force-depends --force-script-chrootless --root="$root" --log=/dev/null "$@"; }
accounts() { cat /etc/passwd /etc/group 2>/dev/null | cksum; }
host_accounts=$(accounts)
dpkg_root -i "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; echo "FAIL: dpkg -i"; exit 1; }
dpkg --root="$root" -l talven 2>/dev/null | grep -q '^ii  talven' || { echo "FAIL: dpkg does not list talven as installed"; fail=1; }
[ "$(accounts)" = "$host_accounts" ] || { echo "FAIL: postinst changed this machine's accounts"; fail=1; }

mkdir "$work/run"
for program in talven talven2; do
  [ -x "$root/usr/bin/$program" ] || { echo "FAIL: $program not in the package"; fail=1; continue; }
  out=$(cd "$work/run" && "$root/usr/bin/$program" '/?')
  status=$?
  [ "$status" -eq 0 ] || { echo "FAIL: $program /? ended with $status"; fail=1; }
  grep -q "Nodelist production/testing utility" <<<"$out" || { echo "FAIL: $program printed no help"; fail=1; }
  out=$(cd "$work/run" && "$root/usr/bin/$program" --version)
  case $program in talven) want="TALVEN V1.10wb(DOS)" ;; *) want="TALVEN V1.10wb(OS/2)" ;; esac
  [ "$(head -n2 <<<"$out" | tr '\n' '|')" = "$program (TALVEN) 1.10|$want|" ] ||
    { echo "FAIL: $program --version printed <$out>"; fail=1; }
  grep -q "GNU GPL version 2 or later" <<<"$out" || { echo "FAIL: $program --version names no licence"; fail=1; }
done
[ -z "$(ls -A "$work/run")" ] || { echo "FAIL: help or version wrote files"; fail=1; }

for f in usr/share/man/man1/talven.1.gz usr/share/man/man1/talven2.1.gz usr/share/doc/talven/copyright \
  usr/share/doc/talven/changelog.gz usr/share/doc/talven/examples/net250/TALVEN.CTL \
  usr/share/doc/talven/examples/net250/arc-extract.sh usr/share/doc/talven/examples/cron.d/talven \
  lib/systemd/system/talven@.service lib/systemd/system/talven@.timer etc/logrotate.d/talven \
  usr/lib/sysusers.d/talven.conf; do
  [ -e "$root/$f" ] || { echo "FAIL: /$f not in the package"; fail=1; }
done
ls "$root"/usr/share/doc/talven/examples/*/TALVEN.CTL 2>/dev/null | grep -qv net250 ||
  { echo "FAIL: the second example net is not in the package"; fail=1; }
grep -q "GNU General Public License" "$root/usr/share/doc/talven/copyright" &&
  grep -q "^License: GPL-2+" "$root/usr/share/doc/talven/copyright" || { echo "FAIL: copyright names no GPL-2+"; fail=1; }
grep -qx /etc/logrotate.d/talven "$root/var/lib/dpkg/info/talven.conffiles" ||
  { echo "FAIL: /etc/logrotate.d/talven is no conffile"; fail=1; }
# Installed, not enabled: no unit of ours is linked into a target.
[ -z "$(find "$root/etc" -path '*systemd*' -name 'talven@*' 2>/dev/null)" ] ||
  { echo "FAIL: the package enables a unit"; fail=1; }
grep -q '^ *SuccessExitStatus=1 3 4$' "$root/lib/systemd/system/talven@.service" ||
  { echo "FAIL: the service lacks SuccessExitStatus=1 3 4"; fail=1; }

# The user of Debian's FidoNet packages, made in the private root.
grep -qx 'ftn:x:64000:64000:[^:]*:/var/spool/ftn:[^:]*' "$root/etc/passwd" 2>/dev/null ||
  { echo "FAIL: no user ftn 64000:64000 with home /var/spool/ftn in the private root"; fail=1; }
grep -q '^ftn:x:64000:' "$root/etc/group" 2>/dev/null || { echo "FAIL: no group ftn 64000 in the private root"; fail=1; }
[ "$(stat -c %u:%g "$root/var/lib/talven" 2>/dev/null)" = 64000:64000 ] ||
  { echo "FAIL: /var/lib/talven does not belong to ftn"; fail=1; }

if command -v systemd-analyze >/dev/null 2>&1; then
  # verify checks the commands too: the units are checked with the
  # private root's program in the place of /usr/bin's.
  mkdir "$work/units"
  for unit in talven@.service talven@.timer; do
    sed "s#/usr/bin/talven#$root/usr/bin/talven#" "$root/lib/systemd/system/$unit" >"$work/units/$unit"
  done
  (cd "$work/units" && systemd-analyze verify --man=no talven@.service talven@.timer) >"$work/verify.log" 2>&1 ||
    { cat "$work/verify.log"; echo "FAIL: systemd-analyze verify"; fail=1; }
  systemd-analyze security --offline=true --root="$root" talven@x.service >"$work/security.log" 2>&1
  rating=$(sed -n 's/.*Overall exposure level for talven@x.service: \([0-9.]*\).*/\1/p' "$work/security.log")
  if [ -z "$rating" ]; then
    cat "$work/security.log"
    echo "FAIL: systemd-analyze security gave no rating"
    fail=1
  elif ! awk -v r="$rating" 'BEGIN { exit !(r <= 2.5) }'; then
    grep '✗' "$work/security.log"
    echo "FAIL: the unit rates $rating, above 2.5"
    fail=1
  fi
else
  skip_part "systemd-analyze not installed: the units were not verified" || fail=1
fi

# logrotate rotates a net's log as ftn even where the net's directory is
# group-writable (it skips such a log without `su`).
if command -v logrotate >/dev/null 2>&1 && id ftn >/dev/null 2>&1; then
  mkdir -p "$work/lr/talven/net1"
  echo line >"$work/lr/talven/net1/TALVEN.LOG"
  chmod 755 "$work"
  chown -R ftn:ftn "$work/lr/talven" && chmod 775 "$work/lr/talven" "$work/lr/talven/net1"
  sed "s#/var/lib/talven#$work/lr/talven#" "$root/etc/logrotate.d/talven" >"$work/lr/conf"
  logrotate -d -s "$work/lr/state" "$work/lr/conf" >"$work/lr/log" 2>&1
  grep -q "considering log $work/lr/talven/net1/TALVEN.LOG" "$work/lr/log" && ! grep -qi "skipping" "$work/lr/log" ||
    { cat "$work/lr/log"; echo "FAIL: logrotate skips a net's log"; fail=1; }
else
  skip_part "logrotate or the user ftn missing: the logrotate file was not tried" || fail=1
fi

# Purge keeps a net's directory and the shared user; an empty
# /var/lib/talven goes.
mkdir "$root/var/lib/talven/net250"
dpkg_root -P talven >>"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; echo "FAIL: dpkg -P"; fail=1; }
[ ! -e "$root/usr/bin/talven" ] || { echo "FAIL: dpkg -P left the program"; fail=1; }
[ -d "$root/var/lib/talven/net250" ] || { echo "FAIL: purge removed a net's directory"; fail=1; }
grep -q '^ftn:' "$root/etc/passwd" 2>/dev/null || { echo "FAIL: purge removed the user ftn"; fail=1; }
rmdir "$root/var/lib/talven/net250"
dpkg_root -i "$deb" >>"$work/dpkg.log" 2>&1 && dpkg_root -P talven >>"$work/dpkg.log" 2>&1 ||
  { cat "$work/dpkg.log"; echo "FAIL: second install and purge"; fail=1; }
[ ! -e "$root/var/lib/talven" ] || { echo "FAIL: purge left an empty /var/lib/talven"; fail=1; }
[ "$(accounts)" = "$host_accounts" ] || { echo "FAIL: the scripts changed this machine's accounts"; fail=1; }

if command -v lintian >/dev/null 2>&1; then
  grep -q "lintian found errors or warnings" "$work/package.log" && { echo "FAIL: lintian errors or warnings"; fail=1; }
else
  skip_part "lintian not installed: the package was not checked by it" || fail=1
fi
[ "$fail" -eq 0 ] && echo "PASS"
exit "$fail"
