#!/usr/bin/env python3
"""Writes the seed corpus of the NSP reply fuzz target.

Each seed is one control byte (the size of the receive calls, 0 for one
call) followed by NSP messages as a device sends them, built here from
the header table: id, sub-id, flags, error flags, connection id, packet
number, data size (little-endian), then the data.
"""
import os
import struct

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def message(msg_id, sub_id, data=b"", flags=0x0A, error=0, conn=0x1234, number=0, size=None):
    declared = len(data) if size is None else size
    return struct.pack("<BBBBHHI", msg_id, sub_id, flags, error, conn, number, declared) + data


def identity(name, serial, sw, hw, bsl, max_packet, extended=True):
    record = name.ljust(16, b"\0")[:16] + serial.ljust(16, b"\0")[:16]
    record += struct.pack("<BBH", *sw) + struct.pack("<BBH", *hw)
    if extended:
        record += struct.pack("<BBH", *bsl) + struct.pack("<I", max_packet)
    return record


SEEDS = {
    "extended_query": b"\0" + message(0, 2, identity(b"WATCH", b"SN1", (1, 2, 3), (71, 1, 0),
                                                     (0, 9, 1), 1024)),
    "basic_query_bytewise": b"\x01" + message(0, 1, identity(b"WATCH", b"SN1", (1, 2, 3),
                                                             (71, 1, 0), None, 0, False)),
    "query_huge_packet_size": b"\0" + message(0, 2, identity(b"X" * 16, b"Y" * 16, (9, 9, 9),
                                                             (9, 9, 9), (9, 9, 9), 0xFFFFFFFF)),
    "query_zero_packet_size": b"\x07" + message(0, 2, identity(b"A", b"B", (1, 0, 0), (1, 0, 0),
                                                              (1, 0, 0), 0)),
    "short_query": b"\0" + message(0, 2, b"\1" * 47),
    "time": b"\0" + message(3, 1, bytes([8, 5, 0x5F, 0xEA])),
    "impossible_date": b"\0" + message(3, 3, bytes([0xDF, 0x07, 2, 30])),
    "date": b"\x03" + message(3, 3, bytes([0xE8, 0x07, 2, 29])),
    "battery": b"\0" + message(3, 6, bytes([0, 80, 0, 0])),
    "short_battery": b"\0" + message(3, 6, bytes([0, 80])),
    "app_status": b"\0" + message(11, 38, bytes(range(8))),
    "alive_and_error": b"\0" + message(1, 3) + message(1, 0, error=0x02),
    "oversized_header": b"\0" + message(7, 0, size=1045) + message(3, 6, bytes([0, 1, 2, 3])),
    "largest_data": b"\x40" + message(7, 0, bytes(1044)),
    "own_echo": b"\0" + message(2, 0, flags=0x05),
}

os.makedirs(HERE, exist_ok=True)
for name, content in SEEDS.items():
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(content)
