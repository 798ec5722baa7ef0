#!/usr/bin/env python3
"""Writes the seed corpus of the watch's replies: a 12-byte packet header
(id 11, the sub-id, flags, error flags, connection id, packet number, data
size; little-endian) and the data."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
DEVICE, ACK = 0x02, 0x08


def reply(sub_id, payload, size=None):
    return struct.pack("<BBBBHHI", 11, sub_id, DEVICE | ACK, 0, 0, 0,
                       len(payload) if size is None else size) + payload


ITEM = struct.pack("<I", 0x1000) + bytes(range(32))
SEEDS = {
    "serial": reply(30, bytes(9) + b"#PV0000000042\0\0"),
    "serial_short": reply(30, bytes(9)),
    "finalize_none": reply(39, struct.pack("<I", 0)),
    "finalize_one": reply(39, struct.pack("<I", 1) + ITEM),
    "finalize_count_lies": reply(39, struct.pack("<I", 500) + ITEM),
    "finalize_size_lies": reply(39, struct.pack("<I", 2) + ITEM, 1044),
}

os.makedirs(os.path.join(HERE, "corpus"), exist_ok=True)
for name, data in SEEDS.items():
    with open(os.path.join(HERE, "corpus", name), "wb") as out:
        out.write(data)
