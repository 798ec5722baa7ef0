#!/usr/bin/env python3
"""Writes the built-in device catalogue (Devices.xml) from the row table below.

The maker's USB vendor id is written as @MAKER_VID@; the library fills it in
from its vendor-id setting when it hands out the built-in copy.

Usage: make_devices_xml.py OUTPUT
"""
import sys
from xml.sax.saxutils import escape, quoteattr

MAKER = "@MAKER_VID@"

# Sample definitions: (id, name, type, unit, scale, (min, max), ignore) for
# numbers, (id, name, "buffer", length) for buffers.
PERIODIC = [
    (1, "Latitude", "int32", "degrees", "0.0000001", ("-90", "90"), None),
    (2, "Longitude", "int32", "degrees", "0.0000001", ("-180", "180"), None),
    (3, "Distance", "uint32", "meters", None, None, None),
    (4, "Speed", "uint16", "m/s", "0.01", None, "65535"),
    (5, "HR", "uint8", "bpm", None, None, "255"),
    (6, "Time", "uint32", "msec", None, None, None),
    (7, "GPSSpeed", "uint16", "m/s", "0.01", None, None),
    (8, "WristAccSpeed", "uint16", "m/s", "0.01", None, None),
    (9, "BikePodSpeed", "uint16", "m/s", "0.01", None, None),
    (10, "EHPE", "uint32", "meters", "0.01", None, None),
    (11, "EVPE", "uint32", "meters", "0.01", None, None),
    (12, "Altitude", "int16", "meters", None, ("-1000", "15000"), None),
    (13, "AbsPressure", "uint16", "hpa", "0.1", None, None),
    (14, "EnergyConsumption", "uint16", "hcal/min", None, None, None),
    (15, "Temperature", "int16", "celsius", "0.1", ("-100", "100"), None),
    (16, "BatteryCharge", "uint8", "percent", None, None, None),
    (17, "GPSAltitude", "uint32", "meters", "0.01", ("-1000", "15000"), None),
    (18, "GPSHeading", "uint16", "degrees", "0.01", ("0", "360"), "65535"),
    (19, "GpsHDOP", "uint8", None, None, None, "255"),
    (20, "GpsVDOP", "uint8", None, None, None, "255"),
    (21, "WristCadence", "uint16", "rpm", None, None, "65535"),
    (22, "SNR", "buffer", "16"),
    (23, "NumberOfSatellites", "uint8", None, None, None, "255"),
    (24, "SeaLevelPressure", "int16", "hpa", "0.1", None, None),
    (25, "VerticalSpeed", "int16", "m/s", "0.01", None, None),
    (26, "Cadence", "uint8", "rpm", None, None, "255"),
    (31, "BikePower", "uint16", "watt", None, None, None),
    (32, "SwimmingStrokeCount", "uint32", None, None, None, None),
] + [(100 + i, "RuleOutput%d" % (i + 1), "int32", None, None, None, "-2147483648")
     for i in range(5)] + [
    (200, "DbgFootPodCoeff", "uint16", None, None, None, None),
]

EPISODIC = [
    (1, "GPS test", "buffer", "16"),
    (2, "gpsdata", "buffer", "?"),
    (3, "accdata", "buffer", "?"),
    (4, "logpause", "buffer", "0"),
    (5, "logrestart", "buffer", "0"),
    (6, "ibidata", "buffer", "64"),
    (7, "ttff", "uint16", "seconds", "0.1", None, None),
    (8, "distancesource", "uint8", None, None, None, "255"),
    (9, "lapinfo", "buffer", "23"),
    (10, "gpsuserdata", "buffer", "17"),
    (11, "gpstestdata", "buffer", "61"),
    (12, "timeref", "buffer", "14"),
    (19, "ruledata", "buffer", "9"),
]

DISTANCE_SOURCES = ["Bikepod", "Footpod", "Gps", "Wrist", "Indoorswimming", "Outdoorswimming"]

BASE_PERIODIC = list(range(1, 27))
BASE_EPISODIC = list(range(1, 13))
# name: (version, distance sources, periodic ids, episodic ids)
LOGS = {
    "L1": ("1.0", False, BASE_PERIODIC, BASE_EPISODIC),
    "L2": ("2.0", True, BASE_PERIODIC + [31, 32, 100, 101, 102, 103, 104, 200], BASE_EPISODIC + [19]),
    "L3": ("2.0", True, BASE_PERIODIC + [31, 32, 100, 101, 102, 103, 104], BASE_EPISODIC + [19]),
    "L4": ("2.0", True, BASE_PERIODIC + [100], BASE_EPISODIC + [19]),
    "L5": ("1.0", True, BASE_PERIODIC, BASE_EPISODIC),
}


def el(tag, text):
    return "<%s>%s</%s>" % (tag, escape(text), tag)


def sample_xml(s, ind):
    out = [ind + "<sample>", ind + "  " + el("id", str(s[0])), ind + "  " + el("name", s[1]),
           ind + "  " + el("type", s[2])]
    if s[2] == "buffer":
        out.append(ind + "  " + el("length", s[3]))
    else:
        _, _, _, unit, scale, limit, ignore = s
        parts = []
        if unit:
            parts.append(el("unit", unit))
        if scale:
            parts.append(el("scale", scale))
        if limit:
            parts.append("<limit>%s%s</limit>" % (el("min", limit[0]), el("max", limit[1])))
        if ignore:
            parts.append(el("ignoreif", ignore))
        out.append(ind + "  <value>" + "".join(parts) + "</value>" if parts else ind + "  <value/>")
    out.append(ind + "</sample>")
    return out


def log_xml(name, ind):
    version, sources, periodic, episodic = LOGS[name]
    by_id_p = {s[0]: s for s in PERIODIC}
    by_id_e = {s[0]: s for s in EPISODIC}
    out = [ind + '<log type="PMEM" version=%s>' % quoteattr(version)]
    if sources:
        out.append(ind + "  <distancesources>")
        for i, n in enumerate(DISTANCE_SOURCES):
            out.append(ind + "    <source>%s%s</source>" % (el("id", str(i)), el("name", n)))
        out.append(ind + "  </distancesources>")
    out.append(ind + "  <event/>")
    out.append(ind + "  <training>")
    out.append(ind + "    <periodic>")
    for i in periodic:
        out += sample_xml(by_id_p[i], ind + "      ")
    out.append(ind + "    </periodic>")
    out.append(ind + "    <episodic>")
    for i in episodic:
        out += sample_xml(by_id_e[i], ind + "      ")
    out.append(ind + "    </episodic>")
    out.append(ind + "  </training>")
    out.append(ind + "</log>")
    return out


# Options: list of (path, value) with value "true", a number, "" (empty
# element) or ("log", name).
def opts(trainingprogram=False, firmware=(), legacy=(), cmc=(), rs=None, rl=None, log=None):
    o = []
    if trainingprogram:
        o.append(("trainingprogram", ""))
    for f in firmware:
        o.append(("firmware." + f, "true"))
    for f in legacy:
        o.append(("legacy." + f, "true"))
    for f in cmc:
        o.append(("custommodeconfig." + f, "true"))
    if rs is not None:
        o.append(("custommodeconfig.rulestoresize", str(rs)))
        o.append(("custommodeconfig.rulestorelocation", str(rl)))
    if log:
        o.append(("log", log))
    return o


CMC_R2 = ["intervaltimer", "ruleconfig", "custommodeid", "usehrlimits", "autoscrolling",
          "displaymode", "navigationselection"]
OPT_R2 = opts(True, ["bootupdate"], [], CMC_R2, 200000, 600000, "L2")
OPT_R7 = opts(True, ["bootupdate"], [], CMC_R2[:6], 200000, 600000, "L3")
OPT_R9 = opts(True, ["bootupdate"], [], CMC_R2[:5], 200000, 600000, "L3")
OPT_R11 = opts(False, ["bootupdate"], [], CMC_R2[:5], 200000, 600000, "L3")
OPT_R13 = opts(False, ["bootupdate"], [], CMC_R2[:4], 200000, 600000, "L3")
OPT_R15 = opts(False, ["bootupdate"], [], CMC_R2[:4], 20000, 160000, "L3")
UPLOAD = opts(firmware=["upload"])
BOOT = opts(firmware=["bootupdate"])

USB_NSP = ["UsbFrame", "NSP"]


def hid(pid, driver="QuarnelDriver"):
    return ("HID", driver, [("vid", MAKER), ("pid", pid)], [])


def sw(*rules):
    return [("swVersion", op, v) for op, v in rules]


SERIAL_MATCH = [("type", "serial"), ("description", "Varkel USB Serial Port")]


def serial(baud, duplex, parity="n", match=SERIAL_MATCH):
    return ("SERIAL", "SerialDriver", match,
            [("baudrate", str(baud)), ("bits", "8"), ("parity", parity), ("stopbits", "1"),
             ("flow", "none"), ("duplex", duplex)])


CSP_RANGE = sw(("gte", "0.0.1"), ("lt", "9.9.9"))

# (name, type, model, port, host, host rules (device name first), protocols, options)
ROWS = [
    ("Varkel Navpuck Track", "Navpuck", None, hid("0x0020"), "NspHost", ["Navpuck"], USB_NSP,
     opts(False, ["bootupdate"], ["no_exercise_display_type", "no_swimming", "use_dump_read"],
          ["autostart", "autopause"], log="L1")),
    ("Varkel Corvex2 R", "Quarnel", "Tovel", hid("0x001d"), "NspHost", ["Tovel"], USB_NSP, OPT_R2),
    ("Varkel Corvex3 Alto", "Pivra", "Pivra", hid("0x001b"), "NspHost", ["Pivra"], USB_NSP, OPT_R2),
    ("Varkel Corvex3 Vela", "Pivra", "Gorvi", hid("0x001c"), "NspHost", ["Gorvi"], USB_NSP, OPT_R2),
    ("Varkel Corvex2 S", "Quarnel", "Marsk", hid("0x001a"), "NspHost",
     ["Marsk"] + sw(("gte", "1.6.10")), USB_NSP, OPT_R2),
    ("Varkel Corvex2", "Quarnel", "Plenn", hid("0x0019"), "NspHost",
     ["Plenn"] + sw(("gte", "1.6.10")), USB_NSP, OPT_R2),
    ("Varkel Corvex2 S", "Quarnel", "Marsk", hid("0x001a"), "NspHost",
     ["Marsk"] + sw(("lt", "1.6.10"), ("gte", "1.6.8")), USB_NSP, OPT_R7),
    ("Varkel Corvex2", "Quarnel", "Plenn", hid("0x0019"), "NspHost",
     ["Plenn"] + sw(("lt", "1.6.10"), ("gte", "1.6.8")), USB_NSP, OPT_R7),
    ("Varkel Corvex2 S", "Quarnel", "Marsk", hid("0x001a"), "NspHost",
     ["Marsk"] + sw(("eq", "1.6.7")), USB_NSP, OPT_R9),
    ("Varkel Corvex2", "Quarnel", "Plenn", hid("0x0019"), "NspHost",
     ["Plenn"] + sw(("eq", "1.6.7")), USB_NSP, OPT_R9),
    ("Varkel Corvex2 S", "Quarnel", "Marsk", hid("0x001a"), "NspHost",
     ["Marsk"] + sw(("lt", "1.6.7"), ("gte", "1.1.2")), USB_NSP, OPT_R11),
    ("Varkel Corvex2", "Quarnel", "Plenn", hid("0x0019"), "NspHost",
     ["Plenn"] + sw(("lt", "1.6.7"), ("gte", "1.1.2")), USB_NSP, OPT_R11),
    ("Varkel Corvex2 S", "Quarnel", "Marsk", hid("0x001a"), "NspHost",
     ["Marsk"] + sw(("lt", "1.1.2"), ("gte", "0.2.3")), USB_NSP, OPT_R13),
    ("Varkel Corvex2", "Quarnel", "Plenn", hid("0x0019"), "NspHost",
     ["Plenn"] + sw(("lt", "1.1.2"), ("gte", "0.2.3")), USB_NSP, OPT_R13),
    ("Varkel Corvex2 S (up to 0.2.2)", "Quarnel", "Marsk", hid("0x001a"), "NspHost",
     ["Marsk"] + sw(("lte", "0.2.2")), USB_NSP, OPT_R15),
    ("Varkel Corvex2 (up to 0.2.2)", "Quarnel", "Plenn", hid("0x0019"), "NspHost",
     ["Plenn"] + sw(("lte", "0.2.2")), USB_NSP, OPT_R15),
    ("Varkel Corvex", "QuarnelDevice_Legacy_2_0", None, hid("0x0010"), "NspHost",
     ["Quarnel"] + sw(("gte", "2.1.0"), ("lt", "2.6.0")), USB_NSP,
     opts(False, ["bootupdate"], ["no_swimming"], ["intervaltimer", "ruleconfig"], 20000, 160000, "L4")),
    ("Varkel Corvex", "QuarnelDevice_Legacy_2_0", None, hid("0x0010"), "NspHost",
     ["Quarnel"] + sw(("gte", "1.9.0"), ("lt", "2.1.0")), USB_NSP,
     opts(False, ["bootupdate"], ["no_swimming", "use_dump_read"], ["intervaltimer", "ruleconfig"],
          20000, 160000, "L4")),
    ("Varkel Corvex", "QuarnelDevice_Legacy_1_8", None, hid("0x0010"), "NspHost",
     ["Quarnel"] + sw(("gte", "1.6.0"), ("lt", "1.9.0")), USB_NSP,
     opts(False, ["bootupdate"], ["no_exercise_display_type", "no_swimming", "use_dump_read"], log="L5")),
    ("Varkel Corvex", "QuarnelDevice_Legacy_1_5", None, hid("0x0010"), "NspHost",
     ["Quarnel"] + sw(("gte", "1.1.0"), ("lt", "1.6.0")), USB_NSP,
     opts(False, ["bootupdate"],
          ["no_exercise_map", "no_exercise_display_type", "no_swimming", "use_dump_read"], log="L1")),
    ("Varkel Corvex", "QuarnelDevice_Legacy_1_0", None, hid("0x0010"), "NspHost",
     ["Quarnel"] + sw(("lt", "1.1.0")), USB_NSP,
     opts(False, ["bootupdate"],
          ["no_exercise_compass", "no_exercise_map", "no_exercise_display_type", "no_swimming",
           "use_dump_read"], log="L1")),
    ("Varkel Corvex", "Quarnel", None, hid("0x0011"), "NspHost", ["Quarnel"], USB_NSP, UPLOAD),
    ("Varkel Corvex Family BSL", "Quarnel", None, hid("0x0011"), "NspHost", ["BSL"], USB_NSP, UPLOAD),
    ("Varkel Corvex2 BSL", "Quarnel", "Plenn", hid("0x0019"), "NspHost", ["BSL"], USB_NSP, UPLOAD),
    ("Varkel Corvex2 S BSL", "Quarnel", "Marsk", hid("0x001a"), "NspHost", ["BSL"], USB_NSP, UPLOAD),
    ("Varkel Corvex3 BSL", "Pivra", "Pivra", hid("0x001b"), "NspHost", ["BSL"], USB_NSP, UPLOAD),
    ("Varkel Corvex3 S BSL", "Pivra", "Gorvi", hid("0x001c"), "NspHost", ["BSL"], USB_NSP, UPLOAD),
    ("Varkel Corvex2 R BSL", "Quarnel", "Tovel", hid("0x001d"), "NspHost", ["BSL"], USB_NSP, UPLOAD),
    ("Varkel Navpuck Track BSL", "Navpuck", None, hid("0x0021"), "NspHost", ["Navpuck"], USB_NSP,
     UPLOAD),
    ("Varkel Navpuck Track BSL", "Navpuck", None,
     ("SERIAL", "QuarnelDriver", [("vid", MAKER), ("pid", "0x0021")],
      [("baudrate", "9600"), ("flow", "rts")]), "NspHost", ["Navpuck Unit"], USB_NSP, UPLOAD),
    ("Navpuck Track tester", "Navpuck", None, hid("0x0022"), "NspHost", ["Navpuck"], USB_NSP, BOOT),
    ("Varkel Corvex tester", "Quarnel", None, hid("0x0012"), "NspHost", ["Quarnel"], USB_NSP, BOOT),
    ("Varkel Navpuck unit pre 1.6.18 (update only)", "Navpuck", None, hid("0x0020"), "NspHost",
     ["NavPuck"], USB_NSP, BOOT),
    ("Varkel Ixora Tor", "Selka", None, hid("0x0030", "GenericHID"), "NspHost", ["SELKA"], ["NSP"], []),
    ("Varkel Ixora Tor BSL", "Selka", None, hid("0x0031", "GenericHID"), "NspHost", ["SELKABSL"],
     ["NSP"], []),
    ("SELKAPROD", "Selka", None, hid("0x0032", "GenericHID"), "NspHost", ["SELKAPROD"], ["NSP"], []),
    ("Varkel Vantra", "VantorDevice", None, serial(115200, "duplex"), "CspHost",
     ["Vantra"] + CSP_RANGE, ["CSP"], BOOT),
    ("Varkel Kalder2", "Kalder2Device", None, serial(115200, "duplex"), "CspHost",
     ["Kalder2"] + CSP_RANGE, ["CSP"], BOOT),
    ("Varkel Tesmo2", "Tesmo2Device", None, serial(115200, "duplex"), "CspHost",
     ["Tesmo2"] + CSP_RANGE, ["CSP"], BOOT),
    ("Varkel Lumar2", "Lumar2Device", None, serial(115200, "duplex"), "CspHost",
     ["Lumar2"] + CSP_RANGE, ["CSP"], BOOT),
    ("Varkel Kalder", "Kalder", None, serial(9600, "duplex"), "CspHost", ["Kalder"] + CSP_RANGE,
     ["CSP"], BOOT),
    ("Varkel Tesmo", "Tesmo", None, serial(9600, "duplex"), "CspHost", ["Tesmo"] + CSP_RANGE,
     ["CSP"], BOOT),
    ("Varkel Lumar", "Lumar", None, serial(9600, "duplex"), "CspHost", ["Lumar"] + CSP_RANGE,
     ["CSP"], BOOT),
    ("Varkel Tralox", "Tralox", None, serial(9600, "ACW2"), "CspHost", ["Tralox"] + CSP_RANGE,
     ["CSP"], BOOT),
    ("Varkel Pulsor Belt", "Ornboot", "Ornbelt", ("BLE_CENTRAL", "BLE", [("type", "central")], []),
     "NspHost", ["Ornboot"], ["BleFrame", "SerialFrame", "CRC32Protocol", "NSP"],
     opts(firmware=["bootupdate", "upload"])),
    ("Varkel Pulsor Belt", "Ornbelt", "Ornbelt", ("BLE_CENTRAL", "BLE", [("type", "central")], []),
     "NspHost", ["Ornbelt"], ["BleFrame", "SerialFrame", "CRC32Protocol", "NSP"],
     opts(firmware=["bootupdate", "upload"])),
    ("Varkel Ravik 3", "Ravik3", None, serial(9600, "ACW2"), "CspHost", ["Ravik3"] + CSP_RANGE,
     ["CSP"], BOOT),
    ("Varkel ACWDevice", "ACWDevice", None,
     serial(2400, "ACW", "odd", [("type", "serial"), ("description", "Any")]), "AcwHost", ["ACW"],
     ["ACWProt"], BOOT),
]


def options_xml(options, ind):
    """Groups dotted option paths into nested elements, keeping first-seen order."""
    tree = {}
    for path, value in options:
        node = tree
        parts = path.split(".")
        for p in parts[:-1]:
            node = node.setdefault(p, {})
        node[parts[-1]] = value
    out = []

    def emit(node, ind):
        for key, value in node.items():
            if isinstance(value, dict):
                out.append(ind + "<%s>" % key)
                emit(value, ind + "  ")
                out.append(ind + "</%s>" % key)
            elif key == "log":
                out.extend(log_xml(value, ind))
            elif value == "":
                out.append(ind + "<%s/>" % key)
            else:
                out.append(ind + el(key, value))

    emit(tree, ind)
    return out


def row_xml(n, row):
    name, dtype, model, port, host, host_rules, protocols, options = row
    ptype, driver, pmatch, poptions = port
    attrs = "name=%s type=%s" % (quoteattr(name), quoteattr(dtype))
    if model:
        attrs += " model=%s" % quoteattr(model)
    out = ["  <!-- %d -->" % n, "  <device %s>" % attrs]
    out.append('    <port type=%s>' % quoteattr(ptype))
    out.append("      " + el("driver", driver))
    out.append("      <match>" + "".join(el(k, v) for k, v in pmatch) + "</match>")
    if poptions:
        out.append("      <options>" + "".join(el(k, v) for k, v in poptions) + "</options>")
    out.append("    </port>")
    out.append('    <host type=%s>' % quoteattr(host))
    rules = [el("device", host_rules[0])]
    for key, op, value in host_rules[1:]:
        rules.append('<%s op=%s>%s</%s>' % (key, quoteattr(op), escape(value), key))
    out.append("      <match>" + "".join(rules) + "</match>")
    out.append("    </host>")
    out.append("    <protocols>" +
               "".join('<protocol type=%s/>' % quoteattr(p) for p in protocols) + "</protocols>")
    if options:
        out.append("    <options>")
        out.extend(options_xml(options, "      "))
        out.append("    </options>")
    else:
        out.append("    <options/>")
    out.append("  </device>")
    return out


def main():
    assert len(ROWS) == 48
    lines = ['<?xml version="1.0" encoding="utf-8"?>', "<devices>"]
    for n, row in enumerate(ROWS, 1):
        lines += row_xml(n, row)
    lines.append("</devices>")
    with open(sys.argv[1], "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
