/* The C interface of libNerith.so as a C host sees it: the library is
 * loaded with dlopen, every exported function is resolved by name, and
 * values are checked against the independent ZH-L16C and RGBM references
 * (nerith_reference.h and nerith_rgbm_reference.h, generated from the
 * published formulas and the models' tables) and against the behaviour the
 * interface promises.
 *
 * Usage: nerith_c_test PATH/libNerith.so */
#include <dlfcn.h>
#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "Nerith.h"
#include "nerith_reference.h"
#include "nerith_rgbm_reference.h"

/* One pointer per exported function, named like the function. */
/* clang-format off */
#define NERITH_FUNCTIONS(X) \
  X(CreateDive) \
  X(CreateDiveInSerie) \
  X(CreateDiveWithTissuePressures) \
  X(CreatePlan) \
  X(DestroyHandle) \
  X(Iterate) \
  X(SetGas) \
  X(AddDecoGas) \
  X(SetSafetyStopDepth) \
  X(SetGradientFactors) \
  X(SetAscentMode) \
  X(SetState) \
  X(GetSample) \
  X(GetSampleCount) \
  X(GetDepth) \
  X(GetMaxDepth) \
  X(GetAscTime) \
  X(GetCeilingReached) \
  X(GetCeiling) \
  X(GetNoDecTime) \
  X(IsDeco) \
  X(GetNoFlyTime) \
  X(GetTissuePressureCount) \
  X(GetN2Pressure) \
  X(GetHePressure) \
  X(GetPO2) \
  X(GetEAD) \
  X(GetEND) \
  X(GetCNS) \
  X(GetOTU) \
  X(IsOutOfRange) \
  X(IsDeepStop) \
  X(GetMaxDecoGasHelium)
/* clang-format on */

#define DECLARE(name) static __typeof__(&name) f_##name;
NERITH_FUNCTIONS(DECLARE)
#undef DECLARE

/* Depths no sensor reading can mean: beyond the deepest depth the models
 * take (320 m), absurd, infinite, not a number. */
#define NERITH_ABSURD_DEPTHS 320.5, 1000.0, 1e300, INFINITY, NAN

static int failures = 0;
static int checks = 0;

#define CHECK(cond, ...)                                                 \
  do {                                                                   \
    ++checks;                                                            \
    if (!(cond)) {                                                       \
      ++failures;                                                        \
      fprintf(stderr, "%s:%d: failed: %s: ", __FILE__, __LINE__, #cond); \
      fprintf(stderr, __VA_ARGS__);                                      \
      fputc('\n', stderr);                                               \
    }                                                                    \
  } while (0)

static int Near(double a, double b, double tolerance) {
  return fabs(a - b) <= tolerance * (1.0 + fabs(b));
}

/* An integer part the library computed from a double the reference also
 * computed: equal, or off by one only where the value lies within rounding
 * noise of an integer. */
static int SameIntegerPart(int got, double expected) {
  const int lo = (int)(expected - 1e-7);
  const int hi = (int)(expected + 1e-7);
  return got == lo || got == hi;
}

static int Resolve(void* library) {
  int missing = 0;
/* POSIX: the object pointer from dlsym is stored into the function pointer. */
#define RESOLVE(name)                                 \
  *(void**)(&f_##name) = dlsym(library, #name);       \
  if (f_##name == NULL) {                             \
    fprintf(stderr, "symbol %s is missing\n", #name); \
    ++missing;                                        \
  }
  NERITH_FUNCTIONS(RESOLVE)
#undef RESOLVE
  return missing;
}

/* What a reference expects of a handle after one step. */
typedef struct {
  double ceiling;
  int noDecTime, desatTime;
  double cns, otu;
  const double* level;
  const double* heliumShare;
  int tissues;
} ExpectedStep;

static void CheckStep(Dive* h, const char* name, int minute, const ExpectedStep* e) {
  CHECK(Near(f_GetCeiling(h), e->ceiling, 1e-9), "%s minute %d: ceiling %.12f, expected %.12f",
        name, minute, f_GetCeiling(h), e->ceiling);
  CHECK(f_GetNoDecTime(h) == e->noDecTime, "%s minute %d: no-deco %d, expected %d", name, minute,
        f_GetNoDecTime(h), e->noDecTime);
  CHECK(f_IsDeco(h) == (e->noDecTime < 0), "%s minute %d", name, minute);
  CHECK(f_GetNoFlyTime(h) == e->desatTime, "%s minute %d: desaturation %d, expected %d", name,
        minute, f_GetNoFlyTime(h), e->desatTime);
  CHECK(Near(f_GetCNS(h), e->cns, 1e-12), "%s minute %d: CNS %.15f, expected %.15f", name, minute,
        f_GetCNS(h), e->cns);
  CHECK(Near(f_GetOTU(h), e->otu, 1e-12), "%s minute %d: OTU %.15f, expected %.15f", name, minute,
        f_GetOTU(h), e->otu);
  for (int t = 0; t < e->tissues; ++t) {
    const double n2 = e->level[t] * (1.0 - e->heliumShare[t]);
    const double he = e->level[t] * e->heliumShare[t];
    CHECK(SameIntegerPart(f_GetN2Pressure(h, t), n2),
          "%s minute %d tissue %d: N2 %d, expected %.9f", name, minute, t, f_GetN2Pressure(h, t),
          n2);
    CHECK(SameIntegerPart(f_GetHePressure(h, t), he),
          "%s minute %d tissue %d: He %d, expected %.9f", name, minute, t, f_GetHePressure(h, t),
          he);
  }
}

static Dive* ReferenceDive(const NerithRefCase* c) {
  Dive* h = f_CreateDive(0, c->altitude, NERITH_ALGORITHM_BUHLMANN);
  if (h == NULL) return NULL;
  if (c->setGas) CHECK(f_SetGas(c->oxygen, c->helium, 0, h, 1.4), "%s", c->name);
  if (c->gfLow > 0.0) f_SetGradientFactors(h, c->gfLow, c->gfHigh);
  return h;
}

/* Square profiles in 60-s steps against the reference, minute by minute. */
static void TestReferenceProfiles(void) {
  for (int k = 0; k < kNerithRefCaseCount; ++k) {
    const NerithRefCase* c = &kNerithRefCases[k];
    Dive* h = ReferenceDive(c);
    CHECK(h != NULL, "%s: no handle", c->name);
    if (h == NULL) continue;
    CHECK(f_GetTissuePressureCount(h) == 16, "%s", c->name);
    for (int s = 0; s < c->steps; ++s) {
      const NerithRefStep* r = &c->step[s];
      CHECK(f_Iterate(60, false, h, c->depth), "%s step %d", c->name, s);
      CHECK(f_GetSampleCount(h) == s + 1, "%s step %d", c->name, s);
      const ExpectedStep expected = {r->ceiling, r->noDecTime, r->desatTime,   r->cns,
                                     r->otu,     r->level,     r->heliumShare, 16};
      CheckStep(h, c->name, s + 1, &expected);
    }
    CHECK(!f_IsOutOfRange(h), "%s", c->name);
    CHECK(f_GetDepth(h) == c->depth && f_GetMaxDepth(h) == c->depth, "%s", c->name);
    f_DestroyHandle(h);
  }
}

/* The four RGBM models on square profiles in 60-s steps of a dive handle,
 * against the reference minute by minute. */
static void TestRgbmReferenceProfiles(void) {
  for (int k = 0; k < kNerithRgbmCaseCount; ++k) {
    const NerithRgbmCase* c = &kNerithRgbmCases[k];
    Dive* h = f_CreateDive(c->conservatism, c->altitude, c->algorithm);
    CHECK(h != NULL, "%s: no handle", c->name);
    if (h == NULL) continue;
    if (c->setGas) CHECK(f_SetGas(c->oxygen, c->helium, 0, h, 1.4), "%s", c->name);
    CHECK(f_GetTissuePressureCount(h) == c->tissues, "%s", c->name);
    for (int s = 0; s < c->steps; ++s) {
      const NerithRgbmStep* r = &c->step[s];
      CHECK(f_Iterate(60, false, h, c->depth), "%s step %d", c->name, s);
      const ExpectedStep expected = {r->ceiling, r->noDecTime, r->desatTime,   r->cns,
                                     r->otu,     r->level,     r->heliumShare, c->tissues};
      CheckStep(h, c->name, s + 1, &expected);
    }
    CHECK(!f_IsOutOfRange(h), "%s", c->name);
    f_DestroyHandle(h);
  }
}

/* Samples hold the state before each step; indices outside the list give
 * the handle itself. */
static void TestSamples(void) {
  Dive* h = f_CreateDive(0, 0, NERITH_ALGORITHM_BUHLMANN);
  CHECK(h != NULL, "no handle");
  if (h == NULL) return;
  CHECK(f_GetSampleCount(h) == 0, "fresh handle");
  CHECK(f_GetSample(h, 0) == h && f_GetSample(h, -1) == h, "empty list");
  for (int i = 0; i < 5; ++i) f_Iterate(60, false, h, 10.0 * (i + 1));
  CHECK(f_GetSampleCount(h) == 5, "%d", f_GetSampleCount(h));
  CHECK(f_GetSample(h, -1) == h && f_GetSample(h, 5) == h && f_GetSample(h, 1000) == h, "outside");
  Dive* first = f_GetSample(h, 0);
  CHECK(first != h && f_GetDepth(first) == 0.0 && f_GetCNS(first) == 0.0, "sample 0 is the start");
  for (int i = 1; i < 5; ++i)
    CHECK(f_GetDepth(f_GetSample(h, i)) == 10.0 * i, "sample %d depth %f", i,
          f_GetDepth(f_GetSample(h, i)));
  /* A sample has no samples of its own, cannot be stepped and does not
   * start a series. */
  CHECK(f_GetSampleCount(first) == 0 && f_GetSample(first, 0) == first, "samples of a sample");
  CHECK(!f_Iterate(60, true, first, 10.0) && f_GetDepth(first) == 0.0, "a sample is not stepped");
  f_AddDecoGas(50, 0, first, 21.0);
  CHECK(f_CreateDiveInSerie(0, 0, 600, first, 4) == NULL, "a sample as the previous dive");
  CHECK(f_GetSampleCount(h) == 5, "the handle is unchanged");
  Dive* same = f_GetSample(h, 5);
  CHECK(f_GetCeiling(same) == f_GetCeiling(h) && f_GetNoDecTime(same) == f_GetNoDecTime(h) &&
            f_GetN2Pressure(same, 0) == f_GetN2Pressure(h, 0),
        "the handle read through GetSample");
  f_DestroyHandle(h);
}

/* Arriving at the safety stop depth (6 m) with a stop pending, the stop
 * depth is the ceiling of the step before plus 0.3 m, rounded up to the
 * stop grid of the ascent mode; it becomes the deepest stop reached. The
 * diver comes up in stages and waits at 9 m until the ceiling is below
 * `below`, so the stop 3 m above the diver does not limit it. */
static void CheckStopRounding(int mode, double grid, double below) {
  Dive* h = f_CreateDive(0, 0, NERITH_ALGORITHM_BUHLMANN);
  if (h == NULL) {
    CHECK(0, "no handle");
    return;
  }
  f_SetAscentMode(mode, h);
  for (int i = 0; i < 30; ++i) f_Iterate(60, false, h, 45.0);
  CHECK(f_IsDeco(h), "mode %d: the dive needs stops", mode);
  int guard = 0;
  for (;;) {
    const double stage = 3.0 * ceil((f_GetCeiling(h) + 0.5) / 3.0) + 3.0;
    if (stage <= 9.0 || guard++ > 2000) break;
    f_Iterate(60, false, h, stage);
  }
  while (f_GetCeiling(h) >= below && guard++ < 4000) f_Iterate(10, false, h, 9.0);
  const double before = f_GetCeiling(h);
  CHECK(before > 0.0 && before < below, "mode %d: waiting gave ceiling %.4f", mode, before);
  CHECK(f_GetCeilingReached(h) == 0.0, "mode %d: no stop reached yet", mode);
  f_Iterate(10, false, h, 6.0);
  double expected = ceil((before + 0.3) / grid - 1e-9) * grid;
  if (expected < 3.0) expected = 3.0;
  const double reached = f_GetCeilingReached(h);
  CHECK(Near(reached, expected, 1e-9), "mode %d: ceiling %.4f gave stop %.4f, expected %.4f", mode,
        before, reached, expected);
  f_DestroyHandle(h);
}

/* Plans: 3-m stops with continuous ascent off, speeds and safety stop
 * depth within range, and a planned ascent time. */
static void TestPlans(void) {
  Dive* plan =
      f_CreatePlan(0, 0, 0, 1, 0, 0, NULL, NERITH_ALGORITHM_BUHLMANN, 1.0 / 3.0, 1.0 / 6.0, 6.0);
  CHECK(plan != NULL, "plan");
  if (plan != NULL) {
    int guard = 0;
    while (f_Iterate(10, false, plan, 40.0) && guard++ < 1000) {
    }
    CHECK(f_GetDepth(plan) == 40.0, "descended to %f", f_GetDepth(plan));
    for (int i = 0; i < 25; ++i) f_Iterate(60, false, plan, 40.0);
    CHECK(!f_Iterate(60, true, plan, 40.0), "at the target depth the step reports false");
    const double deepest = f_GetCeilingReached(plan);
    CHECK(f_GetAscTime(plan) > 40 * 6, "ascent time %d", f_GetAscTime(plan));
    CHECK(deepest >= 3.0 && fabs(deepest / 3.0 - floor(deepest / 3.0 + 0.5)) < 1e-9,
          "deepest planned stop %.6f on the 3-m grid", deepest);
    f_DestroyHandle(plan);
  }
  CHECK(f_CreatePlan(0, 0, 0, 1, 0, 0, NULL, 4, 1.0, 0.1, 6.0) == NULL, "descent 60 m/min");
  CHECK(f_CreatePlan(0, 0, 0, 1, 0, 0, NULL, 4, 0.1, 0.0, 6.0) == NULL, "ascent 0");
  CHECK(f_CreatePlan(0, 0, 0, 1, 0, 0, NULL, 4, 0.1, 0.1, 2.9) == NULL, "safety stop 2.9 m");
  CHECK(f_CreatePlan(0, 0, 0, 1, 0, 0, NULL, 4, 0.1, 0.1, 9.3) == NULL, "safety stop 9.3 m");
  Dive* fast = f_CreatePlan(0, 0, 0, 1, 0, 1, NULL, 4, 5.0 / 6.0, 5.0 / 6.0, 9.2);
  CHECK(fast != NULL, "50 m/min and 9.2 m are within range");
  f_DestroyHandle(fast);
}

/* Two deco gases of equal depth are tried in the order they were added:
 * each is switched to when the gas breathed at that moment may go that
 * deep, so the later one replaces the earlier and the plan ends on it.
 * EAN50 and EAN80 may both be breathed at 6 m. */
static int PlannedAscent(const int* oxygen, int gases) {
  Dive* h = f_CreateDive(0, 0, NERITH_ALGORITHM_BUHLMANN);
  if (h == NULL) return -1;
  for (int i = 0; i < gases; ++i) f_AddDecoGas(oxygen[i], 0, h, 6.0);
  for (int i = 0; i < 25; ++i) f_Iterate(60, false, h, 40.0);
  f_Iterate(60, true, h, 40.0);
  const int ascent = f_GetAscTime(h);
  f_DestroyHandle(h);
  return ascent;
}

static void TestDecoGasOrder(void) {
  const int ean50[] = {50};
  const int ean80[] = {80};
  const int fiftyThenEighty[] = {50, 80};
  const int eightyThenFifty[] = {80, 50};
  const int with50 = PlannedAscent(ean50, 1);
  const int with80 = PlannedAscent(ean80, 1);
  CHECK(with80 < with50, "EAN80 %d s, EAN50 %d s", with80, with50);
  CHECK(PlannedAscent(fiftyThenEighty, 2) == with80, "the later gas wins");
  CHECK(PlannedAscent(eightyThenFifty, 2) == with50, "the later gas wins");
}

static void TestCreation(void) {
  /* Every code creates a model: 0 and 1 the 15-tissue RGBM models, 2 and
   * 3 the 9-tissue ones, 4 the 16-tissue Bühlmann model, and any other
   * value the 9-tissue Trimix model. */
  const int codes[] = {0, 1, 2, 3, 4, 5, 7, -1, 1000};
  const int tissues[] = {15, 15, 9, 9, 16, 9, 9, 9, 9};
  for (size_t i = 0; i < sizeof codes / sizeof codes[0]; ++i) {
    Dive* created = f_CreateDive(0, 0, codes[i]);
    CHECK(created != NULL, "algorithm %d", codes[i]);
    CHECK(f_GetTissuePressureCount(created) == tissues[i], "algorithm %d: %d tissues", codes[i],
          f_GetTissuePressureCount(created));
    f_DestroyHandle(created);
  }
  for (int c = -2; c <= 2; ++c) {
    Dive* h = f_CreateDive(c, 0, NERITH_ALGORITHM_BUHLMANN);
    CHECK(h != NULL, "conservatism %d", c);
    f_DestroyHandle(h);
  }
  CHECK(f_CreateDive(-3, 0, 4) == NULL && f_CreateDive(3, 0, 4) == NULL, "conservatism range");
  CHECK(f_CreateDive(0, -1, 4) == NULL, "negative altitude");
  CHECK(f_CreateDiveWithTissuePressures(0, 0, 0, NULL, NULL, 0, 4, 0.0, 0.0, 0.0) == NULL,
        "null tissue arrays");

  int n2[16], he[16];
  Dive* h = f_CreateDive(0, 0, 4);
  for (int i = 0; i < 20; ++i) f_Iterate(60, false, h, 30.0);
  for (int i = 0; i < 16; ++i) {
    n2[i] = 1500 + 10 * i;
    he[i] = 100;
  }
  Dive* kept = f_CreateDiveWithTissuePressures(0, 0, 3600, n2, he, 1, 4, 12.5, 30.0, 30.0);
  CHECK(kept != NULL, "from tissue pressures");
  if (kept != NULL) {
    CHECK(f_GetCNS(kept) == 12.5 && f_GetOTU(kept) == 30.0, "oxygen exposure taken over");
    CHECK(f_GetHePressure(kept, 0) > 0 && f_GetN2Pressure(kept, 15) > 0, "pressures taken over");
    f_DestroyHandle(kept);
  }
  f_DestroyHandle(h);
}

/* A previous dive still at 30 m is brought to the surface (adding samples
 * to it) before the next dive of the series starts. */
static void TestSeries(void) {
  Dive* first = f_CreateDive(0, 0, 4);
  for (int i = 0; i < 20; ++i) f_Iterate(60, false, first, 30.0);
  const int before = f_GetSampleCount(first);
  Dive* second = f_CreateDiveInSerie(0, 0, 3600, first, 4);
  CHECK(second != NULL, "series");
  CHECK(f_GetDepth(first) == 0.0 && f_GetSampleCount(first) == before + 1,
        "dive mode surfaces in one step: %d -> %d samples", before, f_GetSampleCount(first));
  CHECK(f_GetN2Pressure(second, 8) > 0, "residual nitrogen carried over");
  CHECK(f_GetNoFlyTime(second) > 0, "desaturation carried over");

  Dive* plan = f_CreatePlan(0, 0, 0, 1, 0, 0, NULL, 4, 1.0 / 3.0, 1.0 / 6.0, 6.0);
  for (int i = 0; i < 30; ++i) f_Iterate(60, false, plan, 30.0);
  const int planSamples = f_GetSampleCount(plan);
  Dive* next = f_CreatePlan(0, 0, 1800, 1, 0, 0, plan, 4, 1.0 / 3.0, 1.0 / 6.0, 6.0);
  CHECK(next != NULL, "plan in series");
  CHECK(f_GetDepth(plan) == 0.0, "plan brought up");
  CHECK(f_GetSampleCount(plan) > planSamples + 18, "planner ascent in 10-s steps: %d samples",
        f_GetSampleCount(plan) - planSamples);
  f_DestroyHandle(next);
  f_DestroyHandle(plan);
  f_DestroyHandle(second);
  f_DestroyHandle(first);
}

/* Codes outside 0..4 are the Trimix model: the same values as code 2. */
static void TestOtherCodesAreTrimix(void) {
  const int codes[] = {7, -1};
  for (size_t i = 0; i < sizeof codes / sizeof codes[0]; ++i) {
    Dive* trimix = f_CreateDive(1, 0, NERITH_ALGORITHM_TRIMIX_RGBM);
    Dive* other = f_CreateDive(1, 0, codes[i]);
    CHECK(trimix != NULL && other != NULL, "code %d", codes[i]);
    if (trimix == NULL || other == NULL) continue;
    for (int m = 0; m < 30; ++m) {
      f_Iterate(60, m % 10 == 9, trimix, 40.0);
      f_Iterate(60, m % 10 == 9, other, 40.0);
    }
    CHECK(f_GetCeiling(other) == f_GetCeiling(trimix) && f_GetCeiling(other) > 0.0,
          "code %d: ceiling %.6f, code 2 %.6f", codes[i], f_GetCeiling(other),
          f_GetCeiling(trimix));
    CHECK(f_GetAscTime(other) == f_GetAscTime(trimix), "code %d", codes[i]);
    CHECK(f_GetNoFlyTime(other) == f_GetNoFlyTime(trimix), "code %d", codes[i]);
    f_DestroyHandle(other);
    f_DestroyHandle(trimix);
  }
}

/* A planned ascent holds at a deep stop (half way up from 40 m) while
 * IsDeepStop keeps reporting false. */
static void TestDeepStopIsNotReported(void) {
  const int codes[] = {0, 1, 2, 3};
  for (size_t i = 0; i < sizeof codes / sizeof codes[0]; ++i) {
    Dive* plan = f_CreatePlan(0, 0, 0, 1, 1, 1, NULL, codes[i], 0.5, 1.0 / 6.0, 3.0);
    CHECK(plan != NULL, "code %d", codes[i]);
    if (plan == NULL) continue;
    int guard = 0;
    while (f_Iterate(10, false, plan, 40.0) && guard++ < 100) {
    }
    int held = 0;
    for (int step = 0; step < 200 && f_GetDepth(plan) > 3.0; ++step) {
      f_Iterate(10, false, plan, 0.0);
      if (f_GetDepth(plan) == 20.0) {
        ++held;
        CHECK(!f_IsDeepStop(plan), "code %d: deep stop reported", codes[i]);
      }
    }
    CHECK(held >= 5, "code %d: held %d steps at 20 m", codes[i], held);
    f_DestroyHandle(plan);
  }
}

/* Conservatism -2..+2 is valid for every model, and nothing beyond. */
static void TestConservatismRange(void) {
  for (int code = 0; code <= 4; ++code) {
    for (int c = -2; c <= 2; ++c) {
      Dive* h = f_CreateDive(c, 0, code);
      CHECK(h != NULL, "code %d conservatism %d", code, c);
      f_DestroyHandle(h);
    }
    CHECK(f_CreateDive(3, 0, code) == NULL && f_CreateDive(-3, 0, code) == NULL, "code %d", code);
  }
  /* A more conservative level gives a shorter no-decompression time. */
  for (int code = 0; code <= 3; ++code) {
    Dive* bold = f_CreateDive(-2, 0, code);
    Dive* careful = f_CreateDive(2, 0, code);
    for (int m = 0; m < 5; ++m) {
      f_Iterate(60, false, bold, 30.0);
      f_Iterate(60, false, careful, 30.0);
    }
    CHECK(f_GetNoDecTime(careful) < f_GetNoDecTime(bold), "code %d: %d vs %d", code,
          f_GetNoDecTime(careful), f_GetNoDecTime(bold));
    f_DestroyHandle(careful);
    f_DestroyHandle(bold);
  }
}

/* Kept tissue pressures (one entry per tissue of the model), and series
 * that change the model between dives. */
static void TestRgbmSeries(void) {
  int n2[16], he[16];
  for (int i = 0; i < 16; ++i) {
    n2[i] = 1400 - 20 * i;
    he[i] = 200;
  }
  for (int code = 0; code <= 3; ++code) {
    Dive* kept = f_CreateDiveWithTissuePressures(0, 0, 3600, n2, he, 1, code, 10.0, 20.0, 30.0);
    CHECK(kept != NULL, "code %d", code);
    if (kept == NULL) continue;
    CHECK(f_GetCNS(kept) == 10.0 && f_GetOTU(kept) == 20.0, "code %d", code);
    CHECK(f_GetN2Pressure(kept, 0) > 0 && f_GetHePressure(kept, 0) > 0, "code %d", code);
    CHECK(f_GetNoFlyTime(kept) > 0, "code %d", code);
    f_DestroyHandle(kept);
  }
  Dive* first = f_CreateDive(0, 0, NERITH_ALGORITHM_BUHLMANN);
  for (int m = 0; m < 25; ++m) f_Iterate(60, false, first, 30.0);
  for (int code = 0; code <= 3; ++code) {
    Dive* next = f_CreateDiveInSerie(0, 0, 1800, first, code);
    CHECK(next != NULL, "code %d", code);
    if (next == NULL) continue;
    const int last = f_GetTissuePressureCount(next) - 1;
    CHECK(f_GetN2Pressure(next, last) > 0, "code %d: residual nitrogen", code);
    CHECK(f_GetCNS(next) > 0.0, "code %d: oxygen carried over", code);
    Dive* after = f_CreateDiveInSerie(0, 0, 600, next, NERITH_ALGORITHM_BUHLMANN);
    CHECK(after != NULL && f_GetN2Pressure(after, 15) > 0, "code %d: and back", code);
    f_DestroyHandle(after);
    f_DestroyHandle(next);
  }
  f_DestroyHandle(first);
}

/* Null handles and unknown pointers give the failure results. */
static void TestNullAndUnknown(void) {
  static int notAHandle;
  f_DestroyHandle(NULL);
  f_DestroyHandle((Dive*)&notAHandle);
  Dive* h = f_CreateDive(0, 0, 4);
  f_DestroyHandle((Dive*)&notAHandle);
  CHECK(f_Iterate(60, false, h, 10.0), "a handle survives an unknown pointer");
  f_DestroyHandle(h);

  CHECK(!f_Iterate(60, true, NULL, 10.0), "Iterate");
  CHECK(!f_SetGas(21, 0, 0, NULL, 1.4), "SetGas");
  f_AddDecoGas(50, 0, NULL, 21.0);
  f_SetSafetyStopDepth(NULL, 5.0);
  f_SetGradientFactors(NULL, 0.3, 0.8);
  f_SetAscentMode(1, NULL);
  f_SetState(NULL);
  CHECK(f_GetSample(NULL, 0) == NULL && f_GetSampleCount(NULL) == 0, "samples");
  CHECK(f_GetDepth(NULL) == 0.0 && f_GetMaxDepth(NULL) == 0.0 && f_GetAscTime(NULL) == 0, "depths");
  CHECK(f_GetCeilingReached(NULL) == 0.0 && f_GetCeiling(NULL) == 0.0, "ceilings");
  CHECK(f_GetNoDecTime(NULL) == 0 && !f_IsDeco(NULL) && f_GetNoFlyTime(NULL) == 0, "times");
  CHECK(f_GetTissuePressureCount(NULL) == 0 && f_GetN2Pressure(NULL, 0) == 0 &&
            f_GetHePressure(NULL, 0) == 0,
        "tissues");
  CHECK(f_GetPO2(NULL) == 0.0 && f_GetEAD(NULL) == 0.0 && f_GetEND(NULL) == 0.0, "gas");
  CHECK(f_GetCNS(NULL) == 0.0 && f_GetOTU(NULL) == 0.0, "oxygen");
  CHECK(!f_IsOutOfRange(NULL) && !f_IsDeepStop(NULL), "flags");
}

static void TestGasHelpers(void) {
  /* 50/40 as deco against a 21/35 bottom gas: helium limited to the bottom
   * gas's share of the inert gas (helium safety-rounded up). */
  const int limited = f_GetMaxDecoGasHelium(50, 40, 21, 35, 0, 1.6, 1.4);
  CHECK(limited == (int)((36.0 / (44.0 + 36.0 + 0.01)) * 50.0), "limited to %d", limited);
  CHECK(f_GetMaxDecoGasHelium(50, 0, 21, 35, 0, 1.6, 1.4) == 0, "no helium stays none");
  CHECK(f_GetMaxDecoGasHelium(50, 20, 100, 0, 0, 1.6, 1.4) == 0, "pure oxygen bottom gas");
  CHECK(f_GetMaxDecoGasHelium(50, 60, 21, 35, 0, 1.6, 1.4) == 0, "invalid deco gas");
  CHECK(f_GetMaxDecoGasHelium(4, 0, 21, 35, 0, 1.6, 1.4) == 0, "oxygen below 5 %%");

  Dive* h = f_CreateDive(0, 0, 4);
  CHECK(!f_SetGas(60, 50, 0, h, 1.4), "oxygen + helium above 100");
  CHECK(!f_SetGas(21, 0, 0, h, NAN), "ppO2 not a number");
  CHECK(f_SetGas(32, 0, 0, h, 1.4), "EAN32");
  f_Iterate(60, false, h, 30.0);
  CHECK(Near(f_GetPO2(h), 1.28, 1e-12), "ppO2 %.6f", f_GetPO2(h));
  CHECK(Near(f_GetEAD(h), 40.0 * 68.0 / 79.0 - 10.0, 1e-12), "EAD %.6f", f_GetEAD(h));
  CHECK(Near(f_GetEND(h), 30.0, 1e-12), "END %.6f", f_GetEND(h));
  CHECK(!f_Iterate(60, false, h, -1.0) && !f_Iterate(-1, false, h, 10.0) &&
            !f_Iterate(60, false, h, INFINITY),
        "invalid steps");
  CHECK(f_GetSampleCount(h) == 1, "rejected steps leave no sample");
  f_DestroyHandle(h);
}


/* The same dive twice, the second with one sample no sensor can give in the
 * middle of its bottom time: the sample is refused, and the dive reports the
 * state and obligation of the untouched one. */
static void TestAbsurdSampleKeepsTheDive(void) {
  const double absurd[] = {NERITH_ABSURD_DEPTHS};
  for (int code = 0; code <= 4; ++code) {
    for (size_t k = 0; k < sizeof absurd / sizeof absurd[0]; ++k) {
      Dive* reference = f_CreateDive(0, 0, code);
      Dive* probed = f_CreateDive(0, 0, code);
      for (int t = 0; t < 20 * 30; ++t) {
        const double depth = t < 30 ? 1.5 * t : 45.0;
        f_Iterate(2, false, reference, depth);
        f_Iterate(2, false, probed, depth);
        if (t == 300)
          CHECK(!f_Iterate(2, false, probed, absurd[k]), "code %d: %g m refused", code, absurd[k]);
      }
      f_Iterate(2, true, reference, 45.0);
      f_Iterate(2, true, probed, 45.0);
      CHECK(f_IsDeco(reference) && f_GetCeiling(reference) > 0.0, "code %d: reference in deco",
            code);
      CHECK(f_GetSampleCount(probed) == f_GetSampleCount(reference), "code %d: no sample", code);
      CHECK(f_GetNoDecTime(probed) == f_GetNoDecTime(reference) &&
                f_GetCeiling(probed) == f_GetCeiling(reference) &&
                f_GetAscTime(probed) == f_GetAscTime(reference) &&
                f_GetMaxDepth(probed) == f_GetMaxDepth(reference) &&
                f_GetCNS(probed) == f_GetCNS(reference),
            "code %d, %g m: obligation %d s / %g m, reference %d s / %g m", code, absurd[k],
            f_GetNoDecTime(probed), f_GetCeiling(probed), f_GetNoDecTime(reference),
            f_GetCeiling(reference));
      for (int i = 0; i < f_GetTissuePressureCount(reference); ++i)
        CHECK(f_GetN2Pressure(probed, i) == f_GetN2Pressure(reference, i) &&
                  f_GetHePressure(probed, i) == f_GetHePressure(reference, i),
              "code %d: tissue %d", code, i);
      f_DestroyHandle(probed);
      f_DestroyHandle(reference);
    }
  }
}

/* Every exported double of a handle is finite. */
static int AllFinite(Dive* h) {
  const double values[] = {f_GetDepth(h), f_GetMaxDepth(h), f_GetCeilingReached(h),
                           f_GetCeiling(h), f_GetPO2(h), f_GetEAD(h), f_GetEND(h),
                           f_GetCNS(h), f_GetOTU(h)};
  for (size_t i = 0; i < sizeof values / sizeof values[0]; ++i)
    if (!isfinite(values[i])) return 0;
  return 1;
}

/* Values no dive can have are refused like the other invalid values: a
 * failure result, never a crash, a hang or a value that is not finite. */
static void TestValuesNoDiveCanHave(void) {
  int n2[16], he[16];
  for (int i = 0; i < 16; ++i) n2[i] = he[i] = 800;

  /* Conservatism far outside -2..+2: the range check must not overflow. */
  const int levels[] = {INT_MAX, INT_MAX - 1, INT_MIN, 3, -3};
  for (size_t i = 0; i < sizeof levels / sizeof levels[0]; ++i) {
    for (int code = 0; code <= 4; ++code) {
      CHECK(f_CreateDive(levels[i], 0, code) == NULL, "conservatism %d, code %d", levels[i], code);
      CHECK(f_CreateDiveInSerie(levels[i], 0, 0, NULL, code) == NULL, "in serie %d", levels[i]);
      CHECK(f_CreatePlan(levels[i], 0, 0, 1, 0, 0, NULL, code, 0.3, 0.15, 5.0) == NULL,
            "plan %d", levels[i]);
      CHECK(f_CreateDiveWithTissuePressures(levels[i], 0, 0, n2, he, 0, code, 0, 0, 0) == NULL,
            "pressures %d", levels[i]);
    }
  }

  /* Kept tissue pressures, oxygen exposure and history out of range. */
  for (int code = 0; code <= 4; ++code) {
    Dive* kept = f_CreateDiveWithTissuePressures(0, 0, 0, n2, he, 0, code, 10.0, 20.0, 30.0);
    CHECK(kept != NULL && AllFinite(kept), "code %d: kept pressures", code);
    f_DestroyHandle(kept);
    CHECK(f_CreateDiveWithTissuePressures(0, 0, -1, n2, he, 0, code, 0, 0, 0) == NULL,
          "code %d: negative surface interval", code);
    CHECK(f_CreateDiveWithTissuePressures(0, 0, 0, n2, he, 0, code, 1e308, 0, 0) == NULL,
          "code %d: CNS 1e308", code);
    CHECK(f_CreateDiveWithTissuePressures(0, 0, 0, n2, he, 0, code, 0, 1e308, 0) == NULL,
          "code %d: OTU 1e308", code);
    CHECK(f_CreateDiveWithTissuePressures(0, 0, 0, n2, he, 0, code, 0, 0, 1e308) == NULL,
          "code %d: previous depth 1e308", code);
    n2[3] = INT_MAX;
    CHECK(f_CreateDiveWithTissuePressures(0, 0, 0, n2, he, 0, code, 0, 0, 0) == NULL,
          "code %d: nitrogen INT_MAX", code);
    n2[3] = 800;
    he[2] = INT_MAX;
    CHECK(f_CreateDiveWithTissuePressures(0, 0, 0, n2, he, 0, code, 0, 0, 0) == NULL,
          "code %d: helium INT_MAX", code);
    he[2] = 800;
  }

  /* A plan slower than any ascent or descent would never reach its depth. */
  CHECK(f_CreatePlan(0, 0, 0, 1, 0, 0, NULL, 4, 1e-300, 0.15, 5.0) == NULL, "descent 1e-300");
  CHECK(f_CreatePlan(0, 0, 0, 1, 0, 0, NULL, 4, 0.3, 1e-300, 5.0) == NULL, "ascent 1e-300");
  Dive* slow = f_CreatePlan(0, 0, 0, 1, 0, 0, NULL, 4, 1.0 / 60.0, 1.0 / 60.0, 5.0);
  CHECK(slow != NULL, "1 m/min is a valid speed");
  int steps = 0;
  while (f_Iterate(60, false, slow, 30.0) && steps < 100) ++steps;
  CHECK(steps == 29, "30 m at 1 m/min take 30 minutes, got %d steps", steps);
  f_DestroyHandle(slow);

  /* Set points and maximum ppO2 no gas can have. */
  const double ppO2[] = {0.0, 0.1, 1e308, -1.0, INFINITY, NAN};
  for (int code = 0; code <= 4; ++code) {
    Dive* h = f_CreateDive(0, 0, code);
    f_Iterate(60, false, h, 30.0);
    for (size_t i = 0; i < sizeof ppO2 / sizeof ppO2[0]; ++i) {
      CHECK(!f_SetGas(21, 0, 1, h, ppO2[i]), "code %d: set point %g", code, ppO2[i]);
      CHECK(!f_SetGas(21, 0, 0, h, ppO2[i]), "code %d: maximum ppO2 %g", code, ppO2[i]);
      CHECK(f_GetMaxDecoGasHelium(50, 20, 21, 35, 1, ppO2[i], 1.3) == 0, "deco %g", ppO2[i]);
    }
    CHECK(f_SetGas(21, 0, 1, h, 1.3), "code %d: set point 1.3", code);
    f_Iterate(60, false, h, 30.0);
    CHECK(AllFinite(h), "code %d: EAD %g END %g", code, f_GetEAD(h), f_GetEND(h));
    f_DestroyHandle(h);
  }

  /* A sample is the recorded state: setters given one change nothing. */
  Dive* h = f_CreateDive(0, 0, 4);
  f_Iterate(60, false, h, 30.0);
  f_Iterate(60, false, h, 30.0);
  Dive* sample = f_GetSample(h, 1);
  const double po2 = f_GetPO2(sample);
  CHECK(!f_SetGas(50, 0, 0, sample, 1.6), "SetGas on a sample");
  CHECK(f_GetPO2(sample) == po2, "the sample keeps its gas");
  f_AddDecoGas(50, 0, sample, 21.0);
  f_SetSafetyStopDepth(sample, 5.0);
  f_SetGradientFactors(sample, 0.3, 0.8);
  f_SetAscentMode(NERITH_ASCENT_IMPERIAL_STOPS, sample);
  CHECK(f_GetSampleCount(h) == 2 && f_GetPO2(f_GetSample(h, 1)) == po2, "samples unchanged");
  f_DestroyHandle(h);
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s PATH/libNerith.so\n", argv[0]);
    return 2;
  }
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) {
    fprintf(stderr, "cannot load %s: %s\n", argv[1], dlerror());
    return 1;
  }
  if (Resolve(library) != 0) return 1;

  TestReferenceProfiles();
  TestRgbmReferenceProfiles();
  TestSamples();
  CheckStopRounding(NERITH_ASCENT_METRIC_STOPS, 3.0, 5.5);
  CheckStopRounding(NERITH_ASCENT_METRIC_STOPS, 3.0, 2.5);
  CheckStopRounding(NERITH_ASCENT_IMPERIAL_STOPS, 3.048, 5.5);
  CheckStopRounding(NERITH_ASCENT_IMPERIAL_STOPS, 3.048, 2.5);
  TestPlans();
  TestDecoGasOrder();
  TestCreation();
  TestSeries();
  TestOtherCodesAreTrimix();
  TestDeepStopIsNotReported();
  TestConservatismRange();
  TestRgbmSeries();
  TestNullAndUnknown();
  TestGasHelpers();
  TestAbsurdSampleKeepsTheDive();
  TestValuesNoDiveCanHave();

  dlclose(library);
  printf("%d checks, %d failed\n", checks, failures);
  return failures == 0 ? 0 : 1;
}
