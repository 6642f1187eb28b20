#!/usr/bin/env bash
# Runs every fuzzer of a fuzz build for SECONDS each, starting from its seeds in tests/fuzz/seeds/.
# The growing corpus and any crash, leak or timeout input stay in BUILD/fuzz-work/<name>/; a
# finding fails the run (the input to turn into a regression case is named in the output).
#   scripts/run-fuzzers.sh BUILD SECONDS [NAME ...]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?fuzz build folder}
seconds=${2:?seconds per fuzzer}
shift 2
names=("$@")
if [ ${#names[@]} -eq 0 ]; then names=(obj seams gltf ply docfile islanddata); fi
status=0
for name in "${names[@]}"; do
  program="$build/fuzz/${name}_fuzz"
  work="$build/fuzz-work/$name"
  mkdir -p "$work/corpus" "$work/findings"
  echo "== $name: ${seconds}s"
  if ! ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      "$program" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 \
      -artifact_prefix="$work/findings/" "$work/corpus" "tests/fuzz/seeds/$name" 2>"$work/log"; then
    tail -n 60 "$work/log"
    echo "== $name: FAILED; the input is in $work/findings/"
    status=1
  else
    grep -E "^stat::(number_of_executed_units|new_units_added)" "$work/log" || true
  fi
done
exit $status
