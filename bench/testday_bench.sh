#!/usr/bin/env bash
# The daily test run against the weekly compile, on the real world list
# cut into its zone segments (as bench/world_bench.sh builds it): the test
# day receives every zone segment from MAILFILES (each checked line by
# line, answered with a receipt), the weekly run compiles them with FLAGS on
# and makes the nodediff. Each run starts from a fresh copy of its
# directory; only the program is timed, by its CPU time (user + system,
# getrusage), in pairs (test day, compile, test day, ...). Prints each
# median and the median of the pairs' ratios.
#
#   bench/testday_bench.sh [BUILD_DIR] [RUNS]   (build-bench, 15 runs)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/timing.sh"
source_dir=$(dirname "$here")
build=$(realpath -m "${1:-$source_dir/build-bench}")
runs=${2:-15}
world_pair "$source_dir"
faketime_library
if [ ! -x "$build/talven" ]; then
  cmake -S "$source_dir" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" --target talven -j2 >/dev/null
fi
talven=$build/talven
work=$(mktemp -d)
trap '[ -n "${KEEP_WORK:-}" ] || rm -rf "$work"' EXIT
python3 "$here/world_zones.py" "$this_week" "$last_week" "$source_dir/examples/net5099/FLAGS.CTL" "$work/weekly"
# The test day: the same net, the zone segments arriving in MAILFILES, and
# every sender answered.
cp -r "$work/weekly" "$work/testday"
(
  cd "$work/testday"
  mkdir -p mail bad netmail
  sed -i 's/^FILES\r\?$/MAILFILES mail\r\nBADFILES bad\r\nMESSAGES netmail\r\nNOTIFY RECEIPT\r\nNOTIFY ERRORS\r\nFILES\r/' TALVEN.CTL
  # Each arrives as an edition of its own, with its header line (the CRC
  # switched off: 00000), a day before the test day.
  for f in master/ZONE*.003; do
    zone=$(basename "$f" .003)
    { printf ';A %s Nodelist for Friday, January 3, 1997 -- Day number 003 : 00000\r\n' "$zone"; cat "$f"; } >"mail/${zone}.003"
    rm "$f"
  done
  touch -d '1997-01-01 12:00:00' mail/*
)

# cpu DIR WHEN SWITCH: the CPU seconds of one run in a fresh copy of DIR.
cpu() {
  rm -rf "$work/run" && cp -r "$1" "$work/run"
  (cd "$work/run" && LD_PRELOAD=$libfaketime FAKETIME="@$2" FAKETIME_DONT_RESET=1 NO_FAKE_STAT=1 \
    python3 -c '
import resource, subprocess, sys
subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
r = resource.getrusage(resource.RUSAGE_CHILDREN)
print("%.6f" % (r.ru_utime + r.ru_stime))' "$talven" TALVEN.CTL "$3")
}
cpu "$work/testday" '1997-01-02 12:00:00' /Test >/dev/null  # warm-up
ls "$work/run/update" | grep -q ZONE || { echo "the test day took in no segment:"; tail -5 "$work/run/TALVEN.LOG"; exit 1; }
messages=$(ls "$work/run/netmail" | wc -l)
: >"$work/a"; : >"$work/b"; : >"$work/r"
for ((i = 0; i < runs; i++)); do
  a=$(cpu "$work/testday" '1997-01-02 12:00:00' /Test)
  b=$(cpu "$work/weekly" '1997-01-03 12:00:00' /Process)
  echo "$a" >>"$work/a"; echo "$b" >>"$work/b"
  awk -v a="$a" -v b="$b" 'BEGIN { if (b > 0) printf "%.4f\n", a / b }' >>"$work/r"
done
med() { sort -n "$1" | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
echo "test day: $(ls "$work/testday/mail" | wc -l) segments received, $messages messages written"
echo "CPU seconds (median of $runs): test day $(med "$work/a")  weekly compile $(med "$work/b")  test day / compile $(med "$work/r")"
