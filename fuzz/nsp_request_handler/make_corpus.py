#!/usr/bin/env python3
"""Writes the seed corpus of the request handler: a 12-byte packet header
(id, sub-id, flags, error flags, connection id, packet number, data size;
little-endian) and the data: four bytes, the two marks, then a message
("VEXA" and four version digits, chunks of id, size and payload)."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

DEVICE, REQUIRE_ACK, ACK = 0x02, 0x04, 0x08


def packet(sub_id, flags, payload):
    return struct.pack("<BBBBHHI", 18, sub_id, flags, 0, 0, 0x400, len(payload)) + payload


MESSAGE = b"VEXA0100" + bytes([1, 2, 42, 0, 0, 0])
REQUEST = bytes([0, 0, 0, 0, 1, 1]) + MESSAGE

SEEDS = {
    "read": packet(0, DEVICE | REQUIRE_ACK, REQUEST),
    "set_no_ack": packet(1, DEVICE, REQUEST),
    "short": packet(0, DEVICE | REQUIRE_ACK, REQUEST[:14]),
    "mark_zero": packet(0, DEVICE | REQUIRE_ACK, bytes([0, 0, 0, 0, 0, 1]) + MESSAGE),
    "acknowledgement": packet(0, DEVICE | ACK, b""),
    "size_lies": struct.pack("<BBBBHHI", 18, 0, DEVICE | REQUIRE_ACK, 0, 0, 1, 5000) + REQUEST,
}

os.makedirs(os.path.join(HERE, "corpus"), exist_ok=True)
for name, data in SEEDS.items():
    with open(os.path.join(HERE, "corpus", name), "wb") as out:
        out.write(data)
