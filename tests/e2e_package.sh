#!/usr/bin/env bash
# The Debian package: scripts/package builds it in a source copy of its own
# (no build tree of the test run is touched), lintian finds no error in it,
# dpkg installs it into a private root (its own database, the system left
# alone), both programs it installs start and answer, the manual pages are
# compressed, /usr/share/doc/talven holds copyright, changelog and the
# examples, and dpkg removes it again.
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
# dependencies are the system's, which the programs use below.
dpkg_root() { dpkg --force-not-root --force-depends --force-script-chrootless --root="$root" --log=/dev/null "$@"; }
dpkg_root -i "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; echo "FAIL: dpkg -i"; exit 1; }
dpkg --root="$root" -l talven 2>/dev/null | grep -q '^ii  talven' || { echo "FAIL: dpkg does not list talven as installed"; fail=1; }
mkdir "$work/run"
for program in talven talven2; do
  [ -x "$root/usr/bin/$program" ] || { echo "FAIL: $program not in the package"; fail=1; continue; }
  out=$(cd "$work/run" && "$root/usr/bin/$program" '/?')
  status=$?
  [ "$status" -eq 0 ] || { echo "FAIL: $program /? ended with $status"; fail=1; }
  grep -q "Nodelist production/testing utility" <<<"$out" || { echo "FAIL: $program printed no help"; fail=1; }
  out=$(cd "$work/run" && "$root/usr/bin/$program" --version)
  case $program in talven) want="TALVEN V1.10wb(DOS)" ;; *) want="TALVEN V1.10wb(OS/2)" ;; esac
  [ "$out" = "$want" ] || { echo "FAIL: $program --version printed <$out>"; fail=1; }
done
[ -z "$(ls -A "$work/run")" ] || { echo "FAIL: help or version wrote files"; fail=1; }
doc="$root/usr/share/doc/talven"
for f in usr/share/man/man1/talven.1.gz usr/share/man/man1/talven2.1.gz usr/share/doc/talven/copyright \
  usr/share/doc/talven/changelog.gz usr/share/doc/talven/examples/net250/TALVEN.CTL \
  usr/share/doc/talven/examples/systemd/talven@.service usr/share/doc/talven/examples/systemd/talven@.timer \
  usr/share/doc/talven/examples/cron.d/talven usr/share/doc/talven/examples/logrotate.d/talven; do
  [ -e "$root/$f" ] || { echo "FAIL: /$f not in the package"; fail=1; }
done
ls "$doc"/examples/*/TALVEN.CTL 2>/dev/null | grep -qv net250 || { echo "FAIL: the second example net is not in the package"; fail=1; }
# The examples are shipped disabled: nothing lands in the system's
# systemd, cron or logrotate directories.
for d in lib/systemd usr/lib/systemd etc/cron.d etc/logrotate.d; do
  [ ! -e "$root/$d" ] || { echo "FAIL: the package installs /$d"; fail=1; }
done
dpkg_root -r talven >>"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; echo "FAIL: dpkg -r"; fail=1; }
[ ! -e "$root/usr/bin/talven" ] || { echo "FAIL: dpkg -r left the program"; fail=1; }
if command -v lintian >/dev/null 2>&1; then
  grep -q "lintian found errors" "$work/package.log" && { echo "FAIL: lintian errors"; fail=1; }
else
  skip_part "lintian not installed: the package was not checked by it" || fail=1
fi
[ "$fail" -eq 0 ] && echo "PASS"
exit "$fail"
