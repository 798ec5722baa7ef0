#!/usr/bin/env python3
"""Writes the seed corpus of the ACW reply fuzz target.

Each seed is the piece size (0: all at once), the task number (see the
target), then ACW replies as a device sends them, built here from the
command table: 05 and 06 with their address, 07 A5 alone, 08 and 09 with
a length byte and data; each followed by the XOR of its bytes.
"""
import os
from functools import reduce

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def sealed(body, bad=False):
    checksum = reduce(lambda a, b: a ^ b, body, 0)
    return bytes(body) + bytes([checksum ^ (0xFF if bad else 0)])


def read_reply(address, data, length=None):
    n = len(data) if length is None else length
    return sealed(bytes([5, address >> 8, address & 0xFF, n]) + data)


def write_reply(address, count):
    return sealed(bytes([6, address >> 8, address & 0xFF, count]))


def profile(command, data, bad=False):
    return sealed(bytes([command, len(data)]) + data, bad)


SEEDS = {
    "read_chunks": b"\0\0" + read_reply(0x102, bytes(27)) + read_reply(0x11D, bytes(27)) + read_reply(0x138, bytes(6)),
    "read_bytewise": b"\x01\0" + read_reply(0x102, bytes(range(27))),
    "read_more_than_remains": b"\0\0" + read_reply(0x102, bytes(32)),
    "read_beyond_record": b"\0\0" + read_reply(0x102, bytes(200)) + read_reply(0x102, bytes(27)),
    "read_length_marker": b"\0\0" + bytes([5, 1, 2, 0xA5, 0xA3]),
    "read_truncated": b"\0\0" + read_reply(0x102, bytes(27))[:12],
    "write_acks": b"\0\x01" + write_reply(0, 27) + write_reply(27, 0) + write_reply(27, 3),
    "profile_burst": b"\0\x02" + profile(8, bytes(32)) + profile(8, bytes(32)) + profile(8, bytes(10)),
    "profile_split": b"\x24\x02" + profile(8, bytes(32)) * 4 + profile(8, bytes(3)),
    "profile_overflow": b"\0\x02" + profile(8, bytes(range(32))) * 260,
    "profile_bad_checksum": b"\0\x03" + profile(9, bytes(32), bad=True) + profile(9, b""),
    "enable": b"\0\x04" + sealed(bytes([7, 0xA5])),
    "unknown_bytes": b"\0\x04" + bytes([3, 4, 0xFF, 0]) + sealed(bytes([7, 0xA5])),
    "random": b"\x05\x02" + bytes((i * 91 + 7) & 0xFF for i in range(300)),
}

os.makedirs(HERE, exist_ok=True)
for name, content in SEEDS.items():
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(content)
