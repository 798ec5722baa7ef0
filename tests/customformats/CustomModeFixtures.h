// What the custom-mode converter tests share: watches carrying catalogue
// option fragments, host trees read from XML text, and the bytes of
// displays written by hand from the display tables (tag, length, content),
// never through the encoder under test.
#pragma once

#include <boost/property_tree/xml_parser.hpp>
#include <sstream>
#include <vector>

#include "WatchFixtures.h"

namespace CustomModeFixtures {

using namespace WatchFixtures;

// The XML text as a tree (attributes under "<xmlattr>").
inline ptree fromXml(const std::string& text) {
  std::istringstream in(text);
  ptree tree;
  boost::property_tree::read_xml(in, tree, boost::property_tree::xml_parser::trim_whitespace);
  return tree;
}

// A watch reporting the model and firmware, with the options of the
// fragment (the body of a catalogue row's "options").
inline std::unique_ptr<TestWatch> watch(const std::string& model, NspVersion software,
                                        const std::string& options) {
  NspExtendedDeviceInfo info;
  std::memcpy(info.name, model.data(), std::min(model.size(), sizeof info.name));
  std::memcpy(info.serial, "2213000123", 10);
  info.swVersion = software;
  info.hwVersion = NspVersion{'G', 1, 0};
  info.maxPacketSize = 512;
  auto device = std::make_unique<TestWatch>(info, nullptr);
  device->setModel(model);
  if (!options.empty())
    device->setOptions(fromXml("<options>" + options + "</options>").get_child("options"));
  return device;
}

// Every option of the custom-mode record, rules, guidance (no Vesmora set).
inline const char* const kAllOptions =
    "<custommodeconfig><intervaltimer>true</intervaltimer><ruleconfig>true</ruleconfig>"
    "<custommodeid>true</custommodeid><usehrlimits>true</usehrlimits>"
    "<autoscrolling>true</autoscrolling><displaymode>true</displaymode>"
    "<navigationselection>true</navigationselection><autostart>true</autostart>"
    "<autopause>true</autopause><guidance>true</guidance>"
    "<rulestoresize>200000</rulestoresize><rulestorelocation>600000</rulestorelocation>"
    "</custommodeconfig>";

// The legacy firmware sets of the first GPS watch family.
struct LegacySet {
  const char* name;
  NspVersion firmware;
  const char* options;
  bool standardDisplays;
  bool intervalTimer;
};
inline const LegacySet kLegacySets[] = {
    {"2.0 (2.1-2.5)",
     {2, 3, 0},
     "<legacy><no_swimming>true</no_swimming></legacy><firmware><bootupdate>true</bootupdate>"
     "</firmware><custommodeconfig><intervaltimer>true</intervaltimer><ruleconfig>true</ruleconfig>"
     "<rulestoresize>20000</rulestoresize><rulestorelocation>160000</rulestorelocation>"
     "</custommodeconfig>",
     true,
     true},
    {"2.0 (1.9-2.0)",
     {1, 9, 2},
     "<legacy><no_swimming>true</no_swimming><use_dump_read>true</use_dump_read></legacy>"
     "<firmware><bootupdate>true</bootupdate></firmware><custommodeconfig>"
     "<intervaltimer>true</intervaltimer><ruleconfig>true</ruleconfig>"
     "<rulestoresize>20000</rulestoresize><rulestorelocation>160000</rulestorelocation>"
     "</custommodeconfig>",
     true,
     true},
    {"1.8",
     {1, 7, 0},
     "<legacy><no_exercise_display_type>true</no_exercise_display_type><no_swimming>true"
     "</no_swimming><use_dump_read>true</use_dump_read></legacy><firmware><bootupdate>true"
     "</bootupdate></firmware>",
     false,
     false},
    {"1.5",
     {1, 3, 0},
     "<legacy><no_exercise_map>true</no_exercise_map><no_exercise_display_type>true"
     "</no_exercise_display_type><no_swimming>true</no_swimming><use_dump_read>true"
     "</use_dump_read></legacy><firmware><bootupdate>true</bootupdate></firmware>",
     false,
     false},
    {"1.0",
     {1, 0, 4},
     "<legacy><no_exercise_compass>true</no_exercise_compass><no_exercise_map>true"
     "</no_exercise_map><no_exercise_display_type>true</no_exercise_display_type><no_swimming>"
     "true</no_swimming><use_dump_read>true</use_dump_read></legacy><firmware><bootupdate>true"
     "</bootupdate></firmware>",
     false,
     false},
};

// --- Display bytes -------------------------------------------------------------

inline Bytes elv(unsigned tag, const std::vector<Bytes>& content) {
  Bytes body;
  for (const Bytes& part : content) body.insert(body.end(), part.begin(), part.end());
  return cat({u16(tag), u16(static_cast<unsigned>(body.size())), body});
}

struct FieldRow {
  unsigned index;
  unsigned type;
  std::vector<unsigned> shortcuts;
};
struct DisplayRow {
  unsigned templateId;
  unsigned displayType;
  std::vector<FieldRow> fields;
};

inline Bytes fieldBytes(const FieldRow& field) {
  std::vector<Bytes> parts{el(265, {u16(field.index), u16(field.type)})};
  for (unsigned shortcut : field.shortcuts) parts.push_back(el(266, {u16(shortcut)}));
  return elv(264, parts);
}
// A display in the standard form.
inline Bytes displayBytes(const DisplayRow& row) {
  std::vector<Bytes> parts{el(263, {u16(row.templateId), u16(row.displayType)})};
  for (const FieldRow& field : row.fields) parts.push_back(fieldBytes(field));
  return elv(262, parts);
}

// The fixed displays of the templates table.
inline const DisplayRow kCompass0{273, 4, {{0, 8, {}}, {1, 8, {}}, {2, 0, {16, 1, 65534}}}};
inline const DisplayRow kCompass1{291, 5, {{0, 8, {}}, {1, 40, {}}, {2, 0, {16, 8, 1, 65534}}}};
inline const DisplayRow kCompass2{291, 5, {{0, 8, {}}, {1, 40, {}}, {2, 0, {16, 1, 65534}}}};
inline const DisplayRow kCompass3{273, 34, {{0, 8, {}}, {1, 16, {}}, {2, 0, {8, 1, 65534}}}};
inline const DisplayRow kNavi{290, 6, {{0, 24, {}}, {1, 25, {}}, {2, 0, {50, 26, 16}}}};
inline const DisplayRow kAltigraph{257, 65, {{1, 195, {}}, {2, 196, {}}, {3, 197, {}}}};
inline const DisplayRow kMap{336, 7, {}};
inline const DisplayRow kInterval{260, 50, {{0, 62, {}}, {1, 61, {}}, {2, 0, {5, 10, 21, 11, 28}}}};
inline const DisplayRow kGuidance{295, 15, {{0, 162, {}}, {1, 161, {}}, {2, 160, {}}}};
inline const DisplayRow kDrill{292, 70, {{0, 66, {}}, {1, 83, {}}, {2, 81, {}}}};
inline const DisplayRow kDeveloper{512, 9, {{0, 2, {}}, {1, 1, {}}}};

}  // namespace CustomModeFixtures
