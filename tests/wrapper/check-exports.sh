#!/usr/bin/env bash
# Checks the dynamic symbols of libHolvineWrapper.so: every C name of the
# version script is exported unmangled, and every other exported symbol
# belongs to the exported classes (and the web service result conversion).
set -euo pipefail
library=$1
map=$2
symbols=$(nm -D --defined-only "$library" | awk '{print $3}')
status=0
# C names: the plain identifiers of the script's global list.
names=$(sed -e 's|/\*.*\*/||g' "$map" | awk '/global:/{on=1;next} /extern "C\+\+"/{on=0} on' |
        tr ';' '\n' | tr -d ' \t' | grep -E '^[A-Za-z_][A-Za-z0-9_]*$' || true)
[ -n "$names" ] || { echo "no C names found in $map"; exit 1; }
for name in $names; do
  if ! grep -qx "$name" <<<"$symbols"; then
    echo "missing export: $name"; status=1
  fi
done
allowed='^(Pv::HolvineWrapper::|EndDevice::loadDevice\(\)$|HolvineException::|AssertException::|DeviceException::|Ombrel::WebService::|Ombrel::webResultToStatusCode\(int\)$|Ombrel::(getEventLog|makeLogZip)\(|PivraDevice::|(typeinfo for|typeinfo name for|vtable for) (HolvineException|AssertException|DeviceException|Ombrel::WebService|PivraDevice)$|Tessarine::Quarnel::(activateDeveloperDebugDisplays|activateExportHardview)\(\)$|Tessarine::Quarnel::QuarnelCustomModeConverter::(QuarnelCustomModeConverter|~QuarnelCustomModeConverter|convertDeviceToTree)\(|Tessarine::Quarnel::operator<<\(std::(basic_)?ostream)'
while read -r sym; do
  [ -n "$sym" ] || continue
  grep -qx "$sym" <<<"$names" && continue
  demangled=$(c++filt "$sym")
  if ! grep -qE "$allowed" <<<"$demangled"; then
    echo "unexpected export: $demangled"; status=1
  fi
done <<<"$symbols"
# C++ names the host application calls.
demangledAll=$(c++filt <<<"$symbols")
for required in 'EndDevice::loadDevice()' \
                'Pv::HolvineWrapper::currentDevice()' \
                'Tessarine::Quarnel::activateDeveloperDebugDisplays()' \
                'Tessarine::Quarnel::activateExportHardview()' \
                'Tessarine::Quarnel::QuarnelCustomModeConverter::convertDeviceToTree(' \
                'Tessarine::Quarnel::operator<<(' \
                'Ombrel::getEventLog(' \
                'Ombrel::makeLogZip(' \
                'PivraDevice::setRequestCallback(' \
                'PivraDevice::getRealSerial' \
                'typeinfo for PivraDevice'; do
  if ! grep -qF "$required" <<<"$demangledAll"; then
    echo "missing export: $required"; status=1
  fi
done
[ $status -eq 0 ] && echo "exports ok: $(wc -w <<<"$names") C functions"
exit $status
