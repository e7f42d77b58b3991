#!/usr/bin/env bash
# Times a whole /Process run of the real program on the real world pair
# (the 1996 list of day 362 and the 1997 list of day 003): this week's
# list cut into its zone segments is compiled with FLAGS on (the standard
# flag set of examples/net5099) and the nodediff against last week's
# edition is made, on the clock of 3 January 1997. Timed in turn with GNU
# diff of the same two editions (program, diff, program, diff, ...), so
# that drift of a shared machine touches both alike. Prints the median
# wall seconds of each, their ratio, and the peak memory of each process
# (/usr/bin/time). Skips when the real data or libfaketime is missing.
#
#   bench/world_bench.sh [BUILD_DIR] [RUNS]   (build-bench, 15 runs)
#
# BUILD_DIR is configured and built (default build type) when it holds no
# program. The real data is found in $TALVEN_REAL_DATA, else in
# ../shared/data/real beside the sources. KEEP=DIR keeps the last run's
# outputs (edition, nodediff, log) in DIR, for comparing two builds.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/timing.sh"
source_dir=$(dirname "$here")
build=$(realpath -m "${1:-$source_dir/build-bench}")
runs=${2:-15}
world_pair "$source_dir"
faketime_library
if [ ! -x "$build/talven" ]; then
  cmake -S "$source_dir" -B "$build" >/dev/null
  cmake --build "$build" --target talven -j2 >/dev/null
fi
talven=$build/talven
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$here/world_zones.py" "$this_week" "$last_week" "$source_dir/examples/net5099/FLAGS.CTL" "$work/world"
cd "$work/world"
last=out/WORLD.362

clocked() { LD_PRELOAD=$libfaketime FAKETIME='@1997-01-03 12:00:00' FAKETIME_DONT_RESET=1 "$@"; }
run_talven() { rm -f TALVEN.LOG; find out -type f ! -path "$last" -delete; clocked "$talven" TALVEN.CTL /Process; }
run_talven >/dev/null 2>&1 || true
if [ ! -f out/WORLD.003 ] || [ ! -f out/NODEDIFF.003 ]; then
  echo "the run made no edition or no nodediff:"; tail -5 TALVEN.LOG; exit 1
fi
cp out/WORLD.003 "$work/this-week"  # GNU diff compares the same two editions
gnu_editions() { diff "$last" "$work/this-week"; }

alternate run_talven gnu_editions "$runs"
ours=$median_a
theirs=$median_b

find out -type f ! -path "$last" -delete
rm -f TALVEN.LOG
p_run=$(clocked /usr/bin/time -f %M "$talven" TALVEN.CTL /Process 2>&1 >/dev/null | tail -1)
p_gnu=$(peak diff "$last" "$work/this-week")
if [ -n "${KEEP:-}" ]; then mkdir -p "$KEEP" && cp out/WORLD.003 out/NODEDIFF.003 TALVEN.LOG "$KEEP"/; fi

echo "edition lines: $(wc -l <out/WORLD.003) from $(ls master/ZONE* | wc -l) zone segments;" \
  "nodediff lines: $(wc -l <out/NODEDIFF.003); log lines: $(wc -l <TALVEN.LOG)"
awk -v a="$ours" -v b="$theirs" -v n="$runs" 'BEGIN {
  printf "wall seconds (median of %d): process run %.4f  GNU diff %.4f  ratio %.2f\n", n, a / 1e6, b / 1e6, a / b }'
echo "peak memory (kB): process run $p_run  GNU diff $p_gnu"
