#!/usr/bin/env python3
"""Reference values for the Bühlmann ZH-L16C model with gradient factors.

Computes square dive profiles (a fixed depth fed in 60-second steps) from the
published formulas, independently of the library's code, and writes them as
a C header that the tests compare the library against:

  - Haldane/Schreiner loading p += (p_insp - p) * (1 - 2^(-t / half-time)),
    with the inspired inert pressure (P_amb - water vapour) * fraction;
  - the Bühlmann limit line M(P) = a + P / b per gas, mixed for a tissue
    holding both gases by their pressures (a and 1/b weighted), refreshed
    at the start of each minute of dive time;
  - gradient factors: the ceiling under a constant low factor, and the
    ceiling on the line of allowed pressures from the low factor at the
    anchor depth to the high factor at the surface, whichever is shallower;
  - the no-decompression time (the time at which a tissue reaches its
    surfacing limit, resolved on the model's 60-second bisection grid and
    capped at 100 minutes), the desaturation time (greedy halving search to
    within 24 mbar of surface saturation), CNS from the interpolated NOAA
    single-exposure limits and OTU = t * ((ppO2 - 0.5) / 0.5)^0.83.

Usage: zhl16c_reference.py OUTPUT.h
"""

import math
import sys

WATER_VAPOUR = 0.0627  # bar
ANCHOR_DEPTH = 20.0  # m, the depth the low gradient factor is anchored at
STEP = 60  # s

# ZH-L16C: N2 half-time (min), a (bar), b; He half-time, a, b.
ZHL16C = [
    (4.0, 1.2599, 0.505, 1.51, 1.7424, 0.4245),
    (8.0, 1.0, 0.6514, 3.02, 1.383, 0.5747),
    (12.5, 0.8618, 0.7222, 4.72, 1.1919, 0.6527),
    (18.5, 0.7562, 0.7825, 6.99, 1.0458, 0.7223),
    (27.0, 0.62, 0.8126, 10.21, 0.922, 0.7582),
    (38.3, 0.5043, 0.8434, 14.48, 0.8205, 0.7957),
    (54.3, 0.441, 0.8693, 20.53, 0.7305, 0.8279),
    (77.0, 0.4, 0.891, 29.11, 0.6502, 0.8553),
    (109.0, 0.375, 0.9092, 41.2, 0.595, 0.8757),
    (146.0, 0.35, 0.9222, 55.19, 0.5545, 0.8903),
    (187.0, 0.3295, 0.9319, 70.69, 0.5333, 0.8997),
    (239.0, 0.3065, 0.9403, 90.34, 0.5189, 0.9073),
    (305.0, 0.2835, 0.9477, 115.29, 0.5181, 0.9122),
    (390.0, 0.261, 0.9544, 147.42, 0.5176, 0.9171),
    (498.0, 0.248, 0.9602, 188.24, 0.5172, 0.9217),
    (635.0, 0.2327, 0.9653, 240.03, 0.5119, 0.9267),
]

# NOAA single-exposure limits (ppO2 in bar, minutes), linearly interpolated.
CNS_LIMITS = [(0.0, 2000), (0.6, 720), (0.7, 570), (0.8, 450), (0.9, 360), (1.0, 300),
              (1.1, 240), (1.2, 210), (1.3, 180), (1.4, 150), (1.5, 120), (1.6, 45),
              (1.65, 7)]

# name, altitude (m), depth (m), O2 %, He %, set the gas explicitly,
# gradient factors (None keeps the defaults 0.30/0.85), minutes.
CASES = [
    ("air_30m", 0, 30.0, 21, 0, False, None, 20),
    ("ean32_40m_gf100", 0, 40.0, 32, 0, True, (1.0, 1.0), 25),
    ("tx1845_50m", 0, 50.0, 18, 45, True, None, 15),
    ("air_25m_1500m", 1500, 25.0, 21, 0, True, (0.4, 0.8), 30),
]


def exposure(p0, inspired, half_time, seconds):
    return inspired + (p0 - inspired) * 2.0 ** (-seconds / half_time)


class Tissue:
    def __init__(self, row, surface):
        n2_ht, n2_a, n2_b, he_ht, he_a, he_b = row
        self.ht = (n2_ht * 60.0, he_ht * 60.0)
        self.a = (n2_a, he_a)
        self.b = (n2_b, he_b)
        self.p = [(surface - WATER_VAPOUR) * 0.79, 0.0]  # bar
        self.mix = (n2_a, 1.0 / n2_b)  # (a, 1/b) of the mixed line

    def line(self, pressures):
        pn2, phe = pressures
        if pn2 + phe <= 0.0:
            return (self.a[0], 1.0 / self.b[0])
        a = (pn2 * self.a[0] + phe * self.a[1]) / (pn2 + phe)
        slope = (pn2 / self.b[0] + phe / self.b[1]) / (pn2 + phe)
        return (a, slope)

    def refresh(self):
        self.mix = self.line(self.p)

    def load(self, inspired, seconds):
        self.p = [exposure(self.p[g], inspired[g], self.ht[g], seconds) for g in (0, 1)]

    def after(self, inspired, seconds):
        return [exposure(self.p[g], inspired[g], self.ht[g], seconds) for g in (0, 1)]


def m_value(line, ambient):
    a, slope = line
    return a + slope * ambient


def surfacing_limit(line, surface, gf_high):
    return surface + gf_high * (m_value(line, surface) - surface)


def ceiling(t, surface, gf_low, gf_high):
    pt = sum(t.p)
    a, slope = t.mix
    low_ambient = (pt - gf_low * a) / (1.0 + gf_low * (slope - 1.0))
    low = (low_ambient - surface) * 10.0
    at_surface = surfacing_limit(t.mix, surface, gf_high)
    anchor = surface + ANCHOR_DEPTH / 10.0
    at_anchor = anchor + gf_low * (m_value(t.mix, anchor) - anchor)
    if at_anchor - at_surface <= 0.0:
        return max(0.0, low)
    line = (pt - at_surface) / (at_anchor - at_surface) * ANCHOR_DEPTH
    return max(0.0, min(line, low))


def no_dec_time(t, inspired, surface, gf_high):
    if sum(t.p) >= surfacing_limit(t.mix, surface, gf_high):
        return -1

    def fits(seconds):
        p = t.after(inspired, seconds)
        return surfacing_limit(t.line(p), surface, gf_high) > sum(p)

    saturated = t.after(inspired, 6000)
    if surfacing_limit(t.line(saturated), surface, gf_high) >= sum(inspired):
        return 6000
    # The 60-second grid of the bisection over 0..7680 s, reporting the
    # middle of the last interval.
    lo, hi = 0, 7680
    while hi - lo > 60:
        mid = (lo + hi) // 2
        if fits(mid):
            lo = mid
        else:
            hi = mid
    return (lo + hi) // 2


def desat_time(t, surface):
    saturation = (surface - WATER_VAPOUR) * 0.79
    target = saturation + 0.024
    lo = 0
    step = 172800
    while step > 60:
        p = t.after((saturation, 0.0), lo + step)
        if sum(p) > target:
            lo += step
        step //= 2
    return lo


def cns_limit(ppo2):
    for i, (x, minutes) in enumerate(CNS_LIMITS):
        if x > ppo2:
            if i == 0:
                return minutes
            x0, m0 = CNS_LIMITS[i - 1]
            return m0 + (minutes - m0) * (ppo2 - x0) / (x - x0)
    return CNS_LIMITS[-1][1]


def run(case):
    name, altitude, depth, oxygen, helium, _, gf, minutes = case
    gf_low, gf_high = gf if gf else (0.3, 0.85)
    surface = math.exp(-0.000125 * altitude)
    tissues = [Tissue(row, surface) for row in ZHL16C]
    ambient = surface + depth / 10.0
    inspired = ((ambient - WATER_VAPOUR) * (100 - oxygen - helium) / 100.0,
                (ambient - WATER_VAPOUR) * helium / 100.0)
    ppo2 = (depth + 10.0) * oxygen / 1000.0  # 10 m of sea water per bar
    cns = otu = 0.0
    saturation = (surface - WATER_VAPOUR) * 0.79
    steps = []
    for _ in range(minutes):
        for t in tissues:
            t.refresh()
            t.load(inspired, STEP)
        if ppo2 > 0.5:
            cns += 100.0 / cns_limit(ppo2)
            otu += ((ppo2 - 0.5) / 0.5) ** 0.83
        row = {"n2": [], "he": [], "level": [], "share": []}
        for t in tissues:
            row["n2"].append(t.p[0] * 1000.0)
            row["he"].append(t.p[1] * 1000.0)
            excess = sum(t.p) - saturation
            limit = m_value(t.mix, surface) - saturation
            if excess > 0.0:
                row["level"].append(100.0 * excess / limit)
                row["share"].append(min(1.0, t.p[1] / excess))
            else:
                row["level"].append(0.0)
                row["share"].append(0.0)
        row["ceiling"] = max(ceiling(t, surface, gf_low, gf_high) for t in tissues)
        row["ndl"] = min([6000] + [no_dec_time(t, inspired, surface, gf_high) for t in tissues])
        row["desat"] = max(desat_time(t, surface) for t in tissues)
        row["cns"] = cns
        row["otu"] = otu
        steps.append(row)
    return steps


def c_list(values, fmt):
    return "{" + ", ".join(fmt % v for v in values) + "}"


def main():
    out = []
    out.append("/* Generated by tools/nerith-reference/zhl16c_reference.py; do not edit. */")
    out.append("#ifndef NERITH_REFERENCE_H")
    out.append("#define NERITH_REFERENCE_H")
    out.append("")
    out.append("typedef struct {")
    out.append("  double n2[16], he[16]; /* mbar */")
    out.append("  double level[16], heliumShare[16]; /* percent of the surfacing limit */")
    out.append("  double ceiling; /* m */")
    out.append("  int noDecTime, desatTime; /* s */")
    out.append("  double cns, otu;")
    out.append("} NerithRefStep;")
    out.append("")
    out.append("typedef struct {")
    out.append("  const char* name;")
    out.append("  int altitude;")
    out.append("  double depth;")
    out.append("  int oxygen, helium, setGas;")
    out.append("  double gfLow, gfHigh; /* 0 keeps the model's defaults */")
    out.append("  int steps; /* of 60 s */")
    out.append("  const NerithRefStep* step;")
    out.append("} NerithRefCase;")
    out.append("")
    for index, case in enumerate(CASES):
        out.append("static const NerithRefStep kNerithRefSteps%d[] = {" % index)
        for row in run(case):
            out.append("    {%s,\n     %s,\n     %s,\n     %s,\n     %.17g, %d, %d, %.17g, %.17g}," % (
                c_list(row["n2"], "%.17g"), c_list(row["he"], "%.17g"),
                c_list(row["level"], "%.17g"), c_list(row["share"], "%.17g"),
                row["ceiling"], row["ndl"], row["desat"], row["cns"], row["otu"]))
        out.append("};")
    out.append("")
    out.append("static const NerithRefCase kNerithRefCases[] = {")
    for index, (name, altitude, depth, oxygen, helium, set_gas, gf, minutes) in enumerate(CASES):
        low, high = gf if gf else (0.0, 0.0)
        out.append('    {"%s", %d, %.17g, %d, %d, %d, %.17g, %.17g, %d, kNerithRefSteps%d},' % (
            name, altitude, depth, oxygen, helium, 1 if set_gas else 0, low, high, minutes, index))
    out.append("};")
    out.append("static const int kNerithRefCaseCount = %d;" % len(CASES))
    out.append("")
    out.append("#endif")
    with open(sys.argv[1], "w", encoding="utf-8") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
