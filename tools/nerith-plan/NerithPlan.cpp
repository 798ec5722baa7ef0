// nerith-plan: plans a square dive with one of the library's models
// (Bühlmann by default) through the public C interface of libNerith and
// prints the run, one line per minute: depth, ceiling, no-decompression
// time, CNS and OTU, and the planned time to the surface.
//
//   nerith-plan [--algorithm 0..4] [--conservatism -2..2] [--depth M]
//               [--time MIN] [--gas O2/HE] [--gf LOW/HIGH] [--deco O2@DEPTH]...
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Nerith.h"

namespace {

// Turns the command line into Options, creates one plan handle from them and steps it ten seconds
// at a time, printing a row at each full minute. Iterate is given the bottom depth until the
// requested time is used up and 0 afterwards, and deco gases are considered only in that second
// phase. The run ends when the depth is back at zero or the time limit is reached. The handle is
// destroyed on every path that follows its creation.
struct Options {
  int algorithm = NERITH_ALGORITHM_BUHLMANN;
  int conservatism = 0;
  double depth = 30.0;
  double minutes = 20.0;
  int oxygen = 21;
  int helium = 0;
  double gfLow = 0.30;
  double gfHigh = 0.85;
  struct Deco {
    int oxygen;
    double depth;
  };
  std::vector<Deco> deco;
};

bool ParseNumber(const char* text, double& value) {
  char* end = nullptr;
  // strtod reports a range error only through errno and does not clear it on success, so an old
  // value has to be removed first. The end checks refuse "" and "12x", and isfinite refuses "inf"
  // and "nan".
  errno = 0;
  value = std::strtod(text, &end);
  return errno == 0 && end != text && *end == '\0' && std::isfinite(value);
}

bool ParseInt(const std::string& text, int& value) {
  double d = 0.0;
  // Whole numbers are read as doubles, so "21.0" and "2e1" pass while "2.5" fails. The limit of
  // 1000 keeps the cast to int in range.
  if (!ParseNumber(text.c_str(), d) || d != std::floor(d) || std::fabs(d) > 1000.0) return false;
  value = static_cast<int>(d);
  return true;
}

// "A/B" into two parts.
bool Split(const char* text, char separator, std::string& a, std::string& b) {
  const char* at = std::strchr(text, separator);
  if (at == nullptr) return false;
  // Cuts at the first separator only: "18/45/2" gives "18" and "45/2", and ParseInt then refuses
  // the second part.
  a.assign(text, at);
  b.assign(at + 1);
  return !a.empty() && !b.empty();
}

int Usage(const char* program) {
  std::fprintf(stderr,
               "usage: %s [--algorithm 0..4] [--conservatism -2..2] [--depth M] [--time MIN] "
               "[--gas O2/HE] [--gf LOW/HIGH] [--deco O2@DEPTH]...\n"
               "  algorithms: 0 Mixel RGBM 2, 1 full RGBM, 2 Trimix RGBM, 3 Nitrox RGBM, "
               "4 Buhlmann (gradient factors apply to 4 only)\n"
               "  defaults: Buhlmann, 30 m for 20 min on 21/0 with gradient factors 30/85\n",
               program);
  // Returned by main as the exit status: 2 stands for unusable input, as with a refused gas, and 1
  // for a plan that could not be created.
  return 2;
}

bool ParseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    // Each option takes a value, so a last argument standing alone is an error whatever its name.
    if (i + 1 >= argc) return false;
    const char* value = argv[++i];
    std::string a, b;
    if (option == "--algorithm") {
      if (!ParseInt(value, o.algorithm) || o.algorithm < 0 || o.algorithm > 4) return false;
    } else if (option == "--conservatism") {
      if (!ParseInt(value, o.conservatism) || o.conservatism < -2 || o.conservatism > 2)
        return false;
    } else if (option == "--depth") {
      if (!ParseNumber(value, o.depth) || o.depth <= 0.0 || o.depth > 150.0) return false;
    } else if (option == "--time") {
      if (!ParseNumber(value, o.minutes) || o.minutes <= 0.0 || o.minutes > 600.0) return false;
    } else if (option == "--gas") {
      if (!Split(value, '/', a, b) || !ParseInt(a, o.oxygen) || !ParseInt(b, o.helium))
        return false;
    } else if (option == "--gf") {
      int low = 0, high = 0;
      if (!Split(value, '/', a, b) || !ParseInt(a, low) || !ParseInt(b, high)) return false;
      // Percentages become fractions: "30/85" gives 0.30 and 0.85. The low factor must be above 0
      // and not exceed the high one, which may be at most 1.
      o.gfLow = low / 100.0;
      o.gfHigh = high / 100.0;
      if (!(o.gfLow > 0.0 && o.gfLow <= o.gfHigh && o.gfHigh <= 1.0)) return false;
    } else if (option == "--deco") {
      Options::Deco deco{};
      if (!Split(value, '@', a, b) || !ParseInt(a, deco.oxygen) ||
          !ParseNumber(b.c_str(), deco.depth) || deco.depth < 0.0)
        return false;
      o.deco.push_back(deco);
    } else {
      return false;
    }
  }
  return true;
}

std::string NoDeco(int seconds) {
  // A negative time is shown as a word; otherwise 125 seconds prints as 2:05.
  if (seconds < 0) return "deco";
  char text[16];
  std::snprintf(text, sizeof text, "%d:%02d", seconds / 60, seconds % 60);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseOptions(argc, argv, o)) return Usage(argv[0]);

  // 20 m/min down, 10 m/min up, a 3-minute safety stop at 6 m, 3-m stops.
  Dive* plan =
      CreatePlan(o.conservatism, 0, 0, 1, 0, 0, nullptr, o.algorithm, 1.0 / 3.0, 1.0 / 6.0, 6.0);
  if (plan == nullptr) {
    std::fprintf(stderr, "cannot create the plan\n");
    return 1;
  }
  SetGradientFactors(plan, o.gfLow, o.gfHigh);
  if (!SetGas(o.oxygen, o.helium, 0, plan, 1.4)) {
    std::fprintf(stderr, "gas %d/%d is not valid\n", o.oxygen, o.helium);
    DestroyHandle(plan);
    return 2;
  }
  for (const Options::Deco& d : o.deco) AddDecoGas(d.oxygen, 0, plan, d.depth);

  // Indexed by o.algorithm, which ParseOptions has limited to 0..4, so the order must follow the
  // algorithm numbers.
  static const char* const kModels[] = {"Mixel RGBM 2", "full RGBM", "Trimix RGBM", "Nitrox RGBM",
                                        "Buhlmann"};
  std::printf("Square dive to %.1f m for %.0f min on %d/%d, %s, conservatism %d", o.depth,
              o.minutes, o.oxygen, o.helium, kModels[o.algorithm], o.conservatism);
  if (o.algorithm == NERITH_ALGORITHM_BUHLMANN)
    std::printf(", gradient factors %.0f/%.0f", o.gfLow * 100.0, o.gfHigh * 100.0);
  std::printf("\n");
  std::printf("%5s %7s %8s %8s %7s %7s %9s\n", "min", "depth", "ceiling", "no-deco", "CNS %", "OTU",
              "to surf.");
  // Counted from the start of the run, so the descent is part of the bottom time. Fractions of a
  // minute are kept down to the second: 12.5 minutes are 750 seconds.
  const int bottomSeconds = static_cast<int>(o.minutes * 60.0);
  constexpr int kStep = 10;
  // Bounds the loop in case the depth never returns to zero.
  constexpr int kMaxSeconds = 48 * 3600;
  int elapsed = 0;
  bool left = false;
  int breathing = o.oxygen;
  double deepestStop = 0.0;
  while (elapsed < kMaxSeconds) {
    const bool atBottom = elapsed < bottomSeconds;
    // On the way up, switch to the richest deco gas allowed at this depth.
    for (const Options::Deco& d : o.deco) {
      if (!atBottom && GetDepth(plan) <= d.depth && d.oxygen > breathing &&
          SetGas(d.oxygen, 0, 0, plan, 1.6)) {
        breathing = d.oxygen;
        std::printf("      switch to %d %% oxygen at %.1f m\n", d.oxygen, GetDepth(plan));
      }
    }
    // elapsed is still the start of the step, so the step from 50 to 60 seconds is the one that
    // completes a minute.
    const bool minute = (elapsed + kStep) % 60 == 0;
    Iterate(kStep, minute, plan, atBottom ? o.depth : 0.0);
    elapsed += kStep;
    left = left || GetDepth(plan) > 0.0;
    if (minute && GetCeilingReached(plan) > deepestStop) deepestStop = GetCeilingReached(plan);
    if (minute) {
      std::printf("%5d %7.1f %8.1f %8s %7.1f %7.1f %6d:%02d\n", elapsed / 60, GetDepth(plan),
                  GetCeiling(plan), NoDeco(GetNoDecTime(plan)).c_str(), GetCNS(plan), GetOTU(plan),
                  GetAscTime(plan) / 60, GetAscTime(plan) % 60);
    }
    // atBottom describes the start of the step just made, so the run cannot end in a step that
    // still belonged to the bottom time.
    if (!atBottom && left && GetDepth(plan) <= 0.0) break;
  }
  std::printf("Surfaced after %d:%02d; deepest planned stop %.1f m, desaturation %.1f h\n",
              elapsed / 60, elapsed % 60, deepestStop, GetNoFlyTime(plan) / 3600.0);
  DestroyHandle(plan);
  return 0;
}
