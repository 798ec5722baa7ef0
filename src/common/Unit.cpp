// The unit tables and their lookups: names, internal units and the
// conversion table searched by Unit::Convert.
#include "common/Unit.h"

#include <cstddef>
#include <string_view>

#include "core/Exceptions.h"

namespace Unit {

namespace {

// Resolves unit names to ids, ids to names, and values from one unit to another, by scanning two
// constant tables from the first row. Text enters through TypeFromString, and the id it yields can
// then go to Convert or InternalTypeForUnit. Each unit that InternalTypeForUnit maps to a
// different one has conversion rows to and from that internal unit, so two Convert calls link any
// two units that share it. A new derived unit needs both rows and a case in the switch to keep
// this true. Nothing here is mutable, so calls may come in any order.
struct UnitName {
  // Not a unique key: a unit has one row per accepted spelling.
  UnitType type;
  // Points at a string literal, so it stays valid for the whole run. It is matched without regard
  // to case but handed out exactly as written, as with "mV".
  const char* name;
};

// Each unit's names together, the first being the one StringFromType gives.
constexpr UnitName UnitTypeMapping[] = {
    {Meter, "meter"},
    {Meter, "meters"},
    {Meter, "m"},
    {Centimeter, "cm"},
    {Centimeter, "centimeter"},
    {Centimeter, "centimeters"},
    {Yard, "yd"},
    {Yard, "yard"},
    {Yard, "yards"},
    {Celsius, "celsius"},
    {CelsiusTenths, "celsius/10"},
    {Kelvin, "kelvin"},
    {MeterPerSec, "meterpersec"},
    {MeterPerSec, "m/s"},
    {Kmh, "kmh"},
    {Kmh, "km/h"},
    {Kmh, "kph"},
    {Kmh, "kp/h"},
    {CmPerSec, "cm/s"},
    {Rpm, "rpm"},
    {Bpm, "bpm"},
    {Hertz, "hz"},
    {Hertz, "hertz"},
    {Radian, "rad"},
    {Radian, "radian"},
    {Radian, "radians"},
    {Degree, "deg"},
    {Degree, "degree"},
    {Degree, "degrees"},
    {Coordinate, "coord"},
    {Coordinate, "coordinate"},
    {Hpa, "hpa"},
    {Dapa, "dapa"},
    {Pa, "pa"},
    {Minute, "min"},
    {Minute, "minute"},
    {Minute, "minutes"},
    {Second, "s"},
    {Second, "sec"},
    {Second, "second"},
    {Second, "seconds"},
    {SecondTenths, "tenths"},
    {Millisecond, "ms"},
    {Millisecond, "msec"},
    {Millisecond, "millisec"},
    {Millisecond, "millisecs"},
    {Millisecond, "millisecond"},
    {Millisecond, "milliseconds"},
    {Kilocalorie, "kcal"},
    {Kilocalorie, "kilocalorie"},
    {Kilocalorie, "kilocalories"},
    {Joule, "J"},
    {Joule, "joule"},
    {Watt, "w"},
    {Watt, "watt"},
    {HcalPerMin, "hcal/min"},
    {WattHour, "wh"},
    {WattHour, "watthour"},
    {Kilogram, "kg"},
    {Kilogram, "kilogram"},
    {Kilogram, "kilograms"},
    {G10th, "g10th"},
    {Gram, "g"},
    {Gram, "gram"},
    {Gram, "grams"},
    {FloatCoeff, "float coeff"},
    {U16Coeff, "u16 coeff"},
    {Percent, "percent"},
    {ActivityLevel, "activity level"},
    {FitnessLevel, "fitness level"},
    {Millivolt, "mV"},
    {Volt, "V"},
    {KcalPerMin, "kcal/min"},
    {Feet, "ft"},
    {Feet, "feet"},
    {Value, "value"},
    {Lux, "lux"},
    {Milliampere, "mA"},
    {Millibar, "mbar"},
    {Bar, "bar"},
    {Ampere, "A"},
    {Ampere, "amp"},
    {Ampere, "amps"},
    {Ampere, "amperes"},
    {Gauss, "gauss"},
    {Milligauss, "mgauss"},
    {Tesla, "tesla"},
    {Tesla, "T"},
    {Atmosphere, "atm"},
};

using ConvFunction = double (*)(double);

// One direction of one conversion; the way back needs its own row. The table's lambdas capture
// nothing, so they turn into plain function pointers and the table can be constexpr.
struct Conversion {
  // The result unit comes first, in the same order as the parameters of Convert. A row {Meter,
  // Centimeter} takes centimeters and yields meters: 250 gives 250 / 100 = 2.5.
  UnitType target;
  UnitType source;
  ConvFunction convert;  // null: the value passes unchanged
};

// Used by the rows into and out of Radian, so both directions share one factor: 90 degrees give 90
// / 180 * kPi, about 1.5708, and dividing that by kPi and multiplying by 180 leads back to 90, up
// to rounding.
constexpr double kPi = 3.141592653589793;

// Searched from the first row; each result is computed in the order
// written. The last four rows convert back into the units that would
// otherwise only convert into their internal unit.
constexpr Conversion ConvTable[] = {
    {Meter, Centimeter, [](double v) { return v / 100; }},
    {Centimeter, Meter, [](double v) { return v * 100; }},
    {Meter, Yard, [](double v) { return v * 0.9144; }},
    {Yard, Meter, [](double v) { return v / 0.9144; }},
    {Celsius, Kelvin, [](double v) { return v - 273.15; }},
    {Kelvin, Celsius, [](double v) { return v + 273.15; }},
    {Kelvin, CelsiusTenths, [](double v) { return v * 0.1 + 273.15; }},
    {MeterPerSec, Kmh, [](double v) { return v / 3.6; }},
    {MeterPerSec, Kmh10E2, [](double v) { return v * 0.01 / 3.6; }},
    {MeterPerSec, CmPerSec, [](double v) { return v / 100; }},
    {Kmh, MeterPerSec, [](double v) { return v * 3.6; }},
    {Kmh10E2, MeterPerSec, [](double v) { return v * 3.6 * 100; }},
    {Rpm, Bpm, nullptr},
    {Bpm, Rpm, nullptr},
    {Bpm, Hertz, [](double v) { return v * 60; }},
    {Rpm, Hertz, [](double v) { return v * 60; }},
    {Hertz, Bpm, [](double v) { return v / 60; }},
    {Hertz, Rpm, [](double v) { return v / 60; }},
    {Radian, Coordinate, [](double v) { return v / 180 * kPi; }},
    {Radian, Degree, [](double v) { return v / 180 * kPi; }},
    {Radian, Degrees10E7th, [](double v) { return v * 0.0000001 / 180 * kPi; }},
    {Degree, Radian, [](double v) { return v / kPi * 180; }},
    {Coordinate, Radian, [](double v) { return v / kPi * 180; }},
    {Degree, Coordinate, nullptr},
    {Degrees10E7th, Radian, [](double v) { return v / kPi * 180 * 10000000; }},
    {Hpa, Pa, [](double v) { return v / 100; }},
    {Pa, Hpa, [](double v) { return v * 100; }},
    {Dapa, Pa, [](double v) { return v / 10; }},
    {Pa, Dapa, [](double v) { return v * 10; }},
    {Second, Millisecond, [](double v) { return v / 1000; }},
    {Second, Minute, [](double v) { return v * 60; }},
    {Minute, Second, [](double v) { return v / 60; }},
    {Millisecond, Second, [](double v) { return v * 1000; }},
    {Second, SecondTenths, [](double v) { return v * 0.1; }},
    {SecondTenths, Second, [](double v) { return v * 10; }},
    {Watt, HcalPerMin, [](double v) { return v * 6.978; }},
    {Joule, Kilocalorie, [](double v) { return v * 4186.8; }},
    {Kilocalorie, Joule, [](double v) { return v / 4186.8; }},
    {Joule, WattHour, [](double v) { return v * 3600; }},
    {WattHour, Joule, [](double v) { return v / 3600; }},
    {Kilogram, Gram, [](double v) { return v / 1000; }},
    {Kilogram, G10th, [](double v) { return v * 10 / 1000; }},
    {Gram, Kilogram, [](double v) { return v * 1000; }},
    {Gram, G10th, [](double v) { return v * 10; }},
    {G10th, Kilogram, [](double v) { return v * 1000 / 10; }},
    {G10th, Gram, [](double v) { return v / 10; }},
    {FloatCoeff, U16Coeff, [](double v) { return v / 10000; }},
    {U16Coeff, FloatCoeff, [](double v) { return v * 10000; }},
    {FloatCoeff, CoeffTenths, [](double v) { return v * 0.1; }},
    {FloatCoeff, Percent, [](double v) { return v * 0.01; }},
    {Percent, FloatCoeff, [](double v) { return v * 100; }},
    {CoeffTenths, FloatCoeff, [](double v) { return v * 10; }},
    {ActivityLevel, FitnessLevel, [](double v) { return v * 0.1; }},
    {FitnessLevel, ActivityLevel, [](double v) { return v * 10; }},
    {Millivolt, Volt, [](double v) { return v * 1000; }},
    {Volt, Millivolt, [](double v) { return v / 1000; }},
    {KcalPerMin, Watt, [](double v) { return v / 69.78; }},
    {Watt, KcalPerMin, [](double v) { return v * 69.78; }},
    {Meter, Feet, [](double v) { return v / 3.2808; }},
    {Centimeter, Feet, [](double v) { return v / 3.2808 * 100; }},
    {Feet, Centimeter, [](double v) { return v / 100 * 3.2808; }},
    {Feet, Meter, [](double v) { return v * 3.2808; }},
    {Millibar, Bar, [](double v) { return v * 1000; }},
    {Bar, Millibar, [](double v) { return v / 1000; }},
    {Pa, Millibar, [](double v) { return v / 1000 * 100000; }},
    {Pa, Bar, [](double v) { return v * 100000; }},
    {Bar, Pa, [](double v) { return v / 100000; }},
    {Millibar, Pa, [](double v) { return v / 100000 * 1000; }},
    {Ampere, Milliampere, [](double v) { return v / 1000; }},
    {Milliampere, Ampere, [](double v) { return v * 1000; }},
    {Gauss, Milligauss, [](double v) { return v / 1000; }},
    {Milligauss, Gauss, [](double v) { return v * 1000; }},
    {Tesla, Milligauss, [](double v) { return v / 1000 / 10000; }},
    {Tesla, Gauss, [](double v) { return v / 10000; }},
    {Gauss, Tesla, [](double v) { return v * 10000; }},
    {Milligauss, Tesla, [](double v) { return v * 10000 * 1000; }},
    {Bar, Atmosphere, [](double v) { return v * 1.01325; }},
    {Pa, Atmosphere, [](double v) { return v * 1.01325 * 100000; }},
    {Atmosphere, Pa, [](double v) { return v / 100000 / 1.01325; }},
    {CelsiusTenths, Kelvin, [](double v) { return (v - 273.15) * 10; }},
    {CmPerSec, MeterPerSec, [](double v) { return v * 100; }},
    {HcalPerMin, Watt, [](double v) { return v / 6.978; }},
    {Atmosphere, Bar, [](double v) { return v / 1.01325; }},
};

// Works on the ASCII range alone, so the result does not depend on the locale and bytes of
// multi-byte characters pass unchanged. 'K' is 10 past 'A' and becomes 'a' + 10, which is 'k'.
char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Folds both sides, because the table itself holds capitals in names such as "J" and "mA".
// Non-ASCII bytes have to match exactly.
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  // The loop indexes b by the length of a, so unequal lengths must be ruled out first. This also
  // stops "m" from matching "meter".
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  return true;
}

}  // namespace

// The switch lists only units that map to a different one. No returned unit is itself a case, so
// applying the function twice gives the same result as once. To store a value, pass this result to
// Convert as the target and the unit itself as the source.
UnitType InternalTypeForUnit(UnitType unit) {
  switch (unit) {
    case Centimeter:
    case Yard:
    case Feet:
      return Meter;
    case Celsius:
    case CelsiusTenths:
      return Kelvin;
    case Kmh:
    case Kmh10E2:
    case CmPerSec:
      return MeterPerSec;
    // Both are counts per minute, while Hertz counts per second: 120 becomes 120 / 60 = 2.
    case Rpm:
    case Bpm:
      return Hertz;
    case Degree:
    case Degrees10E7th:
    case Coordinate:
      return Radian;
    // Pressure units meet in Pa, so 2 Bar are kept as 200000 and 5 Hpa as 500.
    case Hpa:
    case Dapa:
    case Bar:
    case Millibar:
      return Pa;
    case Minute:
    case SecondTenths:
    case Millisecond:
      return Second;
    case Kilocalorie:
    case WattHour:
      return Joule;
    case HcalPerMin:
    case KcalPerMin:
      return Watt;
    case G10th:
    case Gram:
      return Kilogram;
    // Ratios meet in the plain coefficient, where 50 Percent is 0.5 and 5000 U16Coeff is also 0.5.
    case U16Coeff:
    case CoeffTenths:
    case Percent:
      return FloatCoeff;
    case FitnessLevel:
      return ActivityLevel;
    case Millivolt:
      return Volt;
    case Milliampere:
      return Ampere;
    case Milligauss:
    case Gauss:
      return Tesla;
    // Covers units that are already internal, units with no relatives such as Lux, and numbers
    // outside the enum.
    default:
      return unit;
  }
}

// Several rows can match a unit, and the scan stops at the first. Reordering the spellings of a
// unit therefore changes the text returned here, though not what TypeFromString accepts.
std::string StringFromType(UnitType unit) {
  for (const UnitName& row : UnitTypeMapping)
    if (row.type == unit) return row.name;
  // Also reached by the enum members that have no row: None, Kmh10E2, Degrees10E7th and
  // CoeffTenths. No row is spelled like this text, so TypeFromString turns it into None.
  return "invalid";
}

// No spelling belongs to two units, even with case ignored, so the row order does not affect the
// result, and a name from StringFromType leads back to its unit. A new spelling must keep this:
// "MA" already means Milliampere.
UnitType TypeFromString(const std::string& name) {
  for (const UnitName& row : UnitTypeMapping)
    if (equalsIgnoringAsciiCase(name, row.name)) return row.type;
  // An empty name ends here as well, since no row has one. Spaces are not trimmed, so " kg" is
  // unknown.
  return None;
}

double Convert(UnitType target, UnitType source, double value) {
  // Must come before the search, because the table has no rows from a unit to itself. It also lets
  // units without any conversion, such as Lux, pass when both sides agree.
  if (target == source) return value;
  for (const Conversion& row : ConvTable) {
    // Both fields have to match, as the reverse pair has a different formula. A null function
    // marks units of equal size, such as Rpm and Bpm, and must be tested before the call.
    if (row.target == target && row.source == source)
      return row.convert != nullptr ? row.convert(value) : value;
  }
  // Throwing keeps a value in the wrong unit from passing as a result, so callers with units from
  // outside must expect the exception.
  throw HolvineException("no valid conversion between units");
}

}  // namespace Unit
