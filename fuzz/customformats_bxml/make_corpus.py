#!/usr/bin/env python3
"""Writes the seed corpus of the custom-mode image fuzz target.

Each seed is a custom-mode image put together here from the BXml layout
(tag, content length, content; little-endian), independently of the
library's encoder. Run from anywhere; the files land in corpus/ next to
this script.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def u8(v):
    return struct.pack("<B", v)


def u16(v):
    return struct.pack("<H", v)


def u32(v):
    return struct.pack("<I", v)


def text(value, width):
    return value[:width].ljust(width, b"\0")


def el(tag, *content):
    body = b"".join(content)
    return u16(tag) + u16(len(body)) + body


def value(tag, ident):
    return u16(tag) + u16(2) + u16(ident)


# Settings block after the name: 16 words, three interval groups
# (flags, type, max, min, padding, length), then three words.
def settings_fields():
    out = b"".join(u16(v) for v in (3, 0x1111, 0x2222, 1, 2, 3, 4, 1000, 180, 60, 1, 0, 1, 5, 7, 3))
    for group in ((1, 2, 300, 100, 0, 70000), (3, 4, 400, 200, 0, 0xFFFFFFFF), (255, 0, 65535, 1, 0, 1)):
        flags, kind, high, low, pad, length = group
        out += u8(flags) + u8(kind) + u16(high) + u16(low) + u16(pad) + u32(length)
    return out + u16(1) + u16(0) + u16(2)


def complete_image(utf8):
    name = text("Lauf \u00fc".encode(), 64) if utf8 else text(b"Trail \xe9", 16)
    settings = el(259 if utf8 else 258, name, settings_fields())
    displays = el(261, el(262, el(263, u16(256), u16(1)),
                          el(264, el(265, u16(0), u16(10)), el(266, u16(5)))))
    rules = el(268, el(269, u16(5), u16(1), u16(0)), el(269))
    modes = el(256, value(267, 2), el(257, settings, displays, rules), el(257))
    sport = el(512, el(528, el(530, text(b"Jogging \xe9", 24)), el(531, u16(3)), el(532, u16(1)),
                       el(533, text(b"Running", 64))),
               el(528))
    return el(3, modes, sport)


SEEDS = {
    "worked_example": el(3, el(256, value(267, 2), el(257, el(268, el(269, u16(5), u16(1), u16(0))))),
                         el(512, el(528, el(531, u16(3))))),
    "complete_iso": complete_image(False),
    "complete_utf8": complete_image(True),
    "empty_sport_list": el(3, el(256, value(267, 2)), el(512)),
    "short_settings": el(3, el(256, value(267, 2),
                                   el(257, el(258, text(b"Bike", 16), u16(2)),
                                      el(261, el(262, el(263, u16(257), u16(2)))))),
                         el(512, el(528, el(531, u16(6))))),
}


def main():
    corpus = os.path.join(HERE, "corpus")
    os.makedirs(corpus, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(corpus, name), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()
