#!/usr/bin/env python3
"""Writes the seed corpus of the settings record list from its layout:
key length, value length (32 bits, little-endian), the zero-terminated
key and value; a key length of 0 ends the list."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def record(key, value):
    k = key.encode() + b"\0"
    v = value.encode() + b"\0"
    return struct.pack("<II", len(k), len(v)) + k + v


SEEDS = {
    "plain": record("General.Units", "metric") + struct.pack("<I", 0),
    "arrays": record("Laps[1].Type", "manual") + record("Laps[0].Type", "auto"),
    "credentials": record("Personal.KestrovaCredentials.UserKey", "key"),
    "crossing": record("A", "1") + struct.pack("<II", 4, 0xFFFFFFF0) + b"Key\0",
    "bad_index": record("Laps[x].Type", "1") + record("Laps[2.Type", "1"),
}

os.makedirs(os.path.join(HERE, "corpus"), exist_ok=True)
for name, data in SEEDS.items():
    with open(os.path.join(HERE, "corpus", name), "wb") as out:
        out.write(data)
