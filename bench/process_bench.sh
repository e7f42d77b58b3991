#!/usr/bin/env bash
# Times a whole /Process run over a generated region (99 segment files, about
# 60 000 data lines, FLAGS set) against an awk scan of the same segment files,
# and reports the peak memory of each with /usr/bin/time -v.
# Usage: bench/process_bench.sh [TALVEN_BINARY] [RUNS]
# Build first: cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DTALVEN_BENCH=ON
#              cmake --build build-bench
set -u
here=$(cd "$(dirname "$0")" && pwd)
talven=${1:-$here/../build-bench/talven}
runs=${2:-5}
compile_bench=$(dirname "$talven")/bench/compile_bench
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$here/make_zone.py" "$work" 60000
cd "$work" || exit 1
mkdir -p out update

run_talven() { rm -f out/*; "$talven" TALVEN.CTL /Process >/dev/null 2>&1; }
run_compile() { rm -f out/*; "$compile_bench" >/dev/null 2>&1; }
run_awk() { awk -F, '{n+=NF} END {print n}' master/* >/dev/null; }

run_talven
if grep -q "INFO MAKE" TALVEN.LOG 2>/dev/null; then
  subject=run_talven
  echo "subject: talven TALVEN.CTL /Process"
elif [ -x "$compile_bench" ]; then
  subject=run_compile
  echo "subject: compile_bench (this build does not read the control file yet: compilation pass only)"
else
  echo "SKIP: no control-file reader and no compile_bench"; exit 0
fi

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
time_of() {
  local fn=$1 i
  for ((i = 0; i < runs; i++)); do
    local start end
    start=$(date +%s.%N); $fn; end=$(date +%s.%N)
    echo "$end - $start" | bc
  done | median
}
peak_of() { /usr/bin/time -v bash -c "$(declare -f "$1"); talven='$talven'; compile_bench='$compile_bench'; $1" 2>&1 |
  awk -F: '/Maximum resident/ {gsub(/ /, "", $2); print $2}'; }

$subject; run_awk  # warm the page cache
t_subject=$(time_of "$subject")
t_awk=$(time_of run_awk)
echo "data lines: $(grep -hvc '^;' master/* | awk '{n+=$1} END {print n}')"
printf "wall seconds (median of %d): subject %s  awk %s\n" "$runs" "$t_subject" "$t_awk"
printf "peak memory (kB): subject %s  awk %s\n" "$(peak_of "$subject")" "$(peak_of run_awk)"
