#!/usr/bin/env bash
# A dive download at a real line's speed: csp-emulator plays a Vantra at
# 115,200 baud on a pseudo-terminal (replies in the 64-byte packets of a
# USB serial adapter) and holvine-host finds it and downloads it through
# libHolvineWrapper.so. Reported from one run, from "found" to "download:
# done": the wall time, the line time of the 64 KiB memory image and of
# every byte the device sent (8N1: 10 bits a byte), their ratios, and the
# host process's CPU time (user + system) against the wall time.
#   bench/dive/paced-download.sh [BUILD_DIR]   (default build/release)
set -euo pipefail
build=$(cd "${1:-build/release}" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
baud=115200
run=$(mktemp -d "${TMPDIR:-/tmp}/holvine-paced-XXXXXX")
emulator= host=
finish() {
  [ -n "$host" ] && kill "$host" 2>/dev/null || true
  [ -n "$emulator" ] && kill "$emulator" 2>/dev/null || true
  [ -n "${KEEP:-}" ] || rm -rf "$run"
}
trap finish EXIT
mkdir -p "$run/config"
cp "$root/config/ServiceAdapter.xml" "$root/config/HolvineSettings.xml" "$run/config/"
cp "$root/src/device/catalogue/Devices.xml" "$run/config/"

# Waits until the file holds a line matching the pattern; the deadline
# only ends a hung run.
wait_for() {  # file, pattern, seconds
  local deadline=$((SECONDS + $3))
  until grep -q "$2" "$1" 2>/dev/null; do
    [ "$SECONDS" -lt "$deadline" ] || { echo "paced-download: no \"$2\" in $1" >&2; exit 1; }
    sleep 0.01
  done
}
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

"$build/tools/csp-emulator/csp-emulator" --play vantra --baud "$baud" >"$run/emulator.out" &
emulator=$!
wait_for "$run/emulator.out" "^pty " 10
pty=$(sed -n 's/^pty //p' "$run/emulator.out" | head -n 1)
HOLVINE_SERIAL_PORTS="$pty" "$build/tools/host/holvine-host" --data "$run/data" \
  --config "$run/config" --log paced.log --wait 120 --download >"$run/host.out" &
host=$!
wait_for "$run/host.out" "^found" 60
start=$(date +%s.%N) start_cpu=$(cpu_ticks "$host")
wait_for "$run/host.out" "^download: done" 120
end=$(date +%s.%N) end_cpu=$(cpu_ticks "$host")
! grep -q "^log progress: -1" "$run/host.out" || { echo "paced-download: the download failed" >&2; exit 1; }
kill -INT "$host"; wait "$host" 2>/dev/null || true; host=
kill "$emulator"; wait "$emulator" 2>/dev/null || true; emulator=
sent=$(sed -n 's/^sent \([0-9]*\) bytes$/\1/p' "$run/emulator.out")
dives=$(ls "$run/data"/log-*.xml | wc -l)
awk -v start="$start" -v end="$end" -v c0="$start_cpu" -v c1="$end_cpu" -v tck="$(getconf CLK_TCK)" \
    -v sent="$sent" -v baud="$baud" -v dives="$dives" 'BEGIN {
  wall = end - start; cpu = (c1 - c0) / tck
  image = 65536 * 10 / baud; line = sent * 10 / baud
  printf "paced download at %d baud, %d dives stored\n", baud, dives
  printf "  wall_s %.3f  image_line_s %.3f  ratio %.3f (goal <= 1.05)\n", wall, image, wall / image
  printf "  device_bytes %d  bytes_line_s %.3f  ratio %.3f\n", sent, line, wall / line
  printf "  host_cpu_s %.3f  host_cpu_pct %.2f (goal <= 2)\n", cpu, cpu * 100 / wall
}'
