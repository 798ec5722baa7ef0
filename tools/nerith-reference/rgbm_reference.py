#!/usr/bin/env python3
"""Reference values for the four RGBM models of libNerith.

Runs square dive profiles (a fixed depth held in 60-second samples of a dive
handle, no plan updates) through the models' published formulas and tables,
independently of the library's code, and writes the results per minute as
a C header the tests compare the library against:

  - Nitrox and Trimix (nine compartments): exponential loading with slower
    off-gassing half-times, surfacing limits m0 and slopes weighted by the
    bottom gas's fractions (helium rounded one up), conservatism factors, the
    ceiling (p - m0) / dM, the bisected no-decompression time, the halving
    search of the desaturation time, and the stepwise oxygen bands with a
    5 mbar margin;
  - full RGBM and Mixel RGBM 2 (fifteen compartments): the dissolved-gas
    limit and the bubble limit (crushed radius, regeneration, the Boyle
    expansion of the ascent and the supersaturation limit), blended by the
    transition weight, the stepped no-decompression search, and oxygen from
    the interpolated single-exposure limits.

It also writes a few compressibility factors of breathing gases from the
published pure-fluid equations of nitrogen, oxygen and helium.

Usage: rgbm_reference.py OUTPUT.h
"""

import math
import sys

LN2 = math.log(2.0)
STEP = 60  # s

# --- gases -------------------------------------------------------------------


class Gas:
    def __init__(self, oxygen, helium, rounding=True):
        self.oxygen = oxygen
        self.helium = helium
        self.rounding = rounding

    def sr(self, percent):
        if self.rounding and percent not in (0, 100):
            return percent + 1
        return percent

    @property
    def nitrogen(self):
        return 100 - self.oxygen - self.helium

    def inert(self, depth, surface):
        """Inspired nitrogen and helium pressures (mbar), open circuit."""
        ambient = 0.1 * depth + surface
        return (ambient * 1000.0 * self.nitrogen / 100.0,
                ambient * 1000.0 * self.sr(self.helium) / 100.0)

    def weighted(self, x_n2, x_he):
        """A nitrogen and a helium value weighted by the gas fractions."""
        h = self.sr(self.helium)
        n = self.nitrogen
        if h + n == 0:
            return x_n2
        return (h * x_he + n * x_n2) / (h + n)


def change(pressure, ambient, half_time, seconds):
    return (ambient - pressure) * (1.0 - 2.0 ** (-seconds / half_time))


# --- oxygen ------------------------------------------------------------------

# Per-second CNS and OTU rates of the 100-mbar bands.
CNS_RATE = [0.0] * 5 + [0.0023333333333333335, 0.003, 0.0036666666666666666,
                        0.004666666666666667, 0.0055, 0.007, 0.007833333333333333,
                        0.009166666666666667, 0.011166666666666667, 0.013833333333333333,
                        0.037]
OTU_RATE = [0.0] * 5 + [0.0015, 0.0026666666666666666, 0.0036666666666666666,
                        0.004666666666666667, 0.0055, 0.0065, 0.007333333333333333,
                        0.008166666666666666, 0.009, 0.009833333333333333, 0.010666666666666666]

CNS_LIMITS = [(0, 2000), (600, 720), (700, 570), (800, 450), (900, 360), (1000, 300),
              (1100, 240), (1200, 210), (1300, 180), (1400, 150), (1500, 120), (1600, 45),
              (1650, 7)]


def band_oxygen(cns, otu, ppo2, seconds):
    p = int(ppo2)
    if p > 1599:
        return cns + seconds / 3.0, otu + 0.0335 * seconds
    band = p // 100
    return cns + CNS_RATE[band] * seconds, otu + 3.0 * OTU_RATE[band] * seconds


def cns_limit(ppo2):
    for i, (x, minutes) in enumerate(CNS_LIMITS):
        if x > ppo2:
            if i == 0:
                return minutes
            x0, m0 = CNS_LIMITS[i - 1]
            return m0 + (minutes - m0) * (ppo2 - x0) / (x - x0)
    return CNS_LIMITS[-1][1]


def limit_oxygen(cns, otu, ppo2, seconds):
    if ppo2 <= 500.0:
        return cns, otu
    minutes = seconds / 60.0
    return (cns + 100.0 * minutes / cns_limit(ppo2),
            otu + minutes * (2.0 * (ppo2 - 500.0) / 1000.0) ** 0.83)


def halving(pressure_after, target):
    lo = 0
    step = 172800
    while step > 60:
        if pressure_after(lo + step) > target:
            lo += step
        step //= 2
    return lo


# --- the nine-compartment models ---------------------------------------------

# N2 on, N2 off, m0, slope, He on, He off, He m0, He slope.
TRIMIX = [
    (150, 300, 3631, 2.4639, 56, 112, 3631, 2.4639),
    (300, 540, 2981, 2.1456, 113, 203.4, 2981, 2.1456),
    (600, 960, 2476, 1.8241, 226, 361.6, 2476, 1.8241),
    (1200, 1680, 1994, 1.7158, 453, 634.2, 1994, 1.7158),
    (2400, 2880, 1633, 1.3418, 905, 1086, 1633, 1.3418),
    (4800, 4800, 1416, 1.2303, 1811, 1811, 1599, 1.2434),
    (7200, 7200, 1284, 1.1778, 2717, 2717, 1451, 1.1942),
    (14400, 14400, 1248, 1.1253, 5434, 5434, 1697, 1.1515),
    (28800, 28800, 1248, 1.1089, 10868, 10868, 2509, 1.1679),
]
TRIMIX_M0_FACTOR = [1.05, 1.025, 1.0, 0.975, 0.95]
TRIMIX_DELTA = [1.0, 0.9, 0.8, 0.7, 0.6]

NITROX_HALF_TIMES = [(150, 200, 56, 75), (300, 400, 113, 150), (600, 800, 226, 302),
                     (1200, 1600, 453, 604), (2400, 3200, 905, 1207), (4800, 4800, 1811, 1811),
                     (7200, 7200, 2717, 2717), (14400, 14400, 5434, 5434),
                     (28800, 28800, 10868, 10868)]
NITROX_M0 = [(3631, 3631), (2981, 2981), (2476, 2476), (1994, 1994), (1633, 1633),
             (1416, 1599), (1284, 1451), (1248, 1697), (1248, 2509)]
NITROX_M0_FACTOR = [1.0, 1.0, 1.0, 0.94, 0.89, 0.84, 0.79]


def nine_compartment_model(nitrox, level, altitude):
    if nitrox:
        if altitude > 1500:
            level += 2
        elif altitude > 300:
            level += 1
        rows = [(ht[0], ht[1], m0[0], 1.0533, ht[2], ht[3], m0[1], 1.0533)
                for ht, m0 in zip(NITROX_HALF_TIMES, NITROX_M0)]
        return rows, NITROX_M0_FACTOR[level], 1.0, 1.0
    surface = math.exp(-0.000125 * altitude)
    return TRIMIX, TRIMIX_M0_FACTOR[level], TRIMIX_DELTA[level], surface


def run_nine(case):
    nitrox = case["code"] == 3
    rows, m0_factor, delta, surface = nine_compartment_model(nitrox, case["level"],
                                                             case["altitude"])
    gas = Gas(case["oxygen"], 0 if nitrox else case["helium"])
    depth = case["depth"]
    p = [[surface * 790.0, 0.0] for _ in rows]
    # Limits for the bottom gas (no repetitive-dive factors on a first dive).
    m0 = []
    dm = []
    for r in rows:
        limit = gas.weighted(r[2], r[6]) * surface * m0_factor
        m0.append(max(limit, (surface + 0.45) * 790.0))
        dm.append((gas.weighted(r[3], r[7]) - 1.0) * delta + 1.0)
    ambient = gas.inert(depth, surface)
    ppo2 = gas.sr(gas.oxygen) * (depth + 10.0) + 5.0
    cns = otu = 0.0
    steps = []
    for _ in range(case["minutes"]):
        for i, r in enumerate(rows):
            for g, (on, off) in enumerate(((r[0], r[1]), (r[4], r[5]))):
                ht = on if ambient[g] - p[i][g] > 0.0 else off
                p[i][g] += change(p[i][g], ambient[g], ht, STEP)
        cns, otu = band_oxygen(cns, otu, ppo2, STEP)
        ceiling = max(max(0.0, (sum(p[i]) - m0[i]) / dm[i] / 100.0) for i in range(len(rows)))

        def moved(i, g, t, target):
            on, off = (rows[i][0], rows[i][1]) if g == 0 else (rows[i][4], rows[i][5])
            ht = on if target - p[i][g] >= 0.0 else off
            return change(p[i][g], target, ht, t)

        def after(i, t, targets):
            return moved(i, 0, t, targets[0]) + moved(i, 1, t, targets[1])

        ndl = 6000
        for i in range(len(rows)):
            pt = sum(p[i])
            if pt >= m0[i]:
                value = -1
            elif m0[i] >= sum(ambient):
                value = 6000
            else:
                lo, hi, t = 0, 7680, 3840
                while True:
                    if m0[i] - pt > after(i, t, ambient):
                        lo = t
                    else:
                        hi = t
                    t = (lo + hi) // 2
                    if hi - lo <= 60:
                        break
                value = t
            ndl = min(ndl, value)
        saturation = surface * 790.0
        desat = max(halving(lambda t, i=i: sum(p[i]) + moved(i, 0, t, saturation)
                            + moved(i, 1, t, 0.0), saturation + 24.0) for i in range(len(rows)))
        levels, shares = [], []
        for i in range(len(rows)):
            x = sum(p[i]) - saturation
            if x > 0.0:
                shares.append(min(1.0, p[i][1] / x))
                levels.append(100.0 * x / (m0[i] - saturation))
            else:
                shares.append(0.0)
                levels.append(0.0)
        steps.append(dict(ceiling=ceiling, ndl=ndl, desat=desat, cns=cns, otu=otu,
                          level=levels, share=shares))
    return steps


# --- the fifteen-compartment models ------------------------------------------

FULL_HALF_TIMES = [60, 120, 300, 600, 1200, 2400, 4800, 7200, 9600, 14400, 19200, 24000, 28800,
                   33600, 43200]
FULL_M0 = [(4500, 4500), (4100, 4100), (2981, 2981), (2476, 2476), (1994, 1994), (1633, 1633),
           (1416, 1599), (1284, 1451), (1260, 1497), (1248, 1697), (1248, 2035), (1248, 2339),
           (1248, 2509), (1248, 2800), (1248, 3000)]
MIXEL_M0 = [(4500, 5000), (4100, 4400), (2980, 3400), (2400, 2620), (1995, 2160), (1635, 1870),
            (1420, 1660), (1340, 1580), (1300, 1550), (1260, 1540), (1250, 1535), (1248, 1530),
            (1248, 1525), (1248, 1520), (1248, 1515)]
DEEP_STOP_WEIGHT = [1.0, 0.9875, 0.95, 0.8875, 0.7625, 0.5125] + [0.0] * 9
TEMPERATURE = 293.0
OFFSET = 135.0  # mbar, open circuit


class BubbleTissue:
    def __init__(self, half_time, m0_n2, m0_he, surface):
        self.ht = (half_time, half_time / 3.0)
        self.m0_gas = (m0_n2, m0_he)
        self.surface = surface
        self.p = [surface * 790.0, 0.0]
        self.radius = self.max_crush = self.crush_tension = 0.0
        self.regenerated = self.excess = self.limit = self.m0 = 0.0

    def total(self):
        return self.p[0] + self.p[1]

    def bottom(self, ambient, r1, r_max):
        base = self.total() + OFFSET
        crush = max(1.0, ambient - base)
        if crush > self.max_crush:
            self.max_crush = crush
            self.crush_tension = base
        c = self.max_crush * 30706.06 / 30.48
        if self.max_crush <= 5000.0:
            self.radius = 1.0 / (1.0 / r1 + 0.0021 * c)
        else:
            k = self.crush_tension / 30.48 * 30706.06
            v = c - 5.0664e6 + k + 478.0 / r_max
            p = -478.0 / v
            q = r_max ** 3 * k / v
            s = 2.0 * p ** 3 / 27.0 - q
            disc = (-p * p / 3.0) ** 3 / 27.0 + s * s / 4.0
            self.radius = ((-s / 2.0 + math.sqrt(disc)) ** (1.0 / 3.0)
                           + (-s / 2.0 - math.sqrt(disc)) ** (1.0 / 3.0) - p / 3.0)

    def ascent(self, t, ascent_time, k, r1, c3):
        self.regenerated = (r1 - self.radius) * (1.0 - math.exp(-t / 602469.4490752311)) \
            + self.radius
        self.excess = c3 * 1828.8 / (k * self.ht[0] + ascent_time)

    def supersaturation(self, boyle):
        g = boyle * self.regenerated * 64.4827
        u = 2.124456 / g + self.excess
        return self.surface * 1000.0 + (math.sqrt(u * u - 0.2788 * self.max_crush
                                                  * self.excess) + u) / 2.0

    def blended_limit(self, w, limit):
        return (1.0 - w) * self.m0 + (w * (limit - OFFSET) if w > 0.0 else 0.0)

    def ceiling(self, w):
        pt = self.total()
        bubble = w * (pt + OFFSET - self.limit) if w > 0.0 else 0.0
        return max(0.0, ((1.0 - w) * (pt - self.m0) + bubble) / 100.0)


def run_bubble(case):
    mixel = case["code"] == 0
    level = case["level"]
    surface = math.exp(-0.000125 * case["altitude"])
    gas = Gas(case["oxygen"], case["helium"], rounding=not mixel)
    depth = case["depth"]
    table = MIXEL_M0 if mixel else FULL_M0
    scale = (TEMPERATURE / 293.0) ** (1.0 / 3.0)
    tissues = [BubbleTissue(ht * scale, m[0], m[1], surface)
               for ht, m in zip(FULL_HALF_TIMES, table)]
    m0_factor = 1.0 + 0.025 * (2 - level)
    bubble_factor = 1.0 + 0.1 * (level - 2)
    h = gas.sr(gas.helium)
    n = gas.nitrogen
    state = dict(max_depth=0.0, bubble_b=1.0, ceiling=0.0, w=0.0)

    def transition():
        d = state["max_depth"]
        if mixel:
            if d > 30.0:
                w = (d - 30.0) / 15.0
                if h < 20:
                    w *= 0.25 + 0.75 * h / 20.0
                state["w"] = min(1.0, w)
        else:
            start = 30.0
            if d > start and h < 20:
                start += 10.0 - h / 2.0
            if d > start:
                state["w"] = min(1.0, (d - start) / 15.0)

    def boyle(ceiling):
        return math.exp((TEMPERATURE / 293.0) ** (2.0 / 3.0) * 1.0483 * 0.667 * state["bubble_b"]
                        * 3.0 / (10.0 * surface + ceiling + 3.0))

    def update_factors(current_depth):
        d = state["max_depth"]
        dft = d / 0.3048
        he_a = 0.00231 * dft + 0.369
        he_b = 0.00234 * dft + 0.065
        if mixel:
            he_a = max(1.051, he_a)
            he_b = max(0.756, he_b)
        bubble_a = (he_a * h + (0.00428 * dft + 0.771) * n) / (h + n) * bubble_factor / surface
        state["bubble_b"] = (he_b * h + (0.00286 * dft + 0.114) * n) / (h + n) * bubble_factor
        pressure = 10.0 * surface + d
        a = (TEMPERATURE / pressure) ** (1.0 / 3.0)
        b = (TEMPERATURE / pressure) ** (2.0 / 3.0)
        g = 1.3158 * math.sqrt(pressure / TEMPERATURE) + 1.7985 * (pressure / TEMPERATURE) ** 0.25
        bubble_c = (((0.011727 * b + 0.010587 * a + 0.003114) / 0.1515) * h
                    + ((0.018842 * b + 0.001113 * a + 0.007635) / 0.1963) * n) / (h + n) * g * 840.0
        if h < 1:
            r0 = 1.1429 * bubble_a / 1.4286
        else:
            r0 = (h * (TEMPERATURE / 293.0) ** (1.0 / 3.0) * bubble_a + 3 * n * 1.1429 * bubble_a) \
                / ((3 * n + h) * 1.4286)
        if d > 21.0:
            e = 0.84 * math.exp(0.0215545 * math.sqrt(d - 21.0))
        else:
            e = 0.84 * math.exp(-0.0340526 * math.sqrt(21.0 - d))
        r1 = r0 * e / (1.0 - 0.0693 * (1.0 - surface) * r0) * 1.0 / 10000.0
        bubble_d = r1 / (5.0664e6 * 0.0021 * r1 + 1.0)
        expansion = boyle(state["ceiling"])
        k = (h / 3.0 + n) / (h + n) / LN2
        ceiling = 0.0
        for i, t in enumerate(tissues):
            t.m0 = max(gas.weighted(*t.m0_gas) * m0_factor * surface, (surface + 0.45) * 790.0)
            t.bottom(current_depth * 100.0 + surface * 1000.0, r1, bubble_d)
            t.ascent(0, 0, k, r1, 0.6221 * bubble_c)
            t.limit = t.supersaturation(expansion)
            ceiling = max(ceiling, t.ceiling(state["w"]))
        state["ceiling"] = ceiling

    # The start of the dive: factors for the surface.
    update_factors(0.0)
    ambient = gas.inert(depth, surface)
    ppo2 = (depth + 10.0) * gas.oxygen
    cns = otu = 0.0
    steps = []
    for _ in range(case["minutes"]):
        cns, otu = limit_oxygen(cns, otu, ppo2, STEP)
        if depth > state["max_depth"]:
            state["max_depth"] = depth
            transition()
            update_factors(depth)
        expansion = boyle(state["ceiling"])
        ceiling = 0.0
        for t in tissues:
            for g in (0, 1):
                t.p[g] += change(t.p[g], ambient[g], t.ht[g], STEP)
            t.limit = t.supersaturation(expansion)
            ceiling = max(ceiling, t.ceiling(state["w"]))
        state["ceiling"] = ceiling
        w = state["w"]
        quiet = boyle(0.0)
        ndl = 6000
        for t in tissues:
            limit = t.blended_limit(w, t.supersaturation(quiet))
            pt = t.total()
            if limit <= pt:
                ndl = min(ndl, -1)
                continue
            lo = 0
            for step in (4000, 2000, 1000, 500, 250, 125, 62, 31):
                later = pt + change(t.p[0], ambient[0], t.ht[0], lo + step) \
                    + change(t.p[1], ambient[1], t.ht[1], lo + step)
                if limit > later:
                    lo += step
            ndl = min(ndl, lo)
        saturation = surface * 790.0
        desat = max(halving(lambda s, t=t: t.total() + change(t.p[0], saturation, t.ht[0], s)
                            + change(t.p[1], 0.0, t.ht[1], s), saturation + 24.0)
                    for t in tissues)
        levels, shares = [], []
        for t in tissues:
            x = t.total() - saturation
            limit = t.blended_limit(w, t.limit) - saturation
            if x > 0.0 and limit > 0.0:
                shares.append(min(1.0, t.p[1] / x))
                levels.append(100.0 * x / limit)
            else:
                shares.append(0.0)
                levels.append(0.0)
        steps.append(dict(ceiling=ceiling, ndl=ndl, desat=desat, cns=cns, otu=otu,
                          level=levels, share=shares, weight=w))
    return steps


# --- compressibility ---------------------------------------------------------

# (n, d, t, c) of each fluid's residual Helmholtz terms (c = 0: polynomial).
NITROGEN_TERMS = list(zip(
    [0.59889711801201, -1.6941557480731, 0.24579736191718, -0.23722456755175,
     0.017954918715141, 0.014592875720215, 0.10008065936206, 0.73157115385532,
     -0.88372272336366, 0.31887660246708, 0.20766491728799, -0.019379315454158,
     -0.16936641554983, 0.13546846041701, -0.033066712095307, -0.060690817018557,
     0.012797548292871, 5.8743664107299e-03, -0.018451951971969, 4.7226622042472e-03,
     -5.2024079680599e-03, 0.043563505956635, -0.036251690750939, -2.8974026866543e-03],
    [1, 1, 2, 2, 4, 4, 1, 1, 1, 2, 3, 6, 2, 3, 3, 4, 4, 2, 3, 4, 5, 6, 6, 7],
    [0.125, 1.125, 0.375, 1.125, 0.625, 1.5, 0.625, 2.625, 2.75, 2.125, 2.0, 1.75, 4.5, 4.75,
     5.0, 4.0, 4.5, 7.5, 14.0, 11.5, 26.0, 28.0, 30.0, 16.0],
    [0] * 6 + [1] * 6 + [2] * 5 + [3] * 3 + [6] * 4))
OXYGEN_TERMS = list(zip(
    [0.88878286369701, -2.4879433312148, 0.59750190775886, 9.6501817061881e-03,
     0.07197042871277, 2.2337443000195e-04, 0.18558686391474, -0.03812936803576,
     -0.15352245383006, -0.026726814910919, -0.025675298677127, 9.5714302123668e-03],
    [1, 1, 1, 2, 3, 7, 2, 5, 1, 4, 3, 4],
    [0.25, 1.125, 1.5, 1.375, 0.25, 0.875, 0.625, 1.75, 3.625, 3.625, 14.5, 12.0],
    [0] * 6 + [1, 1, 2, 2, 3, 3]))
HELIUM_TERMS = list(zip(
    [-0.45579024006737, 1.2516390754925, -1.5438231650621, 0.020467489707221,
     -0.34476212380781, -0.020858459512787, 0.016227414711778, -0.057471818200892,
     0.019462416430715, -0.03329568012302, -0.010863577372367, -0.022173365245954],
    [1, 1, 1, 4, 1, 3, 5, 5, 5, 2, 1, 2],
    [0.0, 0.125, 0.75, 1.0, 0.75, 2.625, 0.125, 1.25, 2.0, 1.0, 4.5, 5.0],
    [0] * 4 + [1] * 5 + [2, 3, 3]))
# Critical temperature (K) and density (mol/dm3).
CRITICAL = {"N2": (126.192, 11.1839), "O2": (154.595, 13.63), "He": (5.1953, 17.399)}
# betaT, gammaT, betaV, gammaV for the ordered pairs.
PAIRS = {("N2", "O2"): (0.997190589, 0.995157044, 0.99952177, 0.997082328),
         ("N2", "He"): (0.692868765, 1.47183158, 0.969501055, 0.932629867),
         ("O2", "He"): (1.0, 1.0, 1.0, 1.0)}


def d_alpha_d_delta(terms, delta, tau):
    """First derivative of the residual Helmholtz energy by reduced density."""
    total = 0.0
    for n, d, t, c in terms:
        term = n * delta ** d * tau ** t
        if c:
            term *= math.exp(-delta ** c) * (d - c * delta ** c)
        else:
            term *= d
        total += term / delta
    return total


def z_factor(oxygen, helium, pressure, celsius, tolerance, z):
    if pressure == 0:
        return 1.0
    x = {"O2": min(oxygen / 100.0, 0.995), "He": helium / 100.0}
    x["N2"] = 1.0 - x["O2"] - x["He"]
    kelvin = celsius + 273.15
    tr = sum(x[f] ** 2 * CRITICAL[f][0] for f in x)
    vr = sum(x[f] ** 2 / CRITICAL[f][1] for f in x)
    for (i, j), (bt, gt, bv, gv) in PAIRS.items():
        if x[i] > 0 and x[j] > 0:
            tr += 2 * x[i] * x[j] * bt * gt * (x[i] + x[j]) / (bt ** 2 * x[i] + x[j]) \
                * math.sqrt(CRITICAL[i][0] * CRITICAL[j][0])
            vr += 2 * x[i] * x[j] * bv * gv * (x[i] + x[j]) / (bv ** 2 * x[i] + x[j]) \
                * (CRITICAL[i][1] ** (-1.0 / 3.0) + CRITICAL[j][1] ** (-1.0 / 3.0)) ** 3 / 8.0
    tau = tr / kelvin
    terms = {"N2": NITROGEN_TERMS, "O2": OXYGEN_TERMS, "He": HELIUM_TERMS}
    for _ in range(100):
        delta = pressure / (z * 0.08314472 * kelvin) * vr
        new = 1.0 + delta * sum(x[f] * d_alpha_d_delta(terms[f], delta, tau) for f in x)
        if abs(new - z) <= tolerance:
            return new
        z = new
    return z


# (O2 %, He %, bar, degC)
Z_CASES = [(21, 0, 1.0, 20.0), (21, 0, 200.0, 20.0), (32, 0, 232.0, 15.0),
           (18, 45, 300.0, 25.0), (100, 0, 150.0, 0.0), (10, 70, 400.0, 40.0),
           (21, 0, 50.0, -40.0)]

# --- cases -------------------------------------------------------------------

CASES = [
    dict(name="trimix_air_30m", code=2, conservatism=0, altitude=0, depth=30.0, oxygen=21,
         helium=0, set_gas=False, minutes=25),
    dict(name="trimix_air_30m_cons2", code=2, conservatism=2, altitude=0, depth=30.0, oxygen=21,
         helium=0, set_gas=False, minutes=20),
    dict(name="trimix_tx1845_50m", code=2, conservatism=0, altitude=0, depth=50.0, oxygen=18,
         helium=45, set_gas=True, minutes=15),
    dict(name="trimix_air_25m_1500m", code=2, conservatism=-1, altitude=1500, depth=25.0,
         oxygen=21, helium=0, set_gas=False, minutes=20),
    dict(name="nitrox_air_30m", code=3, conservatism=0, altitude=0, depth=30.0, oxygen=21,
         helium=0, set_gas=False, minutes=25),
    dict(name="nitrox_ean32_30m_1000m", code=3, conservatism=0, altitude=1000, depth=30.0,
         oxygen=32, helium=0, set_gas=True, minutes=25),
    dict(name="full_air_45m", code=1, conservatism=0, altitude=0, depth=45.0, oxygen=21,
         helium=0, set_gas=False, minutes=20),
    dict(name="full_tx2030_55m", code=1, conservatism=1, altitude=0, depth=55.0, oxygen=20,
         helium=30, set_gas=True, minutes=15),
    dict(name="mixel_air_45m", code=0, conservatism=0, altitude=0, depth=45.0, oxygen=21,
         helium=0, set_gas=False, minutes=20),
    dict(name="mixel_tx2020_45m_700m", code=0, conservatism=-2, altitude=700, depth=45.0,
         oxygen=20, helium=20, set_gas=True, minutes=15),
]


def c_list(values):
    return "{" + ", ".join("%.17g" % v for v in values) + "}"


def main():
    out = ["/* Generated by tools/nerith-reference/rgbm_reference.py; do not edit. */",
           "#ifndef NERITH_RGBM_REFERENCE_H", "#define NERITH_RGBM_REFERENCE_H", "",
           "typedef struct {",
           "  double level[16], heliumShare[16]; /* percent of the surfacing limit */",
           "  double ceiling; /* m */",
           "  int noDecTime, desatTime; /* s */",
           "  double cns, otu;",
           "  double transitionWeight; /* 0 for the nine-compartment models */",
           "} NerithRgbmStep;", "",
           "typedef struct {",
           "  const char* name;",
           "  int algorithm, conservatism, altitude;",
           "  double depth;",
           "  int oxygen, helium, setGas;",
           "  int tissues;",
           "  int steps; /* of 60 s */",
           "  const NerithRgbmStep* step;",
           "} NerithRgbmCase;", "",
           "typedef struct {",
           "  int oxygen, helium;",
           "  double pressure, temperature, z; /* bar, degC */",
           "} NerithZCase;", ""]
    for index, case in enumerate(CASES):
        case["level"] = case["conservatism"] + 2
        steps = run_bubble(case) if case["code"] in (0, 1) else run_nine(case)
        out.append("static const NerithRgbmStep kNerithRgbmSteps%d[] = {" % index)
        for row in steps:
            out.append("    {%s,\n     %s,\n     %.17g, %d, %d, %.17g, %.17g, %.17g}," % (
                c_list(row["level"]), c_list(row["share"]), row["ceiling"], row["ndl"],
                row["desat"], row["cns"], row["otu"], row.get("weight", 0.0)))
        out.append("};")
        case["tissues"] = len(steps[0]["level"])
    out.append("")
    out.append("static const NerithRgbmCase kNerithRgbmCases[] = {")
    for index, c in enumerate(CASES):
        out.append('    {"%s", %d, %d, %d, %.17g, %d, %d, %d, %d, %d, kNerithRgbmSteps%d},' % (
            c["name"], c["code"], c["conservatism"], c["altitude"], c["depth"], c["oxygen"],
            c["helium"], 1 if c["set_gas"] else 0, c["tissues"], c["minutes"], index))
    out.append("};")
    out.append("static const int kNerithRgbmCaseCount = %d;" % len(CASES))
    out.append("")
    out.append("static const NerithZCase kNerithZCases[] = {")
    for oxygen, helium, bar, celsius in Z_CASES:
        out.append("    {%d, %d, %.17g, %.17g, %.17g}," % (
            oxygen, helium, bar, celsius, z_factor(oxygen, helium, bar, celsius, 1e-12, 1.0)))
    out.append("};")
    out.append("static const int kNerithZCaseCount = %d;" % len(Z_CASES))
    out.append("")
    out.append("#endif")
    with open(sys.argv[1], "w", encoding="utf-8") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
