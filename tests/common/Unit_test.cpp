// Tests of the unit names, internal units and conversions.
#include "common/Unit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "core/Exceptions.h"

namespace {

using namespace Unit;

// Checks the unit names, the mapping of a unit to its internal unit, and Convert, which takes the
// target first, then the source and the value. A pair without a conversion throws
// HolvineException, while an unknown name or id gives None, "invalid" or the id itself. Two sweeps
// cast the ids 0 to 52 to UnitType, so a unit added beyond 52 is covered only once their bound is
// raised.
constexpr double kPi = 3.141592653589793;

TEST(UnitConvertTest, WorkedExamples) {
  struct Case {
    UnitType target;
    UnitType source;
    double value;
    double expected;
  };
  // Rows read target, source, value, result. In the first one 215 tenths are 21.5 degrees Celsius,
  // and 21.5 + 273.15 = 294.65 kelvin. The last rows show that equal units return the value
  // unchanged, even for 99, which InternalTypeForUnit and the names do not know as a unit.
  const Case cases[] = {
      {Kelvin, CelsiusTenths, 215, 294.65},
      {Celsius, Kelvin, 0, -273.15},
      {MeterPerSec, Kmh10E2, 1800, 5},
      {Radian, Degrees10E7th, 1800000000, kPi},
      {Degrees10E7th, Radian, kPi, 1800000000},
      {Radian, Degree, 180, kPi},
      {Kilogram, G10th, 7500, 75},
      {Meter, Feet, 32.808, 10},
      {Feet, Meter, 10, 32.808},
      {Pa, Bar, 1, 100000},
      {Millibar, Bar, 1, 1000},
      {Pa, Atmosphere, 1, 101325},
      {Rpm, Bpm, 72, 72},
      {Degree, Coordinate, 12.5, 12.5},
      {Bpm, Hertz, 1.2, 72},
      {Hertz, Bpm, 72, 1.2},
      {Second, Millisecond, 2500, 2.5},
      {Second, SecondTenths, 25, 2.5},
      {Second, Minute, 2, 120},
      {Watt, HcalPerMin, 10, 69.78},
      {Joule, Kilocalorie, 1, 4186.8},
      {FloatCoeff, Percent, 50, 0.5},
      {FloatCoeff, U16Coeff, 5000, 0.5},
      {Meter, Centimeter, 250, 2.5},
      {Meter, Yard, 100, 91.44},
      {Lux, Lux, 5, 5},
      {None, None, 7, 7},
      {static_cast<UnitType>(99), static_cast<UnitType>(99), 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << StringFromType(c.target) << " <- " << StringFromType(c.source));
    EXPECT_DOUBLE_EQ(Convert(c.target, c.source, c.value), c.expected);
  }
}

TEST(UnitConvertTest, PairsWithoutARowThrow) {
  // Conversions are not chained: Millibar and Atmosphere can both be reached from Bar, yet
  // Atmosphere from Millibar throws. They also have a direction: Degree from Coordinate works in
  // the table above, the reverse does not.
  const std::pair<UnitType, UnitType> pairs[] = {
      {Meter, Kelvin}, {Kmh, Kmh10E2}, {Lux, None}, {Atmosphere, Millibar}, {Coordinate, Degree}};
  for (const auto& [target, source] : pairs) {
    SCOPED_TRACE(testing::Message() << target << " <- " << source);
    try {
      Convert(target, source, 1);
      FAIL() << "expected an exception";
    } catch (const HolvineException& e) {
      EXPECT_STREQ(e.what(), "no valid conversion between units");
    }
  }
}

TEST(UnitConvertTest, UnitsThatOnlyConvertedInwardNowConvertBack) {
  // A settings write-back converts from the internal unit to the device's.
  EXPECT_DOUBLE_EQ(Convert(CelsiusTenths, Kelvin, 300), 268.5);
  EXPECT_DOUBLE_EQ(Convert(CmPerSec, MeterPerSec, 1.25), 125);
  EXPECT_DOUBLE_EQ(Convert(HcalPerMin, Watt, 69.78), 10);
  // The reciprocal is rounded in binary, so the two Atmosphere checks allow a small tolerance.
  EXPECT_NEAR(Convert(Atmosphere, Bar, 1), 1 / 1.01325, 1e-15);
  EXPECT_NEAR(Convert(Atmosphere, Bar, 1.01325), 1, 1e-15);
}

// Every unit that has an internal unit converts there and back again.
TEST(UnitConvertTest, EveryUnitRoundTripsThroughItsInternalUnit) {
  for (std::uint32_t id = 0; id <= 52; ++id) {
    const UnitType unit = static_cast<UnitType>(id);
    const UnitType internal = InternalTypeForUnit(unit);
    SCOPED_TRACE(testing::Message() << id << " " << StringFromType(unit));
    const double value = 123.25;
    double inside = 0;
    // ASSERT rather than EXPECT: after a missing conversion inside would still be 0, and the way
    // back would be compared for nothing. For a unit that is its own internal unit both calls
    // return the value unchanged.
    ASSERT_NO_THROW(inside = Convert(internal, unit, value));
    double back = 0;
    ASSERT_NO_THROW(back = Convert(unit, internal, inside));
    EXPECT_NEAR(back, value, 1e-9);
  }
}

TEST(UnitTypeTest, InternalUnits) {
  EXPECT_EQ(InternalTypeForUnit(Atmosphere), Atmosphere);
  EXPECT_EQ(InternalTypeForUnit(Lux), Lux);
  EXPECT_EQ(InternalTypeForUnit(Feet), Meter);
  EXPECT_EQ(InternalTypeForUnit(Centimeter), Meter);
  EXPECT_EQ(InternalTypeForUnit(Degrees10E7th), Radian);
  EXPECT_EQ(InternalTypeForUnit(Minute), Second);
  EXPECT_EQ(InternalTypeForUnit(Percent), FloatCoeff);
  EXPECT_EQ(InternalTypeForUnit(FitnessLevel), ActivityLevel);
  EXPECT_EQ(InternalTypeForUnit(Milligauss), Tesla);
  EXPECT_EQ(InternalTypeForUnit(Milliampere), Ampere);
  EXPECT_EQ(InternalTypeForUnit(None), None);
  // 53 is the first id past the sweeps. An unknown id is its own internal unit, just as Atmosphere
  // and Lux are.
  EXPECT_EQ(InternalTypeForUnit(static_cast<UnitType>(53)), static_cast<UnitType>(53));
}

TEST(UnitTypeTest, NamesBothWays) {
  EXPECT_EQ(TypeFromString("Degrees"), Degree);
  EXPECT_EQ(TypeFromString("KM/H"), Kmh);
  EXPECT_EQ(TypeFromString("msec"), Millisecond);
  EXPECT_EQ(TypeFromString("hcal/min"), HcalPerMin);
  EXPECT_EQ(TypeFromString("float coeff"), FloatCoeff);
  EXPECT_EQ(TypeFromString("j"), Joule);
  EXPECT_EQ(TypeFromString("t"), Tesla);
  // Names are matched without regard to case, so "MA" cannot stand for a unit other than that of
  // "ma".
  EXPECT_EQ(TypeFromString("MA"), Milliampere);
  EXPECT_EQ(TypeFromString("furlong"), None);
  EXPECT_EQ(TypeFromString("none"), None);
  EXPECT_EQ(TypeFromString(""), None);
  // The text is two characters long, an m and a NUL. A comparison that stopped at the NUL would
  // take it for a plain "m".
  EXPECT_EQ(TypeFromString(std::string("m\0", 2)), None);
  EXPECT_EQ(StringFromType(Kmh10E2), "invalid");
  EXPECT_EQ(StringFromType(None), "invalid");
  EXPECT_EQ(StringFromType(Second), "s");
  EXPECT_EQ(StringFromType(Meter), "meter");
  EXPECT_EQ(StringFromType(Centimeter), "cm");
  EXPECT_EQ(StringFromType(static_cast<UnitType>(60)), "invalid");
}

TEST(UnitTypeTest, EveryNamedUnitIsFoundByItsFirstName) {
  std::set<std::uint32_t> unnamed;
  for (std::uint32_t id = 0; id <= 52; ++id) {
    const UnitType unit = static_cast<UnitType>(id);
    const std::string name = StringFromType(unit);
    if (name == "invalid") {
      unnamed.insert(id);
      continue;
    }
    EXPECT_EQ(TypeFromString(name), unit) << name;
  }
  // Comparing the whole set fails in both directions: when a named unit loses its name, and when
  // one of these four gains one.
  EXPECT_EQ(unnamed, (std::set<std::uint32_t>{0, 9, 16, 35}));
}

}  // namespace
