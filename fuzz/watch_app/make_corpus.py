#!/usr/bin/env python3
"""Writes the seed corpus of the watch application fuzz target.

Each seed is a fault byte, the length of the reply part, NSP messages as
the watch sends them (built here from the header table), then a watch:
a slice count, per slice a block count and per block a 16-bit length and
its bytes, then a waypoint count and 51-byte records (34-byte ones with
fault bit 3, the 1.0 firmware).
"""
import os
import struct

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def message(sub_id, data=b"", flags=0x0A, number=0):
    return struct.pack("<BBBBHHI", 11, sub_id, flags, 0, 0, number, len(data)) + data


def chunk(data, more=False, number=0):
    return message(11, bytes([0, 2, 0, 0]) + struct.pack("<I", len(data)) + data,
                   0x2A if more else 0x0A, number)


def watch(slices, waypoints, record=51):
    out = bytes([len(slices)])
    for blocks in slices:
        out += bytes([len(blocks)])
        for block in blocks:
            out += struct.pack("<H", len(block)) + block
    out += bytes([len(waypoints)])
    for waypoint in waypoints:
        out += waypoint.ljust(record, b"\0")[:record]
    return out


def seed(faults, replies, rest):
    return bytes([faults, len(replies)]) + replies + rest


HEADER = bytes([1]) + bytes(range(128))
PERIODIC = bytes([2]) + bytes(28)
SEEDS = {
    "counts": seed(0, message(6, bytes([0, 2, 5, 0])) + message(2, struct.pack("<I", 3)),
                   watch([[HEADER, PERIODIC]], [b"Camp12"])),
    "chunks": seed(4, chunk(b"\x01" * 40, True) + chunk(b"\x02" * 20, False, 1),
                   watch([[HEADER], [HEADER, PERIODIC, PERIODIC]], [])),
    "short": seed(3, message(7, b"\x00") + message(11, b"\x00\x09"),
                  watch([[b"\x00\x01"]], [b"Home", b"Lake7"])),
    # A data block of no bytes: its one chunk is empty (a copy of nothing).
    "regression_empty_block": seed(0, b"", watch([[b"", HEADER]], [])),
    # The 1.0 record: minute 30, hour 12, day 1, month 5, year 2013, name.
    "legacy_waypoints": seed(8, message(2, struct.pack("<I", 2)),
                             watch([], [bytes([30, 12, 1, 5]) + struct.pack("<H", 2013) + b"Camp12",
                                        b"\xff" * 34], 34)),
    "oversize": seed(0, message(11, bytes([0, 2, 0, 0]) + struct.pack("<I", 1025)),
                     watch([], [])),
}

if __name__ == "__main__":
    os.makedirs(HERE, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(data)
