#!/usr/bin/env bash
# Times a whole /Process run of the real program over a generated region (99
# segment files, about 60 000 data lines with realistic flags, FLAGS set, the
# example network's FLAGS.CTL) against an awk scan of the same segment files,
# run in turn (program, awk, program, awk, ...) so that drift of a shared
# machine touches both alike. Prints the median wall seconds of each, their
# ratio, and the peak memory of each process (/usr/bin/time -v).
#
#   bench/process_bench.sh [BUILD_DIR] [RUNS] [LINES]
#
# BUILD_DIR defaults to build-bench beside the sources; it is configured and
# built (default build type, the one installed) when it holds no program.
# KEEP=DIR keeps the last run's outputs (edition, log) in DIR, for comparing
# two builds.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/timing.sh"
source_dir=$(dirname "$here")
build=$(realpath -m "${1:-$source_dir/build-bench}")
runs=${2:-9}
lines=${3:-60000}
if [ ! -x "$build/talven" ]; then
  cmake -S "$source_dir" -B "$build" >/dev/null
  cmake --build "$build" --target talven -j2 >/dev/null
fi
talven=$build/talven
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$here/make_zone.py" "$work" "$lines"
cd "$work"
mkdir -p out update

run_talven() { rm -f out/* TALVEN.LOG; "$talven" TALVEN.CTL /Process >/dev/null 2>&1 || true; }
run_awk() { awk -F, '{n+=NF} END {print n}' master/* >/dev/null; }

run_talven
if ! ls out/REGION25.* >/dev/null 2>&1; then
  echo "the run made no edition:"; tail -5 TALVEN.LOG; exit 1
fi
run_awk  # the page cache now holds everything both read

alternate run_talven run_awk "$runs"
t_talven=$median_a
t_awk=$median_b

rm -f out/* TALVEN.LOG
p_talven=$(peak "$talven" TALVEN.CTL /Process)
p_awk=$(peak awk -F, '{n+=NF} END {print n}' master/*)
if [ -n "${KEEP:-}" ]; then mkdir -p "$KEEP" && cp out/* TALVEN.LOG "$KEEP"/; fi

echo "data lines: $(cat master/* | grep -vc '^;') in $(ls master | wc -l) segment files; log lines: $(wc -l <TALVEN.LOG)"
awk -v a="$t_talven" -v b="$t_awk" -v n="$runs" 'BEGIN {
  printf "wall seconds (median of %d): process run %.4f  awk scan %.4f  ratio %.2f\n", n, a / 1e6, b / 1e6, a / b }'
echo "peak memory (kB): process run $p_talven  awk scan $p_awk"
