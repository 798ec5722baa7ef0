#!/usr/bin/env python3
"""Writes the seed corpus of the CSP reply fuzz target.

Each seed is the piece size (0: all at once), the task number (see the
target), then CSP frames as a device sends them, built here from the
frame table: id, second header byte, payload length, payload, and the XOR
of all of them.
"""
import os
from functools import reduce

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def frame(msg_id, payload=b"", second=0, length=None, bad=False):
    n = len(payload) if length is None else length
    body = bytes([msg_id, second, n]) + payload
    checksum = reduce(lambda a, b: a ^ b, body, 0)
    return body + bytes([checksum ^ (0xFF if bad else 0)])


def read_reply(address, count, extra=0, msg_id=5):
    data = bytes((address + i) & 0xFF for i in range(count + extra))
    return frame(msg_id, bytes([address >> 8, address & 0xFF, count]) + data)


SEEDS = {
    "query_kalder2": b"\0\0" + frame(15, bytes([27, 1, 2, 3])),
    "query_unknown_then_tullo": b"\0\0" + frame(15, bytes([33, 1, 0, 0])) + frame(15, bytes([30, 2, 0, 1])),
    "query_short": b"\x02\0" + frame(15, bytes([27, 1])),
    "eeprom_chunks": b"\0\x01" + read_reply(0x100, 120) + read_reply(0x178, 120) + read_reply(0x1F0, 60),
    "eeprom_oversized": b"\0\x01" + read_reply(0x100, 120, extra=130),
    "eeprom_bytewise": b"\x01\x03" + read_reply(0x100, 240) + read_reply(0x1F0, 60),
    "eeprom_truncated": b"\0\x01" + read_reply(0x100, 120)[:50],
    "write_acks": b"\0\x02" + frame(6, bytes([0, 0, 30])) + frame(6, bytes([0, 0, 30]), second=1),
    "status_errors": b"\0\x04" + frame(32, b"\x02") + frame(32, b"\x05") + frame(32, b"") + frame(32, b"\x01"),
    "clock_bad_checksum": b"\0\x03" + frame(16, b"\x01", bad=True) + frame(16, b"\x01"),
    "mixtures_too_long": b"\0\x06" + frame(48, bytes(48)) + frame(48, bytes(18)),
    "mixture_write_own_id": b"\0\x07" + frame(57, bytes([57])),
    "alarms_too_big": b"\0\x08" + frame(50, bytes([1, 2, 3, 4])),
    "set_point_lengths": b"\0\x0a" + frame(54, bytes(9)) + frame(54, bytes(8)),
    "fixed_writes": b"\0\x0b" + frame(51, bytes([1])) + frame(53, bytes(3)) + frame(55, bytes([1])),
    "free_dive": b"\x05\x0e" + frame(64, bytes([1, 0, 0, 0])),
    "longest_frames": b"\0\x01" + frame(5, bytes(255)) * 3,
    "random": b"\x07\x01" + bytes((i * 73 + 11) & 0xFF for i in range(400)),
}

os.makedirs(HERE, exist_ok=True)
for name, content in SEEDS.items():
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(content)
