#!/usr/bin/env bash
# Runs every benchmark program of a build directory.
set -euo pipefail
build=${1:-build/release}
list="$build/benchmarks.txt"
[ -s "$list" ] || { echo "No benchmarks built."; exit 0; }
while read -r program; do
  [ -n "$program" ] || continue
  echo "== $(basename "$program")"
  "$program" --benchmark_min_time=0.2
done <"$list"
# The download at a real line's speed, through the emulator and the host.
echo "== paced-download"
bash "$(dirname "$0")/../bench/dive/paced-download.sh" "$build"
