// The ACW dive computer class against the emulated dive computer: naming
// by model code, the settings, history and write operations on the EEPROM,
// and the download of the profiles one by one (handed out newest first and
// byte-reversed by the emulator) into a real log library in a temporary
// data directory; in process, and once end to end over a pseudo-terminal
// with the device made by the registry's creation function.
#include "dive/acw/AcwDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "AcwConnection.h"
#include "AcwProfileBuilder.h"
#include "dive/acw/ErrorLog.h"
#include "registry/DeviceClasses.h"
#include "storage/LogLibrary.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using AcwEmu::AcwDeviceModel;
using AcwEmu::AcwInProcess;
using AcwEmu::Bytes;
using AcwEmu::StoredDive;
using boost::property_tree::ptree;
using DR = DeviceResult;
using TestSupport::LogCapture;
using TestSupport::readFile;
using TestSupport::TempDir;

// Each test shapes an emulator model, links an ACWDevice to it and then checks what the device
// returned, which commands the emulator received, what its EEPROM holds, and which files appeared
// in the temporary directory. The serial bytes 1, 2, 3, 4 of the model come back as the serial
// 1020304, the key under which the library files the dives. Failed checks inside the device are
// read from an error log that the fixture restarts for each test. Faults are switched on after the
// device is made, so that its identification still succeeds. The last test does without the
// fixture and sets up its own library.
class TestLibrary : public Holvine::LogLibrary {
 public:
  TestLibrary() = default;
};

// The depth steps 10, 20, -15 and -15 add up to 0, and the deco event is the single alarm the
// download test counts. The minute comes from the defaults: diveOn(1, 9) is logged at
// 2024-05-01T09:20:00.
StoredDive diveOn(std::uint8_t day, std::uint8_t hour) {
  StoredDive dive;
  dive.day = day;
  dive.hour = hour;
  dive.depth(10).depth(20).event(StoredDive::kDeco).depth(-15).depth(-15);
  return dive;
}

// The version 3 shows up as software 3.0.0 in the settings. The block lengths 14 and 5 are the
// smallest the device's check accepts.
AcwDeviceModel diveComputer(std::uint8_t code, const std::vector<StoredDive>& dives) {
  AcwDeviceModel model;
  model.eeprom = AcwDeviceModel::image(code, 3, {1, 2, 3, 4});
  model.setBlockLengths(14, 5);
  model.storeDives(dives);
  return model;
}

// Shares ownership with the link's own pointer; a new shared_ptr made from the raw address would
// delete the host a second time.
std::shared_ptr<Tessarine::ProtocolHost> hostOf(AcwInProcess& link) {
  return link.host().shared_from_this();
}

// The command bytes in the order received. In these tests 5 reads memory, 8 asks for the first
// profile, 9 for the next one, 7 enables writing and 6 writes.
std::vector<std::uint8_t> commands(AcwInProcess& link) {
  std::vector<std::uint8_t> result;
  for (const AcwEmu::Request& request : link.emulator().requests())
    result.push_back(request.command);
  return result;
}

class AcwDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data = dir.path() / "data";
    fs::create_directories(data);
    library.load(data);
    // The log is shared by the whole process, so it is pointed at this test's file; otherwise its
    // messages would mix with those of other tests.
    Varkel::ErrorLogTesting::restart(errorLog().string());
  }
  // GoogleTest calls this before the fixture's members are destroyed, so the directory still
  // exists when the log changes files.
  void TearDown() override { Varkel::ErrorLogTesting::restart((dir.path() / "after").string()); }

  // A started device over the link, storing into the test library.
  std::unique_ptr<ACWDevice> deviceOn(AcwInProcess& link) {
    link.host().setActivityTimeout(60000);
    // A new, empty cache makes each device read its identification over the link, which is the
    // first command 5 in the download test.
    DeviceInfoCache cache;
    auto device = std::make_unique<ACWDevice>(hostOf(link), cache);
    device->start();
    device->setLogLibrary(library);
    return device;
  }
  fs::path errorLog() const { return dir.path() / "ErrorLog.txt"; }
  // Counts the children named Log only, since the tree may hold other keys.
  std::size_t entries() { return library.getDeviceLogs("1020304").count("Log"); }
  std::vector<std::string> logTimes() {
    std::vector<std::string> times;
    for (const auto& [key, entry] : library.getDeviceLogs("1020304"))
      if (key == "Log") times.push_back(entry.get<std::string>("LogTime"));
    return times;
  }

  // Declared before the library, so the directory is destroyed after it.
  TempDir dir;
  fs::path data;
  TestLibrary library;
};

TEST_F(AcwDeviceTest, NamesEveryModelAndClearsTheHardwareVersion) {
  const struct {
    std::uint8_t code;
    const char* name;
    const char* friendly;
  } models[] = {
      {1, "Wexo", "Varkel VWEXO"},     {2, "Pallan", "Varkel Pallan"},
      {3, "Quillo", "Varkel QUILLO 2"}, {4, "Midgel", "Varkel MIDGEL"},
      {5, "Brevo", "Varkel Brevo"},    {10, "Brisca", "Varkel Brisca"},
      {11, "Osprel", "Varkel OSPREL"}, {12, "Ravik", "Varkel RAVIK"},
      {13, "Fennix", "Varkel FENNIX"}, {22, "Tullo", "Varkel TULLO"},
  };
  for (const auto& m : models) {
    SCOPED_TRACE(m.name);
    AcwInProcess link(diveComputer(m.code, {}));
    const auto device = deviceOn(link);
    EXPECT_EQ(device->modelCode(), m.code);
    EXPECT_EQ(device->getName(), m.name);
    EXPECT_EQ(device->getFriendlyName(), m.friendly);
    // Starting at -1 shows that the call really writes the zeros.
    int major = -1, minor = -1, patch = -1;
    device->getHardwareVersion(&major, &minor, &patch);
    EXPECT_EQ(major, 0);
    EXPECT_EQ(minor, 0);
    EXPECT_EQ(patch, 0);
    EXPECT_EQ(device->getDeviceInfoTree().get<std::string>("version.hardware"), "0.0.0");
  }
  AcwInProcess link(diveComputer(12, {}));
  const auto device = deviceOn(link);
  EXPECT_EQ(device->getClassName(), "ACWDevice");
  EXPECT_EQ(device->getDeviceFamily(), "ACWDevice");
  EXPECT_EQ(device->getRamSize(), 32768u);
  EXPECT_EQ(device->getFlashSize(), 0u);
  EXPECT_EQ(device->getExtFlashSize(), 0u);
  EXPECT_EQ(device->getEepromSize(), 8192u);
  EXPECT_EQ(std::string(device->GetDeviceConfig().name), "ACW");
  EXPECT_EQ(device->GetDeviceConfig().memorySize, 8192u);
  EXPECT_EQ(device->GetDeviceSerialNumber(), "xxxxxxxx");
  device->SetVersion(1, 2, 3);
  EXPECT_EQ(device->GetDeviceVersion(), "1.2.3");
  ptree history;
  // The history is delivered by loadSettings instead, under DeviceHistory.
  EXPECT_EQ(device->loadHistory(history), DR::NOT_IMPLEMENTED);
}

TEST_F(AcwDeviceTest, DownloadsEveryProfileAndStoresTheDives) {
  // Dives are given oldest first, but the emulator hands out day 3, then 2, then 1.
  AcwInProcess link(diveComputer(12, {diveOn(1, 9), diveOn(2, 10), diveOn(3, 11)}));
  const auto device = deviceOn(link);
  std::vector<float> progress;
  // The callback has no capture, so the vector travels as the context pointer and must outlive the
  // download.
  device->setProgressCB(
      [](void* context, Task::DeviceTask*, float value) {
        static_cast<std::vector<float>*>(context)->push_back(value);
      },
      &progress);
  ASSERT_EQ(device->loadDiveLogs(), DR::OK);

  // Three dives take four profile requests: 8 returns day 3, two 9s return days 2 and 1, and the
  // last 9 returns the empty profile that ends the loop.
  EXPECT_EQ(commands(link), (std::vector<std::uint8_t>{5, 5, 8, 9, 9, 9}))
      << "identification, system record, first profile, then next until an empty one";
  EXPECT_EQ(entries(), 3u);
  auto times = logTimes();
  std::sort(times.begin(), times.end());
  EXPECT_EQ(times, (std::vector<std::string>{"2024-05-01T09:20:00.000", "2024-05-02T10:20:00.000",
                                             "2024-05-03T11:20:00.000"}));
  // The file name is built from serial and start time, with underscores in place of the colons.
  const fs::path file = data / "log-1020304-2024-05-02T10_20_00.xml";
  ASSERT_TRUE(fs::exists(file));
  const std::string xml = readFile(file);
  EXPECT_NE(xml.find("<DiveMode>Air</DiveMode>"), std::string::npos);
  EXPECT_NE(xml.find("<Type>Deco</Type>"), std::string::npos);
  EXPECT_NE(xml.find("<name>Varkel RAVIK</name>"), std::string::npos);

  // The profile list runs oldest first.
  Varkel::ProfileInfo info;
  // Index 0 is day 1 although it was read last, so the list is turned round after the download.
  ASSERT_TRUE(device->getProfileInfo(info, 0));
  EXPECT_EQ(info.time.day, 1);
  EXPECT_EQ(info.numberInSeries, 1u);
  Varkel::DiveTime time;
  ASSERT_TRUE(device->getProfileTime(time, 2));
  EXPECT_EQ(time.day, 3);
  EXPECT_EQ(time.hour, 11);
  ASSERT_NE(device->getProfile(1), nullptr);
  EXPECT_EQ(device->getProfile(1)->alarms.size(), 1u);

  // Percent in one scale: 0, the system record (2 % of the reading), the
  // profiles, and 100 once the dives are stored.
  ASSERT_GE(progress.size(), 3u);
  EXPECT_FLOAT_EQ(progress.front(), 0.0f);
  // The system record is 2 % of the reading and gives 1.0 here, so the reading fills half the
  // scale: 0.02 * 50 = 1.
  EXPECT_FLOAT_EQ(progress[1], 1.0f);
  EXPECT_FLOAT_EQ(progress.back(), 100.0f);
  // Equal neighbours pass; the check is that progress doesn't go back.
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
}

TEST_F(AcwDeviceTest, LogsTreeKeepsTheDownloadOrderAndASecondDownloadReadsNothing) {
  AcwInProcess link(diveComputer(12, {diveOn(1, 9), diveOn(2, 10)}));
  const auto device = deviceOn(link);
  ptree logs;
  // Despite its name the call downloads the profiles and fills the given tree with them.
  EXPECT_EQ(device->getProfileCount(logs), 2u);
  std::vector<std::string> order;
  for (const auto& [key, log] : logs) order.push_back(log.get<std::string>("header.DateTime"));
  EXPECT_EQ(order, (std::vector<std::string>{"2024-05-02T10:20:00", "2024-05-01T09:20:00"}))
      << "newest first, as handed out";

  const std::size_t requests = link.emulator().requests().size();
  ptree again;
  EXPECT_EQ(device->getProfileCount(again), 2u);
  // The count is kept in the object, but the logs are handed out once: a second call leaves the
  // tree empty.
  EXPECT_TRUE(again.empty());
  ASSERT_EQ(device->loadDevice(), DR::OK);
  EXPECT_EQ(link.emulator().requests().size(), requests) << "read once per object";
  EXPECT_EQ(entries(), 0u) << "the first download's dives went to the caller's tree only";

  // A new object reads again; dives already filed are not filed twice.
  const auto second = deviceOn(link);
  ASSERT_EQ(second->loadDevice(), DR::OK);
  // Two objects each read both dives, yet the library stays at two entries because dives it
  // already holds are recognised.
  EXPECT_EQ(entries(), 2u);
  const auto third = deviceOn(link);
  ASSERT_EQ(third->loadDevice(), DR::OK);
  EXPECT_EQ(entries(), 2u);
}

TEST_F(AcwDeviceTest, ProfileWithoutItsEndMarkIsDroppedAndTheOthersKept) {
  AcwDeviceModel model = diveComputer(12, {});
  Bytes broken = diveOn(2, 10).decoded();
  // The end block is 5 bytes long, so size() - 5 is its first byte, where the device expects the
  // end mark.
  broken[broken.size() - 5] = 0x7B;
  // The profiles are set directly because storeDives takes whole dives; handedOut puts the decoded
  // bytes into the order the emulator sends.
  model.profiles =
      AcwDeviceModel::handedOut({diveOn(1, 9).decoded(), broken, diveOn(3, 11).decoded()});
  AcwInProcess link(model);
  const auto device = deviceOn(link);
  ASSERT_EQ(device->loadDevice(), DR::OK);
  auto times = logTimes();
  std::sort(times.begin(), times.end());
  // The broken dive is the middle one, so the reading must have gone on past it.
  EXPECT_EQ(times,
            (std::vector<std::string>{"2024-05-01T09:20:00.000", "2024-05-03T11:20:00.000"}));
  const std::string errors = readFile(errorLog());
  // The log holds the source text of the failed check, so renaming a variable in that expression
  // breaks this test.
  EXPECT_NE(errors.find("] VERIFY(profileLen >= sysData.m_startProfileLen + "
                        "sysData.m_endProfileLen && profileData[profileLen - "
                        "sysData.m_endProfileLen] == DIVE_END_MARK) failed: file: "),
            std::string::npos)
      << errors;
}

TEST_F(AcwDeviceTest, BlockLengthsTooShortForTheirFieldsDropEveryProfile) {
  AcwDeviceModel model = diveComputer(12, {diveOn(1, 9)});
  // The dive itself was stored with an end length of 5; only the reported length drops to 3, below
  // the 5 that the end fields need. The start length of 14 still passes.
  model.setBlockLengths(14, 3);
  AcwInProcess link(model);
  const auto device = deviceOn(link);
  ptree logs;
  EXPECT_EQ(device->getProfileCount(logs), 0u);
  EXPECT_NE(readFile(errorLog()).find("VERIFY(sysData.m_startProfileLen >= 14 && "
                                      "sysData.m_endProfileLen >= 5) failed"),
            std::string::npos);
}

TEST_F(AcwDeviceTest, FailedSystemRecordReadFailsTheDownload) {
  AcwInProcess link(diveComputer(12, {diveOn(1, 9)}));
  const auto device = deviceOn(link);
  AcwEmu::AcwBehaviour behaviour;
  behaviour.badChecksums = true;
  // Set after deviceOn, so the failure hits the system record and not the identification.
  link.emulator().setBehaviour(behaviour);
  ptree logs;
  EXPECT_EQ(device->getProfileCount(logs), 0u);
  EXPECT_NE(readFile(errorLog()).find("VERIFY(readSysData(sysData)) failed"), std::string::npos);

  // Nothing new is stored, the library is still saved, and the next
  // download on the same object reads again.
  link.emulator().setBehaviour({});
  // With the index file deleted, finding it again proves that the next download saved the library.
  fs::remove(data / Holvine::LogLibrary::kIndexFileName);
  ASSERT_EQ(device->loadDevice(), DR::OK);
  EXPECT_TRUE(fs::exists(data / Holvine::LogLibrary::kIndexFileName));
  EXPECT_EQ(entries(), 1u);
}

TEST_F(AcwDeviceTest, ProfileTooLargeForTheBufferEndsTheDownloadWithTheProfilesBefore) {
  AcwDeviceModel model = diveComputer(12, {});
  Bytes huge(9000, 0x05);
  // Handed out as day 3, the 9000 bytes, then day 1. Unlike a missing end mark, an oversized
  // profile ends the reading, so day 1 is never reached, yet the result is still OK.
  model.profiles = AcwDeviceModel::handedOut(
      {diveOn(1, 9).decoded(), huge, diveOn(3, 11).decoded()});
  AcwInProcess link(model);
  const auto device = deviceOn(link);
  ASSERT_EQ(device->loadDevice(), DR::OK);
  EXPECT_EQ(logTimes(), (std::vector<std::string>{"2024-05-03T11:20:00.000"}))
      << "the newest, read before the oversized one";
}

TEST_F(AcwDeviceTest, ProfileIndexBeyondTheListFailsTheCheck) {
  AcwInProcess link(diveComputer(12, {diveOn(1, 9)}));
  const auto device = deviceOn(link);
  Varkel::DiveTime time;
  Varkel::ProfileInfo info;
  // Before a download the list is empty, so even index 0 is out of range.
  EXPECT_FALSE(device->getProfileTime(time, 0)) << "nothing downloaded yet";
  EXPECT_FALSE(device->getProfileInfo(info, 5));
  // The pointer getter reports the same failure as null.
  EXPECT_EQ(device->getProfile(0), nullptr);
  EXPECT_NE(readFile(errorLog()).find("VERIFY(profileNumber < m_profiles.size()) failed"),
            std::string::npos);
}

TEST_F(AcwDeviceTest, SettingsAndHistoryFromTheEeprom) {
  AcwDeviceModel model = diveComputer(12, {});
  const std::string text = "JANE DIVER";
  std::copy(text.begin(), text.end(), model.eeprom.begin() + 0x2C);
  // Ends the text at 0x36, ten characters after its start at 0x2C.
  model.eeprom[0x2C + text.size()] = 0;
  model.eeprom[0x53] = 20;
  // Three values of two bytes, high byte first: 0x1000 = 4096 for the depth, 0x0064 = 100 minutes
  // and 0x0007 = 7 dives.
  const std::uint8_t history[6] = {0x10, 0x00, 0x00, 0x64, 0x00, 0x07};
  std::copy(history, history + 6, model.eeprom.begin() + 0x1E);
  AcwInProcess link(model);
  const auto device = deviceOn(link);

  ptree settings;
  ASSERT_EQ(device->loadSettings(settings), DR::OK);
  const ptree& zml = settings.get_child("zml");
  EXPECT_EQ(zml.get<std::string>("DeviceSettings.Device.Name"), "Ravik");
  EXPECT_EQ(zml.get<std::string>("DeviceSettings.Device.SerialNumber"), "1020304");
  EXPECT_EQ(zml.get<std::string>("DeviceSettings.Device.Info.SW"), "3.0.0");
  EXPECT_EQ(zml.get<std::string>("DeviceSettings.PersonalInfo"), "JANE DIVER");
  EXPECT_EQ(zml.get<int>("DeviceSettings.Customizations.Mode.RecordingInterval"), 20);
  EXPECT_EQ(zml.get<std::string>("DeviceHistory.Device.Name"), "Ravik");
  std::vector<const ptree*> histories;
  for (const auto& [key, h] : zml.get_child("DeviceHistory.Histories"))
    if (key == "History") histories.push_back(&h);
  ASSERT_EQ(histories.size(), 2u);
  EXPECT_EQ(histories[0]->get<std::string>("Type"), "Scuba");
  EXPECT_EQ(histories[0]->get<int>("TotalTime"), 6000) << "100 minutes, in seconds";
  EXPECT_EQ(histories[0]->get<int>("Logs"), 7);
  // 4096 / 128 = 32 feet, and 32 * 0.3048 = 9.7536 metres.
  EXPECT_DOUBLE_EQ(histories[0]->get<double>("MaxDepth"), 32 * 0.3048) << "4096/128 ft";
  EXPECT_EQ(histories[1]->get<std::string>("Type"), "Free");
  EXPECT_EQ(histories[1]->get<int>("DeepestDive.Depth"), 0);
  // The Modified value is a fixed text and not the time of the call.
  EXPECT_EQ(zml.get<std::string>("<xmlattr>.Modified"), "2013-11-26T10:39:51");
  EXPECT_FALSE(zml.get<std::string>("<xmlattr>.Version").empty());
  EXPECT_TRUE(zml.get_child_optional("<xmlattr>.xmlns:xsi"));
  EXPECT_TRUE(zml.get_child_optional("<xmlattr>.xmlns:xsd"));
  EXPECT_TRUE(zml.get_child_optional("<xmlattr>.xmlns"));
}

TEST_F(AcwDeviceTest, FailedReadStopsTheSettingsAtTheEmptyZmlNode) {
  AcwInProcess link(diveComputer(12, {}));
  const auto device = deviceOn(link);
  AcwEmu::AcwBehaviour behaviour;
  behaviour.badChecksums = true;
  link.emulator().setBehaviour(behaviour);
  ptree settings;
  EXPECT_NE(device->loadSettings(settings), DR::OK);
  // The zml node is created before the first read, so after a failure the caller finds it present
  // but without content.
  ASSERT_TRUE(settings.get_child_optional("zml"));
  EXPECT_TRUE(settings.get_child("zml").empty());
}

TEST_F(AcwDeviceTest, SavingSettingsWritesTheTextAndTheInterval) {
  const struct {
    const char* name;
    const char* text;  // null: none given
    const char* interval;
    std::string expectedText;
    std::uint8_t expectedInterval;
  } cases[] = {
      {"both", "NEW OWNER", "30", "NEW OWNER", 30},
      {"interval 0 writes only the text", "ONLY TEXT", "0", "ONLY TEXT", 20},
      {"300 is no interval", nullptr, "300", "OLD", 20},
      {"no text", nullptr, "45", "OLD", 45},
      {"a long text is cut at 30",
       "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", nullptr, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AcwDeviceModel model = diveComputer(12, {});
    // The rest of the 30-byte field holds 0xFF, not zeros, so OLD is read back correctly only if
    // 0xFF ends the text as well.
    std::fill(model.eeprom.begin() + 0x2C, model.eeprom.begin() + 0x2C + 30, 0xFF);
    std::copy_n("OLD", 3, model.eeprom.begin() + 0x2C);
    model.eeprom[0x53] = 20;
    AcwInProcess link(model);
    const auto device = deviceOn(link);
    ptree settings;
    // A null entry leaves the node out of the tree, and a missing node must leave the stored value
    // as it was.
    if (c.text) settings.put("zml.DeviceSettings.PersonalInfo", c.text);
    if (c.interval) settings.put("zml.DeviceSettings.Customizations.Mode.RecordingInterval", c.interval);
    ASSERT_EQ(device->saveSettings(settings), DR::OK);
    const Bytes& eeprom = link.emulator().state().eeprom;
    Varkel::DiveComputer::PersonalInfo personal;
    // Read back through the device, while the interval is checked directly in the emulator's
    // memory.
    ASSERT_EQ(device->getPersonalInfo(personal), DR::OK);
    EXPECT_EQ(personal.str(), c.expectedText);
    EXPECT_EQ(eeprom[0x53], c.expectedInterval);
    const auto sent = commands(link);
    // Text and interval are separate writes, but one write enable has to serve both.
    EXPECT_LE(std::count(sent.begin(), sent.end(), 7), 1) << "write enable at most once";
  }
}

TEST_F(AcwDeviceTest, ResetHistoryClearsBothHistoryBlocks) {
  AcwDeviceModel model = diveComputer(12, {});
  // The first block covers 0x1E to 0x23, six bytes, and the second 0x5C to 0x5F, four bytes. Both
  // are filled so that the clearing can be seen.
  std::fill(model.eeprom.begin() + 0x1E, model.eeprom.begin() + 0x24, 0x11);
  std::fill(model.eeprom.begin() + 0x5C, model.eeprom.begin() + 0x60, 0x22);
  AcwInProcess link(model);
  const auto device = deviceOn(link);
  ASSERT_EQ(device->resetHistory(), DR::OK);
  const Bytes& eeprom = link.emulator().state().eeprom;
  EXPECT_EQ(Bytes(eeprom.begin() + 0x1E, eeprom.begin() + 0x24), Bytes(6, 0));
  EXPECT_EQ(Bytes(eeprom.begin() + 0x5C, eeprom.begin() + 0x60), Bytes(4, 0));
  // 0x24 lies directly behind the first block, so a write one byte too long would destroy the
  // model code.
  EXPECT_EQ(eeprom[0x24], 12) << "the model code after them stays";
  Varkel::DiveComputer::DiveHistory history;
  ASSERT_EQ(device->getDiveHistory(history), DR::OK);
  EXPECT_EQ(history.numberOfDives, 0u);
}

TEST_F(AcwDeviceTest, ResetHistoryStopsAtTheFirstFailedWrite) {
  AcwDeviceModel model = diveComputer(12, {});
  std::fill(model.eeprom.begin() + 0x5C, model.eeprom.begin() + 0x60, 0x22);
  AcwInProcess link(model);
  const auto device = deviceOn(link);
  AcwEmu::AcwBehaviour behaviour;
  behaviour.badChecksums = true;  // the write enable gets no usable answer
  link.emulator().setBehaviour(behaviour);
  EXPECT_NE(device->resetHistory(), DR::OK);
  const Bytes& eeprom = link.emulator().state().eeprom;
  // The second block keeps its 0x22 filling, as the failure at the write enable ends the whole
  // reset.
  EXPECT_EQ(Bytes(eeprom.begin() + 0x5C, eeprom.begin() + 0x60), Bytes(4, 0x22));
  const auto sent = commands(link);
  EXPECT_EQ(std::count(sent.begin(), sent.end(), 6), 0) << "nothing written";
}

TEST(AcwDeviceOverPty, DownloadsEndToEndThroughTheRegisteredClass) {
  TempDir dir;
  const fs::path data = dir.path() / "data";
  fs::create_directories(data);
  TestLibrary library;
  library.load(data);

  StoredDive nitrox = diveOn(4, 8);
  nitrox.oxygen = 32;
  // Drops the samples that diveOn added, so the profile holds only the steps below, which again
  // add up to 0: 40 - 20 - 20.
  nitrox.samples = {};
  nitrox.depth(40).gasSwitch(50).depth(-20).event(StoredDive::kBookmark).depth(-20);
  AcwEmu::AcwConnection connection(diveComputer(22, {diveOn(3, 7), nitrox}));

  const auto rows = Registry::deviceClasses();
  const auto row = std::find_if(rows.begin(), rows.end(), [](const auto& r) {
    // Compared as a std::string, so that the characters count and not the address of the name.
    return std::string(r.className) == "ACWDevice";
  });
  ASSERT_NE(row, rows.end());
  DeviceInfoCache cache;
  const std::shared_ptr<EndDevice> made = row->create(connection.host().shared_from_this(), cache);
  // The creation function returns the base class; the cast shows the right class was made and
  // gives access to setLogLibrary.
  const auto device = std::dynamic_pointer_cast<ACWDevice>(made);
  ASSERT_TRUE(device);
  device->start();
  EXPECT_EQ(device->getName(), "Tullo");
  device->setLogLibrary(library);
  ASSERT_EQ(device->loadDiveLogs(), DR::OK);

  const ptree logs = library.getDeviceLogs("1020304");
  ASSERT_EQ(logs.count("Log"), 2u);
  const fs::path file = data / "log-1020304-2024-05-04T08_20_00.xml";
  ASSERT_TRUE(fs::exists(file));
  const std::string xml = readFile(file);
  // 32 % oxygen turns the dive mode from Air into EAN, and the gas switch makes the second gas
  // appear as number 2.
  EXPECT_NE(xml.find("<DiveMode>EAN</DiveMode>"), std::string::npos);
  EXPECT_NE(xml.find("<GasNumber>2</GasNumber>"), std::string::npos);
  EXPECT_NE(xml.find("<Bookmark/>"), std::string::npos);
  EXPECT_NE(xml.find("<name>Varkel TULLO</name>"), std::string::npos);
  EXPECT_TRUE(fs::exists(data / "log-1020304-2024-05-03T07_20_00.xml"));
}

}  // namespace
