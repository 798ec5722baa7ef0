#!/usr/bin/env python3
"""Writes the seed corpus of the factory-programmer frame fuzz target.

Frames from the programmer's table: start byte 0x11, command, payload
length (16 bits, little-endian), payload. Attach payload: byte 0, product
id, vendor id, 32-byte name, 32-byte manufacturer, serial and a NUL.
Slave data payload: count + 2, 0x3F, count, the data.
"""
import os
import struct

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def frame(command, payload=b""):
    return struct.pack("<BBH", 0x11, command, len(payload)) + payload


def attach(vid=0x1234, pid=0x42, name=b"Slave", maker=b"Maker", serial=b"S1"):
    return frame(1, b"\0" + struct.pack("<HH", pid, vid) + name.ljust(32, b"\0") +
                 maker.ljust(32, b"\0") + serial + b"\0")


def data(payload):
    return frame(3, bytes([len(payload) + 2, 0x3F, len(payload)]) + payload)


SEEDS = {
    "query_reply": frame(0),
    "attach_data_detach": attach() + data(b"\x01\x02\x03") + frame(2),
    "garbage_then_frame": b"\x00\x42\x11" + frame(5, b"\x01"),
    "short_attach": frame(1, b"\0\x42"),
    "data_count_past_payload": attach() + frame(3, b"\x09\x3f\xc8\x01"),
    "oversized": frame(3, b"\0" * 1025) + frame(0),
    "invalid_command": frame(9, b"\x01"),
    "second_attach": attach() + attach(vid=0x9999),
}

os.makedirs(HERE, exist_ok=True)
for name, blob in SEEDS.items():
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(blob)
