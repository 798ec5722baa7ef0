#!/usr/bin/env bash
# Runs every fuzz target of a build directory for a bounded time, starting
# from a copy of its seed corpus (new inputs stay in the build directory).
set -euo pipefail
build=${1:-build/fuzz}
seconds=${2:-30}
list="$build/fuzzers.txt"
[ -s "$list" ] || { echo "No fuzz targets built."; exit 0; }
while read -r program corpus; do
  [ -n "$program" ] || continue
  name=$(basename "$program")
  work="$build/fuzz-corpus/$name"
  mkdir -p "$work"
  cp -n "$corpus"/* "$work"/ 2>/dev/null || true
  echo "== $name ($seconds s)"
  "$program" -max_total_time="$seconds" -print_final_stats=1 "$work"
done <"$list"
