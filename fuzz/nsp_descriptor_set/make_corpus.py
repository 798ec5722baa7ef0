#!/usr/bin/env python3
"""Writes the seed corpus of the descriptor-set fuzz target.

Messages from the format's table: "VEXA" and four version digits, then
chunks of an id byte, a size byte and the payload; a definition is chunk
id 0 whose payload is its 16-bit id and "<TAG>value" lines ending in LF;
id 0 with size 0 ends the message.
"""
import os
import struct

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def chunk(cid, payload):
    return bytes([cid, len(payload)]) + payload


def definition(did, *lines):
    return chunk(0, struct.pack("<H", did) + b"".join(l.encode() + b"\n" for l in lines))


def message(*chunks, version=b"0113"):
    return b"VEXA" + version + b"".join(chunks) + b"\0\0"


SEEDS = {
    "settings_paths": message(
        definition(1, "<PTH>zml.DeviceSettings.General.Depth", "<FRM>uint8"),
        definition(2, "<PTH>zml.DeviceSettings.General.Interval", "<FRM>uint16"),
        definition(3, "<PTH>zml.DeviceSettings.Display.Contrast", "<FRM>uint8")),
    "group_records": message(
        definition(4, "<PTH>zml.DeviceSettings.Plans+Plan.Depth", "<FRM>uint8"),
        definition(5, "<PTH>zml.DeviceSettings.Plans.Plan.Time", "<FRM>uint16"),
        definition(6, "<GRP>4,5")),
    "header_only": b"VEXA0113",
    "cut_short": b"VEX",
    "definition_cut": message(definition(1, "<PTH>zml.DeviceSettings.General.Depth"))[:20],
}

os.makedirs(HERE, exist_ok=True)
for name, blob in SEEDS.items():
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(blob)
