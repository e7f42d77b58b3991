#!/usr/bin/env bash
# Times the week's page of the world list against the world run: the page
# of the status a /Process run on the real world list leaves (its zones as
# segments, ERRORLIST findings each, this week's changes against last
# week's list, 53 weeks of daily history; bench/page_bench.cpp), rendered
# and written, and for a net of 400 segments; then the /Process run of
# bench/world_bench.sh on the same pair. Prints both and the page's share
# of the run, which should stay under 10%.
#
#   bench/page_bench.sh [BUILD_DIR] [RUNS]   (build-bench, 5 world runs)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/timing.sh"
source_dir=$(dirname "$here")
build=$(realpath -m "${1:-$source_dir/build-bench}")
runs=${2:-5}
world_pair "$source_dir"
cmake -S "$source_dir" -B "$build" -DTALVEN_BENCH=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target page_bench talven -j2 >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "world list, its zones as segments:"
zones=$("$build/bench/page_bench" "$this_week" "$last_week" --out="$work/index.html")
echo "$zones"
echo "the same lines in 400 segments:"
"$build/bench/page_bench" "$this_week" "$last_week" --segments=400 --out="$work/many.html"

world=$("$here/world_bench.sh" "$build" "$runs")
echo "$world"
page_ms=$(echo "$zones" | sed -n 's/.*render and write \([0-9.]*\) ms.*/\1/p')
run_s=$(echo "$world" | sed -n 's/.*process run \([0-9.]*\) .*/\1/p')
if [ -n "$page_ms" ] && [ -n "$run_s" ]; then
  awk -v p="$page_ms" -v r="$run_s" 'BEGIN {
    printf "page of the world list: %.2f ms, %.1f%% of the world run (%.1f ms)\n", p, 100 * p / (r * 1000), r * 1000 }'
fi
