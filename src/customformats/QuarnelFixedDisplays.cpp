// The fixed displays of the custom-mode converter: the templates whose
// layout the system fixes (interval, swimming, guidance, map, compasses,
// outdoor screens, navigation, hunting, moon, developer) and the
// selections that give every mode its fixed displays from the device's
// options, model and firmware.
#include <vector>

#include "core/Log.h"
#include "customformats/FieldText.h"
#include "customformats/QuarnelCustomModeConverter.h"
#include "devicebase/NspEndDevice.h"
#include "tessarine/MatchPort.h"

namespace Tessarine::Quarnel {

// A fixed display as constant data, which buildFixedDisplay turns into a device tree node. The
// display is identified either by legacyName or by templateId with displayType, depending on the
// device; the fields are the same in both cases.
struct QuarnelCustomModeConverter::FixedTemplate {
  struct Field {
    int index;
    int type;
    // In the tables below, a field with shortcuts has type 0: the types it can show are the
    // shortcuts themselves, in this order.
    std::vector<int> shortcuts;
  };
  const char* legacyName;
  int templateId;
  int displayType;
  std::vector<Field> fields;
};

namespace {

using ptree = boost::property_tree::ptree;

// Appends one number in the shape the reader expects: it is found there by the text of "NAME",
// while "TYPE" is only the data type. The value is written as it is, so the caller must keep it
// within 0 to 65535.
void addData16(ptree& out, int index, const char* name, int value) {
  ptree& node = out.push_back({"DATA", ptree()})->second;
  Detail::addLeaf(node, "INDEX", std::to_string(index));
  Detail::addLeaf(node, "NAME", name);
  Detail::addLeaf(node, "TYPE", "uint16");
  Detail::addLeaf(node, "VALUE", std::to_string(value));
}

}  // namespace

bool QuarnelCustomModeConverter::buildFixedDisplay(ptree& display, const FixedTemplate& layout) {
  // Devices with this option get the template's name as the text of the setting element; others
  // get two numbers, template and display type, as DATA children.
  if (hasOption("legacy.no_exercise_display_type")) {
    display.put("EXERCISE_MODES_DISP_SETTING", layout.legacyName);
  } else {
    ptree setting;
    addData16(setting, 0, "TEMPLATE", layout.templateId);
    addData16(setting, 1, "TYPE", layout.displayType);
    // An empty child is put in place and swapped with the finished one, which avoids copying the
    // subtree.
    display.put_child("EXERCISE_MODES_DISP_SETTING", ptree()).swap(setting);
  }
  for (const FixedTemplate::Field& field : layout.fields) {
    ptree node;
    ptree fieldSetting;
    addData16(fieldSetting, 0, "INDEX", field.index);
    addData16(fieldSetting, 1, "TYPE", field.type);
    Detail::adopt(node, "EXERCISE_MODES_DISP_FIELD_SETTING", fieldSetting);
    // Shortcuts go into the field's own node after its setting. Each is an element of its own, so
    // the DATA index is 0 every time and their order is that of the list.
    for (int shortcut : field.shortcuts) {
      ptree item;
      addData16(item, 0, "TYPE", shortcut);
      Detail::adopt(node, "EXERCISE_MODES_DISP_FIELD_SHORTCUT", item);
    }
    Detail::adopt(display, "EXERCISE_MODES_DISP_FIELD", node);
  }
  return true;
}

// Defines one builder per fixed display. The layout is a function-local static, set up on the
// first call and shared by later ones. It has to be variadic because the preprocessor splits the
// braced lists at their commas; __VA_ARGS__ joins them again.
#define HOLVINE_FIXED_DISPLAY(operation, ...)                  \
  bool QuarnelCustomModeConverter::operation(ptree& display) { \
    static const FixedTemplate kLayout{__VA_ARGS__};           \
    return buildFixedDisplay(display, kLayout);                \
  }

// The arguments after the method are legacy name, template, display type and fields. Here template
// 260 with type 50 has the fields 62 and 61 and a third with five shortcuts. The reader takes
// template 260 as a host layout only with type 10, so this display does not come back as one of
// the host's.
HOLVINE_FIXED_DISPLAY(createCustomModeIntervalDisplay, "PID_RUNNER_GPS_TEMPLATE_4", 260, 50,
                      {{0, 62, {}}, {1, 61, {}}, {2, 0, {5, 10, 21, 11, 28}}})
HOLVINE_FIXED_DISPLAY(createCustomModeSwimmingDrillDisplay, "PID_RUNNER_GPS_TEMPLATE_23_DRILL", 292,
                      70, {{0, 66, {}}, {1, 83, {}}, {2, 81, {}}})
HOLVINE_FIXED_DISPLAY(createCustomModeSwimmingStyleDisplay, "PID_RUNNER_GPS_TEMPLATE_10_INPUT", 272,
                      60, {{0, 64, {}}, {1, 65, {}}, {2, 82, {}}})
HOLVINE_FIXED_DISPLAY(createCustomModeGuidanceDisplay, "PID_RUNNER_GPS_TEMPLATE_GUIDANCE", 295, 15,
                      {{0, 162, {}}, {1, 161, {}}, {2, 160, {}}})
HOLVINE_FIXED_DISPLAY(createCustomModeMapDisplay, "PID_RUNNER_GPS_TEMPLATE_50_MAP_DRAW", 336, 7, {})
HOLVINE_FIXED_DISPLAY(createCustomModesClockOBDisplay, "PID_RUNNER_GPS_TEMPLATE_OB_T", 305, 19,
                      {{1, 189, {}}, {2, 1, {}}, {3, 0, {132, 2, 6, 133, 167, 68, 27, 156}}})
HOLVINE_FIXED_DISPLAY(createCustomModesBaroOBDisplay, "PID_RUNNER_GPS_TEMPLATE_4", 260, 32,
                      {{1, 184, {}}, {2, 7, {}}, {3, 0, {13, 132, 18}}})
HOLVINE_FIXED_DISPLAY(createCustomModeBaroGraphOBDisplay, "PID_RUNNER_GPS_TEMPLATE_1G_GRAPH", 257,
                      18, {{1, 184, {}}, {2, 14, {}}, {3, 7, {}}})
HOLVINE_FIXED_DISPLAY(createCustomModesAltiOBDisplay, "PID_RUNNER_GPS_TEMPLATE_4", 260, 31,
                      {{1, 183, {}}, {2, 6, {}}, {3, 0, {13, 132, 134}}})
HOLVINE_FIXED_DISPLAY(createCustomModeAltiGraphOBDisplay, "PID_RUNNER_GPS_TEMPLATE_1G_GRAPH", 257,
                      17, {{1, 183, {}}, {2, 15, {}}, {3, 6, {}}})
HOLVINE_FIXED_DISPLAY(createCustomModeAltigraphDisplay, "PID_RUNNER_GPS_TEMPLATE_1G_GRAPH", 257, 65,
                      {{1, 195, {}}, {2, 196, {}}, {3, 197, {}}})
HOLVINE_FIXED_DISPLAY(createCustomModesNaviInfoDisplay,
                      "PID_RUNNER_GPS_TEMPLATE_26_NAVIGATION_INFO", 306, 25,
                      {{1, 50, {}}, {2, 25, {}}, {3, 193, {}}})
HOLVINE_FIXED_DISPLAY(createCustomModeHuntDisplay, "PID_RUNNER_GPS_TEMPLATE_4", 260, 46,
                      {{1, 222, {}}, {2, 218, {}}, {3, 221, {}}})
HOLVINE_FIXED_DISPLAY(createCustomModeCatchDisplay, "PID_RUNNER_GPS_TEMPLATE_4", 260, 47,
                      {{1, 219, {}}, {2, 220, {}}, {3, 221, {}}})
HOLVINE_FIXED_DISPLAY(createCustomModeMoonPhaseDisplay, "PID_RUNNER_GPS_TEMPLATE_MOON_PHASE", 307,
                      39, {{1, 214, {}}, {2, 215, {}}, {3, 132, {}}})
HOLVINE_FIXED_DISPLAY(createCustomModeMoonShapeDisplay, "PID_RUNNER_GPS_TEMPLATE_MOON_SHAPE", 308,
                      45, {{1, 214, {}}, {2, 216, {}}, {3, 217, {}}})
HOLVINE_FIXED_DISPLAY(createCustomModeDeveloperDisplay, "PID_RUNNER_GPS_TEMPLATE_100_DEBUG", 512, 9,
                      {{0, 2, {}}, {1, 1, {}}})
HOLVINE_FIXED_DISPLAY(createCustomModeDevEngineDisplay1, "PID_RUNNER_GPS_TEMPLATE_4", 260, 10,
                      {{0, 82, {}}, {1, 95, {}}, {2, 0, {84, 1, 5, 10, 11}}})

#undef HOLVINE_FIXED_DISPLAY

bool QuarnelCustomModeConverter::createCustomModeNaviDisplay(ptree& display, bool) {
  // The flag in the signature is unnamed and has no effect; the layout is the same for either
  // value.
  static const FixedTemplate kLayout{"PID_RUNNER_GPS_TEMPLATE_22_NAVIGATION",
                                     290,
                                     6,
                                     {{0, 24, {}}, {1, 25, {}}, {2, 0, {50, 26, 16}}}};
  return buildFixedDisplay(display, kLayout);
}

bool QuarnelCustomModeConverter::createCustomModeCompassDisplay(ptree& display,
                                                                CompassDisplayType type) {
  // The array is indexed by CompassDisplayType, so its order must follow the enum values 0 to 3.
  // Entries 1 and 2 have the same template and type and differ in shortcut 8, which the second of
  // them lacks; entries 0 and 3 share a template but have the types 4 and 34.
  static const FixedTemplate kCompasses[] = {
      {"PID_RUNNER_GPS_TEMPLATE_11_COMPASS_NAVIGATE",
       273,
       4,
       {{0, 8, {}}, {1, 8, {}}, {2, 0, {16, 1, 65534}}}},
      {"PID_RUNNER_GPS_TEMPLATE_11_MILS_COMPASS_NAVIGATE",
       291,
       5,
       {{0, 8, {}}, {1, 40, {}}, {2, 0, {16, 8, 1, 65534}}}},
      {"PID_RUNNER_GPS_TEMPLATE_11_MILS_COMPASS_NAVIGATE",
       291,
       5,
       {{0, 8, {}}, {1, 40, {}}, {2, 0, {16, 1, 65534}}}},
      {"PID_RUNNER_GPS_TEMPLATE_11_COMPASS_NAVIGATE",
       273,
       34,
       {{0, 8, {}}, {1, 16, {}}, {2, 0, {8, 1, 65534}}}},
  };
  const int variant = static_cast<int>(type);
  // An enum with an int base can hold values beyond its names; such a value would index past the
  // array. It leaves the display untouched and is not reported as an error.
  if (variant < 0 || variant > 3) return true;
  return buildFixedDisplay(display, kCompasses[variant]);
}

// --- Selections ----------------------------------------------------------------------

namespace {

// Builds one display with the builder and appends it.
template <typename Build>
void append(ptree& displays, Build&& build) {
  // The builder fills a fresh node that is then appended, so displays stand in the order of the
  // append calls. The builder's result is not looked at.
  ptree display;
  build(display);
  Detail::adopt(displays, "EXERCISE_MODES_DISPLAY", display);
}

}  // namespace

bool QuarnelCustomModeConverter::addCustomModeFixedDisplays(ptree& displays) {
  // The Vesmora set replaces the standard one entirely: none of the options below are consulted
  // for such a device.
  if (hasOption("custommodeconfig.vesmoraDisplays"))
    return addCustomModeFixedDisplaysForVesmora(displays);
  // The class name serves the trace lines alone and has no part in the selection.
  const std::string className = mpDevice ? mpDevice->getClassName() : "";
  // This option governs more than the compasses: the navigation display and the altitude graph are
  // inside the same branch and disappear with them. The "legacy" options take displays away, while
  // the "custommodeconfig" ones add them.
  if (!hasOption("legacy.no_exercise_compass")) {
    append(displays, [&](ptree& d) { createCustomModeCompassDisplay(d, COMPASS_NAVIGATE); });
    append(displays, [&](ptree& d) { createCustomModeCompassDisplay(d, COMPASS_MILS_NAVIGATE); });
    append(displays, [&](ptree& d) { createCustomModeNaviDisplay(d, false); });
    const std::string model = mpDevice ? mpDevice->getModel() : "";
    // The altitude graph depends on the exact model name, so a further model that needs it has to
    // be added here.
    if (model == "Zerra" || model == "Gorvi" || model == "Hollin" || model == "Pivra")
      append(displays, [&](ptree& d) { createCustomModeAltigraphDisplay(d); });
  } else {
    HLOG_TRACE(
        "QuarnelCustomModeConverter::addCustomModeFixedDisplays: did not add exercise compass for "
        "legacy support (%s)",
        className.c_str());
  }
  if (!hasOption("legacy.no_exercise_map"))
    append(displays, [&](ptree& d) { createCustomModeMapDisplay(d); });
  else
    HLOG_TRACE(
        "QuarnelCustomModeConverter::addCustomModeFixedDisplays: did not add exercise map for "
        "legacy support (%s)",
        className.c_str());
  // The same option makes the reader take over the interval timer settings, so the display and its
  // settings go together.
  if (hasOption("custommodeconfig.intervaltimer"))
    append(displays, [&](ptree& d) { createCustomModeIntervalDisplay(d); });
  else
    HLOG_TRACE(
        "QuarnelCustomModeConverter::addCustomModeFixedDisplays: did not add interval display for "
        "legacy support (%s)",
        className.c_str());
  if (hasOption("custommodeconfig.guidance"))
    append(displays, [&](ptree& d) { createCustomModeGuidanceDisplay(d); });
  return true;
}

// The shorter set for swimming has neither compass, navigation nor map. It does not look at the
// Vesmora option, so a caller that uses it gets this set on such a device too.
bool QuarnelCustomModeConverter::addCustomModeFixedDisplaysForSwimming(ptree& displays) {
  if (hasOption("custommodeconfig.intervaltimer"))
    append(displays, [&](ptree& d) { createCustomModeIntervalDisplay(d); });
  else
    HLOG_TRACE(
        "QuarnelCustomModeConverter::addCustomModeFixedDisplays: did not add interval display for "
        "legacy support (%s)",
        (mpDevice ? mpDevice->getClassName() : std::string()).c_str());
  // The drill display is present unless the option removes it, the reverse of the interval and
  // guidance displays around it.
  if (!hasOption("legacy.no_swimming"))
    append(displays, [&](ptree& d) { createCustomModeSwimmingDrillDisplay(d); });
  if (hasOption("custommodeconfig.guidance"))
    append(displays, [&](ptree& d) { createCustomModeGuidanceDisplay(d); });
  return true;
}

bool QuarnelCustomModeConverter::addCustomModeFixedDisplaysForVesmora(ptree& displays) {
  // The displays guarded by matchCustomModeConfig depend on the firmware version as well as the
  // option. If none of the four guards match, a mode gets nine fixed displays; if all do, it gets
  // fifteen.
  if (matchCustomModeConfig("custommodeconfig.vesmoraDisplays.huntingFishing")) {
    append(displays, [&](ptree& d) { createCustomModeHuntDisplay(d); });
    append(displays, [&](ptree& d) { createCustomModeCatchDisplay(d); });
  }
  append(displays, [&](ptree& d) { createCustomModeMapDisplay(d); });
  append(displays, [&](ptree& d) { createCustomModeCompassDisplay(d, COMPASS_NAVIGATE); });
  // The mils variant without shortcut 8 is used here, where the standard set uses
  // COMPASS_MILS_NAVIGATE.
  append(displays, [&](ptree& d) { createCustomModeCompassDisplay(d, COMPASS_MILS); });
  if (matchCustomModeConfig("custommodeconfig.vesmoraDisplays.cardinalCompass"))
    append(displays, [&](ptree& d) { createCustomModeCompassDisplay(d, COMPASS_CARDINAL); });
  append(displays, [&](ptree& d) { createCustomModesClockOBDisplay(d); });
  append(displays, [&](ptree& d) { createCustomModesBaroOBDisplay(d); });
  append(displays, [&](ptree& d) { createCustomModeBaroGraphOBDisplay(d); });
  append(displays, [&](ptree& d) { createCustomModesAltiOBDisplay(d); });
  append(displays, [&](ptree& d) { createCustomModeAltiGraphOBDisplay(d); });
  append(displays, [&](ptree& d) { createCustomModeNaviDisplay(d, false); });
  // Unlike the standard set, which goes by model name, this one takes the altitude graph from an
  // option.
  if (matchCustomModeConfig("custommodeconfig.vesmoraDisplays.altiGraph"))
    append(displays, [&](ptree& d) { createCustomModeAltigraphDisplay(d); });
  if (matchCustomModeConfig("custommodeconfig.vesmoraDisplays.moonCalendar")) {
    append(displays, [&](ptree& d) { createCustomModeMoonPhaseDisplay(d); });
    append(displays, [&](ptree& d) { createCustomModeMoonShapeDisplay(d); });
  }
  return true;
}

bool QuarnelCustomModeConverter::matchCustomModeConfig(const std::string& option) {
  if (!hasOption(option)) return false;
  // An option without a "match" child holds for every firmware version.
  if (!hasOption(option + ".match")) return true;
  const ptree& rules = mpDevice->getOptions().get_child(option + ".match");
  const NspVersion firmware = mpDevice->getInfo().swVersion;
  for (const auto& [key, rule] : rules) {
    // The tree library keeps the attributes of an XML element in a child of this name; those of
    // "match" itself are not rules.
    if (key == "<xmlattr>") continue;
    // A rule of a kind not known here cannot be checked, so the option counts as not matching and
    // the display is left out.
    if (key != "swVersion") return false;
    const NspVersion reference = NspVersion::fromString(rule.data());
    // Without an "op" attribute the versions must be equal: a rule "2.0.0" then accepts firmware
    // 2.0.0 alone.
    const std::string op = rule.get<std::string>("<xmlattr>.op", "eq");
    // The first rule that fails decides, so the rules are joined by "and": two of them can enclose
    // a range of versions. A "match" element without rules accepts the firmware.
    if (doesntMatch<NspVersion>(op, firmware, reference)) return false;
  }
  return true;
}

}  // namespace Tessarine::Quarnel
