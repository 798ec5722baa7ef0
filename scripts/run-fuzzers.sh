#!/usr/bin/env bash
# Runs every fuzz target of a build directory for a bounded time, starting
# from a copy of its seed corpus (new inputs stay in the build directory).
# Each run's own output goes to a file beside its corpus; one summary line
# per target is printed, and the whole output of a run that fails.
set -euo pipefail
build=${1:-build/fuzz}
seconds=${2:-30}
list="$build/fuzzers.txt"
[ -s "$list" ] || { echo "No fuzz targets built."; exit 0; }
while read -r program corpus; do
  [ -n "$program" ] || continue
  name=$(basename "$program")
  work="$build/fuzz-corpus/$name"
  output="$build/fuzz-corpus/$name.out"
  mkdir -p "$work"
  cp -n "$corpus"/* "$work"/ 2>/dev/null || true
  if ! "$program" -max_total_time="$seconds" -print_final_stats=1 "$work" >"$output" 2>&1; then
    cat "$output"
    echo "== $name ($seconds s): FAILED (output above, kept in $output)"
    exit 1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$output" | tail -n 1)
  echo "== $name ($seconds s): ${runs:-?} runs, no finding"
done <"$list"
