// The firmware update and the file copies of the wrapper against the NSP
// emulator through the library's NSP host: the emulator restarts when told
// to (it goes away and comes back), and the test plays the device
// manager's part, reporting the device lost and found again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <boost/property_tree/xml_parser.hpp>
#include <sstream>

#include "EmulatedConnection.h"
#include "HostRecorder.h"
#include "ZmlFixtures.h"
#include "common/FileUtil.h"
#include "core/Log.h"
#include "devicebase/NspEndDevice.h"
#include "tasks/NspFileTasks.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "wrapper/HolvineWrapper.h"

namespace fs = std::filesystem;
namespace pt = boost::property_tree;
using TestSupport::readFile;
using TestSupport::TempDir;
using TestSupport::writeFile;

namespace {

// An NSP watch whose settings read succeeds without talking to the device, so the requests a test
// lists come from the copy or update under test. The wrapper tells such watches apart by object:
// after a restart the tests hand it a new one over the same host.
class TransferWatch : public NspEndDevice {
 public:
  // The identity is passed to the base ready-made. record() has to be static, because it runs
  // before the base class is constructed.
  TransferWatch(std::shared_ptr<Tessarine::ProtocolHost> host)
      : NspEndDevice(record(), std::move(host)) {}
  std::string getDeviceFamily() override { return "Family"; }
  // Answers with one fixed value. The last test looks for this 3 in the settings file the wrapper
  // writes, next to the values that come from the history.
  DeviceResult doLoadSettings(pt::ptree& tree) override {
    tree.put("zml.Settings.Depth", "3");
    return DeviceResult::OK;
  }

 private:
  static NspExtendedDeviceInfo record() {
    NspExtendedDeviceInfo info;
    // strncpy fills the rest of the range with zeros, so these short names end properly within the
    // bytes it covers. The serial W1 comes back in the host's "found W1".
    std::strncpy(info.name, "Watch", sizeof info.name - 1);
    std::strncpy(info.serial, "W1", sizeof info.serial - 1);
    return info;
  }
};

// The file-system dive computer, as the found handler knows it.
class FileSystemComputer : public TransferWatch {
 public:
  using TransferWatch::TransferWatch;
  bool isFileSystemDiveComputer() override { return true; }
};

// The wrapper takes plain function pointers, which cannot capture a fixture, so the callbacks
// write into this one shared recorder. It outlives a single test, which is why SetUp empties it.
WrapperTest::HostRecorder& gHeard = WrapperTest::heard();

void onFound(const char*, const char*, const char* serial, const char*, const char*) {
  gHeard.add(std::string("found ") + serial);
}

// Content that depends on the position, so a shifted or cut copy shows up. Values wrap at 256:
// with seed 3, index 36 gives 255 and index 37 gives 6. Since 7 is odd, the sequence repeats after
// 256 bytes.
std::vector<std::uint8_t> pattern(std::size_t size, unsigned seed) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + seed);
  return bytes;
}

// Carries binary content unchanged, zero bytes included, because the string is built from a range
// and not from a C string. That lets it be compared with what readFile returns.
std::string text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// One command as the emulator received it, reduced to its two ids and the size of its data. Tests
// compare whole lists of these, so a missing, extra or reordered command fails them.
struct Sent {
  std::uint8_t id, subId;
  std::size_t size;
  bool operator==(const Sent& o) const { return id == o.id && subId == o.subId && size == o.size; }
};
// Lets a failed comparison print readable tuples. Without the casts the ids would be written as
// characters.
std::ostream& operator<<(std::ostream& os, const Sent& s) {
  return os << "(" << int(s.id) << "," << int(s.subId) << "," << s.size << ")";
}

// Joins the wrapper, the emulator and the test's own role as device manager. A test sets the
// emulator's behaviour, makes a blocking call on the wrapper, then looks at three records: the
// commands received, the emulator's state and what the host heard.
class FileTransferTest : public ::testing::Test {
 protected:
  // Finding the first watch already produces host events and may produce requests. Both records
  // are emptied at the end, so a test starts with a current device and clean lists.
  void SetUp() override {
    gHeard.take();
    const fs::path config = dir / "config";
    fs::create_directories(config);
    for (const char* f : {"Devices.xml", "ServiceAdapter.xml", "HolvineSettings.xml"})
      fs::copy_file(TestSupport::sourceDir() / "config" / f, config / f);
    wrapper = std::make_unique<Pv::HolvineWrapper>(
        (dir / "data").wstring().c_str(), config.wstring().c_str(), "host.log", onFound,
        WrapperTest::recordLost, nullptr, WrapperTest::recordFlash, WrapperTest::recordDone);
    // Keeps the repeated header attempts from slowing the tests down.
    wrapper->setFirmwareRetryPause(std::chrono::milliseconds(1));
    // Far above the 30 ms an emulated restart takes, so a slow machine does not fail an update.
    // The test whose device stays away shortens it, since that one waits the time out.
    wrapper->setRebootTimeout(std::chrono::seconds(20));
    current = std::make_shared<TransferWatch>(connection.sharedHost());
    wrapper->deviceFound(current);
    gHeard.take();
    connection.emulator().clearRequests();
  }
  // The wrapper goes first and under the lock: a restart reported late then finds a null pointer
  // in the listener and returns. The log output is reset before the members, and with them the
  // temporary directory, are destroyed.
  void TearDown() override {
    {
      std::lock_guard<std::mutex> lock(devicesMutex);
      wrapper.reset();
    }
    Holvine::setDebugOutput("", Holvine::kDefaultRotationThreshold, 0);
  }

  // The emulator restarts on reset and update mode; while away it is lost
  // to the wrapper, and a new device object is found when it is back.
  void rebootingDevice(bool comesBackAfterReset = true) {
    // Starts from the behaviour already set, so error replies a test configured are kept. Call
    // this after setBehaviour: a later setBehaviour with a fresh object would switch the restarts
    // off again.
    NspEmu::Behaviour behaviour = connection.emulator().behaviour();
    behaviour.reboots = true;
    behaviour.rebootTime = std::chrono::milliseconds(30);
    connection.emulator().setBehaviour(behaviour);
    connection.emulator().setRebootListener([this, comesBackAfterReset](bool back) {
      // Shared with TearDown, so the wrapper cannot be destroyed between the null check and the
      // calls below.
      std::lock_guard<std::mutex> lock(devicesMutex);
      if (!wrapper) return;
      if (!back) {
        ++lostEvents;
        // Reports the object that was last found; current is replaced when the emulator is back.
        wrapper->deviceLost(current);
        return;
      }
      // The restart into update mode comes before a reset has been counted, so the device is still
      // found then. After the final reset the count is above zero and its return is kept from the
      // wrapper.
      if (!comesBackAfterReset && connection.emulator().state().resets > 0) return;
      ++foundEvents;
      current = std::make_shared<TransferWatch>(connection.sharedHost());
      wrapper->deviceFound(current);
    });
  }

  // The commands since the last clearRequests, in the order received.
  std::vector<Sent> sent() const {
    std::vector<Sent> out;
    for (const auto& r : connection.emulator().requests())
      out.push_back(Sent{r.id, r.subId, r.data.size()});
    return out;
  }

  // Writes to the same name each time, replacing an earlier image. A successful update deletes the
  // file, so a test that loops has to call this again for each pass.
  fs::path image(const std::vector<std::uint8_t>& bytes) {
    const fs::path file = dir / "image.bin";
    writeFile(file, text(bytes));
    return file;
  }

  // Declared first and so destroyed last, after the connection and the wrapper that may still use
  // files in it.
  TempDir dir;
  // Mutable because sent() is const but reaches the emulator through it.
  mutable NspEmu::EmulatedConnection connection;
  std::unique_ptr<Pv::HolvineWrapper> wrapper;
  std::mutex devicesMutex;
  std::shared_ptr<TransferWatch> current;
  int lostEvents = 0, foundEvents = 0;
};

TEST_F(FileTransferTest, ImageUpdatesThroughTwoRestarts) {
  rebootingDevice();
  const auto bytes = pattern(1040, 3);
  const fs::path file = image(bytes);
  // The checksum a firmware record carries; letter case does not matter.
  std::string checksum = Util::calcChecksum(bytes.data(), bytes.size());
  std::transform(checksum.begin(), checksum.end(), checksum.begin(), ::tolower);
  wrapper->uploadFirmwareFile(file.string().c_str(), checksum);

  // The 1040 bytes split into a 40-byte header and 1000 bytes of image, sent as 512 + 488. The
  // header command carries 48 bytes, 8 more than the header itself. {2, 2} asks for update mode
  // and {2, 0} is the reset; each causes one of the two restarts.
  EXPECT_EQ(sent(), (std::vector<Sent>{{2, 2, 0},
                                       {14, 0, 48},
                                       {14, 1, 512},
                                       {14, 1, 488},
                                       {14, 3, 0},
                                       {2, 0, 0}}));
  const auto state = connection.emulator().state();
  EXPECT_EQ(state.reboots, 2u);
  EXPECT_EQ(state.firmware.header, NspEmu::Bytes(bytes.begin(), bytes.begin() + 40));
  EXPECT_EQ(state.firmware.image, NspEmu::Bytes(bytes.begin() + 40, bytes.end()));
  EXPECT_TRUE(state.firmware.finished);
  EXPECT_FALSE(state.updateMode);  // the final reset left update mode
  EXPECT_EQ(lostEvents, 2);
  EXPECT_EQ(foundEvents, 2);

  // Both restarts stay silent to the host; the settings are read again.
  const auto heard = gHeard.take();
  // Guards the ranges below, which take three entries from either end.
  ASSERT_GE(heard.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(heard.begin(), heard.begin() + 3),
            (std::vector<std::string>{"flash 0", "flash 1", "flash 2"}));
  EXPECT_EQ(std::vector<std::string>(heard.end() - 3, heard.end()),
            (std::vector<std::string>{"flash 100", "done 1 5", "done 1 11"}));
  EXPECT_NE(std::find(heard.begin(), heard.end(), "flash 50"), heard.end());
  // Checks the entries from the fourth up to "flash 100", the third from the end. A lost, found or
  // done event among them would mean that a restart had reached the host.
  for (std::size_t i = 3; i + 2 < heard.size(); ++i) EXPECT_EQ(heard[i].rfind("flash ", 0), 0u);
  EXPECT_FALSE(wrapper->getWaitForReboot());
  EXPECT_FALSE(fs::exists(file));  // deleted after the update succeeded
}

// With exactly 40 bytes nothing is left after the header, so the list has no {14, 1} piece and the
// finish follows at once.
TEST_F(FileTransferTest, HeaderOnlyImageGoesStraightToTheFinish) {
  rebootingDevice();
  wrapper->uploadFirmwareFile(image(pattern(40, 1)).string().c_str());
  EXPECT_EQ(sent(), (std::vector<Sent>{{2, 2, 0}, {14, 0, 48}, {14, 3, 0}, {2, 0, 0}}));
  EXPECT_EQ(gHeard.take().back(), "done 1 11");
}

// Images that cannot be right never reach the device, and stay on disk.
TEST_F(FileTransferTest, UnusableImagesAreRefusedBeforeAnyCommand) {
  // The cases cut their files from the front of this pattern, so a case size must not exceed 1040.
  // The third case pairs all 1040 bytes with the checksum of the first 1039.
  const auto whole = pattern(1040, 3);
  const struct {
    const char* name;
    std::size_t size;
    std::string checksum;
  } cases[] = {
      {"shorter than the header", 39, ""},
      {"empty", 0, ""},
      {"checksum of other bytes", 1040, Util::calcChecksum(whole.data(), 1039)},
      {"checksum not hexadecimal", 1040, "../x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = image(std::vector<std::uint8_t>(whole.begin(), whole.begin() + c.size));
    TestSupport::LogCapture log(LOG_LEVEL_ERROR);
    wrapper->uploadFirmwareFile(file.string().c_str(), c.checksum);
    EXPECT_TRUE(log.contains("Firmware file refused"));
    // The first flash step is reported before the file is judged, so even a refused image gives
    // "flash 0" and then the failed outcome.
    EXPECT_EQ(gHeard.take(), (std::vector<std::string>{"flash 0", "done 0 11"}));
    EXPECT_TRUE(connection.emulator().requests().empty());
    EXPECT_TRUE(fs::exists(file));
    EXPECT_FALSE(wrapper->getWaitForReboot());
  }
  // Paths that give no file content end with another log message than images that were read and
  // refused, but the host hears the same two events.
  for (const char* path : {"", "/nonexistent/image.bin", "."}) {
    SCOPED_TRACE(path);
    TestSupport::LogCapture log(LOG_LEVEL_ERROR);
    wrapper->uploadFirmwareFile(path);
    EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "Failed to load firmware file"));
    EXPECT_EQ(gHeard.take(), (std::vector<std::string>{"flash 0", "done 0 11"}));
  }
  wrapper->uploadFirmwareFile(nullptr);
  EXPECT_EQ(gHeard.take(), (std::vector<std::string>{"flash 0", "done 0 11"}));
  EXPECT_TRUE(connection.emulator().requests().empty());
}

TEST_F(FileTransferTest, DeviceThatRefusesUpdateModeEndsTheUpdate) {
  NspEmu::Behaviour refusing;
  // Error replies are keyed by command id and sub-id. The device answers the update mode request
  // with an error and so does not restart; the host hears "flash 1" but not "flash 2".
  refusing.errorReplies[{2, 2}] = 0x01;
  connection.emulator().setBehaviour(refusing);
  const fs::path file = image(pattern(1040, 3));
  wrapper->uploadFirmwareFile(file.string().c_str());
  EXPECT_EQ(gHeard.take(), (std::vector<std::string>{"flash 0", "flash 1", "done 0 11"}));
  EXPECT_FALSE(wrapper->getWaitForReboot());
  EXPECT_TRUE(fs::exists(file));  // kept for another try
}

// Separates the last attempt that may succeed from giving up. With 3 failures the fourth header
// gets through; with 4 the update ends. Both passes show four header commands, so the outcome and
// the piece count tell them apart.
TEST_F(FileTransferTest, HeaderIsTriedFourTimes) {
  for (const unsigned failures : {3u, 4u}) {
    SCOPED_TRACE(failures);
    connection.emulator().clearRequests();
    // Both passes begin outside update mode, whatever state the one before ended in.
    connection.emulator().update([](NspEmu::DeviceModel& m) { m.updateMode = false; });
    NspEmu::Behaviour behaviour;
    behaviour.failReplies[{14, 0}] = failures;
    connection.emulator().setBehaviour(behaviour);
    // Has to follow setBehaviour, because it adds the restarts to the behaviour in place.
    rebootingDevice();
    TestSupport::LogCapture log(LOG_LEVEL_ERROR);
    wrapper->uploadFirmwareFile(image(pattern(100, 1)).string().c_str());
    const auto requests = sent();
    EXPECT_EQ(std::count(requests.begin(), requests.end(), Sent{14, 0, 48}), 4);
    const bool succeeded = failures < 4;
    EXPECT_EQ(gHeard.take().back(), succeeded ? "done 1 11" : "done 0 11");
    EXPECT_EQ(log.has(LOG_LEVEL_ERROR, "Giving up. Firmware update failed"), !succeeded);
    // An image of 100 bytes leaves 60 after the header, hence a single piece of that size, and
    // none when the header was given up.
    EXPECT_EQ(std::count(requests.begin(), requests.end(), Sent{14, 1, 60}), succeeded ? 1 : 0);
  }
}

// The image is complete once the finish is accepted, so waiting in vain for the device does not
// turn the result into a failure. What is missing is the settings read that a returning device
// would bring.
TEST_F(FileTransferTest, DeviceThatStaysAwayAfterTheResetStillEndsTrue) {
  rebootingDevice(false);
  wrapper->setRebootTimeout(std::chrono::milliseconds(300));
  wrapper->uploadFirmwareFile(image(pattern(600, 1)).string().c_str());
  const auto heard = gHeard.take();
  EXPECT_EQ(heard.back(), "done 1 11");
  EXPECT_EQ(std::count(heard.begin(), heard.end(), "done 1 5"), 0);  // settings not read
}

TEST_F(FileTransferTest, FailedPieceEndsTheUpdateFalse) {
  NspEmu::Behaviour behaviour;
  behaviour.errorReplies[{14, 1}] = 0x01;
  connection.emulator().setBehaviour(behaviour);
  rebootingDevice();
  const fs::path file = image(pattern(1040, 3));
  wrapper->uploadFirmwareFile(file.string().c_str());
  EXPECT_EQ(gHeard.take().back(), "done 0 11");
  const auto requests = sent();
  // After a failed piece the finish must not be sent, or the device would be told to complete a
  // partial image.
  EXPECT_EQ(std::count(requests.begin(), requests.end(), Sent{14, 3, 0}), 0);
  EXPECT_TRUE(fs::exists(file));
}

// The limit itself is excluded: 0.03 stays silent and 0.031 is heard as 3. The low steps 0, 1 and
// 2 are reported by the update on its own, so small transfer progress would mix with them.
TEST_F(FileTransferTest, ProgressAboveThreePercentIsForwarded) {
  const struct {
    float progress;
    std::vector<std::string> heard;
  } cases[] = {{0.0f, {}}, {0.03f, {}}, {0.031f, {"flash 3"}}, {0.5f, {"flash 50"}},
               {1.0f, {"flash 100"}}};
  for (const auto& c : cases) {
    Pv::flashProgressCB(wrapper.get(), nullptr, c.progress);
    EXPECT_EQ(gHeard.take(), c.heard) << c.progress;
  }
}

TEST_F(FileTransferTest, DownloadWritesTheDeviceFileByteExact) {
  const auto bytes = pattern(3000, 9);
  connection.emulator().update([&](NspEmu::DeviceModel& m) {
    // 3000 bytes exceed the read limit of 700, so the copy has to be put together from several
    // answers.
    m.fileSystem.files["/LOGS/A.BIN"] = bytes;
    m.fileSystem.readLimit = 700;
  });
  const fs::path local = dir / "a.bin";
  // Old content must be replaced, not appended to; the comparison below covers the whole file.
  writeFile(local, "older and longer content than nothing");
  EXPECT_TRUE(wrapper->downloadFile("/LOGS/A.BIN", local.string().c_str()));
  EXPECT_EQ(readFile(local), text(bytes));
  EXPECT_FALSE(connection.emulator().state().fileSystem.open.has_value());  // closed
}

TEST_F(FileTransferTest, DownloadFailuresAreReportedFalse) {
  connection.emulator().update([&](NspEmu::DeviceModel& m) {
    m.fileSystem.files["/EMPTY"] = {};
    m.fileSystem.files["/A"] = pattern(100, 1);
  });
  const fs::path local = dir / "out.bin";
  {
    SCOPED_TRACE("an empty device file gives an empty local file and false");
    // The local file is created before it turns out that there is nothing to copy, so callers have
    // to go by the result and not by the file's existence.
    EXPECT_FALSE(wrapper->downloadFile("/EMPTY", local.string().c_str()));
    EXPECT_TRUE(fs::exists(local));
    EXPECT_EQ(fs::file_size(local), 0u);
  }
  {
    SCOPED_TRACE("a missing device file");
    TestSupport::LogCapture log(LOG_LEVEL_ERROR);
    EXPECT_FALSE(wrapper->downloadFile("/NONE", local.string().c_str()));
    EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "Failed to open error.txt for reading."));
  }
  {
    SCOPED_TRACE("a local file that cannot be opened closes the device file");
    connection.emulator().clearRequests();
    TestSupport::LogCapture log(LOG_LEVEL_ERROR);
    EXPECT_FALSE(wrapper->downloadFile("/A", (dir / "no" / "dir" / "x").string().c_str()));
    EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "Failed to write error.txt to local drive."));
    // The device file is opened before the local one, so a failure at the local open still has to
    // end with the close command {16, 5}.
    EXPECT_EQ(sent().back(), (Sent{16, 5, 0}));
  }
  {
    SCOPED_TRACE("a local write that fails (a full disk)");
    // On Linux, writes to /dev/full fail with "no space left". The 100 bytes may fit into a stream
    // buffer, so the error may surface only at the flush or close. Systems without the device skip
    // this case.
    if (fs::exists("/dev/full")) {
      EXPECT_FALSE(wrapper->downloadFile("/A", "/dev/full"));
    }
  }
  {
    SCOPED_TRACE("a device read that fails");
    NspEmu::Behaviour behaviour;
    behaviour.errorReplies[{16, 1}] = 0x01;
    connection.emulator().setBehaviour(behaviour);
    EXPECT_FALSE(wrapper->downloadFile("/A", local.string().c_str()));
    connection.emulator().setBehaviour({});
  }
  // Covers the cases above together: none of them may leave a file open on the device.
  EXPECT_FALSE(connection.emulator().state().fileSystem.open.has_value());
}

TEST_F(FileTransferTest, UploadWritesTheLocalFileInPiecesAndRestarts) {
  const auto bytes = pattern(1300, 5);
  const fs::path local = dir / "up.bin";
  writeFile(local, text(bytes));
  EXPECT_TRUE(wrapper->uploadFile(local.string().c_str(), "/UP.BIN"));
  EXPECT_EQ(connection.emulator().state().fileSystem.files.at("/UP.BIN"), bytes);
  const auto requests = sent();
  // The first request, the open with the path, is counted here and left out of the comparison. The
  // 1300 bytes go as 512 + 512 + 276, and each write carries 8 more: 520, 520 and 284. The close
  // comes before the reset.
  ASSERT_EQ(requests.size(), 6u);
  EXPECT_EQ(std::vector<Sent>(requests.begin() + 1, requests.end()),
            (std::vector<Sent>{{16, 2, 520}, {16, 2, 520}, {16, 2, 284}, {16, 5, 0}, {2, 0, 0}}));
}

TEST_F(FileTransferTest, UploadFailuresAreReportedFalse) {
  const fs::path local = dir / "up.bin";
  writeFile(local, text(pattern(1300, 5)));
  EXPECT_FALSE(wrapper->uploadFile((dir / "missing").string().c_str(), "/X"));
  EXPECT_FALSE(wrapper->uploadFile(nullptr, "/X"));
  // The local file is checked before the device is addressed, so these two calls send nothing.
  EXPECT_TRUE(connection.emulator().requests().empty());

  NspEmu::Behaviour behaviour;
  behaviour.errorReplies[{16, 2}] = 0x01;
  connection.emulator().setBehaviour(behaviour);
  EXPECT_FALSE(wrapper->uploadFile(local.string().c_str(), "/X"));
  // The open carries the path plus 5 bytes, 7 for "/X". A refused write stops the copy at the
  // first piece, but the device file is still closed.
  EXPECT_EQ(sent(), (std::vector<Sent>{{16, 0, 7}, {16, 2, 520}, {16, 5, 0}}));  // no reset

  // A local file that reads nothing while bytes seem to remain (a
  // directory) ends the copy instead of looping.
  connection.emulator().setBehaviour({});
  connection.emulator().clearRequests();
  EXPECT_FALSE(wrapper->uploadFile(dir.path().string().c_str(), "/X"));
  // How far the copy gets is left open; what counts is that the call returns and no reset follows
  // a failed copy.
  for (const Sent& s : sent()) EXPECT_FALSE(s.id == 2) << s;
}

TEST_F(FileTransferTest, DevicePathsTooLongAreRefusedBeforeAnyCommand) {
  const fs::path local = dir / "f.bin";
  writeFile(local, "abc");
  const std::string fits(Task::NSP::NspPathCommand::kMaxPathLength, 'a');
  const std::string tooLong = fits + "a";
  EXPECT_FALSE(wrapper->downloadFile(tooLong.c_str(), local.string().c_str()));
  EXPECT_FALSE(wrapper->uploadFile(local.string().c_str(), tooLong.c_str()));
  EXPECT_FALSE(wrapper->downloadFile(nullptr, local.string().c_str()));
  EXPECT_FALSE(wrapper->uploadFile(local.string().c_str(), nullptr));
  EXPECT_TRUE(connection.emulator().requests().empty());
  // The refused download must not have opened its local target for writing, which would have
  // emptied it.
  EXPECT_EQ(readFile(local), "abc");
  // The longest that fits is sent.
  wrapper->uploadFile(local.string().c_str(), fits.c_str());
  ASSERT_FALSE(connection.emulator().requests().empty());
  EXPECT_EQ(sent().front(), (Sent{16, 0, fits.size() + 5}));
}

TEST_F(FileTransferTest, FoundFileSystemComputerAddsItsHistoryAndLosesItsDebugFile) {
  // As the device manager hands it over: with the started library.
  const auto computerFoundByDiscovery = [this] {
    auto device = std::make_shared<FileSystemComputer>(connection.sharedHost());
    // Has to happen before deviceFound is called with the device.
    device->setContext(DeviceContext{{}, &wrapper->logLibrary(), {}, {}});
    return device;
  };
  connection.emulator().update([](NspEmu::DeviceModel& m) {
    NspEmu::addZmlSettings(m);
    m.blocks.otherPathAnswer = NspEmu::zmlHistoryAnswer();
    m.fileSystem.files["0:/FTDEBUG.TXT"] = {'x'};
  });
  wrapper->deviceFound(computerFoundByDiscovery());
  EXPECT_EQ(gHeard.take(), (std::vector<std::string>{"found W1", "done 1 5"}));
  pt::ptree written;
  std::istringstream in(readFile(wrapper->getSettingsPath(false)));
  // Without trimming, the indentation between elements would be kept as text in the tree.
  pt::read_xml(in, written, pt::xml_parser::trim_whitespace);
  EXPECT_EQ(written.get<int>("zml.Settings.Depth"), 3);
  EXPECT_EQ(written.get<int>("zml.DeviceHistory.Dives"), 42);
  EXPECT_EQ(written.get<int>("zml.DeviceHistory.MaxDepth"), 5320);
  EXPECT_FALSE(written.get_child_optional("zml.Holvine"));
  EXPECT_EQ(connection.emulator().state().fileSystem.files.count("0:/FTDEBUG.TXT"), 0u);

  // A history that cannot be read leaves the settings as they are; the
  // debug file is deleted all the same.
  connection.emulator().update([](NspEmu::DeviceModel& m) {
    m.blocks.otherPathAnswer.reset();
    m.fileSystem.files["0:/FTDEBUG.TXT"] = {'x'};
  });
  wrapper->deviceFound(computerFoundByDiscovery());
  EXPECT_EQ(gHeard.take(), (std::vector<std::string>{"found W1", "done 1 5"}));
  std::istringstream again(readFile(wrapper->getSettingsPath(false)));
  // read_xml replaces the tree's content, so the history read in the first round cannot linger and
  // hide a mistake.
  pt::read_xml(again, written, pt::xml_parser::trim_whitespace);
  EXPECT_FALSE(written.get_child_optional("zml.DeviceHistory"));
  EXPECT_EQ(connection.emulator().state().fileSystem.files.count("0:/FTDEBUG.TXT"), 0u);
}

}  // namespace
