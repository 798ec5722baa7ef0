#!/usr/bin/env python3
"""Writes the seed corpus of the watch's timeline part: binary messages
("VEXA0113", chunks of id, size and payload, the end marker) over the
emulated watch's descriptor set (PivraMoveFixtures.h): 41 Sample.Index
(starts a sample), 42 Sample.TimeISO8601, 43 Sample.HR. The last byte's
low bit also chooses the since time of the read."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def chunk(chunk_id, payload):
    return bytes([chunk_id, len(payload)]) + payload


def sample(index, time=None, hr=60):
    out = chunk(41, struct.pack("<H", index))
    if time is not None:
        out += chunk(42, time.encode() + b"\0")
    return out + chunk(43, bytes([hr]))


def part(*samples, tail=b""):
    return b"VEXA0113" + b"".join(samples) + b"\0\0" + tail


SEEDS = {
    "three_samples": part(sample(1, "2015-03-01T10:00:00"), sample(2), sample(3, "2015-03-02T10:00:00")),
    "three_samples_since": part(sample(1, "2015-03-01T10:00:00"), sample(2),
                                sample(3, "2015-03-02T10:00:00"), tail=b"\x01"),
    "odd_times": part(sample(1, ""), sample(2, "not a time"), sample(3, "2015-03-01T12:00:00+0200"),
                      tail=b"\x01"),
    "no_samples": part(),
    "cut_short": part(sample(1, "2015-03-01T10:00:00"))[:-5],
}

os.makedirs(os.path.join(HERE, "corpus"), exist_ok=True)
for name, data in SEEDS.items():
    with open(os.path.join(HERE, "corpus", name), "wb") as out:
        out.write(data)
