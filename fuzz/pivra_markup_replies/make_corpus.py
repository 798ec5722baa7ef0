#!/usr/bin/env python3
"""Writes the seed corpus of the watch's area list and point list blocks:
a mode byte (bit 0 area list, bit 1 type mapping, bit 2 UTF-8 names), then
the block as the emulated watch's descriptor set reads it: "VEXA0113",
chunks of id byte, size byte and payload, and the end marker 00 00."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def chunk(chunk_id, payload):
    return bytes([chunk_id, len(payload)]) + payload


def text(s):
    return s.encode("utf-8") + b"\0"


def block(*chunks):
    return b"VEXA0113" + b"".join(chunks) + b"\0\0"


def point(name, timestamp=b"2014-05-06T10:11:12", altitude=None, flags=0):
    parts = [chunk(10, name + b"\0" if isinstance(name, bytes) else text(name))]
    if timestamp is not None:
        parts.append(chunk(11, timestamp + b"\0"))
    parts += [chunk(12, bytes([7])), chunk(13, bytes([2]))]
    if altitude is not None:
        parts.append(chunk(14, struct.pack("<h", altitude)))
    parts.append(chunk(15, bytes([flags])))
    return b"".join(parts)


def area(name, address, size, checksum):
    return (chunk(17, text(name)) + chunk(18, struct.pack("<I", address)) +
            chunk(19, struct.pack("<I", size)) + chunk(20, text(checksum)))


SEEDS = {
    "points": bytes([6]) + block(point("Hut", altitude=30000, flags=4), point("Cave", flags=1)),
    "points_iso": bytes([2]) + block(point(b"Caf\xe9")),
    "point_bad_name": bytes([6]) + block(point("Bad{name}")),
    "point_bad_time": bytes([6]) + block(point("Hut", timestamp=b"yesterday"), point("Ok")),
    "point_no_time": bytes([6]) + block(point("Hut", timestamp=None)),
    "points_cut": bytes([6]) + block(point("Hut"))[:20],
    "areas": bytes([1]) + block(area("Rules", 0x100000, 4096, "C1"),
                                area("GpsSGEE", 0x105000, 65536, "C2")),
    "areas_cut": bytes([1]) + block(area("Rules", 0x100000, 4096, "C1"))[:15],
    "not_a_block": bytes([1]) + b"nope",
}

os.makedirs(os.path.join(HERE, "corpus"), exist_ok=True)
for name, data in SEEDS.items():
    with open(os.path.join(HERE, "corpus", name), "wb") as out:
        out.write(data)
