#!/bin/bash
# The configuration end to end: /Display on the example network, and the
# exit status 255 of configuration errors.
set -u
. "${TALVEN_SOURCE:?}/tests/lib/faketime.sh"
. "$TALVEN_SOURCE/tests/lib/skip.sh"
: "${TALVEN:?}" "${TALVEN_SOURCE:?}"
require_tools faketime

# faketime preloads its library; a sanitizer build must accept that.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
check() {  # description, command...
  local what=$1
  shift
  if ! "$@"; then
    echo "FAIL: $what"
    fail=1
  fi
}

# /Display on a copy of the example, on a Thursday: a test run, which
# receives hub 200's segment with a line to be commented out (status 4).
cp -r "$TALVEN_SOURCE/examples/net250" "$work/net"
cd "$work/net"
settle mailfiles uploads
faketime "2026-12-24 09:00:00" "$TALVEN" TALVEN.CTL /Display >display.out 2>&1
status=$?
check "example run status $status, expected 4" test "$status" -eq 4
for line in \
  "Test            : Y" \
  "Process         : N" \
  "Network Name    : Net250" \
  "Make            : Network [250] []" \
  "Publish         : Friday" \
  "Master          : master/" \
  "OutFile         : out/NET250.359" \
  "OutDiff         : out/NETDIFF.359" \
  "NetAddress      : 2:250/0" \
  "Submit          : 2:25/0 Crash," \
  "Segment Files   : DATA.TMP,HUB100,HUB200,"; do
  check "display line '$line'" grep -qxF "$line" display.out
done
for dir in master update mailfiles uploads bad out netmail; do
  check "directory $dir" test -d "$dir"
done

# A statement error stops with 255 and names the line.
mkdir "$work/bad" && cd "$work/bad"
cp "$TALVEN_SOURCE/examples/net250/COMPRESS.CTL" .
printf 'MAKE NETWORK 250\nOUTFILE NET250\n; limits\nMINPHONE 30\n' >TALVEN.CTL
faketime "2026-12-24 09:00:00" "$TALVEN" TALVEN.CTL >out.txt 2>&1
check "statement error status" test $? -eq 255
check "statement error line" grep -q "MINPHONE control statement error *Line #4" TALVEN.LOG
check "statement error abort" grep -q "ABORT -- Errors in configuration file" TALVEN.LOG

# Binary junk as a control file.
head -c 3000 /dev/urandom | tr -d '\032' >TALVEN.CTL
printf '\001\002\003\004\n' >>TALVEN.CTL
faketime "2026-12-24 09:00:00" "$TALVEN" TALVEN.CTL >out.txt 2>&1
status=$?
check "junk control file status $status" test "$status" -eq 255

# No COMPRESS.CTL.
rm COMPRESS.CTL
printf 'MAKE NETWORK 250\nOUTFILE NET250\n' >TALVEN.CTL
faketime "2026-12-24 09:00:00" "$TALVEN" TALVEN.CTL >out.txt 2>&1
check "missing COMPRESS.CTL status" test $? -eq 255
check "missing COMPRESS.CTL named" grep -q "COMPRESS.CTL Archiver Config File Not found" out.txt

exit $fail
