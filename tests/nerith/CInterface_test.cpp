// The C interface through the static library: handle registry, deco gas
// order, host values outside the model's ranges, a grid of depths and gases
// whose every exported value must be finite, series, and handles used from
// several threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "Nerith.h"
#include "nerith/FullRgbmDiver.h"
#include "nerith/Handles.h"
#include "nerith/Mixel2RgbmDiver.h"
#include "nerith/NitroxDiver.h"
#include "nerith/TrimixDiver.h"

namespace {

// Goes from the opaque C handle to the C++ object in two steps: first to the HandleHead base, then
// down to Nerith::Dive, so the compiler applies any offset between the two. Neither cast checks
// anything, so pass only handles of dives or plans. A sample pointer from GetSample would be read
// as the wrong type.
const Nerith::Dive& Internal(Dive* handle) {
  return *static_cast<Nerith::Dive*>(reinterpret_cast<Nerith::HandleHead*>(handle));
}

// Owns one C handle for the length of a scope, so the handle is also destroyed when a failed
// ASSERT leaves the test early. Copying is deleted because two owners would destroy the same
// handle twice.
struct Handle {
  Dive* h;
  explicit Handle(Dive* handle) : h(handle) {}
  ~Handle() { DestroyHandle(h); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
};

TEST(CInterfaceTest, RegistryKeepsHandlesUntilDestroyed) {
  // Counts are compared with this starting value, so handles that already exist elsewhere in the
  // process do not disturb the test.
  const size_t before = Nerith::RegisteredDiveCount();
  Dive* a = CreateDive(0, 0, NERITH_ALGORITHM_BUHLMANN);
  Dive* b = CreatePlan(1, 300, 0, 1, 1, 1, nullptr, NERITH_ALGORITHM_BUHLMANN, 0.3, 0.15, 5.0);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(Nerith::RegisteredDiveCount(), before + 2);
  // The address of a local int was never registered. The count below shows that destroying it
  // removes nothing.
  int unrelated = 0;
  DestroyHandle(reinterpret_cast<Dive*>(&unrelated));
  DestroyHandle(GetSample(a, 0));  // not a handle: the list is empty, so this is `a` itself
  // Two handles were created and one is gone: `a` through its alias. The stack address took
  // nothing off the count.
  EXPECT_EQ(Nerith::RegisteredDiveCount(), before + 1);
  // This step gives `b` its first sample, so GetSample(b, 0) now returns a sample and no longer
  // the handle itself.
  Iterate(60, false, b, 10.0);
  DestroyHandle(GetSample(b, 0));  // a sample is not in the registry
  EXPECT_EQ(Nerith::RegisteredDiveCount(), before + 1);
  DestroyHandle(b);
  // The second call gets a pointer that has already been destroyed, and the count must not drop
  // below the starting value.
  DestroyHandle(b);
  EXPECT_EQ(Nerith::RegisteredDiveCount(), before);
}

// The list runs from shallow to deep, and a gas goes behind those already at its depth. Traced by
// oxygen: 50; 80, 50; 80, 50, 40; 100, 80, 50, 40; 100, 80, 50, 40, 60; and the corrected 70 goes
// behind 80 at 9 m, which gives 100, 80, 70, 50, 40, 60.
TEST(CInterfaceTest, DecoGasesKeepInsertionOrderAtEqualDepths) {
  Handle dive(CreateDive(0, 0, 4));
  AddDecoGas(50, 0, dive.h, 21.0);
  AddDecoGas(80, 0, dive.h, 9.0);
  AddDecoGas(40, 20, dive.h, 21.0);
  AddDecoGas(100, 0, dive.h, 6.0);  // shallower, added later: goes in front
  AddDecoGas(60, 0, dive.h, 21.0);
  AddDecoGas(90, 30, dive.h, 9.0);  // 90 + 30 > 100: oxygen corrected to 70
  AddDecoGas(101, 0, dive.h, 3.0);  // refused
  AddDecoGas(50, 0, dive.h, NAN);   // refused
  const std::vector<Nerith::DecoGas>& gases = Internal(dive.h).decoGases;
  // ASSERT rather than EXPECT, because the loop below indexes two arrays of exactly six values.
  ASSERT_EQ(gases.size(), 6u);
  const int oxygen[] = {100, 80, 70, 50, 40, 60};
  const double depth[] = {6, 9, 9, 21, 21, 21};
  for (size_t i = 0; i < gases.size(); ++i) {
    EXPECT_EQ(gases[i].mixture.GetOxygenPercent(), oxygen[i]) << i;
    EXPECT_EQ(gases[i].switchDepth, depth[i]) << i;
    // AddDecoGas takes neither a circuit nor a set point: every gas is stored as open circuit with
    // 1.3.
    EXPECT_FALSE(gases[i].mixture.IsClosedCircuit());
    EXPECT_EQ(gases[i].mixture.GetPPO2(), 1.3);
  }
  // Helium is kept as given and oxygen gives way: 100 - 30 = 70, the value expected at index 2
  // above.
  EXPECT_EQ(gases[2].mixture.GetHeliumPercent(), 30);
}

TEST(CInterfaceTest, HostValuesOutsideTheModelsRanges) {
  EXPECT_EQ(CreateDive(0, 6000, 4), nullptr);  // below half an atmosphere at the surface
  // Taking the exponential that gives exp(-0.25) at 2000 m, 5000 m comes to exp(-0.625) = 0.535 of
  // the sea-level pressure and 6000 m to exp(-0.75) = 0.472, so the two heights lie on either side
  // of one half.
  Handle high(CreateDive(0, 5000, 4));
  EXPECT_NE(high.h, nullptr);
  // A negative surface interval is refused even when there is no previous dive for it to follow.
  EXPECT_EQ(CreateDiveInSerie(0, 0, -1, nullptr, 4), nullptr);
  EXPECT_EQ(CreatePlan(0, 0, 0, 1, 0, 0, nullptr, 4, NAN, 0.1, 6.0), nullptr);

  int n2[16], he[16];
  for (int i = 0; i < 16; ++i) n2[i] = he[i] = 800;
  Handle kept(CreateDiveWithTissuePressures(0, 0, 0, n2, he, 0, 4, 0.0, 0.0, 0.0));
  EXPECT_NE(kept.h, nullptr);
  // One negative value in the last compartment is enough to refuse the whole set.
  he[15] = -1;
  EXPECT_EQ(CreateDiveWithTissuePressures(0, 0, 0, n2, he, 0, 4, 0.0, 0.0, 0.0), nullptr);
  // Back to an accepted value, so that each refusal below comes from its own argument: a NaN
  // exposure, a negative interval, a null helium array and a conservatism of 3.
  he[15] = 0;
  EXPECT_EQ(CreateDiveWithTissuePressures(0, 0, 0, n2, he, 0, 4, NAN, 0.0, 0.0), nullptr);
  EXPECT_EQ(CreateDiveWithTissuePressures(0, 0, 0, n2, he, -1, 4, 0.0, 0.0, 0.0), nullptr);
  EXPECT_EQ(CreateDiveWithTissuePressures(0, 0, 0, n2, nullptr, 0, 4, 0.0, 0.0, 0.0), nullptr);
  EXPECT_EQ(CreateDiveWithTissuePressures(3, 0, 0, n2, he, 0, 4, 0.0, 0.0, 0.0), nullptr);

  Handle dive(CreateDive(0, 0, 4));
  SetSafetyStopDepth(dive.h, 1.0);  // refused by the model, caught here
  SetSafetyStopDepth(dive.h, 5.0);
  // The refused 1.0 must neither throw through the C interface nor keep the next call from taking
  // effect.
  EXPECT_EQ(Internal(dive.h).diver->GetSafetyStopDepth(), 5.0);
  SetAscentMode(42, dive.h);  // any other mode rounds like continuous ascent
  EXPECT_EQ(Internal(dive.h).diver->GetAscentMode(), 42);
  // Each refused call has one bad value: 4 % oxygen, 21 + 96 = 117 % in total, a negative set
  // point, an infinite set point. The 21 % call after them shows that the handle still accepts a
  // normal gas.
  EXPECT_FALSE(SetGas(4, 0, 0, dive.h, 1.4));
  EXPECT_FALSE(SetGas(21, 96, 0, dive.h, 1.4));
  EXPECT_FALSE(SetGas(21, 0, 0, dive.h, -0.5));
  EXPECT_FALSE(SetGas(21, 0, 1, dive.h, INFINITY));
  EXPECT_TRUE(SetGas(21, 0, 0, dive.h, 1.4));
  // Two such steps add up to 4294967294 s, which does not fit an int, so at least one must be
  // refused. If the first already is, && skips the second.
  EXPECT_FALSE(Iterate(INT32_MAX, false, dive.h, 10.0) && Iterate(INT32_MAX, false, dive.h, 10.0));
  EXPECT_EQ(GetMaxDecoGasHelium(50, 40, 21, 35, 0, NAN, 1.4), 0);
}

// Samples are kept as the words in which they differ from a shared base:
// each one still reads exactly as a copy of the diver taken before its
// step, through descents, a gas switch, plan updates and decompression,
// for every model.
TEST(CInterfaceTest, CompactSamplesReadAsCopiesOfTheDiver) {
  for (int algorithm = 0; algorithm <= 4; ++algorithm) {
    SCOPED_TRACE("algorithm " + std::to_string(algorithm));
    Handle h(CreateDive(0, 0, algorithm));
    Nerith::Dive& dive = *static_cast<Nerith::Dive*>(reinterpret_cast<Nerith::HandleHead*>(h.h));
    AddDecoGas(50, 0, h.h, 21.0);
    std::vector<std::unique_ptr<Nerith::DiverAbs>> copies;
    for (int t = 0; t < 1500; ++t) {
      // t counts steps of 2 s. The descent reaches 45 m at t = 150, the bottom lasts until t =
      // 900, and the ascent of 0.1 m a step is at the surface from t = 1350, so the last 150 steps
      // cover the time after surfacing.
      const double depth = t < 150   ? 0.3 * t
                           : t < 900 ? 45.0
                                     : std::max(0.0, 45.0 - (t - 900) * 0.1);
      if (t == 600) SetGas(32, 0, 0, h.h, 1.4);
      // The copy must be taken before Iterate, because sample i holds the state before step i.
      // Cloned afterwards, every comparison below would be one step off.
      copies.push_back(dive.diver->Clone());
      ASSERT_TRUE(Iterate(2, t % 100 == 99, h.h, depth));
    }
    // Samples and copies are matched by index, so their numbers must agree before the loop reads
    // either.
    ASSERT_EQ(GetSampleCount(h.h), 1500);
    size_t words = 0;
    for (int i = 0; i < 1500; i += 7) {
      // GetSample hands out a Dive pointer, so the exported getters below take a sample just as
      // they take a dive.
      Dive* sample = GetSample(h.h, i);
      const Nerith::DiverAbs& copy = *copies[i];
      const Nerith::DiverBodyAbs& body = copy.GetBody();
      EXPECT_EQ(GetDepth(sample), copy.GetDepth()) << i;
      EXPECT_EQ(GetMaxDepth(sample), copy.GetMaxDepth()) << i;
      EXPECT_EQ(GetAscTime(sample), copy.GetAscentTime()) << i;
      EXPECT_EQ(GetCeilingReached(sample), copy.GetDeepestStop()) << i;
      EXPECT_EQ(GetCeiling(sample), body.GetCeiling()) << i;
      EXPECT_EQ(GetNoDecTime(sample), body.NoDecTime()) << i;
      // The exported no-fly time is the body's desaturation time, not its own NoFlyTime.
      EXPECT_EQ(GetNoFlyTime(sample), body.DesatTime()) << i;
      EXPECT_EQ(GetCNS(sample), body.GetOxygen().GetCNS()) << i;
      EXPECT_EQ(GetOTU(sample), body.GetOxygen().GetOTU()) << i;
      EXPECT_EQ(GetPO2(sample), body.GetMixture().OxygenAbsPressure(body.GetDepth()) / 1000.0);
      for (int t = 0; t < body.GetNumberOfTissues(); ++t) {
        double n2 = 0.0, he = 0.0;
        body.GetTissuePressures(t, n2, he);
        double sn2 = 0.0, she = 0.0;
        // The pressures are read as doubles from a restored diver and compared to the bit. Restore
        // returns an owning temporary that lives until the end of this statement, long enough
        // because the values are copied out into sn2 and she.
        reinterpret_cast<Nerith::Sample*>(sample)->Restore()->GetBody().GetTissuePressures(t, sn2,
                                                                                           she);
        EXPECT_EQ(sn2, n2) << i << " tissue " << t;
        EXPECT_EQ(she, he) << i << " tissue " << t;
      }
      words += reinterpret_cast<Nerith::Sample*>(sample)->GetWordCount();
    }
    // Far fewer words than a whole copy of the diver.
    EXPECT_LT(words / (1500 / 7 + 1), copies[0]->ObjectWords() / 2);
  }
}

// What a sample keeps depends on the diver's values only, not on what the
// heap held before: two dives of the same profile, one made after the heap
// was filled with other bytes, keep the same words in every sample. (The
// sanitizer build fills new blocks with one byte, so the check bites in the
// Release build.)
TEST(CInterfaceTest, SamplesKeepTheSameWordsWhateverTheHeapHeld) {
  for (int algorithm = 0; algorithm <= 4; ++algorithm) {
    SCOPED_TRACE("algorithm " + std::to_string(algorithm));
    std::vector<size_t> words[2];
    // Each round fills its own list of word counts, and its dive is destroyed before the next
    // round starts.
    for (std::vector<size_t>& counts : words) {
      {
        // Blocks of the sizes divers and their copies take, dirtied and freed.
        std::vector<std::unique_ptr<unsigned char[]>> dirt;
        // One block for every multiple of 8 from 1024 to 8192 bytes, 897 in all. The inner scope
        // frees them before CreateDive runs, so the heap can hand the dirtied memory to the
        // divers.
        for (size_t size = 1024; size <= 8192; size += 8) {
          dirt.push_back(std::make_unique<unsigned char[]>(size));
          // Only the low byte of the result is kept, so the fill differs between neighbouring
          // sizes: 0xA5 for 1024 bytes, 0xAD for 1032.
          std::fill_n(dirt.back().get(), size, static_cast<unsigned char>(0xA5 ^ size));
        }
      }
      Handle h(CreateDive(0, 0, algorithm));
      for (int t = 0; t < 600; ++t) {
        const double depth = t < 100   ? 0.3 * t
                             : t < 400 ? 30.0
                                       : std::max(0.0, 30.0 - (t - 400) * 0.15);
        ASSERT_TRUE(Iterate(1, t % 60 == 59, h.h, depth));
      }
      for (const auto& sample : Internal(h.h).samples) counts.push_back(sample->GetWordCount());
    }
    // Compares the number of samples and the word count of each one, not the words themselves.
    EXPECT_EQ(words[0], words[1]);
  }
}

TEST(CInterfaceTest, SamplesHoldTheStateBeforeEachStep) {
  Handle dive(CreateDive(0, 0, 4));
  for (int n = 1; n <= 12; ++n) {
    // Step n goes to 3n m and records the state it started from, so sample i is at 3i m: sample 0
    // at the surface and sample 11 at 33 m, while the dive itself has reached 36 m.
    ASSERT_TRUE(Iterate(30, n % 3 == 0, dive.h, 3.0 * n));
    EXPECT_EQ(GetSampleCount(dive.h), n);
  }
  for (int i = 0; i < 12; ++i) {
    Dive* sample = GetSample(dive.h, i);
    EXPECT_EQ(GetDepth(sample), 3.0 * i);
    EXPECT_EQ(GetSampleCount(dive.h), 12);
  }
  EXPECT_EQ(GetNoFlyTime(dive.h), Internal(dive.h).diver->GetBody().DesatTime());
  EXPECT_FALSE(IsDeepStop(dive.h));
}

// The host's conservatism -2..+2 reaches the models as level 0..4.
TEST(CInterfaceTest, ConservatismReachesTheModelsShiftedByTwo) {
  // Indexed by host + 2, so the first entry belongs to -2 and the last to +2. A higher host value
  // gives a smaller factor.
  const double trimixFactor[] = {1.05, 1.025, 1.0, 0.975, 0.95};
  const double trimixDelta[] = {1.0, 0.9, 0.8, 0.7, 0.6};
  for (int host = -2; host <= 2; ++host) {
    Handle trimix(CreateDive(host, 0, NERITH_ALGORITHM_TRIMIX_RGBM));
    // The cast to a reference throws std::bad_cast if the code created another model, so the test
    // fails here instead of reading a wrong type.
    const auto& t = dynamic_cast<const Nerith::TrimixDiver&>(*Internal(trimix.h).diver);
    EXPECT_EQ(t.GetModelBody().GetM0Factor(), trimixFactor[host + 2]) << host;
    EXPECT_EQ(t.GetModelBody().GetDelta(), trimixDelta[host + 2]) << host;
    Handle nitrox(CreateDive(host, 0, NERITH_ALGORITHM_NITROX_RGBM));
    const auto& n = dynamic_cast<const Nerith::NitroxDiver&>(*Internal(nitrox.h).diver);
    EXPECT_EQ(n.GetModelBody().GetLevel(), host + 2) << host;
    Handle full(CreateDive(host, 0, NERITH_ALGORITHM_FULL_RGBM));
    const auto& f = dynamic_cast<const Nerith::FullRgbmDiver&>(*Internal(full.h).diver);
    // For host = 2 this expects an M0 factor of 0.95 and a bubble factor of 1.2, for host = -2 it
    // expects 1.05 and 0.8. The comparison allows a few last bits because both sides are computed.
    EXPECT_DOUBLE_EQ(f.GetModelBody().GetM0Factor(), 1.0 - 0.025 * host) << host;
    EXPECT_DOUBLE_EQ(f.GetModelBody().GetBubbleFactor(), 1.0 + 0.1 * host) << host;
    // Created as a plan, so the shift by two is checked on that path as well.
    Handle plan(
        CreatePlan(host, 0, 0, 1, 1, 0, nullptr, NERITH_ALGORITHM_MIXEL_RGBM2, 0.3, 0.15, 6.0));
    const auto& m = dynamic_cast<const Nerith::Mixel2RgbmDiver&>(*Internal(plan.h).diver);
    EXPECT_DOUBLE_EQ(m.GetModelBody().GetBubbleFactor(), 1.0 + 0.1 * host) << host;
  }
  // Altitude adds to the level: host 0 gives 2, and 1000 m raises it to 3.
  Handle high(CreateDive(0, 1000, NERITH_ALGORITHM_NITROX_RGBM));
  EXPECT_EQ(
      dynamic_cast<const Nerith::NitroxDiver&>(*Internal(high.h).diver).GetModelBody().GetLevel(),
      3);
  // The limit applies to the host's value, not to the sum with altitude: 3 is refused at sea
  // level, while 2 at 2000 m passes with a higher level.
  EXPECT_EQ(CreateDive(3, 0, NERITH_ALGORITHM_TRIMIX_RGBM), nullptr);
  EXPECT_EQ(CreateDive(-3, 0, NERITH_ALGORITHM_NITROX_RGBM), nullptr);
  Handle highest(CreateDive(2, 2000, NERITH_ALGORITHM_NITROX_RGBM));  // level 6
  EXPECT_NE(highest.h, nullptr);
}

TEST(CInterfaceTest, CodesOutsideTheTableCreateTheTrimixModel) {
  // The codes in use are 0 to 4, so 5 and -1 are the nearest values outside, with 7 and a very
  // large one beside them.
  for (int code : {7, -1, 5, 1 << 30}) {
    Handle h(CreateDive(0, 0, code));
    ASSERT_NE(h.h, nullptr) << code;
    EXPECT_NE(dynamic_cast<const Nerith::TrimixDiver*>(Internal(h.h).diver.get()), nullptr) << code;
    // The diver reports the code of the model it really is, not the one the host passed.
    EXPECT_EQ(Internal(h.h).diver->GetAlgorithm(), 2);
  }
  Handle full(CreateDive(0, 0, NERITH_ALGORITHM_FULL_RGBM));
  EXPECT_TRUE(Internal(full.h).diver->IsSmartSafetyStop());
}

TEST(CInterfaceTest, IsDeepStopStaysFalseWhileADeepStopRuns) {
  for (int code : {0, 1, 2, 3}) {
    Handle plan(CreatePlan(0, 0, 0, 1, 1, 1, nullptr, code, 0.5, 1.0 / 6.0, 3.0));
    // In a plan, Iterate returns true until the target depth is reached, so the empty loop
    // performs the descent: 40 m at 0.5 m/s takes 80 s.
    while (Iterate(10, false, plan.h, 40.0)) {
    }
    int active = 0;
    // The bound of 200 steps ends the ascent after 2000 s even if a stop never clears.
    for (int step = 0; step < 200 && GetDepth(plan.h) > 3.0; ++step) {
      Iterate(10, false, plan.h, 0.0);
      if (Internal(plan.h).diver->IsDeepStopActive()) {
        ++active;
        EXPECT_FALSE(IsDeepStop(plan.h)) << code;
        EXPECT_FALSE(IsDeepStop(GetSample(plan.h, GetSampleCount(plan.h) - 1))) << code;
      }
    }
    // The checks above run only while the model has a deep stop active. Without this count the
    // test would pass even if no deep stop ever came up.
    EXPECT_GE(active, 5) << code;
  }
}

// Every exported value is finite over depths 0 to 120 m, for every model,
// for air, EAN32, trimix 18/45 and oxygen, open and closed circuit, in dive
// and plan handles.
TEST(CInterfaceTest, GridOfDepthsAndGasesGivesFiniteValues) {
  struct Gas {
    int oxygen;
    int helium;
  };
  const Gas gases[] = {{21, 0}, {32, 0}, {18, 45}, {100, 0}};
  // Number of compartments by algorithm code; it is also the first index that must read as 0
  // below.
  const int tissues[] = {15, 15, 9, 9, 16};
  for (int algorithm = 0; algorithm <= 4; ++algorithm) {
    for (const Gas& gas : gases) {
      for (int closed = 0; closed <= 1; ++closed) {
        for (int depth = 0; depth <= 120; depth += 10) {
          for (int plan = 0; plan <= 1; ++plan) {
            SCOPED_TRACE("algorithm " + std::to_string(algorithm) + " " +
                         std::to_string(gas.oxygen) + "/" + std::to_string(gas.helium) +
                         (closed ? " CC " : " OC ") + std::to_string(depth) + " m " +
                         (plan ? "plan" : "dive"));
            Handle h(plan ? CreatePlan(0, 0, 0, 1, 1, 0, nullptr, algorithm, 0.5, 1.0 / 6.0, 6.0)
                          : CreateDive(0, 0, algorithm));
            ASSERT_NE(h.h, nullptr);
            ASSERT_EQ(GetTissuePressureCount(h.h), tissues[algorithm]);
            SetGas(gas.oxygen, gas.helium, closed, h.h, 1.3);
            AddDecoGas(50, 0, h.h, 21.0);
            AddDecoGas(100, 0, h.h, 6.0);
            // At the plan's 0.5 m/s a 60-s step covers up to 30 m, so four steps are just enough
            // for the deepest target of 120 m. Only the last step passes true.
            for (int step = 0; step < 4; ++step) Iterate(60, step == 3, h.h, depth);
            const double doubles[] = {GetDepth(h.h),   GetMaxDepth(h.h), GetCeilingReached(h.h),
                                      GetCeiling(h.h), GetPO2(h.h),      GetEAD(h.h),
                                      GetEND(h.h),     GetCNS(h.h),      GetOTU(h.h)};
            for (double v : doubles) EXPECT_TRUE(std::isfinite(v)) << v;
            EXPECT_GE(GetCeiling(h.h), 0.0);
            EXPECT_GE(GetAscTime(h.h), 0);
            // 172800 s is 48 h, the same value a plan that can never surface reports.
            EXPECT_LE(GetAscTime(h.h), 172800);
            EXPECT_GE(GetNoFlyTime(h.h), 0);
            // 6000 is the cap of the no-decompression time, and -1 stands for a dive that already
            // needs decompression.
            EXPECT_LE(GetNoDecTime(h.h), 6000);
            EXPECT_GE(GetNoDecTime(h.h), -1);
            EXPECT_FALSE(IsOutOfRange(h.h));
            EXPECT_FALSE(IsDeepStop(h.h));
            for (int t = 0; t < GetTissuePressureCount(h.h); ++t) {
              EXPECT_GE(GetN2Pressure(h.h, t), 0);
              EXPECT_GE(GetHePressure(h.h, t), 0);
            }
            // One past the last compartment, 16 and -1 must all read as 0, so a host may loop over
            // a fixed number of compartments for every model.
            EXPECT_EQ(GetN2Pressure(h.h, tissues[algorithm]), 0);
            EXPECT_EQ(GetN2Pressure(h.h, 16), 0);
            EXPECT_EQ(GetHePressure(h.h, -1), 0);
          }
        }
      }
    }
  }
}

// Every tissue pressure of a handle is finite and not negative.
void ExpectFiniteTissues(Dive* h) {
  // Reads the doubles inside the body, since a pressure can be wrong there without showing in an
  // exported value.
  const Nerith::DiverBodyAbs& body = Internal(h).diver->GetBody();
  for (int i = 0; i < body.GetNumberOfTissues(); ++i) {
    double n2 = 0.0, he = 0.0;
    body.GetTissuePressures(i, n2, he);
    // Both conditions are needed: infinity passes n2 >= 0.0, and a negative number passes
    // isfinite.
    EXPECT_TRUE(std::isfinite(n2) && n2 >= 0.0) << "tissue " << i << ": " << n2;
    EXPECT_TRUE(std::isfinite(he) && he >= 0.0) << "tissue " << i << ": " << he;
  }
}

// Takes dive handles only, because the tissue check at the end goes through Internal. It uses
// EXPECT throughout, so one bad value does not hide the others and the caller's trace is attached
// to each.
void ExpectFiniteExports(Dive* h) {
  const double doubles[] = {GetDepth(h),   GetMaxDepth(h), GetCeilingReached(h),
                            GetCeiling(h), GetPO2(h),      GetEAD(h),
                            GetEND(h),     GetCNS(h),      GetOTU(h)};
  for (double v : doubles) EXPECT_TRUE(std::isfinite(v)) << v;
  EXPECT_GE(GetCeiling(h), 0.0);
  EXPECT_GE(GetNoFlyTime(h), 0);
  EXPECT_GE(GetNoDecTime(h), -1);
  for (int t = 0; t < GetTissuePressureCount(h); ++t) {
    EXPECT_GE(GetN2Pressure(h, t), 0);
    EXPECT_GE(GetHePressure(h, t), 0);
  }
  ExpectFiniteTissues(h);
}

// The grid beyond the usual depths: jumps from 30 m down to the deepest
// depth the models take, set points at both ends of their range, and then
// samples, set points and pressures no dive can have, which are refused.
// Every exported value and every tissue stays finite.
TEST(CInterfaceTest, GridOfDeepAndAbsurdValuesGivesFiniteValues) {
  const double depths[] = {150.0, 250.0, Nerith::MAX_DEPTH};
  const double absurdDepths[] = {Nerith::MAX_DEPTH + 0.5, 1e6, 1e300, INFINITY, NAN, -1.0};
  // The lowest and highest accepted set points with a usual one between them; 0.1 and 3.3 in the
  // next list lie just outside.
  const double setPoints[] = {0.16, 1.3, 3.2};
  const double absurdSetPoints[] = {0.0, 0.1, 3.3, 1e308, -1.0, NAN};
  struct Gas {
    int oxygen;
    int helium;
  };
  // 5/95 sits at two limits: the mix is full at 100 %, and 4 % oxygen is refused elsewhere in
  // these tests.
  const Gas gases[] = {{21, 0}, {10, 70}, {5, 95}, {100, 0}};
  for (int algorithm = 0; algorithm <= 4; ++algorithm) {
    for (const Gas& gas : gases) {
      for (int closed = 0; closed <= 1; ++closed) {
        for (const double setPoint : setPoints) {
          for (const double depth : depths) {
            SCOPED_TRACE("algorithm " + std::to_string(algorithm) + " " +
                         std::to_string(gas.oxygen) + "/" + std::to_string(gas.helium) +
                         (closed ? " CC " : " OC ") + std::to_string(setPoint) + " bar " +
                         std::to_string(depth) + " m");
            Handle h(CreateDive(0, 0, algorithm));
            ASSERT_TRUE(SetGas(gas.oxygen, gas.helium, closed, h.h, setPoint));
            for (int step = 0; step < 10; ++step) Iterate(60, false, h.h, 30.0);
            // A dive takes the host's depth as it comes, so even the fall from 30 m to the deepest
            // depth within 2 s is accepted.
            EXPECT_TRUE(Iterate(2, false, h.h, depth));
            for (const double absurd : absurdDepths) EXPECT_FALSE(Iterate(2, false, h.h, absurd));
            for (const double absurd : absurdSetPoints)
              EXPECT_FALSE(SetGas(gas.oxygen, gas.helium, closed, h.h, absurd));
            // The refused steps and set points must leave no trace: the dive is still where the
            // last accepted step put it.
            EXPECT_EQ(GetDepth(h.h), depth);
            ExpectFiniteExports(h.h);
            EXPECT_TRUE(Iterate(60, true, h.h, 30.0));
            ExpectFiniteExports(h.h);
          }
        }
      }
    }
  }
}

// Kept tissue pressures up to the deepest ambient pressure and the largest
// oxygen exposure accepted give finite values; anything beyond is refused.
TEST(CInterfaceTest, KeptPressuresAtTheirBoundsGiveFiniteValues) {
  int n2[16], he[16];
  // Even compartments hold only nitrogen and odd ones only helium, so both gases reach the bound
  // while each compartment adds up to exactly 33000.
  for (int i = 0; i < 16; ++i) {
    n2[i] = i % 2 == 0 ? 33000 : 0;
    he[i] = 33000 - n2[i];
  }
  for (int algorithm = 0; algorithm <= 4; ++algorithm) {
    SCOPED_TRACE("algorithm " + std::to_string(algorithm));
    Handle h(CreateDiveWithTissuePressures(0, 0, 0, n2, he, 0, algorithm, 100000.0, 100000.0,
                                           Nerith::MAX_DEPTH));
    ASSERT_NE(h.h, nullptr);
    for (int step = 0; step < 10; ++step) Iterate(60, step == 9, h.h, 40.0);
    ExpectFiniteExports(h.h);
    EXPECT_TRUE(IsDeco(h.h));
    // One unit over the bound. Index 5 exists in every model, the smallest having 9 compartments,
    // so no model can pass by ignoring it.
    he[5] = 33001 - n2[5];
    EXPECT_EQ(CreateDiveWithTissuePressures(0, 0, 0, n2, he, 0, algorithm, 0.0, 0.0, 0.0), nullptr);
    // Back on the bound, so that the next refusals come from the exposures and the interval alone.
    he[5] = 33000 - n2[5];
    EXPECT_EQ(CreateDiveWithTissuePressures(0, 0, 0, n2, he, 0, algorithm, 100000.5, 0.0, 0.0),
              nullptr);
    EXPECT_EQ(CreateDiveWithTissuePressures(0, 0, 0, n2, he, 0, algorithm, 0.0, 100000.5, 0.0),
              nullptr);
    EXPECT_EQ(CreateDiveWithTissuePressures(0, 0, -1, n2, he, 0, algorithm, 0.0, 0.0, 0.0),
              nullptr);
  }
}

// Conservatism levels whose shift by two overflows are refused (UBSan
// reports the overflow of an unguarded check).
TEST(CInterfaceTest, ConservatismNearTheIntLimitsIsRefused) {
  // Zero pressures are acceptable, which leaves the level as the only reason for a refusal.
  int pressures[16] = {};
  for (const int level : {INT_MAX, INT_MAX - 1, INT_MIN, INT_MIN + 1, 3, -3}) {
    for (int algorithm = 0; algorithm <= 4; ++algorithm) {
      EXPECT_EQ(CreateDive(level, 0, algorithm), nullptr) << level;
      EXPECT_EQ(CreatePlan(level, 0, 0, 1, 0, 0, nullptr, algorithm, 0.3, 0.15, 5.0), nullptr);
      EXPECT_EQ(CreateDiveWithTissuePressures(level, 0, 0, pressures, pressures, 0, algorithm, 0.0,
                                              0.0, 0.0),
                nullptr);
    }
  }
  for (int level = -2; level <= 2; ++level) Handle ok(CreateDive(level, 0, 2));
}

// Plans slower than 1 m/min are refused: at 1e-300 m/s the host's loop
// stepping until the depth is reached would never end.
TEST(CInterfaceTest, PlanSpeedsBelowTheMinimumAreRefused) {
  EXPECT_EQ(CreatePlan(0, 0, 0, 1, 0, 0, nullptr, 2, 1e-300, 0.15, 5.0), nullptr);
  EXPECT_EQ(CreatePlan(0, 0, 0, 1, 0, 0, nullptr, 2, 0.3, 1e-300, 5.0), nullptr);
  // Just under the limit is refused, and exactly the limit is accepted below.
  EXPECT_EQ(CreatePlan(0, 0, 0, 1, 0, 0, nullptr, 2, Nerith::MIN_DESCENT_SPEED * 0.999, 0.15, 5.0),
            nullptr);
  Handle slowest(CreatePlan(0, 0, 0, 1, 0, 0, nullptr, 2, Nerith::MIN_DESCENT_SPEED,
                            Nerith::MIN_ASCENT_SPEED, 5.0));
  ASSERT_NE(slowest.h, nullptr);
  // Starts at 1 because the step that arrives returns false and is not counted by the loop. The
  // bound of 1000 ends the loop if the depth is never reached.
  int steps = 1;
  while (Iterate(60, false, slowest.h, Nerith::MAX_DEPTH) && steps < 1000) ++steps;
  // At 1 m/min each 60-s step covers 1 m, so 320 steps reach 320 m.
  EXPECT_EQ(steps, 320);
}

// A sample is the state recorded before a step: no setter reaches it.
TEST(CInterfaceTest, SettersLeaveSamplesAsRecorded) {
  Handle dive(CreateDive(0, 0, 4));
  Iterate(60, false, dive.h, 30.0);
  Dive* sample = GetSample(dive.h, 0);
  // With no samples GetSample would return the dive itself, and the cast below would read a dive
  // as a sample.
  ASSERT_NE(sample, dive.h);
  const auto& head = *reinterpret_cast<const Nerith::Sample*>(sample);
  const std::unique_ptr<Nerith::DiverAbs> before = head.Restore();
  EXPECT_FALSE(SetGas(50, 0, 0, sample, 1.6));
  // These setters return nothing, so only the comparison of the two restored divers shows that
  // they had no effect.
  SetSafetyStopDepth(sample, 4.0);
  SetAscentMode(NERITH_ASCENT_IMPERIAL_STOPS, sample);
  SetGradientFactors(sample, 0.2, 0.5);
  AddDecoGas(50, 0, sample, 21.0);
  const std::unique_ptr<Nerith::DiverAbs> after = head.Restore();
  EXPECT_EQ(after->GetBody().NoDecTime(), before->GetBody().NoDecTime());
  EXPECT_EQ(after->GetBody().GetCeiling(), before->GetBody().GetCeiling());
  EXPECT_EQ(after->GetSafetyStopDepth(), before->GetSafetyStopDepth());
  EXPECT_EQ(after->GetAscentMode(), before->GetAscentMode());
  // Still the 21 % the dive began with, not the 50 % of the refused call.
  EXPECT_EQ(after->GetBody().GetMixture().GetOxygenPercent(), 21);
  // The same calls on the dive take effect.
  EXPECT_TRUE(SetGas(50, 0, 0, dive.h, 1.6));
  SetSafetyStopDepth(dive.h, 4.0);
  EXPECT_EQ(Internal(dive.h).diver->GetSafetyStopDepth(), 4.0);
  EXPECT_EQ(Internal(dive.h).diver->GetBody().GetMixture().GetOxygenPercent(), 50);
}

TEST(CInterfaceTest, PreviousDiveThatCannotSurfaceDoesNotStartASeries) {
  Handle stuck(CreatePlan(0, 0, 0, 1, 0, 0, nullptr, 4, 0.5, 1.0 / 6.0, 6.0));
  SetGradientFactors(stuck.h, 0.1, 0.1);  // the ceiling never clears at the 6 m stop
  for (int i = 0; i < 30; ++i) Iterate(60, false, stuck.h, 40.0);
  ASSERT_TRUE(IsDeco(stuck.h));
  // Starting a series needs the previous dive brought to the surface. As this one never gets
  // there, both ways of following it return null.
  EXPECT_EQ(CreateDiveInSerie(0, 0, 600, stuck.h, 4), nullptr);
  EXPECT_EQ(CreatePlan(0, 0, 600, 1, 0, 0, stuck.h, 4, 0.5, 0.1, 6.0), nullptr);
  // The failed attempts must not have moved the previous dive itself, which stays at depth and can
  // go on.
  EXPECT_GT(GetDepth(stuck.h), 0.0);
  EXPECT_EQ(GetAscTime(stuck.h), 172800);
  EXPECT_TRUE(Iterate(10, false, stuck.h, 0.0));  // still usable
}

TEST(CInterfaceTest, HandlesOnSeveralThreads) {
  const size_t before = Nerith::RegisteredDiveCount();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop changes it while the threads run. Each thread uses
    // only its own handles, so what they share is the registry.
    threads.emplace_back([t] {
      for (int i = 0; i < 20; ++i) {
        Dive* h = CreateDive(t % 5 - 2, 100 * t, 4);
        for (int s = 0; s < 10; ++s) Iterate(60, s == 9, h, 10.0 + t);
        Dive* next = CreateDiveInSerie(0, 0, 1800, h, 4);
        // The first dive is destroyed before the second is used, so a dive in a series must not
        // depend on the handle it followed.
        DestroyHandle(h);
        Iterate(60, false, next, 5.0);
        DestroyHandle(next);
      }
    });
  }
  for (std::thread& th : threads) th.join();
  // Read after every thread has been joined. By then 4 * 20 * 2 = 160 handles have been registered
  // and removed again.
  EXPECT_EQ(Nerith::RegisteredDiveCount(), before);
}

}  // namespace
