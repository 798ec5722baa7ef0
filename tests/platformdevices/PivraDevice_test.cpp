// The third-generation watch's core against the emulated watch: sizes and
// log area by hardware letter, the real serial read at start and recorded
// with the device in the log library, a watch in its boot loader left
// alone, the weighted progress of long operations, the watch's own
// requests handed to the host's callback, and the escaped path texts.
#include "platformdevices/pivra/PivraDevice.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <vector>

#include "EmulatedConnection.h"
#include "ZmlFixtures.h"
#include "storage/LogLibrary.h"
#include "support/TempDir.h"
#include "platformdevices/pivra/PivraTasks.h"
#include "common/FileUtil.h"
#include "tasks/NspDeviceCommands.h"

namespace {

using NspEmu::Bytes;
using NspEmu::EmulatedConnection;
using NspEmu::Framing;
using Task::TaskResult;

constexpr auto kHang = std::chrono::seconds(30);  // ends a hung test only

NspEmu::DeviceModel pivraModel(char letter = 'B', const std::string& realSerial = "PV0000000042",
                               const std::string& name = "Pivra") {
  NspEmu::DeviceModel model;
  model.identity.name = name;
  model.identity.serial = "PW0001";
  model.identity.hardware = {static_cast<std::uint8_t>(letter), 1, 0};
  model.identity.software = {2, 0, 0};
  model.watch.enabled = true;
  model.watch.realSerial = realSerial;
  NspEmu::addZmlSettings(model);
  return model;
}

std::size_t countApp(EmulatedConnection& c, std::uint8_t subId) {
  std::size_t n = 0;
  for (const auto& r : c.emulator().requests())
    if (r.id == 11 && r.subId == subId) ++n;
  return n;
}

TEST(PivraSizes, HardwareLetterDecidesExtFlashAndLogArea) {
  struct Case {
    char letter;
    std::uint32_t extFlash;
    std::uint32_t logArea;
  };
  for (const Case& c : {Case{'A', 0x400000, 0x3C0000}, Case{'@', 0x400000, 0x3C0000},
                        Case{'B', 0x800000, 0x7C0000}, Case{'C', 0x800000, 0x7C0000}}) {
    SCOPED_TRACE(c.letter);
    EmulatedConnection connection(Framing::None, pivraModel(c.letter));
    PivraDevice watch(connection.sharedHost(), false);
    EXPECT_EQ(watch.getExtFlashSize(), c.extFlash);
    EXPECT_EQ(watch.logAreaLength(), c.logArea);
    EXPECT_EQ(watch.logAreaOffset(), 0x40000u);
    EXPECT_EQ(watch.getRamSize(), 0x10000u);
    EXPECT_EQ(watch.getFlashSize(), 0x80000u);
    EXPECT_EQ(watch.getClassName(), "PivraDevice");
    EXPECT_TRUE(watch.isValid());
  }
  // Without a readable version: 8 MiB.
  EmulatedConnection connection(Framing::None, pivraModel());
  PivraDevice unknown(connection.sharedHost(), true);
  EXPECT_EQ(unknown.getExtFlashSize(), 0x800000u);
  EXPECT_EQ(unknown.logAreaLength(), 0x7C0000u);
}

TEST(PivraSerial, RealSerialAsTheWatchSendsIt) {
  struct Case {
    std::string sent;
    std::string kept;
  };
  for (const Case& c : {Case{"#PV1234", "PV1234"}, Case{"PV1234", "PV1234"},
                        Case{"ABCDEFGHIJKLMNO", "ABCDEFGHIJKLMNO"},
                        Case{"ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNO"}, Case{"", ""}}) {
    SCOPED_TRACE(c.sent);
    EmulatedConnection connection(Framing::None, pivraModel('B', c.sent));
    PivraDevice watch(connection.sharedHost(), false);
    watch.queryRealSerial();
    EXPECT_EQ(watch.getRealSerial().value_or("none"), c.kept);
    EXPECT_EQ(countApp(connection, 30), 1u);
  }
}

TEST(PivraSerial, RefusedOrShortReplyKeepsTheOldSerial) {
  for (const bool shortReply : {false, true}) {
    SCOPED_TRACE(shortReply);
    EmulatedConnection connection(Framing::None, pivraModel());
    PivraDevice watch(connection.sharedHost(), false);
    watch.queryRealSerial();
    ASSERT_EQ(watch.getRealSerial().value_or(""), "PV0000000042");
    if (shortReply) {
      connection.emulator().update([](NspEmu::DeviceModel& m) {
        m.watch.realSerial = "OTHER";
        m.watch.faults.shortReply.insert(30);
      });
    } else {
      NspEmu::Behaviour behaviour;
      behaviour.errorReplies[{11, 30}] = NspEmu::Wire::kErrorFailed;
      connection.emulator().setBehaviour(behaviour);
    }
    watch.queryRealSerial();
    EXPECT_EQ(watch.getRealSerial().value_or(""), "PV0000000042");
  }
}

// The host's callback of the watch's own requests, with the thread it ran
// on.
struct HostCallback {
  int calls = 0;
  std::string request;
  std::mutex mutex;
  std::condition_variable called;

  static bool callback(void* context, bool, const std::string& request, std::string& reply) {
    auto* self = static_cast<HostCallback*>(context);
    std::lock_guard<std::mutex> lock(self->mutex);
    ++self->calls;
    self->request = request;
    reply.clear();
    self->called.notify_all();
    return true;
  }
  bool wait() {
    std::unique_lock<std::mutex> lock(mutex);
    return called.wait_for(lock, kHang, [&] { return calls > 0; });
  }
  int count() {
    std::lock_guard<std::mutex> lock(mutex);
    return calls;
  }
};

NspEmu::WireMessage watchRequest(std::uint16_t number) {
  NspEmu::WireMessage own;
  own.id = 18;
  own.subId = 0;
  own.flags = NSP_FLAG_DEVICE | NSP_FLAG_REQUIRE_ACK;
  own.packetNumber = number;
  own.data = {0, 0, 0, 0, 1, 1};
  const Bytes message = NspEmu::zmlHistoryAnswer();
  own.data.insert(own.data.end(), message.begin(), message.end());
  return own;
}

class PivraStart : public ::testing::Test {
 protected:
  void SetUp() override { library.load(dir.path()); }
  std::unique_ptr<PivraDevice> started(EmulatedConnection& connection) {
    auto watch = std::make_unique<PivraDevice>(connection.sharedHost(), false);
    watch->setLogLibrary(&library);
    watch->setRequestCallback(&HostCallback::callback, &host);
    watch->start();
    return watch;
  }
  // The watch sends a request of its own after the next reply; a second
  // round trip makes sure the poll thread has handled it.
  void watchSpeaks(EmulatedConnection& connection, PivraDevice& watch) {
    connection.emulator().update(
        [&](NspEmu::DeviceModel& m) { m.queuedRequests.push_back(watchRequest(0x0700)); });
    ASSERT_EQ(Task::NSP::IsAlive(&watch).runTask(), TaskResult::OK);
    ASSERT_EQ(Task::NSP::IsAlive(&watch).runTask(), TaskResult::OK);
  }

  TestSupport::TempDir dir;
  Holvine::LogLibrary library;
  HostCallback host;
};

TEST_F(PivraStart, AddsTheDeviceWithItsRealSerialAndListens) {
  EmulatedConnection connection(Framing::None, pivraModel('B', "#PV0000000042"));
  auto watch = started(connection);
  EXPECT_EQ(watch->getRealSerial().value_or(""), "PV0000000042");
  ASSERT_TRUE(library.hasDevice("PW0001"));
  const auto* node = library.findDeviceNode("PW0001");
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(library.getDeviceInfo("PW0001").get<std::string>("serial", ""), "PW0001");
  EXPECT_TRUE(library.hasDevice("PV0000000042"));  // found by its real serial too

  watchSpeaks(connection, *watch);
  ASSERT_TRUE(host.wait());
  EXPECT_NE(host.request.find("DeviceHistory"), std::string::npos);
}

TEST_F(PivraStart, BootLoaderIsNeitherAskedNorListenedTo) {
  EmulatedConnection connection(Framing::None, pivraModel('B', "PV9", "BSL"));
  auto watch = started(connection);
  EXPECT_EQ(countApp(connection, 30), 0u);
  EXPECT_EQ(watch->getRealSerial().value_or("none"), "");
  watchSpeaks(connection, *watch);
  EXPECT_EQ(host.count(), 0);
}

TEST(PivraRequests, WithoutCallbackTheRequestIsUnhandled) {
  EmulatedConnection connection(Framing::None, pivraModel());
  PivraDevice watch(connection.sharedHost(), true);
  std::string reply;
  EXPECT_FALSE(PivraDevice::nspRequestCB(&watch, false, "<zml/>", reply));
  HostCallback host;
  watch.setRequestCallback(&HostCallback::callback, &host);
  EXPECT_TRUE(PivraDevice::nspRequestCB(&watch, true, "<zml/>", reply));
  EXPECT_EQ(host.count(), 1);
  watch.setRequestCallback(nullptr, nullptr);
  EXPECT_FALSE(watch.handleNspRequest(nullptr, false, "<zml/>", reply));
}

struct Reported {
  std::vector<float> values;
  static void sink(void* context, Task::DeviceTask*, float value) {
    static_cast<Reported*>(context)->values.push_back(value);
  }
};

TEST(PivraProgress, PhasesWeighTheOverallFraction) {
  Reported reported;
  PivraDevice::ProgressHandler handler;
  handler.callback = &Reported::sink;
  handler.userData = &reported;
  handler.total = 100;
  handler.setNewPhase(25);
  handler.setNewPhase(25);
  handler.setNewPhase(20);
  reported.values.clear();
  PivraDevice::ProgressHandler::progressCB(&handler, nullptr, 0.5f);
  ASSERT_EQ(reported.values.size(), 1u);
  EXPECT_FLOAT_EQ(reported.values[0], 0.6f);
  handler.setNewPhase(25);  // the third phase reported whole as it ends
  EXPECT_FLOAT_EQ(reported.values.back(), 0.7f);
  handler.progress(nullptr, 8.0f);
  EXPECT_FLOAT_EQ(reported.values.back(), 1.0f);

  reported.values.clear();
  handler.total = 0;
  handler.progress(nullptr, 0.5f);
  EXPECT_TRUE(reported.values.empty());
  handler.clear();
  EXPECT_EQ(handler.callback, nullptr);
  EXPECT_EQ(handler.doneWeight, 0u);
}

TEST(PivraProgress, SetupFeedsTheDevicesReporter) {
  EmulatedConnection connection(Framing::None, pivraModel());
  PivraDevice watch(connection.sharedHost(), true);
  Reported percent;
  watch.setProgressCB(&Reported::sink, &percent);
  watch.setupProgress(4);
  watch.progressHandler().setNewPhase(2);
  watch.progressHandler().progress(nullptr, 1.0f);
  ASSERT_FALSE(percent.values.empty());
  EXPECT_FLOAT_EQ(percent.values.back(), 50.0f);
}

// The watch's descriptors here know no time path: the write cannot be
// encoded, nothing goes out as a path write, and the NSP date and time
// requests set the clock to the local time.
TEST(PivraClock, WithoutTheTimePathTheNspRequestsSetTheClock) {
  EmulatedConnection connection(Framing::None, pivraModel());
  TestSupport::TempDir dir;
  Holvine::LogLibrary library;
  library.load(dir.path());
  PivraDevice watch(connection.sharedHost(), false);
  watch.setLogLibrary(&library);
  const boost::posix_time::ptime local(boost::gregorian::date(2026, 5, 4),
                                       boost::posix_time::hours(10) + boost::posix_time::minutes(20));
  const boost::posix_time::ptime utc = local - boost::posix_time::hours(2);
  EXPECT_EQ(watch.setDateAndTime(local, utc), DeviceResult::OK);
  const auto state = connection.emulator().state();
  EXPECT_EQ(state.clock.year, 2026);
  EXPECT_EQ(state.clock.month, 5);
  EXPECT_EQ(state.clock.day, 4);
  EXPECT_EQ(state.clock.hours, 10);
  EXPECT_EQ(state.clock.minutes, 20);
  for (const auto& r : connection.emulator().requests())
    EXPECT_FALSE(r.id == 18 && r.subId == 1) << "a path write went out";
}

// --- Finalizing written areas ------------------------------------------------

std::string checksumOf(std::uint8_t seed) {
  static const char* const kDigits = "0123456789ABCDEF";
  std::string text;
  for (int i = 0; i < 32; ++i) {
    const auto b = static_cast<std::uint8_t>(seed + i);
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}

TEST(PivraFinalize, ChecksumTextFollowsTheAddress) {
  EmulatedConnection connection(Framing::None, pivraModel());
  using Task::NSP::NspTaskWritePmemRawFinalizeWithChecksum;
  const std::string longText(1500, 'C');
  for (const std::string& text : {checksumOf(7), longText}) {
    NspTaskWritePmemRawFinalizeWithChecksum task(0x123456, text, connection.device());
    EXPECT_EQ(task.runTask(), TaskResult::OK);
  }
  const auto finalizes = connection.emulator().state().watch.checksumFinalizes;
  ASSERT_EQ(finalizes.size(), 2u);
  EXPECT_EQ(finalizes[0].first, 0x123456u);
  EXPECT_EQ(finalizes[0].second, checksumOf(7));
  EXPECT_EQ(finalizes[1].second, longText.substr(0, 1024));
}

TEST(PivraFinalize, ArrayAnswersTheUnverifiedAreas) {
  using Task::NSP::NspTaskWritePmemRawFinalizeArray;
  struct Case {
    const char* name;
    std::set<std::uint32_t> unverified;
    std::uint32_t claimed;
    bool supported;
    TaskResult result;
    std::vector<std::uint32_t> left;
  };
  const std::vector<Case> cases = {
      {"all verified", {}, 0, true, TaskResult::OK, {}},
      {"one left", {0x2000}, 0, true, TaskResult::OK, {0x2000}},
      {"count past the items", {0x2000}, 200, true, TaskResult::OK, {0x2000}},
      {"not supported", {}, 0, false, TaskResult::NOT_SUPPORTED, {0x1000, 0x2000, 0x3000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EmulatedConnection connection(Framing::None, pivraModel());
    connection.emulator().update([&](NspEmu::DeviceModel& m) {
      m.watch.unverified = c.unverified;
      m.watch.claimedUnverifiedCount = c.claimed;
      m.watch.finalizeArraySupported = c.supported;
    });
    NspTaskWritePmemRawFinalizeArray task(connection.device());
    for (std::uint32_t address : {0x1000u, 0x2000u, 0x3000u})
      ASSERT_TRUE(task.addItem(address, checksumOf(static_cast<std::uint8_t>(address >> 12))));
    EXPECT_EQ(task.runTask(), c.result);
    std::vector<std::uint32_t> left;
    for (const auto& item : task.items()) left.push_back(item.address);
    EXPECT_EQ(left, c.left);
    if (!c.supported) continue;
    const auto arrays = connection.emulator().state().watch.finalizeArrays;
    ASSERT_EQ(arrays.size(), 1u);
    ASSERT_EQ(arrays[0].size(), 3u);
    EXPECT_EQ(arrays[0][1].first, 0x2000u);
    Bytes digest;
    for (int i = 0; i < 32; ++i) digest.push_back(static_cast<std::uint8_t>(2 + i));
    EXPECT_EQ(arrays[0][1].second, digest);
  }
}

TEST(PivraFinalize, ArrayHoldsTwentyEightItems) {
  EmulatedConnection connection(Framing::None, pivraModel());
  Task::NSP::NspTaskWritePmemRawFinalizeArray task(connection.device());
  for (std::uint32_t i = 0; i < 28; ++i) EXPECT_TRUE(task.addItem(i, checksumOf(0)));
  EXPECT_FALSE(task.addItem(28, checksumOf(0)));
  EXPECT_EQ(task.count(), 28u);
  EXPECT_EQ(task.runTask(), TaskResult::OK);
  EXPECT_EQ(task.count(), 0u);
  const auto arrays = connection.emulator().state().watch.finalizeArrays;
  ASSERT_EQ(arrays.size(), 1u);
  EXPECT_EQ(arrays[0].size(), 28u);
}

// --- Binary data areas --------------------------------------------------------

boost::property_tree::ptree areaTree(const std::string& appsChecksum) {
  boost::property_tree::ptree tree;
  boost::property_tree::ptree apps;
  apps.put("Name", "Apps");
  apps.put("Address", "4096");
  apps.put("Size", "16");
  apps.put("Checksum", appsChecksum);
  boost::property_tree::ptree rules;
  rules.put("Name", "Rules");
  rules.put("Address", "8192");
  rules.put("Size", "8");
  rules.put("Checksum", "0");
  tree.add_child("zml.BinaryDataAreas.BinaryDataArea", apps);
  tree.add_child("zml.BinaryDataAreas.BinaryDataArea", rules);
  return tree;
}

TEST(PivraAreas, FoundByName) {
  auto tree = areaTree("X");
  bool found = false;
  EXPECT_EQ(PivraDevice::findBinaryArea(found, tree, "Rules").get<std::string>("Address"), "8192");
  EXPECT_TRUE(found);
  EXPECT_EQ(&PivraDevice::findBinaryArea(found, tree, "Routes"), &tree);
  EXPECT_FALSE(found);
  EXPECT_EQ(PivraDevice::getBinaryArea(tree, "Apps").get<std::string>("Size"), "16");
  EXPECT_TRUE(PivraDevice::getBinaryArea(tree, "Routes").empty());
  EXPECT_TRUE(PivraDevice::getBinaryArea(boost::property_tree::ptree(), "Apps").empty());

  EXPECT_EQ(PivraDevice::setBinaryAreaFile(tree, "Apps", "/x/Apps.bin"), DeviceResult::OK);
  EXPECT_EQ(tree.get_child("zml.BinaryDataAreas").front().second.get<std::string>("ChecksumServer"),
            std::string(64, 'F'));
  const auto before = tree;
  EXPECT_EQ(PivraDevice::setBinaryAreaFile(tree, "Routes", "/x/R.bin"), DeviceResult::ERROR);
  EXPECT_EQ(tree, before);

  // An area without a name ends the search.
  boost::property_tree::ptree nameless;
  nameless.add_child("zml.BinaryDataAreas.BinaryDataArea", boost::property_tree::ptree("x"));
  nameless.add_child("zml.BinaryDataAreas.BinaryDataArea", areaTree("X").get_child(
                                                               "zml.BinaryDataAreas").front().second);
  PivraDevice::findBinaryArea(found, nameless, "Apps");
  EXPECT_FALSE(found);
}

TEST(PivraAreas, OnlyAChangedImageIsKept) {
  EmulatedConnection connection(Framing::None, pivraModel());
  TestSupport::TempDir dir;
  PivraDevice watch(connection.sharedHost(), true);
  DeviceContext context;
  context.dataDirectory = dir.path();
  watch.setContext(context);
  const Bytes image(16, 0x5A);
  const std::string sum = Util::calcChecksum(image.data(), image.size());

  auto same = areaTree(sum);
  const auto before = same;
  watch.handleBinArea(same, "Apps", image.data(), static_cast<std::uint32_t>(image.size()));
  EXPECT_EQ(same, before);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "Apps.bin"));

  auto changed = areaTree("0123");
  watch.handleBinArea(changed, "Apps", image.data(), static_cast<std::uint32_t>(image.size()));
  const auto& apps = changed.get_child("zml.BinaryDataAreas").front().second;
  EXPECT_EQ(apps.get<std::string>("ChecksumDevice"), "0123");
  EXPECT_EQ(apps.get<std::string>("ChecksumServer"), sum);
  EXPECT_EQ(apps.get<std::string>("PathToFile"), (dir.path() / "Apps.bin").string());
  EXPECT_FALSE(apps.get_optional<std::string>("Checksum"));
  EXPECT_EQ(std::filesystem::file_size(dir.path() / "Apps.bin"), 16u);

  auto unsafe = areaTree("0123");
  unsafe.get_child("zml.BinaryDataAreas").front().second.put("Name", "../Apps");
  const auto unsafeBefore = unsafe;
  watch.handleBinArea(unsafe, "../Apps", image.data(), static_cast<std::uint32_t>(image.size()));
  EXPECT_EQ(unsafe, unsafeBefore);
}

TEST(PivraAreas, AreaReadIntoAFile) {
  auto model = pivraModel();
  model.watch.pmem.assign(0x3000, 0);
  for (std::size_t i = 0; i < 16; ++i) model.watch.pmem[4096 + i] = static_cast<std::uint8_t>(i + 1);
  EmulatedConnection connection(Framing::None, model);
  TestSupport::TempDir dir;
  PivraDevice watch(connection.sharedHost(), false);
  const std::string file = (dir.path() / "apps.bin").string();
  EXPECT_EQ(watch.loadBinaryAreaToFile(areaTree("X"), "Apps", file), DeviceResult::OK);
  EXPECT_EQ(std::filesystem::file_size(file), 16u);
  EXPECT_EQ(watch.loadBinaryAreaToFile(areaTree("X"), "Routes", file), DeviceResult::ERROR);
  auto huge = areaTree("X");
  huge.get_child("zml.BinaryDataAreas").front().second.put("Size", "4294967295");
  EXPECT_EQ(watch.loadBinaryAreaToFile(huge, "Apps", file), DeviceResult::ERROR);
  EXPECT_EQ(std::filesystem::file_size(file), 16u);  // the earlier file stays
}

TEST(PivraPaths, TextsAndEscapedValues) {
  EXPECT_EQ(PivraDevice::startingElement("zml.DeviceSettings.Status"),
            "<zml.DeviceSettings.Status>");
  EXPECT_EQ(PivraDevice::closingElement("zml.A"), "</zml.A>");
  EXPECT_EQ(PivraDevice::completeElement("zml.DeviceSettings.Status"),
            "<zml.DeviceSettings.Status/>");
  EXPECT_EQ(PivraDevice::valueElement("zml.A", "a&b<c>\"d'"),
            "<zml.A>a&amp;b&lt;c&gt;&quot;d&apos;</zml.A>");
}

}  // namespace
