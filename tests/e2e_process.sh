#!/usr/bin/env bash
# A process run of net 250 (two hub segments with faults, a DATA block with
# one bad line) under a fixed clock: the compiled edition and the comments
# file are compared byte for byte. A second run with a segment missing ends
# with ErrorLevel 2 and leaves the previous edition in place.
set -u
. "${TALVEN_SOURCE:?}/tests/lib/faketime.sh"
. "$TALVEN_SOURCE/tests/lib/skip.sh"
: "${TALVEN:?}" "${TALVEN_SOURCE:?}"
require_tools faketime
here="$TALVEN_SOURCE/tests/e2e_process"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir master out update
cp "$TALVEN_SOURCE"/examples/net250/master/* master/
cp "$here/TALVEN.CTL" .
printf 'ZIP\r\n' > COMPRESS.CTL

run() { faketime "2026-12-25 09:00:00" "$TALVEN" TALVEN.CTL /Process >console.txt 2>&1; }

run
status=$?
fail=0
[ "$status" -eq 1 ] || { echo "FAIL: first run ended with $status, expected 1"; fail=1; }
cmp out/NET250.359 "$here/NET250.359" || { echo "FAIL: compiled edition differs"; fail=1; }
sed 's#-- file .*master[/\\]#-- file master/#' COMMENTS.TXT | cmp - "$here/COMMENTS.TXT" ||
  { echo "FAIL: comments file differs"; fail=1; }

# A missing segment is fatal: the edition just written is replaced by the previous one.
rm master/HUB200.352
run
status=$?
[ "$status" -eq 2 ] || { echo "FAIL: second run ended with $status, expected 2"; fail=1; }
cmp out/NET250.359 "$here/NET250.359" || { echo "FAIL: previous edition not restored"; fail=1; }
grep -q "Error Segment file not found" TALVEN.LOG || { echo "FAIL: missing segment not logged"; fail=1; }

[ "$fail" -eq 0 ] && echo "PASS"
exit "$fail"
