# Sourced by the end-to-end scripts: `faketime DATE COMMAND...` runs the
# command with its clock moved to DATE, through libfaketime preloaded
# directly. The faketime wrapper program keeps a semaphore per run in
# /dev/shm, and stale ones left by killed runs make later runs fail at
# random ("sem_open: File exists"); the preload needs none.
# NO_FAKE_STAT=1 in the environment keeps file times real, as with the wrapper.
for talven_faketime_lib in /usr/lib/*/faketime/libfaketime.so.1 /usr/lib/faketime/libfaketime.so.1 \
                           /usr/local/lib/faketime/libfaketime.so.1; do
  if [ -f "$talven_faketime_lib" ]; then
    faketime() {
      local when=$1
      shift
      LD_PRELOAD="$talven_faketime_lib${LD_PRELOAD:+:$LD_PRELOAD}" FAKETIME="@$when" DONT_FAKE_MONOTONIC=1 "$@"
    }
    break
  fi
done

# A received file stamped within the last seconds may still be being
# written, and waits for the next run. `settle PATH...` dates every file
# below the paths a minute back, as files a mailer finished before the run.
settle() { find "$@" -type f -exec touch -d "@$(($(date +%s) - 60))" {} + 2>/dev/null || true; }
