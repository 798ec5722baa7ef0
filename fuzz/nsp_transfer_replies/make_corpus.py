#!/usr/bin/env python3
"""Writes the seed corpus of the NSP transfer reply fuzz target.

Each seed is one control byte (the size of the receive calls, 0 for one
call) followed by NSP messages as a device sends them, built from the
header table: id, sub-id, flags, error flags, connection id, packet
number, data size (little-endian), then the data. The first stream byte
also picks the device's largest data length (n * 5 + 1), so each seed
opens with a message without data whose id is that byte.
"""
import os
import struct

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def message(msg_id, sub_id, data=b"", flags=0x0A, error=0, conn=0, number=0, size=None):
    declared = len(data) if size is None else size
    return struct.pack("<BBBBHHI", msg_id, sub_id, flags, error, conn, number, declared) + data


def seed(control, size_pick, *messages):
    lead = struct.pack("<BBBBHHI", size_pick, 0, 0x0A, 0, 0, 0, 0)
    return bytes([control]) + lead + b"".join(messages)


def le32(v):
    return struct.pack("<I", v)


def memory_reply(address, count, data=None, **kw):
    body = le32(address) + le32(count) + (bytes(count) if data is None else data)
    return message(4, 0, body, **kw)


def batch(entries, last):
    body = le32(len(entries)) + le32(1 if last else 0)
    for kind, name in entries:
        body += le32(kind) + le32(len(name)) + name + b"\0"
    return body


def piece(position, last, data):
    return le32(position) + struct.pack("<H", last) + data


SEEDS = {
    "memory_pieces": seed(0, 204, memory_reply(0x1000, 1020), memory_reply(0x13FC, 1020),
                          memory_reply(0x17F8, 960)),
    "memory_outside": seed(0, 204, memory_reply(0x0FFF, 10), memory_reply(0x1000, 4000),
                           memory_reply(0x1000, 0xFFFFFFFF, b"x" * 8),
                           memory_reply(0xFFFFFFF0, 0x20, b"y" * 0x20)),
    "memory_overclaim": seed(7, 204, memory_reply(0x1000, 1000, flags=0x8A)),
    "file_read": seed(0, 100, message(16, 1, le32(0) + le32(501) + bytes(501)),
                      message(16, 1, le32(501) + le32(1499) + bytes(500))),
    "file_size": seed(0, 204, message(16, 7, le32(0) + le32(0x1234)), message(16, 7, b"\1\2")),
    "directory": seed(3, 204, message(16, 9, batch([(1, b"a.bin"), (2, b"logs")], False)),
                      message(16, 9, le32(99) + le32(1) + le32(1) + le32(0xFFFFFFF0) + b"zz"),
                      message(16, 9, batch([(1, b"b")], True))),
    "path_pieces": seed(0, 204, message(18, 0, piece(1018, 0, bytes(1018))),
                        message(18, 0, b"\1\2\3"), message(18, 0, piece(0, 1, b"end"))),
    "settings_load": seed(0, 204, message(17, 0, piece(6, 0, b"abcdef")),
                          message(17, 0, bytes(1030)), message(17, 0, b"\0"),
                          message(17, 0, piece(0, 1, b""))),
    "descriptors": seed(0, 204, message(17, 4, bytes(1025)), message(17, 4, piece(0, 1, b"d"))),
    "acks": seed(0, 2, message(18, 1), message(17, 1), message(5, 1), message(14, 1),
                 message(10, 2), message(10, 2, error=0x02)),
    "waypoints_text": seed(0, 204, message(11, 2, b"\7"), message(11, 2, b"\7\0"),
                           message(17, 3, b"\0\0\0\0text-without-nul")),
    "overclaim_all": seed(1, 204, message(16, 9, batch([(1, b"x")], True), flags=0x8A),
                          message(18, 0, piece(0, 1, b"p"), flags=0x8A),
                          message(17, 3, b"\0\0\0\0abc", flags=0x8A)),
    "small_device": seed(0, 0, memory_reply(0x1000, 1, b"\1"), message(18, 1), message(17, 1)),
}

os.makedirs(HERE, exist_ok=True)
for name, content in SEEDS.items():
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(content)
