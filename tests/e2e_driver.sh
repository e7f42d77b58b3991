#!/bin/bash
# The run driver seen from outside: the real talven and talven2 binaries in
# a scratch directory, under a fixed clock.
set -u
. "${TALVEN_SOURCE:?}/tests/lib/faketime.sh"
. "$TALVEN_SOURCE/tests/lib/skip.sh"

TALVEN=${TALVEN:?path of the talven binary}
TALVEN2=${TALVEN2:?path of the talven2 binary}
TALVEN=$(realpath "$TALVEN")
TALVEN2=$(realpath "$TALVEN2")

require_tools faketime

# A sanitizer build cannot come first in the preload list that faketime sets.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0

SCRATCH=$(mktemp -d)
trap 'chmod -R u+w "$SCRATCH" 2>/dev/null; rm -rf "$SCRATCH"' EXIT
FAILED=0

fail() {
  echo "FAIL: $*"
  FAILED=1
}

# run DIR BINARY ARGS...: runs the binary in DIR at a fixed time; sets
# STATUS and OUT (standard output).
run() {
  local dir=$1 binary=$2
  shift 2
  OUT=$(cd "$dir" && faketime '1999-01-07 09:05:03' "$binary" "$@" 2>"$SCRATCH/stderr")
  STATUS=$?
}

expect_status() {
  [ "$STATUS" -eq "$1" ] || fail "$2: status $STATUS, expected $1"
}

expect_out() {
  grep -qF -- "$1" <<<"$OUT" || fail "$2: console lacks <$1>"
}

expect_log() {
  grep -qF -- "$1" "$3/TALVEN.LOG" || fail "$2: TALVEN.LOG lacks <$1>"
}

# --- Help and version: status 0, no file written, banners that differ only
# in the build name.
mkdir "$SCRATCH/help1" "$SCRATCH/help2"
run "$SCRATCH/help1" "$TALVEN" /?
expect_status 0 "talven /?"
DOS_OUT=$OUT
run "$SCRATCH/help2" "$TALVEN2" -H
expect_status 0 "talven2 -H"
OS2_OUT=$OUT
[ "$(head -n1 <<<"$DOS_OUT")" = "TALVEN V1.10wb(DOS)" ] || fail "talven banner: $(head -n1 <<<"$DOS_OUT")"
[ "$(head -n1 <<<"$OS2_OUT")" = "TALVEN V1.10wb(OS/2)" ] || fail "talven2 banner: $(head -n1 <<<"$OS2_OUT")"
[ "${DOS_OUT/(DOS)/(OS\/2)}" = "$OS2_OUT" ] || fail "talven and talven2 differ beyond the version line"
OUT=$DOS_OUT
expect_out "Nodelist production/testing utility" "help"
expect_out "talven [talven.ctl] /P /F /T /M=[Nodelist] /N=[NetWork]" "help"
expect_out "/COMpile - Refresh Database with FLAGS.CTL." "help"
# The options follow the switches' help, the manual's name last.
expect_out "--check, --dry-run" "help"
expect_out "the PROCESS day decides" "help"
[ "$(tail -n1 <<<"$DOS_OUT")" = "The manual: man talven" ] || fail "help does not end with the manual"
for form in --help --he -h /H /? --version --vers -V; do
  run "$SCRATCH/help1" "$TALVEN" "$form"
  expect_status 0 "talven $form"
  case $form in
    --vers* | -V)
      [ "$(head -n2 <<<"$OUT" | tr '\n' '|')" = "talven (TALVEN) 1.10|TALVEN V1.10wb(DOS)|" ] ||
        fail "talven $form printed <$OUT>"
      expect_out "License GPLv2+: GNU GPL version 2 or later" "talven $form"
      ;;
    *) [ "$OUT" = "$DOS_OUT" ] || fail "talven $form printed another help" ;;
  esac
done
run "$SCRATCH/help2" "$TALVEN2" --version
[ "$(head -n1 <<<"$OUT")" = "talven2 (TALVEN) 1.10" ] || fail "talven2 --version printed <$OUT>"
[ -z "$(ls -A "$SCRATCH/help1" "$SCRATCH/help2" | grep -v ':$' | grep .)" ] || fail "help or version wrote files: $(ls -A "$SCRATCH/help1")"

# --- No control file named and no TALVEN.CTL (a run from / or $HOME): 255,
# the directory searched named, nothing written there; the error lines on
# stderr led by the program's name.
mkdir "$SCRATCH/noctl" "$SCRATCH/noctl2"
echo old >"$SCRATCH/noctl/DATA.TMP"
run "$SCRATCH/noctl" "$TALVEN" /T
expect_status 255 "missing control file"
expect_out "Config File Not found assuming TALVEN.CTL" "missing control file"
expect_out "TALVEN.CTL Config File Not found" "missing control file"
expect_out "No TALVEN.CTL in $SCRATCH/noctl. Run TALVEN in the net's directory, or name that with -C DIR" "missing control file"
expect_out "ABORT -- Errors in Command line" "missing control file"
[ "$(ls -A "$SCRATCH/noctl")" = DATA.TMP ] || fail "a run without its control file wrote files: $(ls -A "$SCRATCH/noctl")"
grep -qx "talven: No TALVEN.CTL in $SCRATCH/noctl. Run TALVEN in the net's directory, or name that with -C DIR" \
  "$SCRATCH/stderr" || fail "stderr lacks the stop: $(cat "$SCRATCH/stderr")"
grep -qx "talven: ABORT -- Errors in Command line" "$SCRATCH/stderr" || fail "stderr lacks the abort line"
run "$SCRATCH/noctl2" "$TALVEN2" /T
grep -qx "talven2: TALVEN.CTL Config File Not found" "$SCRATCH/stderr" || fail "talven2's stderr: $(cat "$SCRATCH/stderr")"
[ -z "$(ls -A "$SCRATCH/noctl2")" ] || fail "talven2 wrote files without its control file"

# --- A named control file that does not exist: 255 with its name, no
# fallback to TALVEN.CTL, no file touched.
mkdir "$SCRATCH/named"
: >"$SCRATCH/named/TALVEN.CTL"
echo old >"$SCRATCH/named/DATA.TMP"
run "$SCRATCH/named" "$TALVEN" NOSUCH.CTL /T
expect_status 255 "missing named control file"
expect_out "NOSUCH.CTL Config File Not found" "missing named control file"
expect_out "ABORT -- Errors in Command line" "missing named control file"
[ "$(ls -A "$SCRATCH/named" | tr '\n' ' ')" = "DATA.TMP TALVEN.CTL " ] || fail "a missing named control file touched files: $(ls -A "$SCRATCH/named")"

# --- Unknown switches and over-long arguments: reported or cut, never a crash.
LONG=$(printf 'A%.0s' $(seq 1 600))
run "$SCRATCH/noctl" "$TALVEN" /X "$LONG" "/$LONG" -Q
expect_status 255 "unknown switches without a control file"
mkdir "$SCRATCH/badarg"
: >"$SCRATCH/badarg/TALVEN.CTL"
: >"$SCRATCH/badarg/COMPRESS.CTL"
run "$SCRATCH/badarg" "$TALVEN" TALVEN.CTL /XYZ "$LONG"
# An empty control file is a configuration stop (255) once the reader runs;
# what must never happen is an end by a signal (129..253).
{ [ "$STATUS" -lt 128 ] || [ "$STATUS" -ge 254 ]; } || fail "run with unknown switches ended by signal (status $STATUS)"
expect_out "Ignoring bad command in connand line </XYZ>" "unknown switch after the control file"
expect_out "Ignoring bad command in connand line <$LONG>" "long argument after the control file"

# --- An absolute POSIX path names the control file; it is no switch.
mkdir "$SCRATCH/abs"
run "$SCRATCH/abs" "$TALVEN" "$SCRATCH/noctl/NOSUCH.CTL" /Test
expect_status 255 "absolute path of a missing control file"
grep -q "Ignoring" <<<"$OUT" && fail "absolute path taken for a switch"

# --- -C DIR, -CDIR, --directory DIR, --directory=DIR and an abbreviation:
# a cron line needs no cd. The example net's test run from another
# directory finds everything in DIR and writes only there.
snapshot() { (cd "$1" && find . -printf '%p %s %T@\n' | sort); }
if command -v unzip >/dev/null 2>&1; then
  n=0
  for form in -C -CDIR --directory --directory= --dir=; do
    n=$((n + 1))
    rm -rf "$SCRATCH/cnet" "$SCRATCH/elsewhere"
    # Every second form runs the second example net, the IP-era one.
    if [ $((n % 2)) = 1 ]; then net=net250 hub=HUB200; else net=net5099 hub=HUB100; fi
    cp -r "$TALVEN_SOURCE/examples/$net" "$SCRATCH/cnet"
    settle "$SCRATCH/cnet/mailfiles" "$SCRATCH/cnet/uploads"
    mkdir "$SCRATCH/elsewhere"
    case $form in
      -C | --directory) args=("$form" "$SCRATCH/cnet") ;;
      -CDIR) args=("-C$SCRATCH/cnet") ;;
      *) args=("$form$SCRATCH/cnet") ;;
    esac
    OUT=$(cd "$SCRATCH/elsewhere" && faketime '2026-12-23 08:00:00' "$TALVEN" "${args[@]}" TALVEN.CTL /T 2>&1)
    STATUS=$?
    { [ "$STATUS" -eq 3 ] || [ "$STATUS" -eq 4 ]; } || fail "$form: test run ended with $STATUS"
    [ -e "$SCRATCH/cnet/update/$hub.359" ] || fail "$form: the test run did not file the unpacked segment of $net"
    expect_log "SYSTEM Finish" "$form" "$SCRATCH/cnet"
    [ -z "$(ls -A "$SCRATCH/elsewhere")" ] || fail "$form: files written outside DIR: $(ls -A "$SCRATCH/elsewhere")"
  done

  # A control file named in another directory: COMPRESS.CTL is not where
  # the run stands, and it stops before it writes anything there.
  rm -rf "$SCRATCH/cnet" "$SCRATCH/elsewhere"
  cp -r "$TALVEN_SOURCE/examples/net250" "$SCRATCH/cnet"
  mkdir "$SCRATCH/elsewhere"
  run "$SCRATCH/elsewhere" "$TALVEN" "$SCRATCH/cnet/TALVEN.CTL" /T
  expect_status 255 "control file in another directory"
  grep -qx "talven: No COMPRESS.CTL in $SCRATCH/elsewhere. Run TALVEN in the net's directory, or name that with -C DIR" \
    "$SCRATCH/stderr" || fail "control file in another directory: stderr <$(cat "$SCRATCH/stderr")>"
  [ -z "$(ls -A "$SCRATCH/elsewhere")" ] || fail "files written beside a foreign control file: $(ls -A "$SCRATCH/elsewhere")"

  # --check on both example nets: 0, the /Display listing, nothing written
  # (no log, lock, QUICK.LST, DATA.TMP, directory); a mistyped directory is
  # named with its line and ends 255, still without a file written.
  for net in net250 net5099; do
    rm -rf "$SCRATCH/cnet"
    cp -r "$TALVEN_SOURCE/examples/$net" "$SCRATCH/cnet"
    # A missing directory is named (the README has them made first).
    run "$SCRATCH/elsewhere" "$TALVEN" --check -C "$SCRATCH/cnet" /P
    expect_status 255 "$net --check before its directories are made"
    expect_out ": UPDATE: directory update/ does not exist" "$net --check before its directories are made"
    (cd "$SCRATCH/cnet" && mkdir -p update uploads bad netmail)
    before=$(snapshot "$SCRATCH/cnet")
    run "$SCRATCH/elsewhere" "$TALVEN" --check -C "$SCRATCH/cnet" /P
    expect_status 0 "$net --check"
    expect_out "Check of TALVEN.CTL: 0 problems" "$net --check"
    expect_out "Segment Files" "$net --check"
    [ "$before" = "$(snapshot "$SCRATCH/cnet")" ] || fail "$net --check wrote files"
    line=$(grep -n '^MASTER' "$SCRATCH/cnet/TALVEN.CTL" | cut -d: -f1)
    sed -i 's/^MASTER .*/MASTER    mastr\\/' "$SCRATCH/cnet/TALVEN.CTL"
    before=$(snapshot "$SCRATCH/cnet")
    run "$SCRATCH/cnet" "$TALVEN" --dry-run
    expect_status 255 "$net --dry-run with a mistyped MASTER"
    expect_out "TALVEN.CTL:$line: MASTER: directory mastr/ does not exist" "$net --dry-run with a mistyped MASTER"
    grep -qF "talven: TALVEN.CTL:$line: MASTER:" "$SCRATCH/stderr" || fail "$net --dry-run: stderr <$(cat "$SCRATCH/stderr")>"
    [ "$before" = "$(snapshot "$SCRATCH/cnet")" ] || fail "$net --dry-run with a mistyped MASTER wrote files"
  done
  [ -z "$(ls -A "$SCRATCH/elsewhere")" ] || fail "--check wrote where it stood: $(ls -A "$SCRATCH/elsewhere")"

  # -q: a clean test run prints nothing (the archivers included); a process
  # run that ends 2 prints its final status line alone, and stderr has it.
  rm -rf "$SCRATCH/cnet"
  cp -r "$TALVEN_SOURCE/examples/net250" "$SCRATCH/cnet"
  OUT=$(cd "$SCRATCH/cnet" && faketime '2026-12-23 08:00:00' "$TALVEN" -q TALVEN.CTL /T 2>"$SCRATCH/stderr")
  STATUS=$?
  { [ "$STATUS" -eq 3 ] || [ "$STATUS" -eq 4 ]; } || fail "-q test run ended with $STATUS"
  [ -z "$OUT" ] || fail "-q test run printed <$OUT>"
  [ ! -s "$SCRATCH/stderr" ] || fail "-q test run wrote to stderr: $(cat "$SCRATCH/stderr")"
  rm -rf "$SCRATCH/cnet"
  cp -r "$TALVEN_SOURCE/examples/net250" "$SCRATCH/cnet"
  rm "$SCRATCH/cnet/master/HUB100.352" "$SCRATCH/cnet/mailfiles/HUB100.D59"
  OUT=$(cd "$SCRATCH/cnet" && faketime '2026-12-25 09:00:00' "$TALVEN" --quiet TALVEN.CTL /P 2>"$SCRATCH/stderr")
  STATUS=$?
  expect_status 2 "-q process run without a hub's segment"
  FINAL="ERRORLEVEL 2 Process mode - one or more fatal errors encountered"
  [ "$(tail -n 1 <<<"$OUT")" = "$FINAL" ] || fail "-q failed run printed <$OUT>"
  [ "$(head -n 1 <<<"$OUT")" = "Summary: process run, status 2 - fatal errors" ] || fail "-q failed run: no summary <$OUT>"
  [ "$(cat "$SCRATCH/stderr")" = "talven: $FINAL" ] || fail "-q failed run: stderr <$(cat "$SCRATCH/stderr")>"
else
  skip_part "-C, --check and -q with the example nets (unzip not installed)" || FAILED=1
fi

# --- TALVEN.LOG that cannot be opened: 254, and nothing else is touched.
mkdir -p "$SCRATCH/nolog/TALVEN.LOG"
: >"$SCRATCH/nolog/TALVEN.CTL"
: >"$SCRATCH/nolog/COMPRESS.CTL"
echo old >"$SCRATCH/nolog/DATA.TMP"
run "$SCRATCH/nolog" "$TALVEN" /P
expect_status 254 "TALVEN.LOG is a directory"
expect_out "Critial Error - Can not open TALVEN.LOG <" "TALVEN.LOG is a directory"
expect_out "ERRORLEVEL 254 - Critial stop - I/O problem" "TALVEN.LOG is a directory"
[ -e "$SCRATCH/nolog/DATA.TMP" ] || fail "a run without a log removed DATA.TMP"

# A read-only current directory. Permissions do not stop root: as root the
# case runs as the user nobody when setpriv is there, and is skipped otherwise.
AS_USER=()
if [ "$(id -u)" -eq 0 ]; then
  if command -v setpriv >/dev/null 2>&1 && id nobody >/dev/null 2>&1; then
    AS_USER=(setpriv --reuid="$(id -u nobody)" --regid="$(id -g nobody)" --clear-groups)
  else
    AS_USER=(skip)
  fi
fi
if [ "${AS_USER[0]:-}" = skip ]; then
  skip_part "read-only directory case (running as root without setpriv)" || FAILED=1
else
  chmod 755 "$SCRATCH"
  mkdir "$SCRATCH/readonly"
  : >"$SCRATCH/readonly/TALVEN.CTL"
  : >"$SCRATCH/readonly/COMPRESS.CTL"
  cp "$TALVEN" "$SCRATCH/talven-copy"
  chmod 755 "$SCRATCH/talven-copy"
  chmod 555 "$SCRATCH/readonly"
  # No clock change here: the preloaded clock library cannot cross the change of user.
  OUT=$(cd "$SCRATCH/readonly" && "${AS_USER[@]}" "$SCRATCH/talven-copy" /T 2>/dev/null)
  STATUS=$?
  expect_status 254 "read-only current directory"
  expect_out "Critial Error - Can not open TALVEN.LOG <" "read-only current directory"
  expect_out "ERRORLEVEL 254 - Critial stop - I/O problem" "read-only current directory"
  chmod 755 "$SCRATCH/readonly"
fi

# --- A second run in a directory where a run is active stops at once.
if command -v flock >/dev/null 2>&1; then
  mkdir "$SCRATCH/busy"
  for f in DATA.TMP OUTFILE.TMP MSGTEXT.TMP QUICK.LST; do echo theirs >"$SCRATCH/busy/$f"; done
  : >"$SCRATCH/busy/TALVEN.CTL"
  : >"$SCRATCH/busy/COMPRESS.CTL"
  # The first run is stood in for by flock holding the run's lock file.
  (cd "$SCRATCH/busy" && exec flock -o TALVEN.LCK sh -c 'touch HELD; exec sleep 10 >/dev/null 2>&1') &
  HOLDER=$!
  for _ in $(seq 1 200); do [ -e "$SCRATCH/busy/HELD" ] && break; sleep 0.05; done
  run "$SCRATCH/busy" "$TALVEN" /COM /T
  expect_status 254 "second run while one is active"
  expect_out "Another TALVEN run is active in this directory" "second run while one is active"
  expect_log "Another TALVEN run is active in this directory" "second run while one is active" "$SCRATCH/busy"
  for f in DATA.TMP OUTFILE.TMP MSGTEXT.TMP QUICK.LST; do
    [ "$(cat "$SCRATCH/busy/$f" 2>/dev/null)" = theirs ] || fail "second run touched $f"
  done
  kill "$HOLDER" 2>/dev/null
  wait "$HOLDER" 2>/dev/null
  # The lock goes with the process that held it: the run goes on to read
  # the (empty) control file.
  run "$SCRATCH/busy" "$TALVEN2" /T
  expect_status 255 "run after the active one ended"
  # A real run holds the lock: a test run of the example network whose
  # unpacker takes its time. A second real run meanwhile stops with 254 and
  # leaves the first one's files alone; the first ends as it would have.
  if command -v unzip >/dev/null 2>&1; then
    cp -r "$TALVEN_SOURCE/examples/net250" "$SCRATCH/real"
    settle "$SCRATCH/real/mailfiles" "$SCRATCH/real/uploads"
    printf '#!/bin/sh\ntouch UNPACKING\nsleep 2\nexec unzip -o -j -qq "$1" -d "$2"\n' >"$SCRATCH/real/slow-unzip.sh"
    sed -i 's#^EXTRACT   unzip .*#EXTRACT   sh slow-unzip.sh %a %f#' "$SCRATCH/real/COMPRESS.CTL"
    (cd "$SCRATCH/real" && faketime '2026-12-23 08:00:00' "$TALVEN" TALVEN.CTL /T >first.out 2>&1; echo $? >first.status) &
    FIRST=$!
    for _ in $(seq 1 400); do [ -e "$SCRATCH/real/UNPACKING" ] && break; sleep 0.05; done
    [ -e "$SCRATCH/real/UNPACKING" ] || fail "the first run never started its unpacker"
    before=$(cd "$SCRATCH/real" && ls -A | sort; cat DATA.TMP MSGTEXT.TMP 2>/dev/null | cksum)
    OUT=$(cd "$SCRATCH/real" && faketime '2026-12-23 08:00:01' "$TALVEN2" TALVEN.CTL /P 2>/dev/null)
    STATUS=$?
    after=$(cd "$SCRATCH/real" && ls -A | sort; cat DATA.TMP MSGTEXT.TMP 2>/dev/null | cksum)
    expect_status 254 "second real run while the first unpacks"
    expect_out "Another TALVEN run is active in this directory" "second real run while the first unpacks"
    [ "$before" = "$after" ] || fail "the second real run changed the first one's files"
    wait "$FIRST"
    [ "$(cat "$SCRATCH/real/first.status")" = 3 ] || [ "$(cat "$SCRATCH/real/first.status")" = 4 ] ||
      fail "the first real run ended with $(cat "$SCRATCH/real/first.status")"
    [ -e "$SCRATCH/real/update/HUB200.359" ] || fail "the first real run did not file the unpacked segment"
    [ "$(grep -c 'SYSTEM Finish' "$SCRATCH/real/TALVEN.LOG")" = 1 ] || fail "the log should end one run"
  else
    skip_part "real lock holder (unzip not installed)" || FAILED=1
  fi
  # Two real runs started together: one of them may meet the other, but
  # each ends with a status of its own and none crashes.
  mkdir "$SCRATCH/pair"
  (cd "$SCRATCH/pair" && faketime '1999-01-07 09:05:03' "$TALVEN" /T >/dev/null 2>&1; echo $? >"$SCRATCH/pair.1") &
  (cd "$SCRATCH/pair" && faketime '1999-01-07 09:05:03' "$TALVEN2" /T >/dev/null 2>&1; echo $? >"$SCRATCH/pair.2") &
  wait
  for n in 1 2; do
    case "$(cat "$SCRATCH/pair.$n")" in
      254 | 255) ;;
      *) fail "run $n of a pair ended with $(cat "$SCRATCH/pair.$n")" ;;
    esac
  done
else
  skip_part "concurrent-run case (flock not installed)" || FAILED=1
fi

# --- As root in a directory another user owns, a run stops with 255 before
# it writes anything (a log, a lock or a message owned by root would lock
# that user out of every later run) and says how to run it as the owner.
# As root in a directory root owns it runs as before.
if [ "$(id -u)" -eq 0 ]; then
  cp -r "$TALVEN_SOURCE/examples/net250" "$SCRATCH/foreign"
  chown -R 65534 "$SCRATCH/foreign"
  OWNER=$(getent passwd 65534 | cut -d: -f1)
  OWNER=${OWNER:-65534}
  before=$(snapshot "$SCRATCH/foreign")
  OUT=$(cd "$SCRATCH" && faketime '2026-12-23 08:00:00' "$TALVEN2" -C foreign "/N=My Net" /T 2>"$SCRATCH/stderr")
  STATUS=$?
  expect_status 255 "root in a directory owned by $OWNER"
  line="TALVEN runs as the owner of $SCRATCH/foreign ($OWNER): run it as that user, e.g. runuser -u $OWNER -- talven2 -C foreign '/N=My Net' /T"
  expect_out "$line" "root in a directory owned by $OWNER"
  grep -qxF -- "talven2: $line" "$SCRATCH/stderr" || fail "root in a foreign directory: standard error lacks the stop"
  [ "$before" = "$(snapshot "$SCRATCH/foreign")" ] || fail "root in a foreign directory wrote: $(snapshot "$SCRATCH/foreign")"
  [ -z "$(find "$SCRATCH/foreign" ! -user 65534)" ] || fail "root left files of its own: $(find "$SCRATCH/foreign" ! -user 65534)"
  chown -R 0 "$SCRATCH/foreign"
  run "$SCRATCH/foreign" "$TALVEN" TALVEN.CTL /T
  [ "$STATUS" -eq 3 ] || [ "$STATUS" -eq 4 ] || fail "root in a directory root owns: status $STATUS"
  [ -e "$SCRATCH/foreign/TALVEN.LOG" ] || fail "root in a directory root owns: no log"
else
  skip_part "root in a foreign directory (not running as root)" || FAILED=1
fi

[ "$FAILED" -eq 0 ] && echo "PASS"
exit "$FAILED"
