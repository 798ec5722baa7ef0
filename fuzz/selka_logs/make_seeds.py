#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_selka_logs into the folder given.

Each seed is a kind byte and directory entries (attribute, name length,
name, 16-bit little-endian content length, content); the log files are
binary messages written from the format's tables: "VEXA" and four version
digits, then chunks (id byte, size byte, payload; definitions are chunk 0
with a 16-bit id and "<TAG>attr" lines), then the end marker 0, 0.
"""
import os
import struct
import sys


def chunk(cid, payload):
    assert cid < 255 and len(payload) < 255
    return bytes([cid, len(payload)]) + payload


def definition(did, lines):
    return chunk(0, struct.pack("<H", did) + "".join(l + "\n" for l in lines).encode())


def log(root, date_time=None, serial="1234", header=True, number=7):
    zml = "zml." + root
    m = b"VEXA0113"
    m += definition(1, ["<PTH>%s.Header.DateTime" % zml, "<FRM>utf8"])
    m += definition(2, ["<PTH>%s.Header.Number" % zml, "<FRM>uint16"])
    m += definition(3, ["<PTH>%s.Device.SerialNumber" % zml, "<FRM>utf8"])
    if header and date_time is not None:
        m += chunk(1, date_time.encode() + b"\0")
    if header:
        m += chunk(2, struct.pack("<H", number))
    if serial is not None:
        m += chunk(3, serial.encode() + b"\0")
    return m + b"\0\0"


def entry(attribute, name, content=b""):
    name = name.encode()
    return bytes([attribute, len(name)]) + name + struct.pack("<H", len(content)) + content


def seeds():
    dive = lambda t, **k: log("DeviceLog", t, **k)
    yield "dive-tree", bytes([2]) + entry(1, "FILECNT.DAT", b"\2\0\0\0") + entry(2, "OLD") + \
        entry(1, "DIVE0007.LOG", dive("2015-03-01T10:20:30")) + \
        entry(1, "DIVE0008.LOG", dive("2015-03-02T11:00:00.250"))
    yield "event-tree", bytes([0]) + entry(1, "FILECNT.DAT", b"\1") + \
        entry(1, "EVT0001.LOG", log("DeviceDebugLog", "2015-02-01T08:00:00"))
    yield "rnd-tree", bytes([1]) + entry(1, "RND0001.LOG", log("RnDLog", "2015-02-03T09:00:00"))
    yield "names", bytes([2]) + entry(1, "..", dive("2016-01-01T00:00:00")) + \
        entry(1, "a/b.LOG", dive("2016-01-02T00:00:00")) + \
        entry(1, "", dive("2016-01-03T00:00:00")) + \
        entry(1, "NODOT", dive("2016-01-04T00:00:00")) + \
        entry(1, "x.LOG", dive("2016-01-05T00:00:00", serial="../../up")) + \
        entry(1, "X.log", dive("2016-01-06T00:00:00"))
    yield "broken", bytes([2]) + entry(1, "CUT.LOG", dive("2016-02-01T00:00:00")[:20]) + \
        entry(1, "NOHEAD.LOG", dive("2016-02-02T00:00:00", header=False)) + \
        entry(1, "EMPTY.LOG") + entry(1, "OK.LOG", dive("2016-02-03T00:00:00"))
    yield "no-time", bytes([2]) + entry(1, "A.LOG", dive("2016-03-01T00:00:00")) + \
        entry(1, "B.LOG", dive(None))
    yield "bad-time", bytes([2]) + entry(1, "A.LOG", dive("2016-13-45T99:00:00"))
    yield "no-serial", bytes([2]) + entry(1, "A.LOG", dive("2016-04-01T00:00:00", serial=None))
    yield "unknown-kind", bytes([7]) + entry(1, "A.LOG", dive("2016-05-01T00:00:00"))


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_seeds.py FOLDER")
    os.makedirs(sys.argv[1], exist_ok=True)
    for name, data in seeds():
        with open(os.path.join(sys.argv[1], name), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()
