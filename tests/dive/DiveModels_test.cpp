// The CSP dive computer models side by side. One row per model (its class,
// the emulated device or handed-in image it runs over, the values it must
// report) drives the checks the models share: settings and history, the
// personal text write, history and free-dive records with a wrong check
// byte, plans read back and saved, plans refused before any request, the
// dive modes of the plans, failing commands, mixture states beyond the
// table, handed-in images, the dives a log header drops and its dates out
// of range. What one model alone does stays in its own test file. Images
// come from the memory-map tables of tools/dive-ring.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "CompactImage.h"
#include "CspConnection.h"
#include "CspDeviceTest.h"
#include "EmulatedTestModels.h"
#include "TechnicalImage.h"
#include "TechnicalModels.h"
#include "Tesmo2Image.h"
#include "VantorImage.h"
#include "dive/compact/FirstGenNerio.h"
#include "dive/compact/SecondGenBig.h"
#include "dive/compact/Tralox.h"
#include "dive/upgraded/Kalder2Device.h"
#include "dive/upgraded/Lumar2Device.h"
#include "dive/upgraded/Tesmo2Device.h"
#include "dive/upgraded/VantorDevice.h"
#include "support/LogCapture.h"
#include "support/ProgramWide.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
namespace pt = boost::property_tree;
using CspEmu::CspBehaviour;
using CspEmu::CspDeviceModel;
using CspEmu::CspInProcess;
using DiveRing::Bytes;
using DiveRing::CompactKind;
using DR = DeviceResult;

// --- The rows ---------------------------------------------------------------

using Attach = std::function<std::shared_ptr<DiveAbs>(CspInProcess&, DeviceInfoCache&)>;

// A device of the class in front of the emulated device.
template <typename Device>
Attach attachAs() {
  // The class is fixed here at compile time and the result is handed on as a DiveAbs pointer, so
  // devices of unrelated classes fit one Attach signature and one table. The host is passed by
  // shared_from_this, which lets the device hold shared ownership of a host that the link also
  // uses.
  return [](CspInProcess& link, DeviceInfoCache& cache) -> std::shared_ptr<DiveAbs> {
    return std::make_shared<Device>(link.host().shared_from_this(), cache);
  };
}

struct ScubaHistory {
  double maxDepth;
  int totalTime;  // seconds
  int logs;
};

// The deepest and the longest dive are two separate records, each with its own depth and time. In
// the Tesmo2 row the deepest is 12.5 for 65 s and the longest 8.0 for 150 s, so a reader that
// mixes the two up is noticed.
struct FreeHistory {
  int totalTime;  // seconds
  int logs;
  double deepestDepth;
  int deepestTime;
  double longestDepth;
  int longestTime;
};

// What loadSettings and loadHistory read from the emulated device.
struct SettingsValues {
  const char* name;
  const char* serial;
  const char* personal;
  // A count above 1 needs the free member set, because expectHistories asserts it before it looks
  // at the second entry. The two counts can differ: Ravik3 expects 2 entries in the settings and 1
  // in the history.
  std::size_t settingsHistories;  // "History" entries in the settings
  std::size_t historyHistories;   // ... and in loadHistory's tree
  ScubaHistory scuba;
  std::optional<FreeHistory> free;  // the second entry, where there is one
};

// Where saveSettings puts the personal text, and a byte after it the
// write leaves alone.
struct SettingsWrite {
  std::size_t personalAt;
  // An offset into the emulated memory and the byte expected there after the write. The Tralox row
  // gives offset 390 and 6543 & 0xFF, which is 143; the digits are those of its scuba depth 65.43,
  // so a personal text that runs on too far is seen as a damaged byte.
  std::optional<std::pair<std::size_t, std::uint8_t>> untouched;
};

// A key of the plan (under zml.Plans.Plan) set to a text, or removed
// when the text is null.
struct PlanEdit {
  // A dotted path. For a removal it is cut at its last dot into a parent and a child, so the
  // parent must exist in the loaded plan or get_child throws.
  const char* key;
  const char* value;
};

struct GasValue {
  // Counted from 0 over the children of "Diving.Gases". That equals the position among the "Gas"
  // entries because the test first checks that every child has that key.
  std::size_t index;  // among the "Gas" entries
  const char* key;
  double value;
};

// What loadPlans reads and what saving them back sends.
struct PlansValues {
  // The members have default initializers so that a row names just what it checks; an empty list
  // here, or in the other vectors that are looped over, runs no comparison.
  std::vector<std::pair<const char*, const char*>> texts{};  // plan key, text
  std::vector<std::pair<const char*, double>> numbers{};     // plan key, value
  std::vector<const char*> absent{};                         // plan keys
  std::size_t gases{};
  // Compared in each row, also where it is left out: the default false then demands that the last
  // gas does have children. Empty entries count in gases too, so Tesmo2 expects 4 gases of which
  // the last is empty.
  bool lastGasEmpty{};
  std::vector<std::string> gasStates{};  // empty: not compared
  std::vector<GasValue> gasValues{};
  const char* modeBeforeSave{};  // null: saved as read
  // The complete list of request ids of one save, in order. A command too many, too few or in
  // another place fails the comparison.
  std::vector<std::uint8_t> ids{};
  // The index counts into the ids above. In an alarm record the last two bytes hold the value,
  // high byte first: {9, 1, 0x10, 0xCC} carries 0x10CC = 4300 for the depth 43, and {8, 1, 0, 45}
  // carries 45 minutes for the 2700 s of the dive time. The second byte is 0 in the Tralox row,
  // where MaxDepth.Enabled reads "false".
  std::vector<std::pair<std::size_t, Bytes>> payloads{};  // request index, payload
  std::optional<int> diveModeAfterSave{};
  std::vector<PlanEdit> refused{};  // each refused before any request
  bool lowConservatismWritesZero{};
  std::vector<std::pair<const char*, int>> modes{};  // "DiveMode", the code written
};

// A failing command stops the plans' save: the requests before it, then
// only the failing one (retried).
struct PlanFailures {
  // Set after the plans have been loaded, since the save needs a complete tree to start from. Of
  // the ids, before lists what still goes through, and failingId is the one id allowed from there
  // to the end of the save.
  CspBehaviour failing;
  std::vector<std::uint8_t> before;
  std::uint8_t failingId;
  std::vector<std::uint8_t> unansweredLoads;  // each fails loadPlans
};

// The optional members decide which suites a row takes part in: rowsWith picks by them, and the
// tests then dereference them without a further check. Designated initializers have to follow the
// order of declaration, so moving a member here means moving it in the rows as well.
struct ModelRow {
  const char* label{};
  // A function and not a finished model, so that each test builds its own emulated device and a
  // write in one test cannot show up in another.
  std::function<CspDeviceModel()> emulated{};
  Attach attach{};
  SettingsValues settings{};
  std::optional<SettingsWrite> write{};
  std::function<CspDeviceModel()> badHistory{};   // null: not part of that check
  std::function<CspDeviceModel()> badFreeDive{};  // null: not part of that check
  std::optional<PlansValues> plans{};
  std::optional<PlanFailures> failures{};
  Bytes unknownMixtures{};  // a mixture table of a state beyond the names; empty: not checked
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter. Without it a
// failing test would show the bytes of the whole row in place of its label.
void PrintTo(const ModelRow& row, std::ostream* out) { *out << row.label; }

// A mixture table of the size whose first entry is the given one, the
// rest zero.
Bytes firstMixtureOf(Bytes first, std::size_t size) {
  // The first entry is taken by value, so growing it does not touch the caller's bytes. For {7,
  // 21} and size 18 the result is 7, 21 and sixteen zeros; a first entry longer than the size
  // would be cut.
  first.resize(size, 0);
  return first;
}

CspBehaviour refusing() {
  CspBehaviour behaviour;
  // Status 0 makes the commands of a save fail: in the rows that use it the first one, 58, is
  // already the last id that is sent.
  behaviour.status = 0;
  return behaviour;
}

CspBehaviour unanswered(std::uint8_t id) {
  CspBehaviour behaviour;
  // Starts from a default behaviour with one silent id, so the rest of the emulator goes on as
  // usual. The tests use it with 5 for memory reads and 6 for the settings write.
  behaviour.unansweredIds = {id};
  return behaviour;
}

const std::vector<ModelRow>& models() {
  // A function-local static is built at the first call, so the instantiations below can ask for
  // the rows during start-up without depending on the order in which globals are initialized. It
  // also makes the returned reference valid to the end of the program.
  static const std::vector<ModelRow> rows = {
      {
          .label = "Vantor",
          .emulated = [] { return DiveTest::vantraTestModel(); },
          .attach = attachAs<VantorDevice>(),
          .settings = {"Vantra", "12340567", "Jo Diver", 1, 1, {43.21, 36000, 12}, std::nullopt},
          .write = SettingsWrite{360, std::nullopt},
          .badHistory =
              [] {
                DiveRing::VantorMemory memory;
                memory.historyCheckDelta = 1;
                return DiveTest::vantraTestModel(memory);
              },
          .plans =
              PlansValues{
                  .texts = {{"Device.Name", "Vantra"}},
                  .numbers = {{"Alarms.MaxDepth.Depth", 43},
                              {"Alarms.DiveTime.Time", 2700},
                              {"Diving.Conservatism", 1},
                              {"Diving.Altitude", 1},
                              {"Diving.LowSetPoint", 70000},
                              {"Diving.SwitchLowSetPoint.Depth", 5.0}},
                  .gases = 11,
                  .ids = {58, 49, 57, 55, 53, 51, 51},
                  .payloads = {{5, {9, 1, 0x10, 0xCC}}, {6, {8, 1, 0, 45}}},
                  .refused = {{"Device.Name", "Lumar2"},
                              {"Diving.Gases.Gas.Oxygen", "2.6"},
                              {"Diving.Gases.Gas.Helium", "-0.1"},
                              {"Diving.Gases.Gas.Oxygen", "nan"},
                              {"Diving.LowSetPoint", "2600000"},
                              {"Diving.SwitchLowSetPoint.Depth", "700"},
                              {"Diving.Conservatism", "-3"},
                              {"Alarms.DiveTime.Time", "4000000"},
                              {"Alarms.MaxDepth.Enabled", "maybe"},
                              {"Alarms.MaxDepth.Depth", nullptr},
                              {"Diving.Altitude", nullptr},
                              {"Diving.Gases.Gas.State", nullptr}},
                  .lowConservatismWritesZero = true,
              },
          .failures = PlanFailures{refusing(), {}, 58, {54}},
          .unknownMixtures = firstMixtureOf({7, 21}, 48),
      },
      {
          .label = "Tesmo2",
          .emulated = [] { return DiveTest::tesmo2TestModel(); },
          .attach = attachAs<Tesmo2Device>(),
          .settings = {"Tesmo2",
                       "12340568",
                       "Tess Diver",
                       2,
                       2,
                       {34.56, 28800, 9},
                       FreeHistory{4321, 17, 12.5, 65, 8.0, 150}},
          .write = SettingsWrite{360, std::nullopt},
          .badFreeDive =
              [] {
                // The record is filled with values that are not zero, here 0 h 1 min 30 s for the
                // deepest dive, which would read as 90 s. The zeros the test expects can therefore
                // come only from the check byte being looked at, not from an empty record.
                DiveRing::Tesmo2Memory memory;
                memory.freeDives.deepestDepth = 1234;
                memory.freeDives.deepestHours = 0;
                memory.freeDives.deepestMinutes = 1;
                memory.freeDives.deepestSeconds = 30;
                memory.freeDives.checkDelta = 1;
                return DiveTest::tesmo2TestModel(memory);
              },
          .plans =
              PlansValues{
                  .texts = {{"Device.Name", "Tesmo2"},
                            {"Diving.Algorithm", "Varkel Technical RGBM"},
                            {"Diving.DiveMode", "Air"}},
                  .numbers = {{"Alarms.MaxDepth.Depth", 43},
                              {"Alarms.DiveTime.Time", 2700},
                              {"Diving.Conservatism", -1},
                              {"Diving.Altitude", 2},
                              {"Diving.Gases.Gas.PO2", 140000}},
                  .absent = {"Diving.LowSetPoint", "Diving.HighSetPoint",
                             "Diving.SwitchLowSetPoint", "Diving.SwitchHighSetPoint"},
                  .gases = 4,
                  .lastGasEmpty = true,
                  .gasStates = {"Primary", "Secondary", "Secondary", ""},
                  .gasValues = {{2, "Helium", 0.35}},
                  // Dive mode, mixtures, tissue setting, the two alarms; no
                  // set point or diluents. The empty "Gas" is passed over.
                  .ids = {58, 49, 53, 51, 51},
                  .payloads = {{3, {9, 1, 0x10, 0xCC}}, {4, {8, 1, 0, 45}}},
                  .diveModeAfterSave = 0,
                  .refused = {{"Device.Name", "Vantra"},
                              {"Device.Name", "BriscaZenk"},
                              {"Diving.Gases.Gas.Oxygen", "2.6"},
                              {"Diving.Gases.Gas.Helium", "-0.1"},
                              {"Diving.Gases.Gas.Oxygen", "nan"},
                              {"Diving.Gases.Gas.PO2", "2600000"},
                              {"Diving.Conservatism", "-3"},
                              {"Diving.Altitude", "256"},
                              {"Alarms.DiveTime.Time", "4000000"},
                              {"Alarms.MaxDepth.Depth", "-1"},
                              {"Alarms.MaxDepth.Enabled", "maybe"},
                              {"Alarms.MaxDepth.Depth", nullptr},
                              {"Diving.Altitude", nullptr},
                              {"Diving.Gases.Gas.Oxygen", nullptr},
                              {"Diving.Gases", nullptr}},
                  .lowConservatismWritesZero = true,
                  .modes =
                      {{"EAN", 1}, {"Gauge", 2}, {"Free", 3}, {"Mixed", 4}, {"CCR", 0}, {"Air", 0}},
              },
          .failures = PlanFailures{refusing(), {}, 58, {48, 50}},
          .unknownMixtures = firstMixtureOf({7, 21}, 18),
      },
      {
          .label = "Tralox",
          .emulated = [] { return DiveTest::traloxTestModel(); },
          .attach = attachAs<Tralox>(),
          .settings = {"Tralox", "12340569", "Trix Diver", 1, 1, {65.43, 72000, 31}, std::nullopt},
          .write = SettingsWrite{350, std::pair<std::size_t, std::uint8_t>{390, 6543 & 0xFF}},
          .badHistory =
              [] {
                DiveRing::TraloxMemory memory;
                memory.historyCheckDelta = 1;
                return DiveTest::traloxTestModel(memory);
              },
          .plans =
              PlansValues{
                  .texts = {{"Device.Name", "Tralox"},
                            {"Diving.Algorithm", "Varkel Technical RGBM"},
                            {"Diving.DiveMode", "Air"},
                            {"Alarms.MaxDepth.Enabled", "false"}},
                  .numbers = {{"Diving.Conservatism", 2},
                              {"Diving.Altitude", 1},
                              {"Alarms.MaxDepth.Depth", 43}},
                  .absent = {"Diving.LowSetPoint"},
                  .gases = 9,
                  .lastGasEmpty = true,
                  .modeBeforeSave = "Gauge",
                  // Mixtures, tissue setting, the two alarms: no dive mode
                  // command.
                  .ids = {49, 53, 51, 51},
                  .payloads = {{2, {9, 0, 0x10, 0xCC}}, {3, {8, 1, 0, 45}}},
                  .refused = {{"Device.Name", "Tesmo2"}, {"Diving.Gases.Gas.Oxygen", "2.6"}},
              },
          .failures = PlanFailures{unanswered(49), {}, 49, {50}},
      },
      {
          .label = "Lumar2",
          .emulated = [] { return CspEmu::lumar2Model(); },
          .attach = attachAs<Lumar2Device>(),
          .settings = {"Lumar2",
                       "12340567",
                       "Demo Diver",
                       2,
                       2,
                       {43.21, 36000, 12},
                       FreeHistory{4000, 17, 12.34, 90, 8.0, 185}},
          .badFreeDive =
              [] {
                CspDeviceModel model = CspEmu::lumar2Model();
                // Flipping one bit changes the byte whatever value it had, so the record no longer
                // fits its check byte. The model is a copy of its own, and other tests keep the
                // intact one.
                model.eeprom[144] ^= 1;  // the free-dive check byte
                return model;
              },
          .plans =
              PlansValues{
                  .texts = {{"Device.Name", "Lumar2"},
                            {"Diving.Algorithm", "Varkel Technical RGBM"},
                            {"Diving.Gases.Gas.State", "Primary"}},
                  .numbers = {{"Diving.Gases.Gas.Oxygen", 0.32},
                              {"Diving.Gases.Gas.Helium", 0.0},
                              {"Diving.Gases.Gas.PO2", 140000},
                              {"Alarms.DiveTime.Time", 3000},
                              {"Alarms.MaxDepth.Depth", 30},
                              {"Diving.Conservatism", 1}},
                  .absent = {"Diving.LowSetPoint", "Diving.SwitchHighSetPoint"},
                  .gases = 1,
                  .ids = {58, 49, 53, 51, 51},  // no set point, no diluents
                  .payloads = {{1, {1, 32, 0, 14, 0, 0}}},
                  .refused = {{"Diving.Gases.Gas.Oxygen", "2.6"},
                              {"Diving.Gases.Gas.Helium", "-0.1"},
                              {"Diving.Gases.Gas.PO2", "nan"},
                              {"Diving.Conservatism", "-3"},
                              {"Diving.Altitude", "256"},
                              {"Alarms.DiveTime.Time", "4000000"},
                              {"Alarms.MaxDepth.Depth", "700"},
                              {"Alarms.MaxDepth.Enabled", "maybe"}},
                  .modes = {{"Mixed", 4}, {"CCR", 0}, {"Free", 3}, {"EAN", 1}},
              },
          .failures = PlanFailures{unanswered(49), {58}, 49, {48}},
          .unknownMixtures = {7, 21, 0, 14, 0, 0},
      },
      {
          .label = "Kalder2",
          .emulated = [] { return CspEmu::kalder2Model(); },
          .attach = attachAs<Kalder2Device>(),
          .settings = {"Kalder2",
                       "12340567",
                       "Demo Diver",
                       2,
                       2,
                       {43.21, 36000, 12},
                       FreeHistory{4000, 17, 12.34, 90, 8.0, 185}},
          .plans =
              PlansValues{
                  .texts = {{"Device.Name", "Kalder2"},
                            {"Diving.Algorithm", "Varkel Technical RGBM"},
                            {"Diving.Gases.Gas.State", "Primary"}},
                  .numbers = {{"Diving.Gases.Gas.Helium", 0.35}},
                  .absent = {"Diving.HighSetPoint"},
                  .gases = 9,
                  .lastGasEmpty = true,
                  .ids = {58, 49, 53, 51, 51},
                  .refused = {{"Device.Name", "Lumar2"}},
                  .modes = {{"CCR", 0}, {"Mixed", 4}},
              },
      },
      {
          .label = "Tesmo",
          .emulated = [] { return DiveTest::compactTestModel(CompactKind::FirstGen, 15); },
          .attach = attachAs<Tesmo>(),
          .settings = {"Tesmo", "12340567", "Jo Diver", 1, 1, {34.56, 54000, 27}, std::nullopt},
      },
      {
          .label = "Lumar",
          .emulated = [] { return DiveTest::compactTestModel(CompactKind::Lumar, 18); },
          .attach = attachAs<Lumar>(),
          .settings = {"Lumar",
                       "12340567",
                       "Jo Diver",
                       2,
                       2,
                       {34.56, 54000, 27},
                       FreeHistory{3600, 14, 21.5, 92, 10.2, 185}},
      },
      {
          .label = "Ravik3",
          .emulated = [] { return DiveTest::compactTestModel(CompactKind::Console, 20); },
          .attach = attachAs<Ravik3>(),
          // The console keeps no free-dive record: its settings list an
          // empty one, its history none.
          .settings = {"Ravik3",
                       "12340567",
                       "Jo Diver",
                       2,
                       1,
                       {34.56, 54000, 27},
                       FreeHistory{0, 0, 0, 0, 0, 0}},
          .write = SettingsWrite{350, std::pair<std::size_t, std::uint8_t>{390, 3456 & 0xFF}},
      },
  };
  // The callers get the shared table; rowsWith copies what it picks out of it.
  return rows;
}

template <typename Pick>
std::vector<ModelRow> rowsWith(Pick pick) {
  // Selecting rows up front, instead of skipping inside a test, is what makes an unchecked
  // dereference such as *GetParam().write valid: a row without that member never becomes a
  // parameter of the suite.
  std::vector<ModelRow> out;
  for (const ModelRow& row : models())
    if (pick(row)) out.push_back(row);
  return out;
}

// GoogleTest accepts only letters, digits and underscores in such a name and requires it to be
// unique within the instantiation, so a new row needs a label of its own without spaces or dashes.
std::string rowName(const ::testing::TestParamInfo<ModelRow>& info) { return info.param.label; }

// --- Against the emulated device --------------------------------------------

class EmulatedModel : public ::testing::TestWithParam<ModelRow> {
 protected:
  void SetUp() override {
    data = dir.path() / "data";
    // The directory has to exist before attach, which passes its path on in the device context.
    fs::create_directories(data);
    attach(GetParam().emulated());
  }

  // A new emulated device of the model, and the model's device in front.
  void attach(CspDeviceModel model) {
    // The old device is released before its link is replaced, because it was built over the host
    // of that link. On the first call, from SetUp, there is no device yet and this does nothing.
    device.reset();
    link = std::make_unique<CspInProcess>(std::move(model));
    // A fresh cache, so that nothing kept for the earlier device is taken for the new one. This
    // matters to the tests that call attach a second time with a changed model of the same class
    // and name.
    cache = DeviceInfoCache();
    device = GetParam().attach(*link, cache);
    device->setContext(DeviceContext{data, &TestSupport::programWide<Holvine::LogLibrary>(), {}, {}});
  }

  // What the emulator saw since the last clearRequests, repeats included. Loading plans sends
  // requests too, so a test that compares this list clears the requests after the load and before
  // the step it looks at.
  std::vector<std::uint8_t> ids() const {
    std::vector<std::uint8_t> out;
    for (const auto& frame : link->emulator().requests()) out.push_back(frame.id);
    return out;
  }

  pt::ptree loadedPlans() {
    pt::ptree plans;
    // EXPECT and not ASSERT, because the ASSERT macros return without a value and so do not
    // compile in a function that returns a tree. After a failure the caller goes on with whatever
    // was loaded.
    EXPECT_EQ(device->loadPlans(plans), DR::OK);
    return plans;
  }

  // Members are destroyed in reverse order: the device goes first, then the cache and the link it
  // was built on, and the temporary directory last. A reordering would let the device outlive what
  // it was given.
  TestSupport::TempDir dir;
  fs::path data;
  std::unique_ptr<CspInProcess> link;
  DeviceInfoCache cache;
  std::shared_ptr<DiveAbs> device;
};

void expectScuba(const pt::ptree& history, const ScubaHistory& scuba) {
  // The get calls throw when a key is not there, so an entry that lacks one ends the test with the
  // exception, while a wrong value is reported and the comparisons go on.
  EXPECT_EQ(history.get<std::string>("Type"), "Scuba");
  EXPECT_DOUBLE_EQ(history.get<double>("MaxDepth"), scuba.maxDepth);
  EXPECT_EQ(history.get<int>("TotalTime"), scuba.totalTime);
  EXPECT_EQ(history.get<int>("Logs"), scuba.logs);
}

void expectFree(const pt::ptree& history, const FreeHistory& free) {
  // The keys are compared as an ordered list, which catches an extra key, a lacking one and a
  // changed order; the value checks below would notice only a lacking one.
  std::vector<std::string> keys;
  for (const auto& [key, value] : history) keys.push_back(key);
  EXPECT_EQ(keys,
            (std::vector<std::string>{"Type", "TotalTime", "Logs", "LongestDive", "DeepestDive"}));
  EXPECT_EQ(history.get<std::string>("Type"), "Free");
  EXPECT_EQ(history.get<int>("TotalTime"), free.totalTime);
  EXPECT_EQ(history.get<int>("Logs"), free.logs);
  EXPECT_DOUBLE_EQ(history.get<double>("DeepestDive.Depth"), free.deepestDepth);
  EXPECT_EQ(history.get<int>("DeepestDive.Time"), free.deepestTime);
  EXPECT_DOUBLE_EQ(history.get<double>("LongestDive.Depth"), free.longestDepth);
  EXPECT_EQ(history.get<int>("LongestDive.Time"), free.longestTime);
}

// The scuba entry first, then the free-dive entry where there is one.
void expectHistories(const pt::ptree& histories, std::size_t count, const SettingsValues& values) {
  // The assertion guards the dereference of begin() and the step to the second entry. It leaves
  // this helper alone, not the test that called it, so the caller's later checks still run.
  ASSERT_EQ(histories.count("History"), count);
  expectScuba(histories.begin()->second, values.scuba);
  if (count > 1) {
    ASSERT_TRUE(values.free);
    expectFree(std::next(histories.begin())->second, *values.free);
  }
}

// An empty class of its own per group of checks, since rows are assigned to a suite by class. With
// one shared class, all checks would have to run over the same rows.
class ModelSettings : public EmulatedModel {};

TEST_P(ModelSettings, SettingsAndHistoryReadTheDevice) {
  const SettingsValues& values = GetParam().settings;
  // Nothing has been loaded yet at this point, so the device must have identified itself while it
  // was being attached. The remaining comparisons mean little without that, hence the assertion.
  ASSERT_TRUE(device->isQueried());
  EXPECT_TRUE(device->isValid());
  EXPECT_EQ(device->getName(), values.name);
  pt::ptree settings;
  ASSERT_EQ(device->loadSettings(settings), DR::OK);
  const pt::ptree& zml = settings.get_child("zml");
  EXPECT_EQ(zml.get<std::string>("DeviceSettings.Device.Name"), values.name);
  EXPECT_EQ(zml.get<std::string>("DeviceSettings.Device.SerialNumber"), values.serial);
  EXPECT_EQ(zml.get<std::string>("DeviceSettings.Device.Info.SW"), "1.2.3");
  EXPECT_EQ(zml.get<std::string>("DeviceSettings.PersonalInfo"), values.personal);
  // "<xmlattr>" is the key under which property_tree keeps the attributes of an element. The
  // expected text is a constant for all the rows, so the value cannot be taken from the clock of
  // the computer running the test.
  EXPECT_EQ(zml.get<std::string>("<xmlattr>.Modified"), "2013-11-26T10:39:51");
  EXPECT_EQ(zml.get<std::string>("DeviceHistory.Device.Name"), values.name);
  expectHistories(zml.get_child("DeviceHistory.Histories"), values.settingsHistories, values);

  pt::ptree history;
  ASSERT_EQ(device->loadHistory(history), DR::OK);
  EXPECT_EQ(history.get<std::string>("zml.Device.Name"), values.name);
  // Compared with a count of its own, since the two trees may differ: for Ravik3 the settings
  // check goes on to an all-zero free entry, while this one stops after the scuba entry.
  expectHistories(history.get_child("zml.Histories"), values.historyHistories, values);
}

INSTANTIATE_TEST_SUITE_P(Models, ModelSettings, ::testing::ValuesIn(models()), rowName);

class ModelSettingsWrite : public EmulatedModel {};

TEST_P(ModelSettingsWrite, PersonalTextIsWrittenAndEmptySettingsRefused) {
  const SettingsWrite& write = *GetParam().write;
  pt::ptree ui;
  // The tree holds the personal text and nothing else, so saving must not insist on the other
  // settings.
  ui.put("zml.DeviceSettings.PersonalInfo", "Sam Sea");
  EXPECT_EQ(device->saveSettings(ui), DR::OK);
  const Bytes eeprom = link->emulator().state().eeprom;
  // The text is read up to its first zero byte, so the write has to end it. The Vantor row starts
  // with "Jo Diver", eight characters; seven new ones without a terminator would read back as "Sam
  // Sear".
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&eeprom[write.personalAt])), "Sam Sea");
  if (write.untouched) {
    EXPECT_EQ(eeprom[write.untouched->first], write.untouched->second);
  }
  // Drops the requests of the save that worked, so that the empty list checked below speaks for
  // the refused save alone.
  link->emulator().clearRequests();
  EXPECT_EQ(device->saveSettings(pt::ptree()), DR::NOT_VALID_DATA);
  EXPECT_TRUE(ids().empty());

  // A write the device does not answer is the save's result.
  link->emulator().setBehaviour(unanswered(6));
  // The same tree was saved successfully above, so NOT_VALID_DATA here would mean that a failure
  // on the way to the device was reported as bad input.
  const DR result = device->saveSettings(ui);
  EXPECT_NE(result, DR::OK);
  EXPECT_NE(result, DR::NOT_VALID_DATA);
}

INSTANTIATE_TEST_SUITE_P(
    Models, ModelSettingsWrite,
    ::testing::ValuesIn(rowsWith([](const ModelRow& r) { return r.write.has_value(); })), rowName);

class ModelBadHistory : public EmulatedModel {};

TEST_P(ModelBadHistory, WrongCheckByteReadsAsEmpty) {
  // Replaces the intact device that SetUp attached; the directory and the rest of the fixture stay
  // in use.
  attach(GetParam().badHistory());
  pt::ptree history;
  // A record that fails its check is not a failed load: the result is OK and the entry is present,
  // with zeros for its values. The row's totals, such as 12 logs for Vantor, must not come
  // through.
  ASSERT_EQ(device->loadHistory(history), DR::OK);
  EXPECT_EQ(history.get<std::string>("zml.Device.Name"), GetParam().settings.name);
  EXPECT_EQ(history.get<int>("zml.Histories.History.Logs"), 0);
  EXPECT_EQ(history.get<double>("zml.Histories.History.MaxDepth"), 0);
  EXPECT_EQ(history.get<int>("zml.Histories.History.TotalTime"), 0);
}

INSTANTIATE_TEST_SUITE_P(Models, ModelBadHistory,
                         ::testing::ValuesIn(rowsWith([](const ModelRow& r) {
                           return static_cast<bool>(r.badHistory);
                         })),
                         rowName);

class ModelBadFreeDive : public EmulatedModel {};

TEST_P(ModelBadFreeDive, WrongCheckByteGivesZerosAndUnansweredReadsFail) {
  attach(GetParam().badFreeDive());
  pt::ptree history;
  ASSERT_EQ(device->loadHistory(history), DR::OK);
  const pt::ptree& histories = history.get_child("zml.Histories");
  ASSERT_EQ(histories.count("History"), 2u);
  // The damage stays within the free-dive record: the scuba entry before it still shows the row's
  // own number of logs, 9 for Tesmo2 and 12 for Lumar2.
  EXPECT_EQ(histories.begin()->second.get<int>("Logs"), GetParam().settings.scuba.logs);
  const pt::ptree& free = std::next(histories.begin())->second;
  for (const char* key : {"TotalTime", "Logs", "LongestDive.Time", "DeepestDive.Time"})
    EXPECT_EQ(free.get<int>(key), 0) << key;
  EXPECT_EQ(free.get<double>("DeepestDive.Depth"), 0.0);

  // Unanswered records are failures, not zeros reported as the device's;
  // the tree still has the "Free" entry, all zero.
  link->emulator().setBehaviour(unanswered(5));
  // A tree of its own, because the one above already holds two entries and would hide a load that
  // leaves its tree empty.
  pt::ptree silent;
  EXPECT_EQ(device->loadHistory(silent), DR::ERROR);
  const pt::ptree& silentHistories = silent.get_child("zml.Histories");
  ASSERT_EQ(silentHistories.count("History"), 2u);
  EXPECT_EQ(std::next(silentHistories.begin())->second.get<int>("Logs"), 0);
  pt::ptree settings;
  // Settings contain the same histories, so the unanswered memory reads must fail this load as
  // well and not just the one of the history.
  EXPECT_EQ(device->loadSettings(settings), DR::ERROR);
}

INSTANTIATE_TEST_SUITE_P(Models, ModelBadFreeDive,
                         ::testing::ValuesIn(rowsWith([](const ModelRow& r) {
                           return static_cast<bool>(r.badFreeDive);
                         })),
                         rowName);

class ModelPlans : public EmulatedModel {};

TEST_P(ModelPlans, PlansReadBackAndSavedSendTheSameRecords) {
  const PlansValues& values = *GetParam().plans;
  pt::ptree plans = loadedPlans();
  // A reference into plans, not a copy. The tree is changed only further down, after the
  // comparisons that go through this reference.
  const pt::ptree& plan = plans.get_child("zml.Plans.Plan");
  for (const auto& [key, text] : values.texts) EXPECT_EQ(plan.get<std::string>(key), text) << key;
  for (const auto& [key, number] : values.numbers)
    EXPECT_DOUBLE_EQ(plan.get<double>(key), number) << key;
  for (const char* key : values.absent) EXPECT_FALSE(plan.get_child_optional(key)) << key;
  const pt::ptree& gases = plan.get_child("Diving.Gases");
  // Keeps the iterator steps below inside the list: std::prev on an empty list and std::next past
  // its end are undefined. The rows expect at least one gas and give gas indexes below their
  // count.
  ASSERT_EQ(gases.size(), values.gases);
  EXPECT_EQ(gases.count("Gas"), values.gases);
  EXPECT_EQ(std::prev(gases.end())->second.empty(), values.lastGasEmpty);
  if (!values.gasStates.empty()) {
    EXPECT_EQ(DiveTest::gasStates(gases), values.gasStates);
  }
  for (const GasValue& gas : values.gasValues)
    EXPECT_DOUBLE_EQ(
        std::next(gases.begin(), static_cast<long>(gas.index))->second.get<double>(gas.key),
        gas.value)
        << gas.index << " " << gas.key;

  // Taken after loading and before saving. Since the plans go back unchanged apart from a possible
  // dive mode, the tables after the save must equal these, and any loss in converting to the tree
  // and back shows up.
  const CspDeviceModel before = link->emulator().state();
  link->emulator().clearRequests();
  // Tralox sets "Gauge" over the "Air" it loaded. Its expected ids contain no 58, so the changed
  // mode must neither fail the save nor add a request.
  if (values.modeBeforeSave) plans.put("zml.Plans.Plan.Diving.DiveMode", values.modeBeforeSave);
  ASSERT_EQ(device->savePlans(plans), DR::OK);
  const CspDeviceModel after = link->emulator().state();
  // Percentages travel through the tree as fractions, and 0.29 * 100 is slightly below 29 in a
  // double. A conversion that cut off the decimals would write 28, so these percentages tell
  // rounding from truncation.
  EXPECT_EQ(after.ocMixtures, before.ocMixtures);  // 29, 57 and 58 % come back whole
  EXPECT_EQ(after.ccMixtures, before.ccMixtures);
  EXPECT_EQ(after.setPoint, before.setPoint);
  EXPECT_EQ(after.lastWrittenTissueSetting, before.tissueSettings.at(0));
  if (values.diveModeAfterSave) {
    EXPECT_EQ(after.diveMode, *values.diveModeAfterSave);
  }
  EXPECT_EQ(ids(), values.ids);
  // Held in a local so that the index check and the payload comparison look at one and the same
  // list.
  const auto requests = link->emulator().requests();
  for (const auto& [index, payload] : values.payloads) {
    ASSERT_LT(index, requests.size());
    // A mixture record reads alike from the Lumar2 row: {1, 32, 0, 14, 0, 0} is state 1 for
    // "Primary", 32 for the oxygen 0.32, 0 for the helium and 14 for a PO2 of 140000, which is
    // that value divided by 10000.
    EXPECT_EQ(requests[index].payload, payload) << index;
  }
}

TEST_P(ModelPlans, PlansThatCannotBeWrittenWholeSendNothing) {
  const PlansValues& values = *GetParam().plans;
  const pt::ptree plans = loadedPlans();
  // Several values are chosen to lie just beyond their field. Oxygen 2.6 is 260 % and would wrap
  // to 4 in one byte; an altitude of 256 would wrap to 0; a depth of 700 is 70000 hundredths and
  // 4000000 s are 66666 minutes, both above the 65535 of two bytes.
  for (const PlanEdit& edit : values.refused) {
    // Each edit starts again from the loaded plans, so a refusal is caused by that one key and not
    // by an edit before it.
    pt::ptree bad = plans;
    const std::string key = std::string("zml.Plans.Plan.") + edit.key;
    if (edit.value) {
      bad.put(key, edit.value);
    } else {
      // ptree's erase takes the key of a direct child and not a path.
      // "zml.Plans.Plan.Diving.Gases.Gas.State" is therefore split into the path of the gas and
      // "State", and the erase is called on the gas.
      const std::size_t dot = key.rfind('.');
      bad.get_child(key.substr(0, dot)).erase(key.substr(dot + 1));
    }
    link->emulator().clearRequests();
    EXPECT_EQ(device->savePlans(bad), DR::NOT_VALID_DATA)
        << edit.key << " " << (edit.value ? edit.value : "removed");
    // The result alone would not show a save that sends its first records and then finds the bad
    // value; such a save would leave the device with half a plan.
    EXPECT_TRUE(ids().empty()) << edit.key;
  }
  if (values.lowConservatismWritesZero) {
    pt::ptree low = plans;
    // This is the edge of the accepted range in the rows that set the flag: -3 is among their
    // refused values, while -2 is saved and must arrive as 0 in byte 2 of the tissue setting.
    low.put("zml.Plans.Plan.Diving.Conservatism", "-2");
    ASSERT_EQ(device->savePlans(low), DR::OK);
    EXPECT_EQ(link->emulator().state().lastWrittenTissueSetting[2], 0);
  }
}

TEST_P(ModelPlans, DiveModesOfThePlans) {
  const pt::ptree plans = loadedPlans();
  // Vantor and Tralox list no modes, so for them only the load is checked. In the rows with "CCR"
  // the expected code is 0, the same as for "Air". Tesmo2 has it directly after "Mixed" with 4, so
  // a save that wrote no mode at all would leave 4 behind and fail.
  for (const auto& [mode, code] : GetParam().plans->modes) {
    pt::ptree tree = plans;
    tree.put("zml.Plans.Plan.Diving.DiveMode", mode);
    ASSERT_EQ(device->savePlans(tree), DR::OK) << mode;
    EXPECT_EQ(link->emulator().state().diveMode, code) << mode;
  }
}

// The class's own saveMixtures (every model with plans has one).
DR saveMixtures(DiveAbs& device, const pt::ptree& gases) {
  // The tests hold a plain DiveAbs, so the class that has the method is looked up at run time.
  // NerioUpgradeDevice serves the upgraded models and Tralox is tried apart; a plans row of any
  // further family needs a branch here.
  if (auto* upgraded = dynamic_cast<NerioUpgradeDevice*>(&device))
    return upgraded->saveMixtures(gases);
  if (auto* tralox = dynamic_cast<Tralox*>(&device)) return tralox->saveMixtures(gases);
  // ADD_FAILURE records the failure and carries on, so a result still has to be returned. ERROR
  // makes the caller's own comparison fail as well.
  ADD_FAILURE() << "no mixtures";
  return DR::ERROR;
}

pt::ptree primaryGas(const char* oxygen) {
  pt::ptree gases;
  // The first put creates the "Gas" entry and the later ones find it again, so the tree ends up
  // with one gas of three values. "PO2" is left out on purpose; a test that needs it adds it.
  gases.put("Gas.State", "Primary");
  gases.put("Gas.Oxygen", oxygen);
  gases.put("Gas.Helium", 0);
  return gases;
}

TEST_P(ModelPlans, AGasWithoutAPo2LimitIsWrittenWithZero) {
  // Calls the class directly and not through savePlans, so the bytes seen afterwards are those of
  // this one gas. A full plan would bring its own PO2 values along.
  ASSERT_EQ(saveMixtures(*device, primaryGas("0.32")), DR::OK);
  const Bytes written = link->emulator().state().ocMixtures;
  // Needed before the first six bytes are cut out below; begin() + 6 on a shorter table would be
  // undefined.
  ASSERT_GE(written.size(), 6u);
  EXPECT_EQ(Bytes(written.begin(), written.begin() + 6), (Bytes{1, 32, 0, 0, 0, 0}));
}

TEST_P(ModelPlans, AGasOfMoreThanAllOxygenIsRefusedBeforeAnyRequest) {
  link->emulator().clearRequests();
  pt::ptree bad = primaryGas("2.6");
  // A PO2 that the rows otherwise use, so the oxygen of 260 % is the one thing left in this gas to
  // refuse.
  bad.put("Gas.PO2", 140000);
  EXPECT_EQ(saveMixtures(*device, bad), DR::NOT_VALID_DATA);
  EXPECT_TRUE(ids().empty());
}

INSTANTIATE_TEST_SUITE_P(Models, ModelPlans, ::testing::ValuesIn(rowsWith([](const ModelRow& r) {
                           return r.plans.has_value();
                         })),
                         rowName);

class ModelPlanFailures : public EmulatedModel {};

TEST_P(ModelPlanFailures, FailedCommandsAreReported) {
  const PlanFailures& failures = *GetParam().failures;
  // Loaded while the emulator still answers normally. With the failing behaviour already set, the
  // load itself could fail and the save would be tried with an incomplete tree.
  const pt::ptree plans = loadedPlans();
  link->emulator().setBehaviour(failures.failing);
  link->emulator().clearRequests();
  const DR result = device->savePlans(plans);
  EXPECT_NE(result, DR::OK);  // the failing command's own result
  EXPECT_NE(result, DR::NOT_VALID_DATA);
  const std::vector<std::uint8_t> sent = ids();
  // At least one request beyond the expected ones must have gone out, the failing command itself.
  // The check also keeps the iterator range below within the list. For Lumar2 that means 58 and
  // then one or more 49.
  ASSERT_GT(sent.size(), failures.before.size());
  EXPECT_EQ(std::vector<std::uint8_t>(sent.begin(), sent.begin() + failures.before.size()),
            failures.before);
  for (std::size_t i = failures.before.size(); i < sent.size(); ++i)  // nothing after it
    EXPECT_EQ(sent[i], failures.failingId) << i;

  // A new behaviour is set for each id, so the loads are tried with one silent command at a time.
  // For Tesmo2 that is first 48 and then 50, and either alone must fail the load.
  for (std::uint8_t id : failures.unansweredLoads) {
    link->emulator().setBehaviour(unanswered(id));
    pt::ptree again;
    // The id is cast because a std::uint8_t would be streamed as a character.
    EXPECT_EQ(device->loadPlans(again), DR::ERROR) << int(id);
  }
}

INSTANTIATE_TEST_SUITE_P(Models, ModelPlanFailures,
                         ::testing::ValuesIn(rowsWith([](const ModelRow& r) {
                           return r.failures.has_value();
                         })),
                         rowName);

class ModelMixtures : public EmulatedModel {};

TEST_P(ModelMixtures, MixtureStatesBeyondTheTableAreNamedUnknown) {
  auto* upgraded = dynamic_cast<NerioUpgradeDevice*>(device.get());
  ASSERT_NE(upgraded, nullptr);
  const Bytes& mixtures = GetParam().unknownMixtures;  // state 7 first
  // The table is written raw and read back through the device. saveMixtures starts from a tree
  // with state names, so it offers no way to put a bare state 7 there.
  ASSERT_EQ(device->writeMixtures(mixtures.data(), static_cast<std::uint32_t>(mixtures.size())),
            DR::OK);
  pt::ptree gases;
  ASSERT_EQ(upgraded->loadMixtures(gases), DR::OK);
  // The load still succeeds: a state without a name must not fail the whole list or be looked up
  // beyond the end of the names. It gets a name of its own instead.
  EXPECT_EQ(gases.begin()->second.get<std::string>("State"), "Unknown");
}

INSTANTIATE_TEST_SUITE_P(Models, ModelMixtures, ::testing::ValuesIn(rowsWith([](const ModelRow& r) {
                           return !r.unknownMixtures.empty();
                         })),
                         rowName);

// --- Over handed-in images --------------------------------------------------

// A model over a host on no port: everything it reads comes from the image
// handed in with setExtFlash.
struct OfflineRow {
  const char* label;
  std::function<std::unique_ptr<DiveAbs>()> make;
  // Goes together with make: it casts down to the class that make builds, so a load from one row
  // must not be used on the device of another.
  std::function<bool(DiveAbs&)> load;  // the class's loadEeprom
  std::uint32_t memorySize;
  const char* className;
  const char* family;
  // Left empty, the byte is not compared. It makes sense only for a model whose memory is smaller
  // than the buffer, as with Tralox and its 32768 bytes, because the test reads at index
  // memorySize.
  std::optional<std::uint8_t> beyondMemory;  // the image byte after the model's memory
};

void PrintTo(const OfflineRow& row, std::ostream* out) { *out << row.label; }

template <typename Device>
OfflineRow offlineRow(const char* label, const char* name, std::uint32_t memorySize,
                      const char* className, const char* family,
                      std::optional<std::uint8_t> beyondMemory = std::nullopt) {
  // The lambda keeps the name as a pointer and runs later, inside the test, so callers have to
  // pass a string literal or another text that lives as long as the rows.
  return {label,
          [name] { return DiveTest::offlineDevice<Device>(name, "12340567"); },
          [](DiveAbs& device) { return static_cast<Device&>(device).loadEeprom(); },
          memorySize,
          className,
          family,
          beyondMemory};
}

class ModelImage : public ::testing::TestWithParam<OfflineRow> {};

TEST_P(ModelImage, ClassFamilyAndSizes) {
  const OfflineRow& row = GetParam();
  const std::unique_ptr<DiveAbs> device = row.make();
  EXPECT_EQ(device->getClassName(), row.className);
  EXPECT_EQ(device->getDeviceFamily(), row.family);
  // The configuration name is the family and not the class name; the Vantor row shows the
  // difference, with "VantorDevice" as the class and "Vantra" as the family.
  EXPECT_EQ(std::string(device->GetDeviceConfig().name), row.family);
  EXPECT_EQ(device->GetDeviceConfig().memorySize, row.memorySize);
  EXPECT_EQ(device->getEepromSize(), row.memorySize);
}

TEST_P(ModelImage, HandedInImageIsCopiedUpToItsLengthAndTheModelsMemory) {
  const OfflineRow& row = GetParam();
  const std::unique_ptr<DiveAbs> device = row.make();
  const Bytes image(10, 0x42);  // exactly ten bytes: a longer copy would over-read
  ASSERT_EQ(device->setExtFlash(image.data(), static_cast<std::uint32_t>(image.size())), DR::OK);
  ASSERT_TRUE(row.load(*device));  // no device behind it: nothing read
  // Index 9 is the last byte handed in and index 10 the first one after it. From there to the end
  // of the model's memory the bytes must read 0xFF, not zero and not leftovers.
  EXPECT_EQ(device->GetMemoryPointer()[9], 0x42);
  EXPECT_EQ(device->GetMemoryPointer()[10], 0xFF);
  EXPECT_EQ(device->GetMemoryPointer()[row.memorySize - 1], 0xFF);
  // Loading again must neither use up the image nor replace it by a read from a device that is not
  // there.
  ASSERT_TRUE(row.load(*device));  // still the handed-in image
  EXPECT_EQ(device->GetMemoryPointer()[0], 0x42);

  // A longer buffer is copied only as far as the model's memory goes.
  const Bytes big(DiveAbs::kMemorySize + 4464, 0x17);
  ASSERT_EQ(device->setExtFlash(big.data(), static_cast<std::uint32_t>(big.size())), DR::OK);
  ASSERT_TRUE(row.load(*device));
  EXPECT_EQ(device->GetMemoryPointer()[row.memorySize - 1], 0x17);
  // For a model that uses all of kMemorySize, the byte at index memorySize lies outside that size,
  // so this is looked at only for smaller models. The buffer handed in goes on with 0x17 there,
  // which makes a copy that runs too far visible.
  if (row.memorySize < DiveAbs::kMemorySize) {
    EXPECT_NE(device->GetMemoryPointer()[row.memorySize], 0x17);  // beyond the model's memory
  }
  if (row.beyondMemory) {
    EXPECT_EQ(device->GetMemoryPointer()[row.memorySize], *row.beyondMemory);
  }
  // A null pointer with a length of 100: the length must not lead to a read, and the call takes
  // back the earlier image. Byte 0 therefore changes from 0x17 to 0xFF.
  ASSERT_EQ(device->setExtFlash(nullptr, 100), DR::OK);
  ASSERT_TRUE(row.load(*device));
  EXPECT_EQ(device->GetMemoryPointer()[0], 0xFF);
}

INSTANTIATE_TEST_SUITE_P(
    Models, ModelImage,
    ::testing::Values(offlineRow<VantorDevice>("Vantor", "Vantra", 65536, "VantorDevice", "Vantra"),
                      offlineRow<Tesmo2Device>("Tesmo2", "Tesmo2", 65536, "Tesmo2Device", "Tesmo2"),
                      offlineRow<Tralox>("Tralox", "Tralox", 32768, "Tralox", "Tralox", 0xFF),
                      offlineRow<Lumar2Device>("Lumar2", "Lumar2", 65536, "Lumar2Device", "Lumar2"),
                      offlineRow<Kalder2Device>("Kalder2", "Kalder2", 65536, "Kalder2Device",
                                                "Kalder2"),
                      offlineRow<Tesmo>("Tesmo", "Tesmo", 32768, "Tesmo", "Tesmo"),
                      offlineRow<Kalder>("Kalder", "Kalder", 32768, "Kalder", "Kalder"),
                      offlineRow<Lumar>("Lumar", "Lumar", 32768, "Lumar", "Lumar"),
                      offlineRow<Ravik3>("Ravik3", "Ravik3", 32768, "Ravik3", "Ravik3")),
    [](const ::testing::TestParamInfo<OfflineRow>& info) { return std::string(info.param.label); });

// --- Dives the log header drops ---------------------------------------------

using Dives = std::vector<DiveRing::DiveData>;

// The dives a model decodes from its memory image holding these dives.
template <typename Device, typename Memory>
pt::ptree decodeAs(const char* name, Memory memory, const Dives& dives) {
  // The memory is the function's own copy, so the caller's description stays as it was. The dives
  // have to be in place before image() builds the bytes.
  memory.dives = dives;
  return DiveTest::decodeImage<Device>(name, "12340567", memory.image());
}

template <typename Device>
pt::ptree decodeTechnical(const char* name, const Dives& dives) {
  DiveRing::TechnicalMemory memory;
  // The technical memory keeps its dives in a common part, which is why it does not go through
  // decodeAs.
  memory.common.dives = dives;
  return DiveTest::decodeImage<Device>(name, "12340567", memory.image());
}

template <typename Device>
pt::ptree decodeCompact(const char* name, CompactKind kind, const Dives& dives) {
  DiveRing::CompactMemory memory;
  // The kind describes the layout of the memory, while the headers inside the dives carry a kind
  // of their own. Both have to be the same, and it is up to the caller to pass dives of this kind.
  memory.kind = kind;
  return decodeAs<Device>(name, memory, dives);
}

// Dives of the kind: one of a wrong tag, one without descriptors, one of
// the other 32 KiB layout's tag, and a good one at minute 42.
Dives compactDropSet(CompactKind kind) {
  DiveRing::CompactHeader bad;
  bad.kind = kind;
  bad.tag = 0x12345678;
  DiveRing::CompactHeader none;
  none.kind = kind;
  none.descriptors.clear();
  DiveRing::CompactHeader other;
  other.kind = kind;
  // A tag that is genuine but belongs to the other layout: Lumar expects 0x1662a061 and is given
  // 0x16629061, and the two other kinds get it the other way round. A decoder that accepted both
  // would keep this dive and the count of one would fail.
  other.tag = kind == CompactKind::Lumar ? 0x16629061 : 0x1662a061;
  DiveRing::CompactHeader good;
  good.kind = kind;
  // The other three headers keep their default minute, so 42 in the decoded date shows that the
  // right dive was kept.
  good.minute = 42;
  // The good dive comes last, so it is found only if decoding goes on after each dropped one. The
  // wrong tag 12345678 comes first because the expected log line names it.
  return {DiveRing::compactDive(bad), DiveRing::compactDive(none, {}), DiveRing::compactDive(other),
          DiveRing::compactDive(good)};
}

struct DropRow {
  const char* label;
  // Decodes the model's image of dives with a foreign or wrong tag, a
  // header too short or without descriptors, and one good dive.
  std::function<pt::ptree()> decode;
  const char* goodDate;  // the good dive's "DateTime"
  // The text gives the tag found and then the tag expected, both in hexadecimal.
  const char* logLine;   // the log line of the first wrong tag
};

void PrintTo(const DropRow& row, std::ostream* out) { *out << row.label; }

class ModelHeaders : public ::testing::TestWithParam<DropRow> {};

TEST_P(ModelHeaders, ForeignTagsShortHeadersAndNoDescriptorsDropOnlyThoseDives) {
  // The capture has to exist before decoding starts, since the line about the wrong tag is written
  // while the dives are parsed.
  TestSupport::LogCapture log;
  const pt::ptree logs = GetParam().decode();
  // Dropping too few or too many dives both end here. The lookup of the date below needs the one
  // dive to be there.
  ASSERT_EQ(logs.count("log"), 1u);
  EXPECT_EQ(logs.get<std::string>("log.header.DateTime"), GetParam().goodDate);
  EXPECT_TRUE(log.contains(GetParam().logLine));
}

const DropRow kDropRows[] = {
    {"Vantor",
     [] {
       DiveRing::VantorHeader bad;
       bad.tag = 0x12345678;
       DiveRing::VantorHeader none;
       none.descriptors.clear();
       DiveRing::VantorHeader good;
       good.minute = 42;
       // The raw slice in this list holds one leading byte and then 62 20 92 18, which read as a
       // little-endian number is 0x18922062, the tag this model expects. The slice ends right
       // after it, so the tag passes and the length has to be what drops the dive.
       return decodeAs<VantorDevice>(
           "Vantra", DiveRing::VantorMemory(),
           {DiveRing::vantorDive(bad), DiveRing::vantorDive(none, {}),
            DiveRing::DiveData().raw({0, 0x62, 0x20, 0x92, 0x18}), DiveRing::vantorDive(good)});
     },
     "2021-05-06T10:42:30.000", "Invalid log tag: 12345678/18922062"},
    {"Tesmo2",
     [] {
       DiveRing::Tesmo2Header vantor;
       vantor.tag = 0x18922062;
       DiveRing::Tesmo2Header none;
       none.descriptors.clear();
       DiveRing::Tesmo2Header good;
       good.minute = 42;
       // The raw slice carries 62 40 72 18 after its first byte, little-endian 0x18724062, the tag
       // the Tralox row gives to its foreign Tesmo2 header. With two more bytes after it, it is
       // far too short for a header.
       return decodeAs<Tesmo2Device>("Tesmo2", DiveRing::Tesmo2Memory(),
                                     {DiveRing::tesmo2Dive(vantor), DiveRing::tesmo2Dive(none, {}),
                                      DiveRing::DiveData().raw({0, 0x62, 0x40, 0x72, 0x18, 0, 0}),
                                      DiveRing::tesmo2Dive(good)});
     },
     "2022-07-08T09:42:45.000", "Invalid log tag: 18922062/1871c063"},
    {"Tralox",
     [] {
       DiveRing::TraloxHeader tesmo2;
       tesmo2.tag = 0x18724062;
       DiveRing::TraloxHeader none;
       none.descriptors.clear();
       DiveRing::TraloxHeader good;
       good.minute = 42;
       Bytes shortHeader = DiveRing::TraloxHeader().bytes();
       // Cuts a complete header with a valid tag down to 100 bytes, so that its length is the
       // reason it is dropped.
       shortHeader.resize(100);
       // raw() is given the slice byte for byte, so the leading byte before the tag is added by
       // hand, as in the raw slices of the rows above. Without it the tag would start one byte too
       // early.
       shortHeader.insert(shortHeader.begin(), 0);
       return decodeAs<Tralox>("Tralox", DiveRing::TraloxMemory(),
                               {DiveRing::traloxDive(tesmo2), DiveRing::traloxDive(none, {}),
                                DiveRing::DiveData().raw(shortHeader), DiveRing::traloxDive(good)});
     },
     "2023-03-04T11:42:13.000", "Invalid log tag: 18724062/18919062"},
    {"Lumar2",
     [] {
       DiveRing::Lumar2Header vantor;
       vantor.tag = 0x18922062;
       DiveRing::Lumar2Header good;
       good.minute = 42;
       DiveRing::Lumar2Header shortV2;  // a version 2 header without descriptors, cut short
       // The version has to be set before bytes() is called, because the cut below works on the
       // finished bytes.
       shortV2.version = 2;
       shortV2.descriptors.clear();
       Bytes shortBytes = shortV2.bytes();
       shortBytes.resize(109);
       return decodeTechnical<Lumar2Device>(
           "Lumar2", {DiveRing::headerDive(vantor.bytes()), DiveRing::headerDive(shortBytes, {}),
                      DiveRing::headerDive(good.bytes())});
     },
     "2022-03-04T09:42:45.000", "Invalid log tag: 18922062/1871c062"},
    {"Kalder2",
     [] {
       DiveRing::Kalder2Header lumar2v2;
       lumar2v2.tag = 0x18724062;
       Bytes shortHeader = DiveRing::Kalder2Header().bytes();
       // The tag stays intact at this length, so this dive tests the length check and the one
       // before it the tag check. The good dive is a header left at its defaults, which is why
       // this row expects 09:15:45 and not a minute of 42.
       shortHeader.resize(183);
       return decodeTechnical<Kalder2Device>(
           "", {DiveRing::headerDive(lumar2v2.bytes()), DiveRing::headerDive(shortHeader, {}),
                DiveRing::headerDive(DiveRing::Kalder2Header().bytes())});
     },
     "2022-03-04T09:15:45.000", "Invalid log tag: 18724062/1871c062"},
    {"Tesmo",
     [] {
       return decodeCompact<Tesmo>("Tesmo", CompactKind::FirstGen,
                                   compactDropSet(CompactKind::FirstGen));
     },
     "2012-07-14T09:42:40.000", "Invalid log tag: 12345678/16629061"},
    {"Lumar",
     [] {
       return decodeCompact<Lumar>("Lumar", CompactKind::Lumar, compactDropSet(CompactKind::Lumar));
     },
     "2012-07-14T09:42:40.000", "Invalid log tag: 12345678/1662a061"},
    {"Ravik3",
     [] {
       // The console expects the same tag as the first generation, 16629061, so its foreign tag is
       // the one of Lumar as well.
       return decodeCompact<Ravik3>("Ravik3", CompactKind::Console,
                                    compactDropSet(CompactKind::Console));
     },
     "2012-07-14T09:42:40.000", "Invalid log tag: 12345678/16629061"},
};

INSTANTIATE_TEST_SUITE_P(Models, ModelHeaders, ::testing::ValuesIn(kDropRows),
                         [](const ::testing::TestParamInfo<DropRow>& info) {
                           return std::string(info.param.label);
                         });

// --- Dates and times out of range -------------------------------------------

// Date and time fields of a log header; those left out keep the header's.
struct DateCase {
  // Positional order matters in the case tables: year, month, day, hour, minute, second, text. An
  // empty optional is not the same as 0; a 0 is written into the header and, for a month or a day,
  // is itself out of range.
  std::optional<std::uint16_t> year;
  std::optional<std::uint8_t> month, day, hour, minute, second;
  const char* text;  // the dive's "DateTime"
};

template <typename Header>
Header dated(Header header, const DateCase& c) {
  // Works on a copy and returns it, so a default header can be dated within a single expression.
  // It fits the header types here because they share the names of these six fields.
  if (c.year) header.year = *c.year;
  if (c.month) header.month = *c.month;
  if (c.day) header.day = *c.day;
  if (c.hour) header.hour = *c.hour;
  if (c.minute) header.minute = *c.minute;
  if (c.second) header.second = *c.second;
  return header;
}

DiveRing::CompactHeader compactHeader(CompactKind kind) {
  DiveRing::CompactHeader header;
  header.kind = kind;
  return header;
}

// A date or month out of range gives 1980-01-01 and the time; a time out
// of range gives the date at 01:00:00.
const std::vector<DateCase> kCompactDates = {
    {1979, 5, 5, 10, 20, 30, "1980-01-01T10:20:30.000"},
    {2012, 0, 5, 10, 20, 30, "1980-01-01T10:20:30.000"},
    {2012, 13, 5, 10, 20, 30, "1980-01-01T10:20:30.000"},
    {2012, 5, 0, 10, 20, 30, "1980-01-01T10:20:30.000"},
    {2012, 5, 32, 10, 20, 30, "1980-01-01T10:20:30.000"},
    {2012, 5, 5, 24, 10, 0, "2012-05-05T01:00:00.000"},
    {2012, 5, 5, 10, 10, 60, "2012-05-05T01:00:00.000"},
};

// The one dive of the kind dated so, as the class decodes it.
template <typename Device>
std::function<pt::ptree(const DateCase&)> compactDated(const char* name, CompactKind kind) {
  // The name and the kind are captured by value, since the function is stored in a table and runs
  // long after compactDated has returned. The one kind goes into both the header and the memory,
  // which keeps the two in step.
  return [name, kind](const DateCase& c) {
    return decodeCompact<Device>(name, kind,
                                 {DiveRing::compactDive(dated(compactHeader(kind), c))});
  };
}

struct DateRow {
  const char* label;
  std::function<pt::ptree(const DateCase&)> decode;  // the image of one dive so dated
  std::vector<DateCase> cases;
};

void PrintTo(const DateRow& row, std::ostream* out) { *out << row.label; }

class ModelDates : public ::testing::TestWithParam<DateRow> {};

TEST_P(ModelDates, DatesAndTimesOutOfRangeAreReplaced) {
  for (const DateCase& c : GetParam().cases) {
    // Names the case in a failure. Cases with the same expected text, such as the five that give
    // 1980-01-01, share one trace, so the text does not tell those apart.
    SCOPED_TRACE(c.text);
    // When the dive was dropped, onlyDive reports it and returns an empty tree; get then throws on
    // the absent key, which ends the test for that row.
    EXPECT_EQ(DiveTest::onlyDive(GetParam().decode(c)).get<std::string>("header.DateTime"), c.text);
  }
}

// The compact rows copy kCompactDates while this table is initialized. Globals of one source file
// are initialized in the order they are written, so that list has to stay above this one.
const DateRow kDateRows[] = {
    {"Vantor",
     [](const DateCase& c) {
       // A year of 2101 is out of range here, while the Tesmo2 row takes it. The last case shows
       // that a single bad field replaces the whole time: 10:60:00 becomes 01:00:00 and not
       // 10:00:00.
       return decodeAs<VantorDevice>("Vantra", DiveRing::VantorMemory(),
                                     {DiveRing::vantorDive(dated(DiveRing::VantorHeader(), c))});
     },
     {{2101, 5, 5, 10, 20, 30, "1980-01-01T10:20:30.000"},
      {2021, 13, 5, 10, 20, 30, "1980-01-01T10:20:30.000"},
      {2021, 5, 5, 24, 10, 0, "2021-05-05T01:00:00.000"},
      {2021, 5, 5, 10, 60, 0, "2021-05-05T01:00:00.000"}}},
    {"Tesmo2",
     [](const DateCase& c) {
       // The three empty fields leave the time of the default header, 09:15:45, so the case shows
       // that an accepted year leaves the rest of the date and the time alone.
       return decodeAs<Tesmo2Device>("Tesmo2", DiveRing::Tesmo2Memory(),
                                     {DiveRing::tesmo2Dive(dated(DiveRing::Tesmo2Header(), c))});
     },
     // Years up to 2101 are taken.
     {{2101, 5, 5, {}, {}, {}, "2101-05-05T09:15:45.000"}}},
    {"Tralox",
     [](const DateCase& c) {
       // Minute and second come from the default header, 12 and 13. They survive a replaced date,
       // giving 11:12:13, but not a bad hour: with 24 the time is 01:00:00 as a whole.
       return decodeAs<Tralox>("Tralox", DiveRing::TraloxMemory(),
                               {DiveRing::traloxDive(dated(DiveRing::TraloxHeader(), c))});
     },
     {{2101, 5, 5, 11, {}, {}, "1980-01-01T11:12:13.000"},
      {2023, 0, 5, 11, {}, {}, "1980-01-01T11:12:13.000"},
      {2023, 5, 5, 24, {}, {}, "2023-05-05T01:00:00.000"}}},
    {"Lumar2",
     [](const DateCase& c) {
       // The first case changes just the month and the second, so the hour and the minute are
       // those of the header, 09:15. In the second case a second of 60 costs the time and leaves
       // the date 2022-03-04 standing.
       return decodeTechnical<Lumar2Device>(
           "Lumar2", {DiveRing::headerDive(dated(DiveRing::Lumar2Header(), c).bytes())});
     },
     {{{}, 13, {}, {}, {}, 45, "1980-01-01T09:15:45.000"},
      {{}, 3, {}, {}, {}, 60, "2022-03-04T01:00:00.000"}}},
    {"Tesmo", compactDated<Tesmo>("Tesmo", CompactKind::FirstGen), kCompactDates},
    {"Lumar", compactDated<Lumar>("Lumar", CompactKind::Lumar), kCompactDates},
    {"Ravik3", compactDated<Ravik3>("Ravik3", CompactKind::Console), kCompactDates},
};

INSTANTIATE_TEST_SUITE_P(Models, ModelDates, ::testing::ValuesIn(kDateRows),
                         [](const ::testing::TestParamInfo<DateRow>& info) {
                           return std::string(info.param.label);
                         });

}  // namespace
