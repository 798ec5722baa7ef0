#!/usr/bin/env python3
"""Writes the seed corpus of the watch's log book: binary messages
("VEXA0113", chunks of id, size and payload, the end marker) over the
emulated watch's descriptor set (PivraMoveFixtures.h): 30 Count, 7
UnsyncedKvLogCount, 8 Entry.Time (starts an entry), 9 IsKvSynced, 31-34
the pieces' start and end addresses."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def chunk(chunk_id, payload):
    return bytes([chunk_id, len(payload)]) + payload


def text(s):
    return s.encode() + b"\0"


def entry(time, synced=None, pieces=()):
    out = chunk(8, text(time))
    if synced is not None:
        out += chunk(9, bytes([1 if synced else 0]))
    for i, address in enumerate(pieces):
        out += chunk(31 + i, struct.pack("<I", address))
    return out


def book(count, unsynced, *entries):
    return (b"VEXA0113" + chunk(30, struct.pack("<H", count)) +
            chunk(7, struct.pack("<H", unsynced)) + b"".join(entries) + b"\0\0")


SEEDS = {
    "two_moves_one_wrapped": book(2, 1,
                                  entry("2015-03-01T08:00:00", True, (0x41000, 0x41400)),
                                  entry("2015-03-01T10:20:30", False,
                                        (0x3FFED4, 0x400000, 0x40000, 0x400C8))),
    "fractions": book(2, 2, entry("2015-03-01T10:20:30.500", False, (100, 300)),
                      entry("2015-03-01T10:20:30", False, (300, 500))),
    "empty_and_reversed_pieces": book(2, 2, entry("2015-03-01T11:00:00", False, (100, 100)),
                                      entry("2015-03-01T12:00:00", False, (300, 100, 0, 50))),
    "hostile_times": book(3, 3, entry("../../etc/passwd", False, (0, 10)),
                          entry("", False, (0, 10)),
                          entry("2015-13-45T99:99:99", False, (0, 10))),
    "huge_pieces": book(1, 1, entry("2015-03-01T13:00:00", False,
                                    (0, 0x7FFFFFFF, 0x7FFFFFFE, 0xFFFFFFFF))),
    "held_and_unmarked": book(2, 1, entry("2015-03-01T08:00:00", False, (0, 10)),
                              entry("2015-03-02T08:00:00", None, (0, 10))),
    # One time listed twice: the latest unsynced move is both entries.
    "one_time_twice": book(2, 2, entry("2015-03-01T10:20:30", False),
                           entry("2015-03-01T10:20:30", False, (300, 500))),
}

os.makedirs(os.path.join(HERE, "corpus"), exist_ok=True)
for name, data in SEEDS.items():
    with open(os.path.join(HERE, "corpus", name), "wb") as out:
        out.write(data)
