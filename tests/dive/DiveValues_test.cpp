// The dive value records: the personal text, sample series by index and
// time, record lists, mixture defaults, the version text, and the facade's
// forwarding to its model object.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "dive/DiveTables.h"
#include "dive/DiveValues.h"
#include "tessarine/NspVersion.h"

namespace {

using Varkel::DiveComputer;
using Varkel::DiveParameter;
namespace DiveProfile = Varkel::DiveProfile;

// The personal text holds at most 39 characters: the device field is 40 bytes, and one is kept for
// the terminating null. Fifty 'p' are cut to 39, and a null pointer reads as empty text instead of
// being dereferenced.
TEST(DiveValues, PersonalInfoText) {
  const std::string fifty(50, 'p');
  EXPECT_EQ(DiveComputer::PersonalInfo(fifty.c_str()).str(), std::string(39, 'p'));
  EXPECT_EQ(DiveComputer::PersonalInfo(nullptr).str(), "");
  EXPECT_EQ(DiveComputer::PersonalInfo("Diver").str(), "Diver");

  std::uint8_t device[40];
  // Erased memory reads 0xFF, and the three letters are copied without their null, so fromDevice
  // has to end the text at the first 0xFF byte to answer "ABC".
  std::memset(device, 0xFF, sizeof device);
  std::memcpy(device, "ABC", 3);
  EXPECT_EQ(DiveComputer::PersonalInfo::fromDevice(device).str(), "ABC");
  // A field with neither a null nor 0xFF in its 40 bytes must still end: the 40th byte is dropped
  // and 39 characters remain.
  std::memset(device, 'q', sizeof device);
  EXPECT_EQ(DiveComputer::PersonalInfo::fromDevice(device).str(), std::string(39, 'q'));
}

// A time is turned into a position between two samples, with linear interpolation. At one sample
// per 10 s, 3 s lies three tenths of the way from 0 to 100, which gives 30. Past the last sample
// its value is held, so 25 s still gives 100.
TEST(DiveValues, SampleSeriesByTime) {
  DiveParameter depth(1.0);
  depth.setSampleRate(10);
  depth.push_back(0);
  depth.push_back(100);
  EXPECT_DOUBLE_EQ(depth.atTime(0), 0.0);
  EXPECT_DOUBLE_EQ(depth.atTime(3), 30.0);
  EXPECT_DOUBLE_EQ(depth.atTime(10), 100.0);
  EXPECT_DOUBLE_EQ(depth.atTime(25), 100.0);

  // The constructor's factor is applied on reading, not seen in what is pushed: raw 4 reads as
  // 2.0. With the rate taken as 1, second 1 is the second sample, 8 * 0.5 = 4.0.
  DiveParameter scaled(0.5);
  scaled.setSampleRate(0);  // read as 1
  scaled.push_back(4);
  scaled.push_back(8);
  EXPECT_DOUBLE_EQ(scaled.atTime(1), 4.0);
  EXPECT_DOUBLE_EQ(scaled.at(0), 2.0);
  // By index there is no holding of the last value as there is by time: an index past the end
  // gives 0.
  EXPECT_DOUBLE_EQ(scaled.at(2), 0.0);
  EXPECT_FALSE(scaled.isActive());
  scaled.setActive(true);
  // Clearing drops the samples but keeps the active flag, and an emptied series answers 0 for a
  // time instead of reaching for a last sample.
  scaled.clear();
  EXPECT_EQ(scaled.size(), 0u);
  EXPECT_TRUE(scaled.isActive());
  EXPECT_DOUBLE_EQ(scaled.atTime(5), 0.0);
}

TEST(DiveValues, RecordListsAndDefaults) {
  DiveProfile::AlarmRecordList alarms;
  alarms.push_back({4, 120});
  EXPECT_EQ(alarms.size(), 1u);
  // The result of at() is tested before it is dereferenced, since an index past the end gives an
  // empty result and not a default record.
  ASSERT_TRUE(alarms.at(0));
  EXPECT_EQ(alarms.at(0)->time, 120u);
  EXPECT_FALSE(alarms.at(1));

  // An entry nobody has filled in is air with a limit of 1.4 bar, held as 14, and not all zeros.
  // Code that clears a set with zeros would produce a different record.
  const DiveProfile::MixtureSet set;
  for (const auto& entry : set.mixtures) {
    EXPECT_EQ(entry.state, 0u);
    EXPECT_EQ(entry.oxygen, 21u);
    EXPECT_EQ(entry.helium, 0u);
    EXPECT_EQ(entry.po2Limit, 14u);
    EXPECT_EQ(entry.spare, 0u);
  }
  EXPECT_EQ(DiveProfile::ProfileHeader().gases.diluents[2].oxygen, 21u);
  // The exact size is pinned because an added field or changed padding would alter the record's
  // layout.
  EXPECT_EQ(sizeof(DiveProfile::DeviceData), 267u);
}

TEST(DiveValues, VersionText) {
  NspVersion version;
  version.major = 1;
  version.minor = 2;
  // 300 does not fit in a byte, so the value shows that the patch number is neither narrowed nor
  // padded on its way into the text.
  version.patch = 300;
  EXPECT_EQ(version.toString(), "1.2.300");
}

// The tables are read by position, so an entry inserted in the middle would shift the names behind
// it. The last check follows two steps: row 27 of aConvert holds an index, which then selects the
// name.
TEST(DiveValues, NameTables) {
  EXPECT_STREQ(DIVEEVENTNAME[43], "SetPoint");
  EXPECT_STREQ(DIVEEVENTTYPE[12], "Types");
  EXPECT_STREQ(DiveModes[10], "CCR Trimix");
  EXPECT_STREQ(DIVEEVENTNAME[DiveTables::aConvert[27].eventName], "Automatic Low SetPoint");
}

// A model that answers from fields and may throw.
class FakeModel : public DiveComputer::Model {
 public:
  bool answer = true;
  bool throws = false;
  int calls = 0;

  bool reply() {
    // Counted before the throw, so that a call which fails with an exception still shows up in
    // calls.
    ++calls;
    if (throws) throw std::runtime_error("model failed");
    return answer;
  }
  std::string deviceName() override { return "Fake"; }
  bool getPersonalInfo(DiveComputer::PersonalInfo&) override { return reply(); }
  bool writePersonalInfo(const DiveComputer::PersonalInfo&) override { return reply(); }
  bool getDiveHistory(DiveComputer::DiveHistory& history) override {
    // Adds to the caller's value instead of setting it, which lets the test tell whether the
    // facade cleared the structure before passing it on.
    history.numberOfDives += 1;
    return reply();
  }
  bool getFreeDiveHistory(DiveComputer::FreeDiveHistory&) override { return reply(); }
  bool resetDiveHistory() override { return reply(); }
  bool resetFreeDiveHistory() override { return reply(); }
  bool resetDiveHistoryMaxDepth() override { return reply(); }
  bool setDiveMode(std::uint32_t) override { return reply(); }
  bool sleep() override { return reply(); }
  bool getMixtures(DiveProfile::MixtureSet&) override { return reply(); }
  bool setMixtures(const DiveProfile::MixtureSet&) override { return reply(); }
  bool getAlarmData(std::uint32_t, DiveComputer::AlarmData&) override { return reply(); }
  bool setAlarmData(std::uint32_t, const DiveComputer::AlarmData&) override { return reply(); }
  bool getTissueCalcSetting(DiveComputer::TissueCalcSetting&) override { return reply(); }
  bool setTissueCalcSetting(const DiveComputer::TissueCalcSetting&) override { return reply(); }
  bool getSetPoint(DiveComputer::SetPoint&) override { return reply(); }
  bool setSetPoint(const DiveComputer::SetPoint&) override { return reply(); }
  bool readMemory(std::uint32_t, std::uint8_t*, std::uint32_t) override { return reply(); }
  bool writeMemory(std::uint32_t, const std::uint8_t*, std::uint32_t) override { return reply(); }
  bool getProfile(std::uint32_t, DiveProfile::ProfileHeader&) override { return reply(); }
  bool getProfileInfo(std::uint32_t&) override { return reply(); }
  bool getProfileTime(std::uint32_t, std::uint32_t&) override { return reply(); }
  bool getDeviceInfo(std::string&) override { return reply(); }
};

TEST(DiveValues, FacadeWithoutModelAnswersFalse) {
  DiveComputer facade;
  DiveComputer::DiveHistory history;
  EXPECT_FALSE(facade.getDiveHistory(history));
  EXPECT_FALSE(facade.sleep());
  EXPECT_FALSE(facade.isConnected());
  EXPECT_EQ(facade.deviceName(), "");
}

TEST(DiveValues, FacadeForwardsAndCatches) {
  auto owned = std::make_unique<FakeModel>();
  // The facade takes ownership on the next line, so this plain pointer is the test's only way to
  // steer the model, and it is valid only while the facade lives.
  FakeModel* model = owned.get();
  DiveComputer facade(std::move(owned), 7);
  EXPECT_TRUE(facade.isConnected());
  EXPECT_EQ(facade.portNumber(), 7u);
  EXPECT_EQ(facade.deviceName(), "Fake");

  DiveComputer::DiveHistory history;
  history.numberOfDives = 40;
  EXPECT_TRUE(facade.getDiveHistory(history));
  EXPECT_EQ(history.numberOfDives, 1u);  // zeroed first

  model->answer = false;
  EXPECT_FALSE(facade.resetDiveHistory());
  model->answer = true;
  model->throws = true;
  std::uint32_t count = 0;
  EXPECT_FALSE(facade.getProfileInfo(count));
  EXPECT_FALSE(facade.setDiveMode(3));
  // Four calls reached reply(): one history read, one reset and the two that threw. deviceName()
  // does not go through reply() and is not counted.
  EXPECT_EQ(model->calls, 4);
  EXPECT_EQ(facade.getError(), 0u);
}

}  // namespace
