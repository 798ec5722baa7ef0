#!/usr/bin/env bash
# The demo: the command-line host starts the library against a fresh data
# directory (nested, so its parents are created too) and a configuration of
# its own: the sample configuration in config/ with the log at DEBUG, so the
# start-up steps show in the log. Then it shows what the library wrote and
# removes the directory again.
set -euo pipefail
build=${1:-build/dev}
root=$(cd "$(dirname "$0")/.." && pwd)
tmp=$(mktemp -d "${TMPDIR:-/tmp}/holvine-demo-XXXXXX")
trap 'rm -rf "$tmp"' EXIT
data="$tmp/data/Holvine"
config="$tmp/config"
mkdir -p "$config"
cp "$root"/config/*.xml "$config"/
sed 's|<debugLevel>[^<]*</debugLevel>|<debugLevel>LOG_LEVEL_DEBUG</debugLevel>|' \
  "$root/config/HolvineSettings.xml" >"$config/HolvineSettings.xml"
grep -q '<debugLevel>LOG_LEVEL_DEBUG</debugLevel>' "$config/HolvineSettings.xml"
"$build/tools/host/holvine-host" --data "$data" --config "$config" --log demo.log --wait 1
echo "files in the data directory:"
ls -l "$data"
echo "last lines of $data/demo.log:"
tail -n 5 "$data/demo.log"
echo "a square dive planned with libNerith:"
"$build/tools/nerith-plan/nerith-plan" --depth 40 --time 25 --gf 30/85 --deco 50@21
