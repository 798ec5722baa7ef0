#!/usr/bin/env python3
"""Usage: watch-catalogue.py CATALOGUE OUT [--pivra] [OPTION...]

Writes OUT, a device catalogue of one row: the "Quarnel" row of CATALOGUE
for the second-generation model at firmware 1.6.10 and later (its options
and log definitions as they stand), or with --pivra the "Pivra" row of the
third-generation watch that is not its boot loader, moved to a serial port
with serial and CRC-32 frames, so an emulated watch on a pseudo-terminal
listed through HOLVINE_SERIAL_PORTS is found through it. Each OPTION (a
dotted path, such as legacy.use_dump_read) is added to the row's options.
"""
import sys
import xml.etree.ElementTree as ET

PORT = """<port type="SERIAL">
  <driver>SerialDriver</driver>
  <match><type>serial</type><description>Varkel USB Serial Port</description></match>
  <options><baudrate>115200</baudrate><bits>8</bits><parity>n</parity><stopbits>1</stopbits>
    <flow>none</flow><duplex>duplex</duplex></options>
</port>"""


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    root = ET.parse(argv[1]).getroot()
    pivra = len(argv) > 3 and argv[3] == "--pivra"
    extra = argv[4:] if pivra else argv[3:]
    row = None
    for device in root.iter("device"):
        if pivra:
            if (device.get("type"), device.get("model")) != ("Pivra", "Pivra"):
                continue
            if device.findtext("host/match/device") == "Pivra":
                row = device
                break
            continue
        if device.get("type") != "Quarnel" or device.get("model") != "Plenn":
            continue
        if device.find("options/log") is None:
            continue
        if device.findtext("host/match/swVersion") == "1.6.10":
            row = device
            break
    if row is None:
        kind = "Pivra" if pivra else "Quarnel"
        print("no " + kind + " row in " + argv[1], file=sys.stderr)
        return 1
    for old in row.findall("port") + row.findall("protocols"):
        row.remove(old)
    row.insert(0, ET.fromstring(PORT))
    protocols = ET.SubElement(row, "protocols")
    for kind in ("SerialFrame", "CRC32Protocol", "NSP"):
        ET.SubElement(protocols, "protocol", type=kind)
    options = row.find("options")
    for path in extra:
        node = options
        for part in path.split("."):
            child = node.find(part)
            node = child if child is not None else ET.SubElement(node, part)
    out = ET.Element("devices")
    out.append(row)
    ET.ElementTree(out).write(argv[2], encoding="utf-8", xml_declaration=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
