#!/usr/bin/env python3
"""Writes the seed corpus of the custom-mode converter fuzz target.

The seeds are the golden images of the converter tests, put together here
from the BXml layout and the record and display tables (tag, content
length, content; little-endian), independently of the library's encoder.
Run from anywhere; the files land in corpus/ next to this script.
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


def display(template, kind, fields):
    parts = [el(263, u16(template), u16(kind))]
    for index, ftype, shortcuts in fields:
        parts.append(el(264, el(265, u16(index), u16(ftype)), *[el(266, u16(s)) for s in shortcuts]))
    return el(262, *parts)


COMPASS0 = (273, 4, [(0, 8, []), (1, 8, []), (2, 0, [16, 1, 65534])])
COMPASS1 = (291, 5, [(0, 8, []), (1, 40, []), (2, 0, [16, 8, 1, 65534])])
NAVI = (290, 6, [(0, 24, []), (1, 25, []), (2, 0, [50, 26, 16])])
ALTIGRAPH = (257, 65, [(1, 195, []), (2, 196, []), (3, 197, [])])
MAP = (336, 7, [])
INTERVAL = (260, 50, [(0, 62, []), (1, 61, []), (2, 0, [5, 10, 21, 11, 28])])
GUIDANCE = (295, 15, [(0, 162, []), (1, 161, []), (2, 160, [])])


def full_option_image():
    def group(kind, length):
        return u8(0) + u8(kind) + u16(0) * 3 + u32(length)
    settings = el(259, text(b"Run", 64), u16(3), u16(4464), u16(1), u16(0x0103), u16(1), u16(2),
                  u16(10), u16(500), u16(180), u16(100), u16(1), u16(0), u16(29), u16(3), u16(1),
                  u16(4), group(1, 60), group(0, 400), group(0, 0), u16(1), u16(0), u16(2))
    displays = el(261, display(260, 10, [(0, 10, []), (1, 21, []), (2, 0, [12, 28])]),
                  *[display(*d) for d in (COMPASS0, COMPASS1, NAVI, ALTIGRAPH, MAP, INTERVAL,
                                          GUIDANCE)])
    rules = el(268, el(269, u16(2), u16(1), u16(0)))
    sport = el(512, el(528, el(533, text(b"Trail", 64)), el(531, u16(3)), el(532, u16(0))))
    return el(3, el(256, value(267, 2), el(257, settings, displays, rules)), sport)


def optionless_image():
    def mode(name, activity, shown):
        record = el(258, text(name, 16), u16(activity), u16(0x0003), u16(2), u16(1), u16(1),
                    u16(1500), u16(170), u16(80), u16(0), u16(0), u16(0))
        fixed = [display(*d) for d in (COMPASS0, COMPASS1, NAVI, MAP)]
        return el(257, record, el(261, display(*shown), *fixed))
    modes = el(256, value(267, 2),
               mode(b"Hike", 11, (261, 10, [(0, 10, []), (1, 0, [12])])),
               mode(b"Bike", 4, (262, 10, [(0, 11, [])])))
    sport = el(512, el(528, el(530, text(b"Out", 24)), el(531, u16(11)), el(532, u16(1))))
    return el(3, modes, sport)


def main():
    corpus = os.path.join(HERE, "corpus")
    os.makedirs(corpus, exist_ok=True)
    seeds = {
        "full_option_utf8": full_option_image(),
        "optionless": optionless_image(),
        "no_sport_modes": el(3, el(256, value(267, 2), el(257, el(261)))),
    }
    for name, data in seeds.items():
        with open(os.path.join(corpus, name), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()
