#!/usr/bin/env bash
# The Debian package: cpack builds it from a build of the sources, dpkg
# installs it into a private root (its own database, no root rights needed,
# the system left alone), the programs it installs start and print their
# help, and dpkg removes it again.
#
# Packaging builds what it packs. It does so in a build tree of its own: in
# the suite's build tree it could relink the binaries that other tests are
# running at the same moment.
set -u
. "${TALVEN_SOURCE:?}/tests/lib/skip.sh"
require_tools cmake cpack dpkg-deb
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build="$work/build"
{ cmake -S "$TALVEN_SOURCE" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALVEN_TESTS=OFF &&
  cmake --build "$build" -j 4; } >"$work/build.log" 2>&1 || { cat "$work/build.log"; echo "FAIL: build"; exit 1; }
(cd "$build" && cpack -G DEB -B "$work/pkg" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; echo "FAIL: cpack"; exit 1; }
deb=$(ls "$work"/pkg/*.deb 2>/dev/null | head -1)
[ -n "$deb" ] || { echo "FAIL: no .deb built"; exit 1; }
fail=0
root="$work/root"
if command -v dpkg >/dev/null 2>&1; then
  mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
  : >"$root/var/lib/dpkg/status"
  # The private database knows none of the system's libraries: the
  # dependencies are the system's, which the programs use below.
  dpkg_root() { dpkg --force-not-root --force-depends --force-script-chrootless --root="$root" --log=/dev/null "$@"; }
  dpkg_root -i "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; echo "FAIL: dpkg -i"; exit 1; }
  dpkg --root="$root" -l talven 2>/dev/null | grep -q '^ii  talven' || { echo "FAIL: dpkg does not list talven as installed"; fail=1; }
else
  dpkg-deb -x "$deb" "$root"
fi
for program in talven talven2; do
  [ -x "$work/root/usr/bin/$program" ] || { echo "FAIL: $program not in the package"; fail=1; continue; }
  out=$(cd "$work" && "$work/root/usr/bin/$program" '/?')
  status=$?
  [ "$status" -eq 0 ] || { echo "FAIL: $program /? ended with $status"; fail=1; }
  grep -q "Nodelist production/testing utility" <<<"$out" || { echo "FAIL: $program printed no help"; fail=1; }
done
[ -f "$work/root/usr/share/man/man1/talven.1" ] || { echo "FAIL: manual page not in the package"; fail=1; }
if command -v dpkg >/dev/null 2>&1; then
  dpkg_root -r talven >>"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; echo "FAIL: dpkg -r"; fail=1; }
  [ ! -e "$root/usr/bin/talven" ] || { echo "FAIL: dpkg -r left the program"; fail=1; }
fi
[ "$fail" -eq 0 ] && echo "PASS"
exit "$fail"
