// QuarnelCustomModeConverter: the host's sport-mode configuration
// ("custom_modes" and "sport_modes") to the exercise-mode image of the first
// GPS watch family and back.
//
// Host to watch: convertTreeToDevice builds a device tree (BXml element
// names) of one "EXERCISE_MODES_MODE" per host custom mode, each with its
// settings record, its displays (the host's, then the fixed displays the
// watch's options, model and firmware call for) and its rule configuration,
// and one "SPORT_MODE" per host sport mode, and encodes it with the BXml
// codec into a 10,240-byte buffer. Watch to host: convertDeviceToTree reads
// an image back into a host tree of the same shape.
//
// One converter per save, used by one thread; the device (not owned) must
// outlive it. Its catalogue options steer both directions. Log lines begin
// with the owner's name in brackets.
#pragma once

#include <atomic>
#include <boost/property_tree/ptree.hpp>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/Export.h"
#include "customformats/BXmlConverter.h"

class NspEndDevice;

namespace Tessarine::Quarnel {

// Process-wide debugging switches: set once by the host, never cleared.
// With the first, every converted "displays" block starts with the
// developer display; with the second, every encoding also writes
// "hardview.xml" into the current directory. The two functions are
// exported for the host application.
extern std::atomic<bool> addDeveloperDebugDisplays;
extern std::atomic<bool> exportHardviewXml;
HOLVINE_EXPORT void activateDeveloperDebugDisplays();
HOLVINE_EXPORT void activateExportHardview();

// The variants of the fixed compass display.
enum CompassDisplayType : int {
  COMPASS_NAVIGATE = 0,
  COMPASS_MILS_NAVIGATE = 1,
  COMPASS_MILS = 2,
  COMPASS_CARDINAL = 3,
};

// Host display types of a layout ("type" of a host display).
enum RestDisplayTypes : int {
  REST_DISPLAY_GRAPH = 1,
  REST_DISPLAY_SINGLE = 4,
  REST_DISPLAY_TWO_ROWS_VIEWS = 5,
  REST_DISPLAY_ONE_ROW_VIEWS = 6,
  REST_DISPLAY_BARO = 8,
  REST_DISPLAY_FIELD_173 = 9,
};

// Host field ids to device field types, unique both ways (64 pairs).
class FieldMapping {
 public:
  FieldMapping();
  // The device field type of a host field id; 65534 (empty field) for an
  // id outside the map.
  int getDeviceType(int hostId) const;
  // The host field id of a device field type; std::out_of_range when the
  // type is not in the map.
  int getHostId(int deviceType) const;
  bool findHostId(int deviceType, int& hostId) const;
  std::size_t size() const;

 private:
  // The pairs, entered once per process and shared by every instance.
  struct Tables;
  static const Tables& tables();
  const Tables& mTables;
};

// A display of the watch as read back from a device tree.
struct ExerciseModeDispFieldShotcut {
  std::uint16_t type = 0;
};
struct ExerciseModeDispField {
  std::uint16_t index = 0;
  std::uint16_t type = 0;
  std::vector<ExerciseModeDispFieldShotcut> shortcuts;
};
struct ExerciseModeDisplay {
  std::uint16_t templateId = 0;
  std::uint16_t displayType = 0;
  std::vector<ExerciseModeDispField> fields;
};

class QuarnelCustomModeConverter {
 public:
  using ptree = boost::property_tree::ptree;
  static constexpr std::uint32_t kImageSize = 10240;

  // Exported with convertDeviceToTree and operator<< for the host
  // application, which reads watch images back with them.
  HOLVINE_EXPORT QuarnelCustomModeConverter(NspEndDevice* device, const std::string& name);
  HOLVINE_EXPORT ~QuarnelCustomModeConverter();
  QuarnelCustomModeConverter(const QuarnelCustomModeConverter&) = delete;
  QuarnelCustomModeConverter& operator=(const QuarnelCustomModeConverter&) = delete;

  // --- Host to watch ------------------------------------------------------
  // Rebuilds the index map and the device tree from the host tree and
  // encodes it; true when the image is below 10,240 bytes. A host tree
  // without "custom_modes", a mode without "rulelist" on a watch with rule
  // configuration, or a sport-mode value that is no number throws the tree
  // library's error (the device tree stays half built).
  bool convertTreeToDevice(const ptree& host);
  bool convertSubTreeCustomMode(const ptree& input, ptree& output, const ptree* settings = nullptr);
  bool convertSubTreeSportMode(const ptree& input, ptree& output);
  // The settings record of one mode: DATA elements in the order the
  // device's options give.
  bool convertSubTreeCustomModeSettings(const ptree& settings, ptree& output);
  // Three DATA elements RULEIDX, USERULE, LOGRULE (all 0 for index < 0).
  static bool createCustomModeRuleConf(ptree& output, std::int32_t index, bool logged, bool shown);
  bool convertDeviceTreeToBinary();
  // One host display to one device display node.
  bool convertSubTreeCustomModeDisplaysDisplay(const ptree& input, ptree& output);

  // --- Fixed displays -----------------------------------------------------
  bool addCustomModeFixedDisplays(ptree& displays);
  bool addCustomModeFixedDisplaysForSwimming(ptree& displays);
  bool addCustomModeFixedDisplaysForVesmora(ptree& displays);
  // Whether the device has the option and every "swVersion" rule under its
  // "match" child accepts the firmware version; a rule of another key
  // fails, a version text that is no version throws.
  bool matchCustomModeConfig(const std::string& option);

  bool createCustomModeIntervalDisplay(ptree& display);
  bool createCustomModeSwimmingDrillDisplay(ptree& display);
  bool createCustomModeSwimmingStyleDisplay(ptree& display);
  bool createCustomModeGuidanceDisplay(ptree& display);
  bool createCustomModeMapDisplay(ptree& display);
  bool createCustomModeCompassDisplay(ptree& display, CompassDisplayType type);
  bool createCustomModesClockOBDisplay(ptree& display);
  bool createCustomModesBaroOBDisplay(ptree& display);
  bool createCustomModeBaroGraphOBDisplay(ptree& display);
  bool createCustomModesAltiOBDisplay(ptree& display);
  bool createCustomModeAltiGraphOBDisplay(ptree& display);
  bool createCustomModeAltigraphDisplay(ptree& display);
  bool createCustomModeNaviDisplay(ptree& display, bool unused = false);
  bool createCustomModesNaviInfoDisplay(ptree& display);
  bool createCustomModeHuntDisplay(ptree& display);
  bool createCustomModeCatchDisplay(ptree& display);
  bool createCustomModeMoonPhaseDisplay(ptree& display);
  bool createCustomModeMoonShapeDisplay(ptree& display);
  bool createCustomModeDeveloperDisplay(ptree& display);
  bool createCustomModeDevEngineDisplay1(ptree& display);

  // --- Watch to host ------------------------------------------------------
  // Decodes the image (up to 10,240 bytes are read) and appends
  // "custom_modes" and "sport_modes" to the host tree. False, with an
  // ERROR line, for an image that cannot be read; the host tree then keeps
  // only whole modes. Throws nothing.
  HOLVINE_EXPORT bool convertDeviceToTree(const std::uint8_t* image, ptree& host);
  bool convertDeviceCustomModeToTree(const ptree& device, ptree& host);
  bool convertDeviceSportModeToTree(const ptree& device, ptree& host);
  bool convertDeviceCustomModeSettingToTree(const ptree& setting, ptree& mode,
                                            std::uint16_t position);
  bool convertDeviceCustomModeDisplaysToTree(const ptree& displays, ptree& mode);
  bool convertDeviceCustomModeRulesToTree(const ptree& rules, ptree& mode);
  // One display node; an unrecognised display leaves the host node empty.
  bool convertDeviceCustomModeDisplayToTree(const ptree& display, ptree& host);
  static bool parseDeviceCustomModeDisplay(const ptree& display, ExerciseModeDisplay& record);
  static bool convertDeviceCustomModeDisplayForPID_RUNNER_GPS_TEMPLATE_1G_GRAPH(
      const ExerciseModeDisplay& record, ptree& host);
  static bool convertDeviceCustomModeDisplayForPID_RUNNER_GPS_TEMPLATE_4(
      const ExerciseModeDisplay& record, ptree& host);
  static bool convertDeviceCustomModeDisplayForPID_RUNNER_GPS_TEMPLATE_5(
      const ExerciseModeDisplay& record, ptree& host);
  static bool convertDeviceCustomModeDisplayForPID_RUNNER_GPS_TEMPLATE_6(
      const ExerciseModeDisplay& record, ptree& host);
  static std::size_t getDisplayFieldCount(const ExerciseModeDisplay& record);
  static std::size_t getDisplayFieldShortcutCount(const ExerciseModeDisplay& record);

  // The settings fields after the name that this device's record holds,
  // in record order (what the decoder reads); valid until the next call.
  std::vector<BXmlConverter::SettingsField> settingsFields();

  // --- State ----------------------------------------------------------------
  const std::uint8_t* image() const { return mImage.get(); }
  std::uint32_t imageLength() const { return mImageLength; }
  const ptree& deviceTree() const { return mDeviceTree; }
  const std::map<std::uint32_t, std::uint16_t>& indexMap() const { return mIndexMap; }
  const std::map<std::uint16_t, std::uint32_t>& reverseMap() const { return mReverseMap; }
  bool utf8() const { return mUtf8; }

  friend HOLVINE_EXPORT std::ostream& operator<<(std::ostream& out,
                                                 const QuarnelCustomModeConverter& converter);

 private:
  struct FixedTemplate;
  bool buildFixedDisplay(ptree& display, const FixedTemplate& layout);
  bool hasOption(const std::string& path) const;
  // The record of convertSubTreeCustomModeSettings, with or without its
  // log lines.
  void appendSettingsRecord(const ptree& settings, ptree& output, bool log);

  std::map<std::uint32_t, std::uint16_t> mIndexMap;
  std::map<std::uint16_t, std::uint32_t> mReverseMap;
  ptree mDeviceTree;
  std::unique_ptr<std::uint8_t[]> mImage;
  std::uint32_t mImageLength = 0;
  NspEndDevice* mpDevice;
  std::string mName;
  bool mUtf8 = false;
  std::deque<std::string> mSettingsFieldNames;
};

// The device tree and the image bytes of the last encoding, for debugging.
HOLVINE_EXPORT std::ostream& operator<<(std::ostream& out,
                                        const QuarnelCustomModeConverter& converter);

}  // namespace Tessarine::Quarnel
