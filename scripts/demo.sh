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

# The main job: a dive computer downloaded through the library. The
# emulated Vantra (a Vantor memory image with four dives) serves on a
# pseudo-terminal that HOLVINE_SERIAL_PORTS lists; the host finds it, reads
# its settings (settings_dev.xml) and downloads its dives into the log
# library. Stopping the emulator shows the device lost.
echo
echo "a dive computer downloaded through the library:"
dive="$tmp/dive"
mkdir -p "$dive/config"
cp "$root/config/ServiceAdapter.xml" "$root/config/HolvineSettings.xml" "$dive/config/"
cp "$root/src/device/catalogue/Devices.xml" "$dive/config/"
"$build/tools/csp-emulator/csp-emulator" --play vantra --baud 115200 >"$dive/emulator.out" &
emulator=$!
host=
stop_children() {
  [ -n "$host" ] && kill "$host" 2>/dev/null || true
  kill "$emulator" 2>/dev/null || true
  rm -rf "$tmp"
}
trap stop_children EXIT
wait_for() {  # file, text, seconds
  for _ in $(seq $(($3 * 10))); do
    grep -q "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "demo: no \"$2\" in $1" >&2
  return 1
}
# The pseudo-terminal an emulator announced in its output file.
emulator_pty() {  # file
  wait_for "$1" "^pty " 10 || return 1
  sed -n 's/^pty //p' "$1" | head -n 1
}
stop_emulator() {
  kill "$emulator"
  wait "$emulator" 2>/dev/null || true
}
stop_host() {
  kill -INT "$host"
  wait "$host" 2>/dev/null || true
  host=
}
pty=$(emulator_pty "$dive/emulator.out")
echo "emulated Vantra on $pty"
HOLVINE_SERIAL_PORTS="$pty" "$build/tools/host/holvine-host" --data "$dive/data" \
  --config "$dive/config" --log dive.log --wait 120 --download >"$dive/host.out" &
host=$!
wait_for "$dive/host.out" "^download: done" 90
grep -E "^(found|operation done|download)" "$dive/host.out"
progress=$(sed -n 's/^log progress: //p' "$dive/host.out")
echo "log progress: $(echo "$progress" | wc -l) reports: $(echo "$progress" | head -n 3 | tr '\n' ' ')... $(echo "$progress" | tail -n 4 | tr '\n' ' ')"
echo "settings_dev.xml:"
grep -E "<(Name|SerialNumber|PersonalInfo|Logs|MaxDepth)>" "$dive/data/settings_dev.xml" | sed 's/^[[:space:]]*/  /'
echo "stored dive files:"
(cd "$dive/data" && ls -1 log-*.xml | sed 's/^/  /')
echo "one dive's header:"
grep -m 1 -A 3 "<header>" "$dive/data"/log-*.xml | head -n 4 | sed 's/^[^<]*/  /'
echo "the library index (library.xml):"
grep -oE "<(Serial|LogTime|FileName)>[^<]*</[A-Za-z]*>" "$dive/data/library.xml" | head -n 12 | sed 's/^/  /'
echo "stopping the emulator:"
stop_emulator
wait_for "$dive/host.out" "^lost:" 30
grep "^lost:" "$dive/host.out"
stop_host

# More models on the same road, each from its own demonstration image
# (tools/dive-ring) and found through its own catalogue row.
echo
echo "more dive computers, each found and downloaded the same way:"
for model in lumar2 tesmo2 lumar kalder; do
  run="$tmp/$model"
  mkdir -p "$run"
  "$build/tools/csp-emulator/csp-emulator" --play "$model" >"$run/emulator.out" &
  emulator=$!
  pty=$(emulator_pty "$run/emulator.out")
  HOLVINE_SERIAL_PORTS="$pty" "$build/tools/host/holvine-host" --data "$run/data" \
    --config "$dive/config" --log dive.log --wait 120 --download >"$run/host.out" &
  host=$!
  wait_for "$run/host.out" "^download: done" 90
  echo "  $model: $(grep -m 1 '^found' "$run/host.out"); $(grep -m 1 '^download: done' "$run/host.out"); dives stored: $(ls "$run/data" | grep -c '^log-')"
  stop_emulator
  stop_host
done

# The file-system dive computer (nsp-emulator --selka) on a serial line:
# found under its display name, its event and dive log files downloaded
# into the log library as ZML files.
echo
echo "the file-system dive computer, its log files downloaded:"
run="$tmp/selka"
mkdir -p "$run/config"
cp "$root/config/ServiceAdapter.xml" "$root/config/HolvineSettings.xml" "$run/config/"
cat >"$run/config/Devices.xml" <<'XML'
<?xml version="1.0" encoding="utf-8"?>
<devices>
  <device name="Varkel Ixora Tor" type="Selka">
    <port type="SERIAL"><driver>SerialDriver</driver>
      <match><type>serial</type><description>Varkel USB Serial Port</description></match>
      <options><baudrate>115200</baudrate><bits>8</bits><parity>n</parity><stopbits>1</stopbits>
        <flow>none</flow><duplex>duplex</duplex></options></port>
    <host type="NspHost"><match><device>SELKA</device></match></host>
    <protocols><protocol type="SerialFrame"/><protocol type="CRC32Protocol"/>
      <protocol type="NSP"/></protocols>
  </device>
</devices>
XML
"$build/tools/nsp-emulator/nsp-emulator" --pty --selka --serial 1234 >"$run/emulator.out" &
emulator=$!
pty=$(emulator_pty "$run/emulator.out")
HOLVINE_SERIAL_PORTS="$pty" "$build/tools/host/holvine-host" --data "$run/data" \
  --config "$run/config" --log selka.log --wait 120 --download >"$run/host.out" &
host=$!
wait_for "$run/host.out" "^download: done" 90
grep -E "^(found|download)" "$run/host.out"
echo "log progress: $(sed -n 's/^log progress: //p' "$run/host.out" | tr '\n' ' ')"
echo "stored log files:"
(cd "$run/data" && ls -1 *.zml | sed 's/^/  /')
echo "the library index (library.xml), first entry:"
grep -oE "<(LogTime|Filename|DeviceFilename|LogType)>[^<]*</[A-Za-z]*>" "$run/data/library.xml" |
  head -n 4 | sed 's/^/  /'
stop_emulator
stop_host

# A GPS watch on the same kind of port: nsp-emulator plays a first GPS
# watch (its settings set, a waypoint, three exercise logs in its log
# memory) from the files holvine-watch-fixtures writes; the catalogue is
# the real watch row moved to a serial port (scripts/watch-catalogue.py).
# The host finds it, its settings are read, and --load-device calls the
# device's loadDevice through the library's exports: the logs are stored
# and the watch is told they are synchronised.
echo
echo "a GPS watch downloaded through the library:"
watch="$tmp/watch"
mkdir -p "$watch/config" "$watch/images"
cp "$root/config/ServiceAdapter.xml" "$root/config/HolvineSettings.xml" "$watch/config/"
python3 "$root/scripts/watch-catalogue.py" "$root/src/device/catalogue/Devices.xml" \
  "$watch/config/Devices.xml"
"$build/tools/watch-fixtures/holvine-watch-fixtures" "$watch/images" --logs 3
"$build/tools/nsp-emulator/nsp-emulator" --pty --watch "$watch/images" --name Plenn \
  --serial QW0001 --sw 1.6.20 --hw 71.1.0 >"$watch/emulator.out" &
emulator=$!
pty=$(emulator_pty "$watch/emulator.out")
echo "emulated watch on $pty"
HOLVINE_SERIAL_PORTS="$pty" "$build/tools/host/holvine-host" --data "$watch/data" \
  --config "$watch/config" --log watch.log --wait 120 --load-device >"$watch/host.out" &
host=$!
wait_for "$watch/host.out" "^load device: result=" 90
grep -E "^(found|operation done|load device)" "$watch/host.out"
echo "(the watch's settings tree has no markup root, so no settings_dev.xml is written)"
echo "stored exercise logs:"
(cd "$watch/data" && ls -1 log-*.xml | sed 's/^/  /')
echo "the library index (library.xml):"
grep -oE "<(serial|LogTime|Filename)>[^<]*</[A-Za-z]*>" "$watch/data/library.xml" | head -n 8 |
  sed 's/^/  /'
stop_host
stop_emulator
echo "the emulated watch: $(grep '^synced' "$watch/emulator.out")"

# The third-generation watch on the same kind of port: nsp-emulator --pivra
# plays it (its markup settings, a log book of two moves, one wrapped over
# the end of its log memory); the catalogue is its real row moved to a
# serial port. The host finds it, its settings are read (settings_dev.xml
# without the user's key) and --load-device stores its new move as the
# raw image of its log memory.
echo
echo "a third-generation watch, its new moves stored:"
pivra="$tmp/pivra"
mkdir -p "$pivra/config"
cp "$root/config/ServiceAdapter.xml" "$root/config/HolvineSettings.xml" "$pivra/config/"
python3 "$root/scripts/watch-catalogue.py" "$root/src/device/catalogue/Devices.xml" \
  "$pivra/config/Devices.xml" --pivra
"$build/tools/nsp-emulator/nsp-emulator" --pty --pivra --serial 1234 \
  --real-serial PV0000000042 >"$pivra/emulator.out" &
emulator=$!
pty=$(emulator_pty "$pivra/emulator.out")
echo "emulated third-generation watch on $pty"
HOLVINE_SERIAL_PORTS="$pty" "$build/tools/host/holvine-host" --data "$pivra/data" \
  --config "$pivra/config" --log pivra.log --wait 120 --load-device >"$pivra/host.out" &
host=$!
wait_for "$pivra/host.out" "^load device: result=" 90
grep -E "^(found|operation done|load device)" "$pivra/host.out"
echo "settings_dev.xml:"
grep -E "<(System|UnsyncedKvLogCount)>" "$pivra/data/settings_dev.xml" | sed 's/^[[:space:]]*/  /'
echo "stored move files:"
(cd "$pivra/data" && ls -l binlog_* | awk '{print "  " $NF " (" $5 " bytes)"}')
echo "the library index (library.xml):"
grep -oE "<(RealSerial|LogTime|Filename|MarkedToDevice)>[^<]*</[A-Za-z]*>" \
  "$pivra/data/library.xml" | head -n 8 | sed 's/^/  /'
stop_host
stop_emulator

# The web sync: the service double (tools/service-double) plays the web
# service on a loopback port and, behind its forward proxy, the gateway
# under the host name "service.test", which the configuration copy names
# as the gateway's development host. The host finds and downloads the
# emulated Vantra, uploads each stored dive and syncs the device's
# settings with the web service, then sends the library's logs through
# the gateway; the double's journal shows every request it answered.
echo
echo "the dives and settings synced with the web service, the logs sent:"
web="$tmp/web"
mkdir -p "$web/config" "$web/data/tmp"
cp "$dive/config/ServiceAdapter.xml" "$dive/config/Devices.xml" "$web/config/"
sed 's|</settings>|<WebService><gatewayHosts><development>service.test</development></gatewayHosts></WebService></settings>|' \
  "$root/config/HolvineSettings.xml" >"$web/config/HolvineSettings.xml"
# The double serves until its input ends or it is stopped: an endless
# input keeps it up until the demo stops it.
"$build/tools/service-double/service-double" --kestrova --gateway --journal \
  </dev/zero >"$web/double.out" &
double=$!
stop_web() {
  kill "$double" 2>/dev/null || true
  stop_children
}
trap stop_web EXIT
wait_for "$web/double.out" "^proxy " 10
service=$(sed -n 's/^listening //p' "$web/double.out")
proxy=$(sed -n 's/^proxy //p' "$web/double.out")
echo "service double at $service, its forward proxy at $proxy"
"$build/tools/csp-emulator/csp-emulator" --play vantra --baud 115200 >"$web/emulator.out" &
emulator=$!
pty=$(emulator_pty "$web/emulator.out")
HOLVINE_SERIAL_PORTS="$pty" http_proxy="$proxy" no_proxy=127.0.0.1 \
  "$build/tools/host/holvine-host" --data "$web/data" --config "$web/config" --log web.log \
  --wait 120 --download --service "$service" --app-key demo-app-key \
  --user diver@example.com --user-key demo-user-key --send-logs 7 >"$web/host.out" &
host=$!
wait_for "$web/host.out" "^download: done" 90
stop_host
grep -E "^(found|download|service|syncDevice|sendLogs)" "$web/host.out"
stop_emulator
kill "$double"
wait "$double" 2>/dev/null || true
echo "the double's journal (method, target, status):"
sed -n 's/^journal: /  /p' "$web/double.out"
