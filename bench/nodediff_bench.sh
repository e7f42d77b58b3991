#!/usr/bin/env bash
# Two measurements against GNU diff on the same two editions of a large zone:
#
# 1. The nodediff producer alone (nodediff_bench_driver) at LINES lines and
#    at twice that: median wall seconds and peak memory of each process, and
#    how the producer's time grows when the edition doubles.
# 2. A whole /Process run of the real program at LINES lines that compiles
#    this week's edition from the zone's source file and makes the nodediff
#    against last week's edition (made first by a run seven days earlier
#    under faketime), timed in turn with GNU diff on the two editions.
#
#   bench/nodediff_bench.sh [BUILD_DIR] [RUNS] [LINES]   (9 runs, 60000 lines)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(dirname "$here")
build=$(realpath -m "${1:-$source_dir/build-bench}")
runs=${2:-9}
lines=${3:-60000}
if [ ! -x "$build/talven" ] || [ ! -x "$build/bench/nodediff_bench_driver" ]; then
  cmake -S "$source_dir" -B "$build" -DTALVEN_BENCH=ON >/dev/null
  cmake --build "$build" --target talven nodediff_bench_driver -j2 >/dev/null
fi
talven=$build/talven
driver=$build/bench/nodediff_bench_driver
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

seconds() { local start end; start=$(date +%s%N); "$@" >/dev/null 2>&1 || true; end=$(date +%s%N); echo $(((end - start) / 1000)); }
median() { sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }
peak() { { /usr/bin/time -f %M "$@" 2>&1 >/dev/null || true; } | tail -1; }
# Runs A and B in turn RUNS times; prints the two medians in microseconds.
alternate() {
  local a=$1 b=$2 i
  : >"$work/ta" && : >"$work/tb"
  for ((i = 0; i < runs; i++)); do
    seconds $a >>"$work/ta"
    seconds $b >>"$work/tb"
  done
  echo "$(median <"$work/ta") $(median <"$work/tb")"
}

echo "1. nodediff producer alone against GNU diff"
printf '%-8s %-10s %-11s %-11s %-11s %-11s %-6s\n' lines diff-lines producer-s producer-kB gnu-diff-s gnu-diff-kB ratio
declare -A producer
for size in "$lines" $((2 * lines)); do
  dir="$work/$size"
  mkdir -p "$dir"
  python3 "$here/nodediff_gen.py" "$size" "$dir"
  produce() { "$driver" "$dir/ZONE1.123" "$dir/ZONE1.D23"; }
  gnu() { diff "$dir/ZONE1.116" "$dir/ZONE1.123"; }
  produce >/dev/null; gnu >/dev/null || true  # warm the page cache
  read -r ours theirs < <(alternate produce gnu)
  producer[$size]=$ours
  awk -v n="$size" -v d="$(wc -l <"$dir/ZONE1.D23")" -v a="$ours" -v b="$theirs" \
    -v pa="$(peak "$driver" "$dir/ZONE1.123" "$dir/ZONE1.D23")" -v pb="$(peak diff "$dir/ZONE1.116" "$dir/ZONE1.123")" \
    'BEGIN { printf "%-8s %-10s %-11.4f %-11s %-11.4f %-11s %-6.2f\n", n, d, a / 1e6, pa, b / 1e6, pb, a / b }'
done
awk -v a="${producer[$lines]}" -v b="${producer[$((2 * lines))]}" \
  'BEGIN { printf "producer time at twice the lines: %.2f times the time\n", b / a }'

echo
echo "2. whole /Process run with the nodediff against GNU diff on the two editions"
if ! command -v faketime >/dev/null; then
  echo "SKIP: faketime is needed to make last week's edition"; exit 0
fi
zone="$work/zone"
mkdir -p "$zone"
python3 "$here/diff_zone.py" "$lines" "$zone"
cd "$zone"
cp master/ZONE1.OLD master/ZONE1.TXT
faketime -f -7d "$talven" TALVEN.CTL /Process >/dev/null 2>&1 || true  # no edition before it: no nodediff
last=$(ls out/ZONE1.*)
cp master/ZONE1.NEW master/ZONE1.TXT
rm -f TALVEN.LOG
run_talven() { rm -f TALVEN.LOG; find out -type f ! -path "$last" -delete; "$talven" TALVEN.CTL /Process; }
run_talven >/dev/null 2>&1 || true
this=$(ls out/ZONE1.* | grep -v "^$last\$")
if ! ls out/NODEDIFF.* >/dev/null 2>&1; then
  echo "the run made no nodediff:"; tail -5 TALVEN.LOG; exit 1
fi
cp "$this" "$work/this-week"  # GNU diff compares the same two editions
gnu_editions() { diff "$last" "$work/this-week"; }
read -r ours theirs < <(alternate run_talven gnu_editions)
find out -type f ! -path "$last" -delete
p_run=$(peak "$talven" TALVEN.CTL /Process)
p_gnu=$(peak diff "$last" "$work/this-week")
echo "edition lines: $(wc -l <"$work/this-week"); nodediff lines: $(cat out/NODEDIFF.* | wc -l); log lines: $(wc -l <TALVEN.LOG)"
awk -v a="$ours" -v b="$theirs" -v n="$runs" 'BEGIN {
  printf "wall seconds (median of %d): process run %.4f  GNU diff %.4f  ratio %.2f\n", n, a / 1e6, b / 1e6, a / b }'
echo "peak memory (kB): process run $p_run  GNU diff $p_gnu"
