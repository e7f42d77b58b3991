# Sourced by the end-to-end scripts: what a script does when something from
# outside the project (a program, a library) is missing. It skips with
# status 77, which CTest reports as a skip (SKIP_RETURN_CODE); with
# TALVEN_REQUIRE_ALL=1 in the environment (CI, where everything is
# installed) a missing one fails the test instead.
TALVEN_SKIP_STATUS=77

# skip_test REASON: ends the script as skipped (failed under TALVEN_REQUIRE_ALL=1).
skip_test() {
  if [ "${TALVEN_REQUIRE_ALL:-0}" = 1 ]; then
    echo "FAIL: $* (TALVEN_REQUIRE_ALL=1: nothing may be skipped)"
    exit 1
  fi
  echo "SKIP: $*"
  exit "$TALVEN_SKIP_STATUS"
}

# require_tools PROGRAM...: skips the script unless each program is on PATH.
require_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 || skip_test "$tool not installed"
  done
}

# skip_part REASON: a part of the script is left out, the rest still runs.
# Says so; under TALVEN_REQUIRE_ALL=1 it says FAIL and returns 1, so that
# the caller can count it as a failure: skip_part "..." || fail=1
skip_part() {
  if [ "${TALVEN_REQUIRE_ALL:-0}" = 1 ]; then
    echo "FAIL: $* (TALVEN_REQUIRE_ALL=1: nothing may be left out)"
    return 1
  fi
  echo "SKIP: $*"
  return 0
}
