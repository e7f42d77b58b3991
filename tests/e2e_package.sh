#!/usr/bin/env bash
# The Debian package: cpack builds it from this build, and the programs it
# installs start and print their help.
set -u
: "${TALVEN_BUILD:?}"
command -v cpack >/dev/null 2>&1 || { echo "SKIP: cpack not installed"; exit 0; }
command -v dpkg-deb >/dev/null 2>&1 || { echo "SKIP: dpkg-deb not installed"; exit 0; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$TALVEN_BUILD" && cpack -G DEB -B "$work/pkg" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; echo "FAIL: cpack"; exit 1; }
deb=$(ls "$work"/pkg/*.deb 2>/dev/null | head -1)
[ -n "$deb" ] || { echo "FAIL: no .deb built"; exit 1; }
dpkg-deb -x "$deb" "$work/root"
fail=0
for program in talven talven2; do
  [ -x "$work/root/usr/bin/$program" ] || { echo "FAIL: $program not in the package"; fail=1; continue; }
  out=$(cd "$work" && "$work/root/usr/bin/$program" '/?')
  status=$?
  [ "$status" -eq 0 ] || { echo "FAIL: $program /? ended with $status"; fail=1; }
  grep -q "Nodelist production/testing utility" <<<"$out" || { echo "FAIL: $program printed no help"; fail=1; }
done
[ -f "$work/root/usr/share/man/man1/talven.1" ] || { echo "FAIL: manual page not in the package"; fail=1; }
[ "$fail" -eq 0 ] && echo "PASS"
exit "$fail"
