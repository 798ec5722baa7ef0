// Units of measurement: identifiers, their text names, the internal unit
// each quantity is kept in inside trees, and conversion between units by a
// fixed table. Constant data only; any thread.
#pragma once

#include <cstdint>
#include <string>

namespace Unit {

enum UnitType : std::uint32_t {
  None = 0,
  Meter = 1,
  Centimeter = 2,
  Yard = 3,
  Celsius = 4,
  CelsiusTenths = 5,
  Kelvin = 6,
  MeterPerSec = 7,
  Kmh = 8,
  Kmh10E2 = 9,
  CmPerSec = 10,
  Rpm = 11,
  Bpm = 12,
  Hertz = 13,
  Radian = 14,
  Degree = 15,
  Degrees10E7th = 16,
  Coordinate = 17,
  Hpa = 18,
  Dapa = 19,
  Pa = 20,
  Minute = 21,
  Second = 22,
  SecondTenths = 23,
  Millisecond = 24,
  Kilocalorie = 25,
  Joule = 26,
  Watt = 27,
  HcalPerMin = 28,
  WattHour = 29,
  Kilogram = 30,
  G10th = 31,
  Gram = 32,
  FloatCoeff = 33,
  U16Coeff = 34,
  CoeffTenths = 35,
  Percent = 36,
  ActivityLevel = 37,
  FitnessLevel = 38,
  KcalPerMin = 39,
  Volt = 40,
  Millivolt = 41,
  Feet = 42,
  Value = 43,
  Lux = 44,
  Milliampere = 45,
  Bar = 46,
  Millibar = 47,
  Ampere = 48,
  Milligauss = 49,
  Gauss = 50,
  Tesla = 51,
  Atmosphere = 52,
};

// The unit values of this unit are kept in inside trees; ids without one
// (None, the internal units themselves, 53 and above) map to themselves.
UnitType InternalTypeForUnit(UnitType unit);

// The unit's first text name ("meter", "cm", "s", ...); "invalid" for ids
// without a name.
std::string StringFromType(UnitType unit);

// The unit with this text name, ignoring ASCII case ("KM/H" is Kmh);
// None for an unknown name.
UnitType TypeFromString(const std::string& name);

// value, given in source, expressed in target. Equal units return the
// value unchanged. A pair without a conversion throws HolvineException
// "no valid conversion between units".
double Convert(UnitType target, UnitType source, double value);

}  // namespace Unit
