#!/usr/bin/env bash
# The demo: the command-line host starts the library against a fresh data
# directory (nested, so its parents are created too) and the sample
# configuration in config/, then shows what the library wrote.
set -euo pipefail
build=${1:-build/dev}
root=$(cd "$(dirname "$0")/.." && pwd)
tmp=$(mktemp -d "${TMPDIR:-/tmp}/holvine-demo-XXXXXX")
data="$tmp/data/Holvine"
"$build/tools/host/holvine-host" --data "$data" --config "$root/config" --log demo.log --wait 1
echo "files in the data directory:"
ls -l "$data"
echo "last lines of $data/demo.log:"
tail -n 5 "$data/demo.log"
echo "a square dive planned with libNerith:"
"$build/tools/nerith-plan/nerith-plan" --depth 40 --time 25 --gf 30/85 --deco 50@21
