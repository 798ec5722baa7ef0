#!/usr/bin/env python3
"""Usage: watch-catalogue.py CATALOGUE OUT [--legacy | --pivra] [OPTION...]

Writes OUT, a device catalogue of one row: the "Quarnel" row of CATALOGUE
for the second-generation model at firmware 1.6.10 and later (its options
and log definitions as they stand), moved to a serial port with serial and
CRC-32 frames, so an emulated watch on a pseudo-terminal listed through
HOLVINE_SERIAL_PORTS is found through it. With --legacy the rows are
instead every row of the first GPS watch's older firmware classes
("QuarnelDevice_Legacy_..."), in the catalogue's order, each with its
version rules and options; with --pivra it is the "Pivra" row of the
third-generation watch that is not its boot loader. Each OPTION (a dotted path, such as
legacy.use_dump_read) is added to the rows' options.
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
    extra = argv[3:]
    legacy = bool(extra) and extra[0] == "--legacy"
    pivra = bool(extra) and extra[0] == "--pivra"
    if legacy or pivra:
        extra = extra[1:]
    rows = []
    for device in root.iter("device"):
        if legacy:
            if (device.get("type") or "").startswith("QuarnelDevice_Legacy_"):
                rows.append(device)
            continue
        if pivra:
            if (device.get("type"), device.get("model")) != ("Pivra", "Pivra"):
                continue
            if device.findtext("host/match/device") == "Pivra":
                rows.append(device)
                break
            continue
        if device.get("type") != "Quarnel" or device.get("model") != "Plenn":
            continue
        if device.find("options/log") is None:
            continue
        if device.findtext("host/match/swVersion") == "1.6.10":
            rows.append(device)
            break
    if not rows:
        kind = "Pivra" if pivra else "Quarnel"
        print("no " + kind + " row in " + argv[1], file=sys.stderr)
        return 1
    out = ET.Element("devices")
    for row in rows:
        on_serial_port(row, extra)
        out.append(row)
    ET.ElementTree(out).write(argv[2], encoding="utf-8", xml_declaration=True)
    return 0


def on_serial_port(row, extra):
    """Moves the row to the serial port with serial and CRC-32 frames and
    adds the extra options."""
    for old in row.findall("port") + row.findall("protocols"):
        row.remove(old)
    row.insert(0, ET.fromstring(PORT))
    protocols = ET.SubElement(row, "protocols")
    for kind in ("SerialFrame", "CRC32Protocol", "NSP"):
        ET.SubElement(protocols, "protocol", type=kind)
    options = row.find("options")
    if options is None:
        options = ET.SubElement(row, "options")
    for path in extra:
        node = options
        for part in path.split("."):
            child = node.find(part)
            node = child if child is not None else ET.SubElement(node, part)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
