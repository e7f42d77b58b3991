# Timing helpers shared by the bench scripts (sourced, not run).

# Microseconds one command takes, its output and status thrown away.
seconds() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1 || true
  end=$(date +%s%N)
  echo $(((end - start) / 1000))
}

# The median of the numbers on standard input, one a line.
median() { sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }

# Runs the commands A and B in turn, RUNS times each (A, B, A, B, ...), so
# that drift of a shared machine touches both alike; sets median_a and
# median_b to their median microseconds.
alternate() {
  local a=$1 b=$2 runs=$3 times_a times_b i
  times_a=$(mktemp) && times_b=$(mktemp)
  for ((i = 0; i < runs; i++)); do
    seconds "$a" >>"$times_a"
    seconds "$b" >>"$times_b"
  done
  median_a=$(median <"$times_a")
  median_b=$(median <"$times_b")
  rm -f "$times_a" "$times_b"
}

# The peak resident memory in kB of one command.
peak() { { /usr/bin/time -f %M "$@" 2>&1 >/dev/null || true; } | tail -1; }
