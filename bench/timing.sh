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

# world_pair SOURCE_DIR: sets this_week and last_week to the real world
# lists of day 003 and day 362 ($TALVEN_REAL_DATA, else ../shared/data/real
# beside the sources); the script ends with a SKIP line when they are missing.
world_pair() {
  local real=${TALVEN_REAL_DATA:-$1/../shared/data/real}
  this_week=$real/world-1996/NODELIST.003
  last_week=$real/world-1996/NODELIST.362
  if [ ! -f "$this_week" ] || [ ! -f "$last_week" ]; then
    echo "SKIP: the real world pair is not in $real/world-1996"; exit 0
  fi
}

# faketime_library: sets libfaketime to the faketime library (the library
# rather than the wrapper, whose semaphore clashes with other runs of it on
# a shared machine); the script ends with a SKIP line when it is missing.
faketime_library() {
  local candidate
  libfaketime=
  for candidate in /usr/lib/*/faketime/libfaketime.so.1 /usr/lib/faketime/libfaketime.so.1 \
    /usr/local/lib/faketime/libfaketime.so.1; do
    if [ -f "$candidate" ]; then libfaketime=$candidate; break; fi
  done
  [ -n "$libfaketime" ] || { echo "SKIP: libfaketime is needed to run on the editions' own dates"; exit 0; }
}
