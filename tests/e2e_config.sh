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
# The finding names the node and the value, on the console and in the log;
# every message written is logged.
finding='HUB200 line 8, 2:250/205: <Invalid Baud Rate> "4800"'
check "finding line on the console" grep -qxF "$finding" display.out
check "finding line in the log" grep -qF -- "- $finding" TALVEN.LOG
check "message line in the log" grep -qF -- "- Message 3.msg to 2:250/200 Hub 200 Coordinator: File Receipt : Errors Found" TALVEN.LOG

# Configuration slips are said on the console: values read otherwise, a
# statement taken by its first letters, a missing NETADDRESS, and a
# mistyped MAILFILES made empty.
cp -r "$TALVEN_SOURCE/examples/net250" "$work/slips"
cd "$work/slips"
mkdir -p master update uploads bad out netmail
sed -i -e 's/^NETADDRESS .*$/; no address/' -e 's/^MAILFILES mailfiles\\/MAILFILES mailfles\\/' \
  -e 's/^PUBLISH   FRIDAY/PUBLSH    FRIDAY/' -e 's/^MINPHONE  4/MINPHONE  four/' \
  -e 's/^BAUDRATE  300,1200.*$/BAUDRATE  300, 9600, 33600/' TALVEN.CTL
printf 'SIZELIMIT 5000\n' >>TALVEN.CTL
faketime "2026-12-24 09:00:00" "$TALVEN" TALVEN.CTL >console.out 2>&1
for line in \
  "TALVEN.CTL Line #13: PUBLSH taken as PUBLISH" \
  "MINPHONE value <four> taken as <0> Line #51" \
  "BAUDRATE value <300, 9600, 33600> taken as <300,> Line #52" \
  "SIZELIMIT 5000 is outside 1..2047, taken as 2047 Line #70" \
  "No NetAddress statement - every message goes from 0:0/0" \
  "Warning MAILFILES directory mailfles did not exist and was made empty (TALVEN.CTL Line #19) - no file can have arrived there; check the path"; do
  check "slip on the console: $line" grep -qxF "$line" console.out
done
cd "$work/net"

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
