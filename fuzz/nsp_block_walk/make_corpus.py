#!/usr/bin/env python3
"""Writes the seed corpus of the block walk fuzz target: one byte for the
piece limit (n * 4 + 1), then a block in the binary message framing: an
optional header "VEXA" and four version bytes, then elements of an id
(1 byte, or 0xFF and 16 bits), a length (1 byte, or 0xFF and 32 bits) and
the payload."""
import os
import struct

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
HEADER = b"VEXA0113"


def element(ident, length):
    e = bytes([ident]) if ident < 255 else b"\xff" + struct.pack("<H", ident)
    e += bytes([length]) if length < 255 else b"\xff" + struct.pack("<I", length)
    return e + bytes((ident + k) & 0xFF for k in range(length))


SEEDS = {
    "header_only": bytes([252]) + HEADER,
    "elements": bytes([252]) + HEADER + b"".join(element(1 + i, 30 + 17 * i) for i in range(12)),
    "long_fields": bytes([100]) + HEADER + element(0x1234, 300) + element(7, 2),
    "exact_fit": bytes([5]) + HEADER + element(1, 19) + element(2, 19),
    "past_end": bytes([252]) + HEADER + b"\x01\x32abc",
    "too_large": bytes([10]) + HEADER + element(3, 100),
    "cut_fields": bytes([252]) + b"\xff\x01",
    "no_header": bytes([50]) + element(1, 10) + element(2, 20) + element(3, 30),
    "magic_inside": bytes([3]) + HEADER + element(1, 6) + b"VEXA" + bytes(65),
}

os.makedirs(HERE, exist_ok=True)
for name, content in SEEDS.items():
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(content)
