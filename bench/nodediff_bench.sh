#!/usr/bin/env bash
# Times the nodediff producer against GNU diff on the same two editions of a
# large zone segment, at 60 000 lines and at twice that, with the peak memory
# of each process (/usr/bin/time -v).
#
#   bench/nodediff_bench.sh [RUNS]    (default 5 runs; the median is shown)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(dirname "$here")
runs=${1:-5}
build="$source_dir/build-bench"
cmake -S "$source_dir" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTALVEN_BENCH=ON -DTALVEN_TESTS=OFF >/dev/null
cmake --build "$build" --target nodediff_bench_driver -j2 >/dev/null
driver="$build/bench/nodediff_bench_driver"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Median wall seconds and peak kilobytes of RUNS runs of a command.
measure() {
  local walls=() peaks=() out="$work/time.txt"
  for _ in $(seq "$runs"); do
    /usr/bin/time -v -o "$out" "$@" >/dev/null 2>&1 || true
    walls+=("$(awk -F': ' '/Elapsed \(wall clock\)/ {n=split($2,t,":"); s=0; for(i=1;i<=n;i++) s=s*60+t[i]; print s}' "$out")")
    peaks+=("$(awk -F': ' '/Maximum resident set size/ {print $2}' "$out")")
  done
  local wall peak
  wall=$(printf '%s\n' "${walls[@]}" | sort -g | awk -v n="$runs" 'NR == int((n + 1) / 2)')
  peak=$(printf '%s\n' "${peaks[@]}" | sort -g | awk -v n="$runs" 'NR == int((n + 1) / 2)')
  echo "$wall $peak"
}

printf '%-8s %-9s %-9s %-10s %-12s %-10s %-12s\n' lines diff-lines producer-s producer-kB gnu-diff-s gnu-diff-kB ratio
for lines in 60000 120000; do
  dir="$work/$lines"
  mkdir -p "$dir"
  python3 "$here/nodediff_gen.py" "$lines" "$dir"
  read -r ours oursKb < <(measure "$driver" "$dir/ZONE1.123" "$dir/ZONE1.D23")
  read -r gnu gnuKb < <(measure diff "$dir/ZONE1.116" "$dir/ZONE1.123")
  "$driver" "$dir/ZONE1.123" "$dir/ZONE1.D23"
  difflines=$(wc -l < "$dir/ZONE1.D23")
  ratio=$(awk -v a="$ours" -v b="$gnu" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')
  printf '%-8s %-9s %-9s %-10s %-12s %-10s %-12s\n' "$lines" "$difflines" "$ours" "$oursKb" "$gnu" "$gnuKb" "$ratio"
done
