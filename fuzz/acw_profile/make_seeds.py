#!/usr/bin/env python3
"""Writes the seed profiles of fuzz_acw_profile from the ACW profile format.

Each seed: model code, start block length, end block length, then the
profile after reversal: start block (surface minutes, hours, number in
series, interval, flags, start pressure / 2 bar, oxygen %, further oxygen,
start temperature, year, month, day, hour, minute), sample bytes (signed
feet; 0x7A 0x7C 0x7D 0x7E 0x7F 0x81 events; 0x87 + oxygen byte a gas
switch), end block (0x80, temperature at maximum depth, at the end, end
pressure / 2 bar, maximum OLF).
"""
import os
import sys


def profile(model=12, start_len=14, end_len=5, samples=b"", oxygen=0, flags=0,
            year=24, temp=24):
    start = bytes([30, 2, 1, 20, flags, 100, oxygen, 0, temp & 0xFF, year, 5, 6, 10, 20])
    start = (start + bytes(max(0, start_len - 14)))[:start_len]
    end = bytes([0x80, 12, 22, 40, 0x85])
    end = (end + bytes(max(0, end_len - 5)))[:end_len]
    return bytes([model, start_len, end_len]) + start + samples + end


def feet(*values):
    return bytes(v & 0xFF for v in values)


SEEDS = {
    "air-dive": profile(samples=feet(10, 20, 30, -5, -25, -30)),
    "nitrox-switches": profile(oxygen=32, samples=feet(30) + b"\x87\x32" + feet(-10)
                               + b"\x87\x50" + feet(-10) + b"\x87\x05" + feet(-10)),
    "events": profile(samples=feet(10) + b"\x7a\x7c\x7d\x7e\x7f\x81\x79\x82" + feet(-10)),
    "gauge-model-5": profile(model=5, samples=feet(-1, 0x7B, -122)),
    "free-model-3": profile(model=3, flags=0x45, samples=feet(5, -5)),
    "long-blocks": profile(start_len=20, end_len=9, samples=feet(7, -7)),
    "switch-at-end": profile(samples=feet(10) + b"\x87"),
    "no-end-mark": profile(samples=feet(10))[:-5] + b"\x7b" + bytes(4),
    "year-89-cold": profile(year=89, temp=-2, samples=feet(3)),
}

if __name__ == "__main__":
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "corpus")
    os.makedirs(out, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
