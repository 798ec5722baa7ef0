// The custom-mode converter, host to watch: the walks over custom and
// sport modes, the settings record, the display layouts with the field
// map, the rule configuration and the encoding with its hardview export.
// The fixed displays are in QuarnelFixedDisplays.cpp, the way back in
// QuarnelCustomModeReader.cpp.
#include "customformats/QuarnelCustomModeConverter.h"

#include <boost/property_tree/exceptions.hpp>
#include <cmath>
#include <fstream>
#include <optional>

#include "common/Dump.h"
#include "core/Log.h"
#include "customformats/FieldText.h"
#include "devicebase/NspEndDevice.h"
#include "devicebase/SorvelFeatures.h"

namespace Tessarine::Quarnel {

// Process-wide switches, atomic so that one thread can set them while another converts. Each
// conversion reads them with load() when it reaches the step they govern, so a switch set midway
// can still affect the conversion in progress. The two activate functions only turn them on.
std::atomic<bool> addDeveloperDebugDisplays{false};
std::atomic<bool> exportHardviewXml{false};

void activateDeveloperDebugDisplays() { addDeveloperDebugDisplays.store(true); }
void activateExportHardview() { exportHardviewXml.store(true); }

using Detail::hostBool;
using Detail::hostInteger;
using Detail::hostUnsigned;

// --- Field map ------------------------------------------------------------------

namespace {

// The device type for a field that shows nothing. getDeviceType() also answers it for host ids
// outside the table, so an unknown id yields an empty field and not an error.
constexpr int kEmptyField = 65534;

// Each pair is host id, then device type. Order matters where a number appears twice, since the
// earlier pair wins. The device numbers go into the watch image as they stand, so changing one
// changes what existing host ids select.
constexpr int kFieldPairs[][2] = {
    {0, 6},     {1, 33},   {2, 9},    {3, 12},   {4, 7},    {5, 23},   {6, 17},     {7, 5},
    {8, 10},    {9, 34},   {10, 27},  {11, 21},  {12, 45},  {13, 46},  {14, 47},    {15, 49},
    {16, 28},   {17, 11},  {19, 13},  {20, 1},   {21, 31},  {22, 44},  {23, 65534}, {25, 29},
    {31, 48},   {31, 48},  {32, 68},  {33, 70},  {34, 71},  {35, 72},  {36, 73},    {37, 83},
    {38, 88},   {39, 84},  {40, 87},  {41, 89},  {42, 82},  {48, 101}, {49, 100},   {50, 104},
    {51, 102},  {52, 103}, {53, 105}, {54, 90},  {56, 93},  {57, 91},  {58, 92},    {59, 94},
    {60, 67},   {61, 74},  {62, 75},  {63, 76},  {64, 77},  {65, 78},  {66, 79},    {67, 80},
    {68, 106},  {69, 86},  {70, 85},  {71, 173}, {100, 51}, {101, 52}, {102, 53},   {103, 107},
    {104, 108},
};

}  // namespace

// Holds both directions of the map and keeps them exact inverses: a pair enters both maps or
// neither. A host id that is in the table therefore survives the trip to the device type and back.
struct FieldMapping::Tables {
  std::map<int, int> toDevice;
  std::map<int, int> toHost;
  Tables() {
    // The second offer of a pair (or of a side already taken) changes nothing.
    for (const auto& pair : kFieldPairs) {
      // The repeated pair 31, 48 is dropped here the second time. Testing both sides matters:
      // checking only the host id would let two host ids share one device type, and the way back
      // could then name only one of them.
      if (toDevice.count(pair[0]) || toHost.count(pair[1])) continue;
      toDevice.emplace(pair[0], pair[1]);
      toHost.emplace(pair[1], pair[0]);
    }
  }
};

const FieldMapping::Tables& FieldMapping::tables() {
  // Built on the first call and shared by every FieldMapping afterwards. Initialisation of a
  // function-local static is thread-safe in C++, and the tables are const from then on, so a
  // FieldMapping made for each display costs only a reference.
  static const Tables kTables;
  return kTables;
}

FieldMapping::FieldMapping() : mTables(tables()) {}

std::size_t FieldMapping::size() const { return mTables.toDevice.size(); }

// The fallback is not reversible. Host id 23 is in the table with 65534, so an unknown host id
// such as 999 becomes 65534, and getHostId(65534) answers 23.
int FieldMapping::getDeviceType(int hostId) const {
  const auto it = mTables.toDevice.find(hostId);
  return it == mTables.toDevice.end() ? kEmptyField : it->second;
}

// Throws std::out_of_range for a device type that is not in the table. Use findHostId() where the
// type may be unknown: it answers false and leaves hostId untouched.
int FieldMapping::getHostId(int deviceType) const { return mTables.toHost.at(deviceType); }

bool FieldMapping::findHostId(int deviceType, int& hostId) const {
  const auto it = mTables.toHost.find(deviceType);
  if (it == mTables.toHost.end()) return false;
  hostId = it->second;
  return true;
}

// --- The converter -----------------------------------------------------------------

namespace {

using ptree = boost::property_tree::ptree;

// Appends with push_back and not put, because a record holds many siblings named DATA and put
// would overwrite the first. All values are carried as text, with TYPE naming the binary form.
void addData(ptree& out, int index, const std::string& name, const std::string& type,
             const std::string& value) {
  ptree& node = out.push_back({"DATA", ptree()})->second;
  Detail::addLeaf(node, "INDEX", std::to_string(index));
  Detail::addLeaf(node, "NAME", name);
  Detail::addLeaf(node, "TYPE", type);
  Detail::addLeaf(node, "VALUE", value);
}

// Appends DATA elements, counting INDEX from 0.
class Record {
 public:
  // Keeps a reference to the tree, so the tree must outlive the Record. Use one Record per tree,
  // because a second one would start INDEX at 0 again. Fill it before the tree is handed to
  // adopt(), which swaps the contents away.
  explicit Record(ptree& out) : mOut(out) {}
  void add(const std::string& name, const std::string& type, const std::string& value) {
    addData(mOut, mIndex++, name, type, value);
  }
  // Converts the number to text without checking its range, so callers bring the value into 16
  // bits first.
  void add16(const std::string& name, std::int64_t value) {
    add(name, "uint16", std::to_string(value));
  }

 private:
  ptree& mOut;
  int mIndex = 0;
};

// A plain read of a host value as an unsigned number of at most max: the
// tree library's bad-data error for anything else.
std::uint64_t plainUnsigned(const ptree& node, std::uint64_t max) {
  // For host values that must be present and valid, unlike the settings, where a fallback is used.
  // The exception passes up through the tree walks and ends the conversion.
  const auto value = Detail::hostUnsigned(node.data(), max);
  if (!value)
    throw boost::property_tree::ptree_bad_data("conversion of data to type failed", node.data());
  return *value;
}

}  // namespace

// The image buffer is allocated once, zero-filled, and reused by each conversion. The device is
// not owned and must outlive the converter.
QuarnelCustomModeConverter::QuarnelCustomModeConverter(NspEndDevice* device,
                                                       const std::string& name)
    : mImage(std::make_unique<std::uint8_t[]>(kImageSize)), mpDevice(device), mName(name) {}

QuarnelCustomModeConverter::~QuarnelCustomModeConverter() = default;

bool QuarnelCustomModeConverter::hasOption(const std::string& path) const {
  // Without a device every option counts as off, which selects the plain record layout and the
  // general fixed displays.
  return mpDevice && mpDevice->hasOption(path);
}

// Order matters. mUtf8 must be set before the walks, which choose tag names and string widths by
// it. The custom modes must come before the sport modes, because they fill the mIndexMap that
// sport modes look up. A host tree without "custom_modes" makes get_child throw, while
// "sport_modes" may be absent.
bool QuarnelCustomModeConverter::convertTreeToDevice(const ptree& host) {
  mIndexMap.clear();
  mDeviceTree.clear();
  // Written first so that the type stands ahead of the modes. Later adoptAt() calls find the same
  // EXERCISE_MODES parent and append to it.
  mDeviceTree.put("DEVICE_CUSTOM.EXERCISE_MODES.EXERCISE_MODES_TYPE", "MT_EXERCISE");
  mUtf8 = SorvelFeatures::supportsUtf8Encoding(
      host.get<std::string>("device.model", ""),
      host.get<std::string>("device.version.software", "0.0.0"));
  convertSubTreeCustomMode(host.get_child("custom_modes"), mDeviceTree);
  if (const auto sportModes = host.get_child_optional("sport_modes"))
    convertSubTreeSportMode(*sportModes, mDeviceTree);
  return convertDeviceTreeToBinary();
}

bool QuarnelCustomModeConverter::convertSubTreeCustomMode(const ptree& input, ptree& output,
                                                          const ptree* settings) {
  // One recursive walk serves three levels: the list of modes, the children of a mode, and its
  // displays. The key decides what is built, and other keys are skipped. Each child is built in
  // its own work tree and then swapped into output, so subtrees are not copied and output keeps
  // the host's order.
  for (const auto& [key, child] : input) {
    ptree work;
    if (key == "custom_mode") {
      const auto modeSettings = child.get_child_optional("settings");
      // The settings are looked up ahead and passed down, because the "displays" branch needs the
      // activity but sees only its own node. The pointer refers into child, which outlives the
      // call.
      convertSubTreeCustomMode(child, work, modeSettings ? &*modeSettings : nullptr);
      if (hasOption("custommodeconfig.ruleconfig")) {
        HLOG_DEBUG("[%s] %s Adding custommodeconfig.ruleconfig", mName.c_str(),
                   "convertSubTreeCustomMode");
        // With this option on, each custom mode must have a "rulelist": get_child throws when it
        // is missing. An empty list is fine and adds no rules.
        const ptree rules = child.get_child("rulelist");
        for (const auto& [ruleKey, rule] : rules) {
          if (ruleKey != "rule") continue;
          // A missing or unreadable index becomes -1, which createCustomModeRuleConf() turns into
          // an all-zero record. The rule still takes its place in the list.
          const std::int32_t index = static_cast<std::int32_t>(
              hostInteger(rule.get<std::string>("index", "")).value_or(-1));
          const bool logged = hostBool(rule.get_child_optional("logged")).value_or(true);
          const bool shown = hostBool(rule.get_child_optional("shown")).value_or(true);
          ptree node;
          createCustomModeRuleConf(node, index, logged, shown);
          Detail::adoptAt(work, "EXERCISE_MODES_RULES.EXERCISE_MODES_RULE", node);
        }
      }
      const auto id = static_cast<std::uint32_t>(
          hostInteger(child.get<std::string>("settings.custommodeid", "")).value_or(0));
      const auto modes = output.get_child_optional("DEVICE_CUSTOM.EXERCISE_MODES");
      // Counted before the new mode is added, so it is that mode's zero-based position. With ids
      // 17 and 42 in this order, 17 maps to 0 and 42 to 1. Adding the mode first would shift each
      // position by one. When an id occurs twice, the later mode replaces the earlier in the map.
      const std::size_t position = modes ? modes->count("EXERCISE_MODES_MODE") : 0;
      mIndexMap[id] = static_cast<std::uint16_t>(position);
      Detail::adoptAt(output, "DEVICE_CUSTOM.EXERCISE_MODES.EXERCISE_MODES_MODE", work);
    } else if (key == "settings") {
      convertSubTreeCustomModeSettings(child, work);
      Detail::adopt(output, mUtf8 ? "EXERCISE_MODES_SETTING_NAME_LEN64" : "EXERCISE_MODES_SETTING",
                    work);
    } else if (key == "displays") {
      // The order within EXERCISE_MODES_DISPLAYS is the developer display when switched on, then
      // the host's displays, then the fixed ones.
      if (addDeveloperDebugDisplays.load()) {
        ptree developer;
        createCustomModeDeveloperDisplay(developer);
        Detail::adopt(work, "EXERCISE_MODES_DISPLAY", developer);
      }
      convertSubTreeCustomMode(child, work, settings);
      if (settings) {
        const auto activity = static_cast<std::uint16_t>(
            hostUnsigned(settings->get<std::string>("activityid", ""), 0xFFFF).value_or(0));
        HLOG_TRACE("[%s] %s mode %s is activity type %d", mName.c_str(), "convertSubTreeCustomMode",
                   settings->get<std::string>("name", "").c_str(), static_cast<int>(activity));
        // An activity that is absent or not a number from 0 to 65535 reads as 0 and gets the
        // general fixed displays. The legacy.no_swimming option selects those for activity 6 too.
        if (activity == 6 && !hasOption("legacy.no_swimming"))
          addCustomModeFixedDisplaysForSwimming(work);
        else
          addCustomModeFixedDisplays(work);
      } else {
        addCustomModeFixedDisplays(work);
      }
      Detail::adopt(output, "EXERCISE_MODES_DISPLAYS", work);
    } else if (key == "display") {
      convertSubTreeCustomModeDisplaysDisplay(child, work);
      Detail::adopt(output, "EXERCISE_MODES_DISPLAY", work);
    }
  }
  return true;
}

// Called first for the list and then, through the "sport_mode" branch, for the children of each
// sport mode. Relies on mIndexMap from the custom modes of the same host tree.
bool QuarnelCustomModeConverter::convertSubTreeSportMode(const ptree& input, ptree& output) {
  for (const auto& [key, child] : input) {
    ptree work;
    Record record(work);
    if (key == "sport_mode") {
      convertSubTreeSportMode(child, work);
      Detail::adoptAt(output, "DEVICE_CUSTOM.SPORT_MODES.SPORT_MODE", work);
    } else if (key == "name") {
      const char* name = mUtf8 ? "SPORT_MODE_SETTING_NAME_LEN64" : "SPORT_MODE_SETTING_NAME";
      record.add(name, mUtf8 ? "string64" : "string24", child.data());
      Detail::adopt(output, name, work);
    } else if (key == "activityid") {
      record.add16("SPORT_MODE_ACTIVITY_ID",
                   static_cast<std::int64_t>(plainUnsigned(child, 0xFFFF)));
      Detail::adopt(output, "SPORT_MODE_ACTIVITY_ID", work);
    } else if (key == "exercise") {
      const auto id = static_cast<std::uint32_t>(plainUnsigned(child, 0xFFFFFFFFu));
      const auto it = mIndexMap.find(id);
      // An exercise naming an id that no custom mode has is logged and left out, and the rest of
      // the sport mode is kept. A value that is no unsigned number is treated more strictly:
      // plainUnsigned() throws.
      if (it == mIndexMap.end()) {
        HLOG_ERROR("[%s] %s: CustomModeId %d not found", mName.c_str(), "convertSubTreeSportMode",
                   static_cast<int>(id));
        continue;
      }
      // The watch record refers to a mode by its position and not by its host id. If the modes had
      // ids 17 and 42, exercise 42 is written as 1.
      record.add16("SPORT_MODE_EXERCISE", it->second);
      Detail::adopt(output, "SPORT_MODE_EXERCISE", work);
    }
  }
  return true;
}

bool QuarnelCustomModeConverter::createCustomModeRuleConf(ptree& output, std::int32_t index,
                                                          bool logged, bool shown) {
  std::uint16_t ruleIndex = 0;
  std::uint16_t use = 0;
  std::uint16_t log = 0;
  // A negative index marks a rule that is not set. All three values then stay 0, whatever logged
  // and shown say.
  if (index >= 0) {
    ruleIndex = static_cast<std::uint16_t>(index);
    use = shown ? 1 : 0;
    log = logged ? 1 : 0;
  }
  Record record(output);
  record.add16("RULEIDX", ruleIndex);
  record.add16("USERULE", use);
  record.add16("LOGRULE", log);
  return true;
}

// --- Settings record ----------------------------------------------------------------

bool QuarnelCustomModeConverter::convertSubTreeCustomModeSettings(const ptree& settings,
                                                                  ptree& output) {
  appendSettingsRecord(settings, output, true);
  return true;
}

// The one place that fixes the order and presence of the settings fields. settingsFields() derives
// the decoder's list from it, so a field added here reaches both directions. Which fields appear
// must depend on the options alone, never on the values in settings, or the list taken from an
// empty tree would no longer match a real record.
void QuarnelCustomModeConverter::appendSettingsRecord(const ptree& settings, ptree& output,
                                                      bool log) {
  // Absent, unreadable and out-of-range values all end in the fallback, because the missing key is
  // read as an empty text, which is no number.
  const auto integer = [&](const char* key, std::int64_t fallback) {
    return hostInteger(settings.get<std::string>(key, "")).value_or(fallback);
  };
  const auto unsignedOf = [&](const char* key, std::uint64_t max, std::uint64_t fallback) {
    return static_cast<std::int64_t>(
        hostUnsigned(settings.get<std::string>(key, ""), max).value_or(fallback));
  };
  const auto flag = [&](const char* key) {
    return hostBool(settings.get_child_optional(key)).value_or(false);
  };

  // The distance counts only while autolap is in use, and 0 stands for off. The use value is read
  // as a number here, unlike the boolean usehw flags below.
  const std::int64_t autolap = integer("autolap.use", 0) != 0 ? integer("autolap.distance", 0) : 0;
  const std::int64_t hrUse = integer("hrlimits.use", 0);
  std::int64_t hrLow = 0;
  std::int64_t hrHigh = 0;
  // With the option on, the limits are written even when not in use, since HRLIMITSUSE then
  // carries the state separately. Without it, limits not in use are written as 0. A limit that is
  // read but absent becomes 255.
  if (hrUse != 0 || hasOption("custommodeconfig.usehrlimits")) {
    if (log)
      HLOG_DEBUG("[%s] %s: Adding custommodeconfig.usehrlimits", mName.c_str(),
                 "convertSubTreeCustomModeSettings");
    hrLow = integer("hrlimits.low", 255);
    hrHigh = integer("hrlimits.high", 255);
  }
  static constexpr std::pair<const char*, std::uint16_t> kHardware[] = {
      {"usehw.hrbelt", 0x0001},   {"usehw.pods", 0x0002},       {"usehw.accelerometer", 0x0004},
      {"usehw.powerpod", 0x0040}, {"usehw.cadencepod", 0x0080}, {"usehw.footpod", 0x0100},
      {"usehw.bikepod1", 0x0800}, {"usehw.bikepod2", 0x1000},   {"usehw.bikepod3", 0x2000},
  };
  std::uint16_t hardware = 0;
  for (const auto& [key, bit] : kHardware)
    if (flag(key)) hardware |= bit;
  // The mask covers every bit except 0x0002, so any other hardware flag switches the pods bit on
  // as well. A belt alone, 0x0001, is written as 0x0003, while no hardware stays 0.
  if (hardware & 0xFFFD) hardware |= 0x0002;
  const std::int64_t autostart = flag("autostart.use") ? 1 : 0;
  const std::int64_t autopauseMinutes = unsignedOf("autopause.minutes", 0xFF, 0);
  // Hundredths of the speed, rounded to the nearest so that a value read
  // back and saved again stays the same (0.29 is 28.999... times 100).
  std::int64_t autopauseSpeed = 0;
  if (const auto speed = settings.get_optional<float>("autopause.speed")) {
    // Worked through: 0.29 as a float times 100 is just under 29, which a plain cast would cut to
    // 28 and rounding makes 29. A speed that is absent or not finite leaves 0.
    const double hundredths = std::round(static_cast<double>(*speed) * 100.0);
    if (std::isfinite(hundredths))
      autopauseSpeed = static_cast<std::uint16_t>(
          static_cast<std::int64_t>(std::fmax(-2147483648.0, std::fmin(2147483647.0, hundredths))));
  }

  Record record(output);
  // The name must remain the first field, because settingsFields() skips the first entry without
  // looking at it. Its width follows mUtf8.
  record.add("EXERCISENAME", mUtf8 ? "string64" : "string16",
             settings.get<std::string>("name", "Default"));
  // Passed on as the host's text, without a number check. The default applies only when the key is
  // absent. The altitude, GPS and recording interval fields below work the same way.
  record.add("ACTIVITYID", "uint16", settings.get<std::string>("activityid", "0"));
  if (hasOption("custommodeconfig.custommodeid")) {
    // The 32-bit id is split into two 16-bit fields, low half first. For example, 70000 is written
    // as 4464 and 1, since 1 * 65536 + 4464 is 70000.
    const auto id = static_cast<std::uint32_t>(integer("custommodeid", 0));
    record.add16("CMIDLOW", id & 0xFFFF);
    record.add16("CMIDHIGH", id >> 16);
  }
  record.add16("USEHW", hardware);
  record.add("ALTIBAROMODE", "uint16", settings.get<std::string>("altibaromode", "2"));
  record.add("GPSPOWERMODE", "uint16", settings.get<std::string>("gpsinterval", "1"));
  record.add("RECORDINGINTERVAL", "uint16", settings.get<std::string>("recordinginterval", "1"));
  record.add16("AUTOLAP", autolap);
  record.add16("HRHIGH", hrHigh);
  record.add16("HRLOW", hrLow);
  if (hasOption("custommodeconfig.usehrlimits")) record.add16("HRLIMITSUSE", hrUse);
  // The option selects between two layouts. In this one AUTOPAUSE holds a speed in hundredths, in
  // the other it holds minutes and needs an option of its own.
  if (hasOption("custommodeconfig.intervaltimer")) {
    record.add16("AUTOSTART", 0);
    record.add16("AUTOPAUSE", autopauseSpeed);
    if (hasOption("custommodeconfig.autoscrolling"))
      record.add16("AUTOSCROLLING", unsignedOf("autoscrolling", 0xFFFF, 0));
    record.add16("INT_TIMER_FLAGS", flag("intervaltimer.use") ? 1 : 0);
    record.add16("INT_TIMER_COUNT", unsignedOf("intervaltimer.repetitions", 0xFFFF, 0));
    // All three intervals are written, whether or not the host has them, so the record keeps a
    // fixed length. An absent one has type 0 and length 0.
    for (int k = 1; k <= 3; ++k) {
      std::int64_t type = 0;
      std::int64_t length = 0;
      if (const auto interval =
              settings.get_child_optional("intervaltimer.interval" + std::to_string(k))) {
        const auto time = static_cast<std::int64_t>(
            hostUnsigned(interval->get<std::string>("time", ""), 0xFFFF).value_or(0));
        const auto distance = static_cast<std::int64_t>(
            hostUnsigned(interval->get<std::string>("distance", ""), 0xFFFF).value_or(0));
        // A time takes precedence over a distance. Time 90 with distance 400 gives type 1 and
        // length 90, and time 0 with distance 400 gives type 0 and length 400.
        type = time != 0 ? 1 : 0;
        length = type == 1 ? time : distance;
        if (log)
          HLOG_TRACE("[%s] %s: found interval %d (%d s, %d m, type %d)", mName.c_str(),
                     "convertSubTreeCustomModeSettings", k - 1, static_cast<int>(time),
                     static_cast<int>(distance), static_cast<int>(type));
      }
      record.add("INT_TIMER_1_FLAGS", "uint8", "0");
      record.add("INT_TIMER_1_TYPE", "uint8", std::to_string(type));
      record.add16("INT_TIMER_1_MAXLIMIT", 0);
      record.add16("INT_TIMER_1_MINLIMIT", 0);
      record.add16("INT_TIMER_1_PADDING", 0);
      record.add("INT_TIMER_1_LEN", "uint32", std::to_string(length));
    }
  } else {
    record.add16("INTERVALTIMER1", 0);
    record.add16("INTERVALTIMER2", 0);
    record.add16("INTERVALTIMER3", 0);
    if (hasOption("custommodeconfig.autostart")) record.add16("AUTOSTART", autostart);
    if (hasOption("custommodeconfig.autopause")) record.add16("AUTOPAUSE", autopauseMinutes);
  }
  if (hasOption("custommodeconfig.displaymode")) {
    // Absent or invalid values become 255 here and not 0, so 0 remains a value the host can
    // choose.
    record.add16("BACKLIGHT_MODE", unsignedOf("displaymode.backlightmode", 0xFFFF, 255));
    record.add16("DISPLAY_INVERT", unsignedOf("displaymode.displayinvert", 0xFFFF, 255));
    if (hasOption("custommodeconfig.navigationselection"))
      record.add16("NAVIGATION_SELECTION", unsignedOf("navigationselection", 0xFF, 0));
  }
}

std::vector<BXmlConverter::SettingsField> QuarnelCustomModeConverter::settingsFields() {
  // The record of an empty settings tree has every field the options call
  // for; its names and types after the name are the decoder's list.
  ptree record;
  appendSettingsRecord(ptree(), record, false);
  // The fields returned point into these names, so a list from an earlier call is no longer usable
  // after this, and no list outlives the converter.
  mSettingsFieldNames.clear();
  std::vector<BXmlConverter::SettingsField> fields;
  bool first = true;
  for (const auto& [key, data] : record) {
    if (first) {
      first = false;  // the name, read by the decoder at the tag's width
      continue;
    }
    const std::string& type = data.get<std::string>("TYPE", "");
    // Types other than the two named fall to 16 bits. A new type used in appendSettingsRecord()
    // needs a case here, or the decoder would read it at the wrong width.
    const BXmlConverter::BinaryDataType kind = type == "uint8"    ? BXmlConverter::BXML_UINT8
                                               : type == "uint32" ? BXmlConverter::BXML_UINT32
                                                                  : BXmlConverter::BXML_UINT16;
    // A deque keeps the earlier names where they are.
    mSettingsFieldNames.push_back(data.get<std::string>("NAME", ""));
    fields.push_back({mSettingsFieldNames.back().c_str(), kind});
  }
  return fields;
}

// --- Displays -------------------------------------------------------------------------

bool QuarnelCustomModeConverter::convertSubTreeCustomModeDisplaysDisplay(const ptree& input,
                                                                         ptree& output) {
  // Collects the template and its fields in layout first and writes them out at the end, so each
  // display type only has to state its own numbers.
  const FieldMapping fields;
  int displayType = 10;
  if (hasOption("custommodeconfig.vesmoraDisplays") &&
      hostBool(input.get_child_optional("requiresHRBelt")).value_or(false))
    displayType = 33;
  const auto hostId = [&](const char* key) {
    return static_cast<int>(hostInteger(input.get<std::string>(key, "")).value_or(0));
  };
  // An absent or unreadable row counts as host id 0, which the table maps to device type 6. It
  // does not become an empty field.
  const auto mapped = [&](const char* key) { return fields.getDeviceType(hostId(key)); };
  const int hostType = hostId("type");

  struct Field {
    int index;
    int type;
    std::vector<int> shortcuts;
  };
  std::vector<Field> layout;
  int templateId = 262;
  const char* templateName = "PID_RUNNER_GPS_TEMPLATE_6";
  // Reads the views in the host's order, as the shortcuts of one field. A view that is no number
  // throws, while a number outside the table becomes an empty entry.
  const auto views = [&] {
    std::vector<int> shortcuts;
    if (const auto node = input.get_child_optional("views"))
      for (const auto& view : *node) {
        const auto id = hostInteger(view.second.data());
        if (!id)
          throw boost::property_tree::ptree_bad_data("conversion of data to type failed",
                                                     view.second.data());
        shortcuts.push_back(fields.getDeviceType(static_cast<int>(*id)));
      }
    return shortcuts;
  };
  switch (hostType) {
    case REST_DISPLAY_GRAPH: {
      templateId = 257;
      templateName = "PID_RUNNER_GPS_TEMPLATE_1G_GRAPH";
      static constexpr int kCompanions[][2] = {{6, 32},   {21, 22},   {51, 109}, {52, 110},
                                               {53, 111}, {107, 112}, {108, 113}};
      // The graph goes with a second field fixed by the first. Host id 0 maps to device type 6,
      // whose companion is 32, so the fields are 6, 32 and the constant 5.
      const int row = mapped("row1");
      for (const auto& pair : kCompanions)
        if (pair[0] == row) {
          layout.push_back({0, row, {}});
          layout.push_back({1, pair[1], {}});
        }
      layout.push_back({2, 5, {}});
      break;
    }
    case REST_DISPLAY_SINGLE:
      layout = {{0, mapped("row1"), {}}};
      break;
    case REST_DISPLAY_TWO_ROWS_VIEWS:
      templateId = 260;
      templateName = "PID_RUNNER_GPS_TEMPLATE_4";
      // A field that offers shortcuts has type 0 itself, and its choices are in the shortcut list.
      // The one-row and baro layouts follow the same rule.
      layout = {{0, mapped("row1"), {}}, {1, mapped("row2"), {}}, {2, 0, views()}};
      break;
    case REST_DISPLAY_ONE_ROW_VIEWS:
      templateId = 261;
      templateName = "PID_RUNNER_GPS_TEMPLATE_5";
      layout = {{0, mapped("row1"), {}}, {1, 0, views()}};
      break;
    case REST_DISPLAY_BARO:
      templateId = 257;
      templateName = "PID_RUNNER_GPS_TEMPLATE_1G_GRAPH";
      // These are device types already and do not go through the field map. The host's rows are
      // ignored for this display, as they are for the next one.
      layout = {{0, 7, {}}, {1, 14, {}}, {2, 0, {13, 1, 18}}};
      break;
    case REST_DISPLAY_FIELD_173:
      templateId = 257;
      templateName = "PID_RUNNER_GPS_TEMPLATE_1G_GRAPH";
      layout = {{0, 173, {}}, {1, 176, {}}, {2, 10, {}}};
      break;
    default:
      // An unknown display type still yields a display, with a single empty field on the default
      // template, so the displays after it keep their positions.
      layout = {{0, kEmptyField, {}}};
      break;
  }

  // Under the legacy option the setting is just the template's name as text, and the display type
  // is not written. Otherwise it is a record with the numeric template and type. Both forms must
  // name the same template, so change templateId and templateName together.
  if (hasOption("legacy.no_exercise_display_type")) {
    output.put("EXERCISE_MODES_DISP_SETTING", templateName);
  } else {
    ptree setting;
    Record record(setting);
    record.add16("TEMPLATE", templateId);
    record.add16("TYPE", displayType);
    // An empty node is placed first and the record swapped in, which avoids copying it.
    output.put_child("EXERCISE_MODES_DISP_SETTING", ptree()).swap(setting);
  }
  for (const Field& field : layout) {
    ptree node;
    ptree fieldSetting;
    Record record(fieldSetting);
    record.add16("INDEX", field.index);
    record.add16("TYPE", field.type);
    Detail::adopt(node, "EXERCISE_MODES_DISP_FIELD_SETTING", fieldSetting);
    // Shortcuts follow the field's own setting inside the same node, one element each, with INDEX
    // starting at 0 in each.
    for (int shortcut : field.shortcuts) {
      ptree item;
      Record(item).add16("TYPE", shortcut);
      Detail::adopt(node, "EXERCISE_MODES_DISP_FIELD_SHORTCUT", item);
    }
    Detail::adopt(output, "EXERCISE_MODES_DISP_FIELD", node);
  }
  return true;
}

// --- Encoding ---------------------------------------------------------------------------

bool QuarnelCustomModeConverter::convertDeviceTreeToBinary() {
  const BXmlTagMapping tags;
  const BXmlIdMapping ids;
  const BXmlConverter converter(tags, ids);
  // Encodes into the reused buffer. The length is kept as a member because operator<< needs it to
  // know how much of the buffer belongs to the image.
  mImageLength = converter.convertTreeToBinary(mDeviceTree, mImage.get(), kImageSize, mUtf8);
  if (exportHardviewXml.load()) {
    // Works on a copy, so that mDeviceTree stays the tree that was encoded, which operator<<
    // prints. The file goes to the current directory and replaces the previous export. If it
    // cannot be opened, the dump is skipped and the result is not affected.
    ptree copy = mDeviceTree;
    converter.convertTreeToHardviewXml(copy, mUtf8);
    std::ofstream file("hardview.xml", std::ios::out | std::ios::trunc);
    if (file) Util::streamDumpTree(file, copy);
  }
  // An image that fills the buffer to the last byte counts as a failure too, so a usable image is
  // at least one byte shorter than kImageSize.
  return mImageLength < kImageSize;
}

// Prints the state left by the latest conversion: the tree, then only the first mImageLength bytes
// of the buffer, since bytes beyond that may stem from an earlier, longer image.
std::ostream& operator<<(std::ostream& out, const QuarnelCustomModeConverter& converter) {
  out << "CUSTOM MODE TREE IN DEVICE FORMAT: ------------------------------" << '\n' << std::flush;
  Util::streamDumpTree(out, converter.mDeviceTree);
  out << "CUSTOM MODE TREE IN BINARY XML FORMAT: --------------------------" << '\n' << std::flush;
  Util::streamDumpHex(out, converter.mImage.get(), converter.mImageLength, 0);
  out << "-----------------------------------------------------------------" << '\n' << std::flush;
  return out;
}

}  // namespace Tessarine::Quarnel
