// The NSP device base's descriptor set and markup trees against the NSP
// emulator: descriptors from the device or from the log library's cache
// (a real data directory), the refetch rules, markup reads with their
// request status, and chunked markup writes.
#include <gtest/gtest.h>

#include <boost/property_tree/xml_parser.hpp>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "EmulatedConnection.h"
#include "MessageWriter.h"
#include "NspTestDevice.h"
#include "ZmlFixtures.h"
#include "devicebase/NspEndDevice.h"
#include "storage/LogLibrary.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "vexa/ZmlDescriptor.h"

namespace pt = boost::property_tree;
using NspTest::requestsOf;

namespace {

class Library : public Holvine::LogLibrary {
 public:
  Library() = default;
};

class ZmlWatch : public NspEndDevice {
 public:
  ZmlWatch(std::shared_ptr<Tessarine::ProtocolHost> host, DeviceInfoCache& cache,
           bool oneChunkPerPacket = false)
      : NspEndDevice(std::move(host), cache), mOneChunkPerPacket(oneChunkPerPacket) {}
  std::string getDeviceFamily() override { return "TestFamily"; }
  bool binZmlChunkMustFitIntoOneNspPacket() override { return mOneChunkPerPacket; }

 private:
  bool mOneChunkPerPacket;
};

pt::ptree parse(const std::string& xml) {
  pt::ptree tree;
  std::istringstream in(xml);
  pt::read_xml(in, tree, pt::xml_parser::trim_whitespace);
  return tree;
}

// The chunk headers of a message (id, payload size), read from the
// format's table: id byte (0xFF: 16-bit id), size byte (0xFF: 32-bit size).
std::vector<std::pair<unsigned, std::uint64_t>> chunks(const NspEmu::Bytes& m) {
  std::vector<std::pair<unsigned, std::uint64_t>> out;
  std::size_t p = 8;
  while (p + 2 <= m.size()) {
    unsigned id = m[p++];
    if (id == 0xFF) {
      id = m[p] | m[p + 1] << 8;
      p += 2;
    }
    std::uint64_t size = m[p++];
    if (size == 0xFF) {
      size = m[p] | m[p + 1] << 8 | m[p + 2] << 16 | std::uint64_t(m[p + 3]) << 24;
      p += 4;
    }
    out.emplace_back(id, size);
    p += size;
  }
  return out;
}

class NspZmlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    library.load(dir.path());
    connection.emulator().update([](NspEmu::DeviceModel& m) { NspEmu::addZmlSettings(m); });
  }
  std::shared_ptr<ZmlWatch> watch(bool oneChunkPerPacket = false) {
    DeviceInfoCache cache;
    auto device = std::make_shared<ZmlWatch>(connection.sharedHost(), cache, oneChunkPerPacket);
    device->setLogLibrary(&library);
    return device;
  }
  std::size_t descriptorRequests() {
    return requestsOf(connection.emulator(), 18, 2).size() +
           requestsOf(connection.emulator(), 17, 4).size();
  }
  void setVersion(std::uint8_t major, std::uint8_t minor) {
    connection.emulator().update([&](NspEmu::DeviceModel& m) {
      m.identity.software.major = major;
      m.identity.software.minor = minor;
    });
  }

  TestSupport::TempDir dir;
  Library library;
  NspEmu::EmulatedConnection connection;
};

TEST_F(NspZmlTest, DescriptorsComeFromTheDeviceOnceThenFromTheCache) {
  auto first = watch();
  EXPECT_EQ(first->loadDescriptor(false), DeviceResult::OK);
  EXPECT_EQ(requestsOf(connection.emulator(), 18, 2).size(), 1u);
  EXPECT_EQ(first->getDescriptors()->size(), 9u);
  EXPECT_EQ(first->loadDescriptor(false), DeviceResult::OK);  // loaded: nothing asked
  EXPECT_EQ(descriptorRequests(), 1u);
  EXPECT_FALSE(library.getDescriptorsFilename("EMU0000001").empty());

  // A second connection of the same serial and firmware: from the cache.
  connection.emulator().clearRequests();
  auto second = watch();
  EXPECT_EQ(second->loadDescriptor(false), DeviceResult::OK);
  EXPECT_EQ(second->getDescriptors()->size(), 9u);
  EXPECT_EQ(descriptorRequests(), 0u);

  // Other firmware: fetched again and the cache entry replaced.
  setVersion(1, 3);
  auto updated = watch();
  EXPECT_EQ(updated->loadDescriptor(false), DeviceResult::OK);
  EXPECT_EQ(descriptorRequests(), 1u);
  std::size_t size = 0;
  std::uint8_t* data = nullptr;
  EXPECT_FALSE(library.getDeviceDescriptors("EMU0000001", "1.2.3", size, &data));
  ASSERT_TRUE(library.getDeviceDescriptors("EMU0000001", "1.3.3", size, &data));
  EXPECT_EQ(NspEmu::Bytes(data, data + size), NspEmu::zmlDescriptorImage());
  delete[] data;
}

// Descriptors fetched anew (other firmware) replace the descriptor record
// only: the logs the library holds for the device stay.
TEST_F(NspZmlTest, NewDescriptorsKeepTheDevicesLogs) {
  EXPECT_EQ(watch()->loadDescriptor(false), DeviceResult::OK);
  boost::property_tree::ptree info;
  info.put("serial", "EMU0000001");
  info.put("version.software", "1.2.3");
  boost::property_tree::ptree entry;
  entry.put("LogTime", "2015-06-01T12:00:00");
  entry.put("Filename", "a.log");
  ASSERT_TRUE(library.addDeviceLog(info, entry));
  ASSERT_EQ(library.getDeviceLogs("EMU0000001").count("Log"), 1u);

  setVersion(1, 3);
  EXPECT_EQ(watch()->loadDescriptor(false), DeviceResult::OK);
  EXPECT_EQ(descriptorRequests(), 2u);
  EXPECT_EQ(library.getDeviceLogs("EMU0000001").count("Log"), 1u);
  std::size_t size = 0;
  std::uint8_t* data = nullptr;
  ASSERT_TRUE(library.getDeviceDescriptors("EMU0000001", "1.3.3", size, &data));
  delete[] data;
}

TEST_F(NspZmlTest, FirmwareMajor255AndForceAlwaysAskTheDevice) {
  watch()->loadDescriptor(false);
  connection.emulator().clearRequests();
  watch()->loadDescriptor(true);
  EXPECT_EQ(descriptorRequests(), 1u);

  setVersion(255, 0);
  for (int i = 0; i < 2; ++i) watch()->loadDescriptor(false);
  EXPECT_EQ(descriptorRequests(), 3u);
  std::size_t size = 0;
  std::uint8_t* data = nullptr;
  ASSERT_TRUE(library.getDeviceDescriptors("EMU0000001", "255.0.3", size, &data));
  delete[] data;
}

TEST_F(NspZmlTest, DeviceWithoutPathDescriptorsIsAskedForSettingsDescriptors) {
  NspEmu::Behaviour behaviour;
  behaviour.errorReplies[{18, 2}] = 0x02;  // not supported
  connection.emulator().setBehaviour(behaviour);
  auto device = watch();
  EXPECT_EQ(device->loadDescriptor(false), DeviceResult::OK);
  EXPECT_EQ(requestsOf(connection.emulator(), 17, 4).size(), 1u);

  // With an image that does not decode, every attempt asks for the
  // settings descriptors and the path request is not tried again.
  connection.emulator().clearRequests();
  connection.emulator().update(
      [](NspEmu::DeviceModel& m) { m.blocks.descriptors = NspEmu::brokenDescriptorImage(); });
  TestSupport::LogCapture log(LOG_LEVEL_ERROR);
  EXPECT_EQ(device->loadDescriptor(true), DeviceResult::NOT_VALID_DATA);
  EXPECT_EQ(requestsOf(connection.emulator(), 18, 2).size(), 1u);
  EXPECT_EQ(requestsOf(connection.emulator(), 17, 4).size(), 3u);
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "NspEndDevice::loadDescriptor: Failed to decode -> giving up"));
  // The cache keeps the image that decoded.
  std::size_t size = 0;
  std::uint8_t* data = nullptr;
  ASSERT_TRUE(library.getDeviceDescriptors("EMU0000001", "1.2.3", size, &data));
  EXPECT_EQ(NspEmu::Bytes(data, data + size), NspEmu::zmlDescriptorImage());
  delete[] data;
}

TEST_F(NspZmlTest, FailedRequestEndsTheLoadAtOnceAndCachesNothing) {
  NspEmu::Behaviour behaviour;
  behaviour.errorReplies[{18, 2}] = 0x01;
  connection.emulator().setBehaviour(behaviour);
  auto device = watch();
  TestSupport::LogCapture log(LOG_LEVEL_ERROR);
  EXPECT_EQ(device->loadDescriptor(false), DeviceResult::ERROR);
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "NspEndDevice::loadDescriptor: Failed to read (path) descriptors"));
  EXPECT_EQ(descriptorRequests(), 1u);
  EXPECT_TRUE(library.getDescriptorsFilename("EMU0000001").empty());
}

TEST_F(NspZmlTest, CachedImageThatDoesNotDecodeIsTriedThreeTimes) {
  auto device = watch();
  library.addDevice(device->getDeviceInfoTree());
  const auto broken = NspEmu::brokenDescriptorImage();
  library.setDeviceDescriptors("EMU0000001", "1.2.3", broken.size(), broken.data());
  EXPECT_EQ(device->loadDescriptor(false), DeviceResult::NOT_VALID_DATA);
  EXPECT_EQ(descriptorRequests(), 0u);
}

TEST_F(NspZmlTest, WholeSettingsReadReturnsMarkupWithStatus200) {
  auto device = watch();
  std::string text;
  EXPECT_EQ(device->getZmlData("<zml.DeviceSettings/>", text), DeviceResult::OK);
  const pt::ptree answer = parse(text);
  EXPECT_EQ(answer.get<int>("zml.Holvine.RequestStatus.Status"), 200);
  EXPECT_FALSE(answer.get_child_optional("zml.Holvine.RequestStatus.Message"));
  EXPECT_EQ(answer.get<int>("zml.DeviceSettings.General.Depth"), 3);
  EXPECT_EQ(answer.get<int>("zml.DeviceSettings.General.Interval"), 1200);
  EXPECT_EQ(answer.get<int>("zml.DeviceSettings.Display.Contrast"), 7);
  EXPECT_EQ(answer.get<std::string>("zml.<xmlattr>.xmlns"), NspEndDevice::getZmlNamespace());
  EXPECT_EQ(answer.get<std::string>("zml.<xmlattr>.xmlns:xsi"),
            "http://www.w3.org/2001/XMLSchema-instance");

  // A second read: no descriptor request.
  const std::size_t asked = descriptorRequests();
  EXPECT_EQ(device->getZmlData("<zml.DeviceSettings/>", text), DeviceResult::OK);
  EXPECT_EQ(descriptorRequests(), asked);
}

TEST_F(NspZmlTest, UnknownQueryReloadsOnceThenReportsIt) {
  auto device = watch();
  device->loadDescriptor(false);
  connection.emulator().clearRequests();
  std::string text;
  TestSupport::LogCapture log(LOG_LEVEL_ERROR);
  EXPECT_EQ(device->getZmlData("<zml><Other><X>1</X></Other></zml>", text),
            DeviceResult::NOT_VALID_DATA);
  EXPECT_EQ(descriptorRequests(), 1u);  // one forced reload
  const pt::ptree answer = parse(text);
  EXPECT_EQ(answer.get<int>("zml.Holvine.RequestStatus.Status"),
            EndDevice::deviceResultToStatusCode(DeviceResult::NOT_VALID_DATA));
  EXPECT_EQ(answer.get<std::string>("zml.Holvine.RequestStatus.Message"),
            "Could not encode query to binary format");
}

TEST_F(NspZmlTest, ReadStatusCarriesTheFailure) {
  auto device = watch();
  std::string text;
  {
    NspEmu::Behaviour behaviour;
    behaviour.errorReplies[{18, 2}] = 0x01;
    connection.emulator().setBehaviour(behaviour);
    EXPECT_EQ(device->getZmlData("<zml.DeviceSettings/>", text), DeviceResult::ERROR);
    EXPECT_EQ(parse(text).get<std::string>("zml.Holvine.RequestStatus.Message"),
              "Failed to load descriptors from the device");
  }
  {
    connection.emulator().setBehaviour({});
    connection.emulator().update(
        [](NspEmu::DeviceModel& m) { m.blocks.settings = NspEmu::brokenDescriptorImage(); });
    EXPECT_EQ(device->getZmlData("<zml.DeviceSettings/>", text), DeviceResult::NOT_VALID_DATA);
    const pt::ptree answer = parse(text);
    EXPECT_EQ(answer.get<int>("zml.Holvine.RequestStatus.Status"), 400);
    EXPECT_FALSE(answer.get_child_optional("zml.Holvine.RequestStatus.Message"));
  }
}

TEST_F(NspZmlTest, WriteSendsTheEncodedMarkupWithStatus200) {
  auto device = watch();
  std::string status;
  EXPECT_EQ(device->setZmlData(
                "<zml><DeviceSettings><General><Depth>9</Depth></General></DeviceSettings></zml>",
                status),
            DeviceResult::OK);
  EXPECT_EQ(parse(status).get<int>("zml.Holvine.RequestStatus.Status"), 200);
  const auto sets = connection.emulator().state().blocks.pathSets;
  ASSERT_EQ(sets.size(), 1u);
  const auto written = chunks(sets[0]);
  ASSERT_FALSE(written.empty());
  EXPECT_EQ(written[0], (std::pair<unsigned, std::uint64_t>{1, 1}));

  // Text no descriptor matches: NOT_VALID_DATA, an empty status, nothing sent.
  EXPECT_EQ(device->setZmlData("<zml><Other>1</Other></zml>", status),
            DeviceResult::NOT_VALID_DATA);
  EXPECT_TRUE(status.empty());
  EXPECT_EQ(connection.emulator().state().blocks.pathSets.size(), 1u);
}

TEST_F(NspZmlTest, WriteCutsChunksAtThePacketLimit) {
  std::string plans = "<zml><DeviceSettings><Plans>";
  for (int i = 0; i < 600; ++i)
    plans += "<Plan><Depth>" + std::to_string(i % 200) + "</Depth><Time>" + std::to_string(i) +
             "</Time></Plan>";
  plans += "</Plans></DeviceSettings></zml>";
  for (const bool limited : {false, true}) {
    SCOPED_TRACE(limited);
    connection.emulator().update([](NspEmu::DeviceModel& m) { m.blocks.pathSets.clear(); });
    auto device = watch(limited);
    ASSERT_EQ(device->getMaxPacketSize(), 1024u);
    std::string status;
    if (!limited) {
      // Uncut, a group chunk is larger than a packet: the write refuses it.
      EXPECT_NE(device->setZmlData(plans, status), DeviceResult::OK);
      EXPECT_EQ(parse(status).get<std::string>("zml.Holvine.RequestStatus.Message"),
                "Failed to write to device");
      EXPECT_TRUE(connection.emulator().state().blocks.pathSets.empty());
      continue;
    }
    ASSERT_EQ(device->setZmlData(plans, status), DeviceResult::OK) << status;
    const auto sets = connection.emulator().state().blocks.pathSets;
    ASSERT_EQ(sets.size(), 1u);
    std::uint64_t largest = 0, records = 0;
    for (const auto& [id, size] : chunks(sets[0])) {
      largest = std::max(largest, size);
      if (id == 6) records += size / 3;
    }
    EXPECT_EQ(records, 600u);
    EXPECT_LE(largest + 6, 1010u);  // the chunk and its longest header
    EXPECT_GT(largest + 6, 900u);   // cut near the limit, not into small pieces
  }
}

TEST_F(NspZmlTest, DescriptorsOfNamesThatTryToLeaveStayInTheDataDirectory) {
  connection.emulator().update([](NspEmu::DeviceModel& m) { m.identity.serial = "../../x"; });
  auto device = watch();
  EXPECT_EQ(device->loadDescriptor(false), DeviceResult::OK);
  const std::string name = library.getDescriptorsFilename("../../x");
  EXPECT_FALSE(name.empty());
  EXPECT_EQ(std::filesystem::path(name).parent_path(), dir.path()) << name;
  EXPECT_EQ(std::filesystem::path(name).filename().string().find(".."), std::string::npos) << name;
}

// The device's own history record joins a settings tree; an answer that
// holds none leaves the tree as it was.
TEST_F(NspZmlTest, DeviceHistoryJoinsTheSettingsOnlyWhenTheDeviceHasOne) {
  auto device = watch();
  pt::ptree settings;
  settings.put("zml.Settings.Depth", 3);
  connection.emulator().update(
      [](NspEmu::DeviceModel& m) { m.blocks.otherPathAnswer = NspEmu::zmlHistoryAnswer(); });
  ASSERT_EQ(device->addDeviceHistory(settings), DeviceResult::OK);
  EXPECT_EQ(settings.get<int>("zml.DeviceHistory.Dives"), 42);
  EXPECT_EQ(settings.get<int>("zml.DeviceHistory.MaxDepth"), 5320);
  EXPECT_EQ(settings.get<int>("zml.Settings.Depth"), 3);
  EXPECT_FALSE(settings.get_child_optional("zml.Holvine"));

  connection.emulator().update([](NspEmu::DeviceModel& m) { m.blocks.otherPathAnswer.reset(); });
  pt::ptree other;
  other.put("zml.Settings.Depth", 4);
  const pt::ptree before = other;
  EXPECT_NE(device->addDeviceHistory(other), DeviceResult::OK);
  EXPECT_EQ(other, before);
}

}  // namespace
