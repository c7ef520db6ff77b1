#!/bin/sh
# Builds the fuzz targets if needed and runs each one for a bounded time on
# its seed corpus under AddressSanitizer and UndefinedBehaviorSanitizer.
# Fails when any target finds a crash, a leak, a hang, undefined behaviour or
# a broken invariant; the input is kept under <build>/fuzz/artifacts/.
#
# Usage: fuzz/run-all.sh SECONDS [TARGET...]
#   SECONDS  run time of each target (libFuzzer's -max_total_time)
#   TARGET   run only these (default: every target the build has)
# Environment:
#   KQS_FUZZ_BUILD  build directory (default build/fuzz, configured with the
#                   "fuzz" preset when it does not exist yet)
#   KQS_FUZZ_JOBS   parallel workers per target (default 1)
set -eu
cd "$(dirname "$0")/.."

if [ $# -lt 1 ]; then
  echo "usage: $0 SECONDS [TARGET...]" >&2
  exit 2
fi
seconds=$1
shift
build=${KQS_FUZZ_BUILD:-build/fuzz}
jobs=${KQS_FUZZ_JOBS:-1}

if [ ! -f "$build/CMakeCache.txt" ]; then
  if [ "$build" = build/fuzz ]; then
    cmake --preset fuzz
  else
    echo "$0: $build is not configured" >&2
    exit 2
  fi
fi
cmake --build "$build" --target kqs_fuzzers

if [ $# -eq 0 ]; then
  set -- $(cat "$build/fuzz/fuzzers.txt")
fi

# Input size limits: statements stay short enough for many runs a second;
# files and tables need room for several functions.
max_len() {
  case $1 in
    fuzz_expression | fuzz_create_object) echo 4096 ;;
    *) echo 65536 ;;
  esac
}

# Time limit of one input: a table of any shape is read or refused in one
# pass, so one second is plenty even at the largest length.
input_timeout() {
  case $1 in
    fuzz_table) echo 1 ;;
    *) echo 10 ;;
  esac
}

failed=""
for target in "$@"; do
  corpus=fuzz/corpus/${target#fuzz_}
  work=$build/fuzz/work/$target
  log=$build/fuzz/logs/$target.log
  mkdir -p "$work" "$build/fuzz/artifacts" "$build/fuzz/logs"
  extra=""
  [ -f "fuzz/${target#fuzz_}.dict" ] && extra="-dict=fuzz/${target#fuzz_}.dict"
  # Parallel workers write their own logs (fuzz-N.log) into the log folder.
  [ "$jobs" -gt 1 ] && extra="$extra -jobs=$jobs -workers=$jobs"
  printf '%s: %s s ... ' "$target" "$seconds"
  # New inputs go to the work directory (kept between runs in the build
  # tree), never into the committed seed corpus.
  if "$build/fuzz/$target" -max_total_time="$seconds" -timeout="$(input_timeout "$target")" -rss_limit_mb=2048 \
      -max_len="$(max_len "$target")" $extra \
      -artifact_prefix="$build/fuzz/artifacts/$target-" -print_final_stats=1 \
      "$work" "$corpus" >"$log" 2>&1; then
    grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$log" | sed 's/.*: */runs: /' || echo ok
  else
    echo "FINDING (log: $log)"
    tail -n 40 "$log"
    failed="$failed $target"
  fi
done

if [ -n "$failed" ]; then
  echo "fuzz findings in:$failed" >&2
  exit 1
fi
