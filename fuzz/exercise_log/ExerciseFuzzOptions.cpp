// Log options of the exercise log fuzz target.
#include "ExerciseFuzzOptions.h"

#include <map>
#include <string>

namespace ExerciseFuzz {

namespace {

// Builds the property tree of log options that the fuzz target works with, one tree per version
// text. The table of rows becomes the periodic samples, while the two location marks and the list
// of distance sources are added by code in make. logOptions is the way in: it calls make the first
// time a version is asked for and afterwards hands out the stored tree.
struct Row {
  unsigned id;
  const char* name;
  const char* type;
  // From here on a null field means that the row doesn't have this option.
  const char* unit;
  const char* scale;
  const char* min;
  const char* max;
  const char* ignoreIf;
};

// Numbers are kept as text, just as they go into the tree. Speed, for example, ends up with a
// unit, a scale of 0.01 and an ignoreif of 65535, but no limit node.
const Row kRows[] = {
    {1, "Latitude", "int32", "degrees", "0.0000001", "-90", "90", nullptr},
    {2, "Longitude", "int32", "degrees", "0.0000001", "-180", "180", nullptr},
    {3, "Distance", "uint32", "meters", nullptr, nullptr, nullptr, nullptr},
    {4, "Speed", "uint16", "m/s", "0.01", nullptr, nullptr, "65535"},
    {5, "HR", "uint8", "bpm", nullptr, nullptr, nullptr, "255"},
    {6, "Time", "uint32", "msec", nullptr, nullptr, nullptr, nullptr},
    {12, "Altitude", "int16", "meters", nullptr, "-1000", "15000", nullptr},
    {13, "AbsPressure", "uint16", "hpa", "0.1", nullptr, nullptr, nullptr},
    {14, "EnergyConsumption", "uint16", "hcal/min", nullptr, nullptr, nullptr, nullptr},
    {15, "Temperature", "int16", "celsius", "0.1", "-100", "100", nullptr},
    {16, "BatteryCharge", "uint8", "percent", nullptr, nullptr, nullptr, nullptr},
    {18, "GPSHeading", "uint16", "degrees", "0.01", "0", "360", "65535"},
    {22, "SNR", "buffer", nullptr, nullptr, nullptr, nullptr, nullptr},
    {26, "Cadence", "uint8", "rpm", nullptr, nullptr, nullptr, "255"},
    {40, "Float", "float", "m/s", nullptr, nullptr, nullptr, nullptr},
    {41, "Double", "double", "celsius", nullptr, nullptr, nullptr, nullptr},
    {42, "Small", "int8", nullptr, nullptr, nullptr, nullptr, nullptr},
    {100, "RuleOutput1", "int32", nullptr, nullptr, nullptr, nullptr, "-2147483648"},
    {106, "RuleOutput6", "int32", nullptr, nullptr, nullptr, nullptr, nullptr},
};

boost::property_tree::ptree make(const std::string& version) {
  boost::property_tree::ptree options;
  // An empty version leaves the attribute out altogether, rather than storing an empty one.
  if (!version.empty()) options.put("<xmlattr>.version", version);
  boost::property_tree::ptree samples;
  for (const Row& row : kRows) {
    boost::property_tree::ptree sample;
    sample.put("id", row.id);
    sample.put("name", row.name);
    sample.put("type", row.type);
    boost::property_tree::ptree value;
    // Null fields have to be skipped, since a null pointer is no text that put could store.
    if (row.unit) value.put("unit", row.unit);
    if (row.scale) value.put("scale", row.scale);
    if (row.min) value.put("limit.min", row.min);
    if (row.max) value.put("limit.max", row.max);
    if (row.ignoreIf) value.put("ignoreif", row.ignoreIf);
    // Two options have no column in Row and are tied to the ids of the float and double rows, so
    // changing those ids in the table would lose them.
    if (row.id == 40) value.put("precision", "3");
    if (row.id == 41) value.put("savemax", "MaxDouble");
    // The value node is added even when nothing was put into it, as for SNR, which has only id,
    // name and type.
    sample.add_child("value", value);
    // add_child appends another node under the same key; put_child would replace the previous
    // sample, leaving only the last row.
    samples.add_child("sample", sample);
  }
  options.put_child("training.periodic", samples);
  // Locations of the shot (integer degrees x 1e-7) and catch (IEEE single
  // degrees, with limits and a no-value code) marks.
  boost::property_tree::ptree episodic;
  for (const unsigned id : {32u, 33u}) {
    boost::property_tree::ptree sample;
    sample.put("id", id);
    sample.put("name", id == 32 ? "Shot" : "Catch");
    for (const char* axis : {"latitude", "longitude"}) {
      boost::property_tree::ptree coordinate;
      // The type sits beside the value node here, while unit, scale, limits and ignoreif go below
      // it.
      coordinate.put("type", id == 32 ? "int32" : "float");
      coordinate.put("value.unit", "degrees");
      if (id == 32) {
        coordinate.put("value.scale", "0.0000001");
        coordinate.put("value.ignoreif", "-2147483648");
      } else {
        // Both axes get the same limits, so latitude too is allowed up to 180 here.
        coordinate.put("value.limit.min", "-180");
        coordinate.put("value.limit.max", "180");
        coordinate.put("value.ignoreif", "-1");
      }
      // The dot separates path levels: latitude creates the location node and longitude joins it
      // there.
      sample.add_child(std::string("location.") + axis, coordinate);
    }
    episodic.add_child("sample", sample);
  }
  options.put_child("training.episodic", episodic);
  boost::property_tree::ptree sources;
  const char* const kSources[] = {"Bikepod", "Footpod",        "Gps",
                                  "Wrist",   "Indoorswimming", "Outdoorswimming"};
  // The id is the index in kSources, so the order of the names matters: Bikepod is 0,
  // Outdoorswimming 5. The bound must match the array's length.
  for (unsigned i = 0; i < 6; ++i) {
    boost::property_tree::ptree source;
    source.put("id", i);
    source.put("name", kSources[i]);
    sources.add_child("source", source);
  }
  options.put_child("distancesources", sources);
  return options;
}

}  // namespace

// The reference stays valid for later calls, because adding to a std::map doesn't move its
// existing entries and none is removed here.
const boost::property_tree::ptree& logOptions(const std::string& version) {
  static std::map<std::string, boost::property_tree::ptree> made;
  auto it = made.find(version);
  if (it == made.end()) it = made.emplace(version, make(version)).first;
  return it->second;
}

}  // namespace ExerciseFuzz
