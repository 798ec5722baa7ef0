// The wrapper's found and lost handlers, the reboot hand-shake, the
// settings files and the operations without a device, against fake
// devices and a real data directory.
#include <gtest/gtest.h>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "EmulatedConnection.h"
#include "common/FaultyDurableFiles.h"
#include "core/Log.h"
#include "core/XmlFile.h"
#include "device/EndDevice.h"
#include "devicebase/NspEndDevice.h"
#include "storage/LogLibrary.h"
#include "support/HostileFiles.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "wrapper/HolvineWrapper.h"

namespace fs = std::filesystem;
namespace pt = boost::property_tree;
using TestSupport::readFile;
using TestSupport::TempDir;
using TestSupport::writeFile;

namespace {

// A device whose identity, versions and settings the tests set through its constructor and public
// fields. Without a host argument it hands its base a null protocol host, so a test that counts
// requests must pass one in, as the reset test does.
class FakeDevice : public EndDevice {
 public:
  FakeDevice(std::string name, std::string serial, std::string family = "Family",
             std::shared_ptr<Tessarine::ProtocolHost> host = nullptr)
      : EndDevice(std::move(host)),
        mName(std::move(name)),
        mSerial(std::move(serial)),
        mFamily(std::move(family)) {}
  bool doQueryDevice() override { return true; }
  std::string getName() override { return mName; }
  std::string getSerialNumber() override { return mSerial; }
  std::string getClassName() override { return "FakeDevice"; }
  std::string getDeviceFamily() override { return mFamily; }
  // The answer depends on how many parts the vector holds. {1, 22, 333} fills the three numbers
  // and returns true; the default empty vector returns false, which the wrapper shows to the host
  // as 0.0.0.
  bool getSoftwareVersion(int* a, int* b, int* c) override { return put(software, a, b, c); }
  bool getHardwareVersion(int* a, int* b, int* c) override { return put(hardware, a, b, c); }
  // The count goes up and the tree is filled whatever settingsResult says. A test can thus pair a
  // usable tree with an error code and see that the wrapper goes by the result, not by the
  // content.
  DeviceResult doLoadSettings(pt::ptree& tree) override {
    ++settingsReads;
    tree = settings;
    return settingsResult;
  }

  std::vector<int> software, hardware;
  pt::ptree settings;
  DeviceResult settingsResult = DeviceResult::OK;
  int settingsReads = 0;

 private:
  // Either all three outputs are written or none: a vector of another length returns false and
  // leaves the caller's integers as they were.
  static bool put(const std::vector<int>& v, int* a, int* b, int* c) {
    if (v.size() != 3) return false;
    *a = v[0];
    *b = v[1];
    *c = v[2];
    return true;
  }
  std::string mName, mSerial, mFamily;
};

// A watch over the NSP device base, with a given identity.
class FakeNspDevice : public NspEndDevice {
 public:
  FakeNspDevice(const char* name, const char* serial, std::shared_ptr<Tessarine::ProtocolHost> host)
      : NspEndDevice(record(name, serial), std::move(host)) {}
  std::string getDeviceFamily() override { return "Family"; }

 private:
  // Builds the identity record for the base class. Each copy stops one byte short of the array,
  // and strncpy pads a shorter string such as "W1" with zeros up to that point; the last byte
  // keeps the value the record was constructed with.
  static NspExtendedDeviceInfo record(const char* name, const char* serial) {
    NspExtendedDeviceInfo info;
    std::strncpy(info.name, name, sizeof info.name - 1);
    std::strncpy(info.serial, serial, sizeof info.serial - 1);
    return info;
  }
};

// What the host heard, in order.
struct HostLog {
  // Guards events, because some tests deliver a found event from a second thread while the test's
  // own thread runs a wrapper call.
  std::mutex mutex;
  std::vector<std::string> events;
  void add(std::string e) {
    std::lock_guard<std::mutex> lock(mutex);
    events.push_back(std::move(e));
  }
  // Hands over what was heard and empties the list in one locked step. Each call therefore shows
  // just the events since the call before, and tests also use it to drop events they do not care
  // about.
  std::vector<std::string> take() {
    std::lock_guard<std::mutex> lock(mutex);
    return std::exchange(events, {});
  }
};
// Global because the wrapper's callbacks are plain function pointers without a context argument.
// It outlives each test, so SetUp has to empty it.
HostLog gHost;

// Joins the five values with bars into one string, so that a single comparison covers all of them
// and their order, as in "found Vantra|Family|S1|1.22.333|0.0.0".
void onFound(const char* name, const char* family, const char* serial, const char* sw,
             const char* hw) {
  gHost.add(std::string("found ") + name + "|" + family + "|" + serial + "|" + sw + "|" + hw);
}
void onLost(const char* serial) { gHost.add(std::string("lost ") + serial); }
void onLogProgress(int p) { gHost.add("log " + std::to_string(p)); }
void onFlash(int v) { gHost.add("flash " + std::to_string(v)); }
// The flag is written as 1 or 0, followed by the operation number: a successful settings read
// after a found device is heard as "done 1 5".
void onDone(bool ok, int op) { gHost.add("done " + std::to_string(ok) + " " + std::to_string(op)); }

// The smallest tree the settings writer accepts: a zml root with one value below it. It carries no
// namespace attributes, so those found in a written file were added by the wrapper.
pt::ptree zmlTree() {
  pt::ptree tree;
  tree.put("zml.Settings.Depth", "3");
  return tree;
}

// Gives each test a wrapper of its own over a fresh directory, with the real configuration files
// copied in and the host callbacks wired to gHost.
class WrapperTest : public ::testing::Test {
 protected:
  // Drops leftovers of the previous test first, then prepares the configuration before the wrapper
  // is constructed. The data directory is deliberately not created here: the constructor test
  // checks that it exists afterwards.
  void SetUp() override {
    gHost.take();
    data = dir / "data";
    const fs::path config = dir / "config";
    fs::create_directories(config);
    for (const char* f : {"Devices.xml", "ServiceAdapter.xml", "HolvineSettings.xml"})
      fs::copy_file(TestSupport::sourceDir() / "config" / f, config / f);
    wrapper = std::make_unique<Pv::HolvineWrapper>(data.wstring().c_str(), config.wstring().c_str(),
                                                   "host.log", onFound, onLost, onLogProgress,
                                                   onFlash, onDone);
  }
  // The wrapper is destroyed while its directory is still there, since dir belongs to the fixture
  // and goes later. The log output is process-wide, so it is switched away from this test's
  // host.log before the next test starts.
  void TearDown() override {
    wrapper.reset();
    Holvine::setDebugOutput("", Holvine::kDefaultRotationThreshold, 0);
  }

  // Makes a device whose settings read succeeds, so that deviceFound ends in "done 1 5" unless the
  // test changes a field first. The wrapper does not know the device until it is passed to
  // deviceFound.
  std::shared_ptr<FakeDevice> device(std::string name, std::string serial) {
    auto d = std::make_shared<FakeDevice>(std::move(name), std::move(serial));
    d->settings = zmlTree();
    return d;
  }

  // Declared before the wrapper, so it is also destroyed after it, even if TearDown did not
  // release the wrapper.
  TempDir dir;
  fs::path data;
  std::unique_ptr<Pv::HolvineWrapper> wrapper;
};

TEST_F(WrapperTest, ConstructorSelectsTheHostLogAtInfoLevel) {
  EXPECT_TRUE(fs::is_directory(data));
  EXPECT_EQ(Holvine::getDebugOutputFilePath(), (data / "host.log").string());
  EXPECT_EQ(Holvine::getDebugLevel(), LOG_LEVEL_INFO);  // the settings file says INFO
  EXPECT_FALSE(fs::exists(data / "varkelapp.log"));     // one log only
}

TEST_F(WrapperTest, FoundDeviceIsReportedWithItsDisplayName) {
  // Display names are matched whole and by case: "SELKA" is shown as "Ixora Tor", while "selka"
  // and "Vantor 2" pass through unchanged. An empty name falls back to the device family.
  const struct {
    const char* reported;
    const char* shown;
  } cases[] = {
      {"", "Family"},          {"Vantor", "Vantra"},          {"SELKA", "Ixora Tor"},
      {"SELKA2", "Ixora Mira"}, {"SELKAE", "Ixora Tor Vista"}, {"selka", "selka"},
      {"Vantor 2", "Vantor 2"},
  };
  // All rounds use serial S1 without a lost event in between. Each found device still replaces the
  // current one and brings exactly two events, the found report and then the outcome of the
  // settings read.
  for (const auto& c : cases) {
    auto d = device(c.reported, "S1");
    d->software = {1, 22, 333};
    wrapper->deviceFound(d);
    const auto events = gHost.take();
    ASSERT_EQ(events.size(), 2u) << c.reported;
    // The hardware vector stays empty, so its version query fails and the host is given 0.0.0
    // rather than nothing.
    EXPECT_EQ(events[0], std::string("found ") + c.shown + "|Family|S1|1.22.333|0.0.0");
    EXPECT_EQ(events[1], "done 1 5");
    EXPECT_EQ(wrapper->currentDevice(), d);
  }
}

TEST_F(WrapperTest, FoundDeviceSettingsAreWrittenForTheHost) {
  auto d = device("Dive", "S1");
  wrapper->deviceFound(d);
  EXPECT_EQ(d->settingsReads, 1);
  pt::ptree written;
  pt::read_xml((data / "settings_dev.xml").string(), written, pt::xml_parser::trim_whitespace);
  EXPECT_EQ(written.get<std::string>("zml.Settings.Depth"), "3");
  // The device's tree has no such attribute; the namespace is added on the way to the file.
  EXPECT_EQ(written.get<std::string>("zml.<xmlattr>.xmlns"), Pv::kZmlNamespaceUri);
}

// Covers two ways to fail: a read that returns an error although its tree is filled, and a read
// that returns OK with a tree lacking the zml root. Both end in "done 0 5" and create no file. The
// last event is checked because the found report comes before it.
TEST_F(WrapperTest, FailedSettingsReadIsReported) {
  auto failing = device("Dive", "S1");
  failing->settingsResult = DeviceResult::ERROR_TIMEOUT;
  wrapper->deviceFound(failing);
  EXPECT_EQ(gHost.take().back(), "done 0 5");
  EXPECT_FALSE(fs::exists(data / "settings_dev.xml"));

  auto noZml = device("Dive", "S2");
  noZml->settings = pt::ptree();
  noZml->settings.put("other.key", "1");
  wrapper->deviceFound(noZml);
  EXPECT_EQ(gHost.take().back(), "done 0 5");
  EXPECT_FALSE(fs::exists(data / "settings_dev.xml"));
}

// For a device of this name the host hears the found report alone. There is no "done" event, not
// even a failed one, because no settings read is tried.
TEST_F(WrapperTest, BootLoaderDeviceIsReportedButNotRead) {
  auto d = device("Ixora BSL", "S9");
  wrapper->deviceFound(d);
  const auto events = gHost.take();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], "found Ixora BSL|Family|S9|0.0.0|0.0.0");
  EXPECT_EQ(d->settingsReads, 0);
}

// A lost device is recognised by serial number, not by object. S2 leaves the current device alone,
// a different object with serial S1 clears it, and a second loss of S1 is silent because nothing
// is current any more.
TEST_F(WrapperTest, LostDeviceIsReportedOnlyWhenCurrent) {
  auto d = device("Dive", "S1");
  wrapper->deviceFound(d);
  gHost.take();
  wrapper->deviceLost(device("Dive", "S2"));
  EXPECT_TRUE(gHost.take().empty());
  EXPECT_EQ(wrapper->currentDevice(), d);

  Pv::deviceLostCB(wrapper.get(), device("Dive", "S1"));  // another object, same serial
  EXPECT_EQ(gHost.take(), std::vector<std::string>{"lost S1"});
  EXPECT_EQ(wrapper->currentDevice(), nullptr);

  wrapper->deviceLost(device("Dive", "S1"));  // nothing current any more
  EXPECT_TRUE(gHost.take().empty());
}

// While the flag is set, a loss keeps the old device current, and a find swaps in the new object
// without reading its settings. The host hears neither. Nobody waits here, so the test has to
// clear the flag itself.
TEST_F(WrapperTest, EventsDuringARebootWaitStaySilent) {
  auto before = device("Dive", "S1");
  wrapper->deviceFound(before);
  gHost.take();
  wrapper->setWaitForReboot(true);
  EXPECT_TRUE(wrapper->getWaitForReboot());

  wrapper->deviceLost(before);
  EXPECT_EQ(wrapper->currentDevice(), before);
  auto after = device("Dive", "S1");
  wrapper->deviceFound(after);
  EXPECT_EQ(wrapper->currentDevice(), after);
  EXPECT_EQ(after->settingsReads, 0);
  EXPECT_TRUE(gHost.take().empty());
  wrapper->setWaitForReboot(false);
  EXPECT_FALSE(wrapper->getWaitForReboot());
}

TEST_F(WrapperTest, WaitEndsWhenTheSameDeviceComesBack) {
  wrapper->deviceFound(device("Dive", "S1"));
  gHost.take();
  wrapper->setWaitForReboot(true);
  // The wait blocks its caller, so it runs on a thread of its own while the test delivers the
  // found event. Calling get() then both collects the answer and ends that thread.
  auto waiter = std::async(std::launch::async, [&] { return wrapper->waitForEndDevice("S1"); });
  // One found event wakes the waiter whether or not it has begun to wait.
  auto back = device("Dive", "S1");
  Pv::deviceFoundCB(wrapper.get(), back);
  EXPECT_TRUE(waiter.get());
  EXPECT_FALSE(wrapper->getWaitForReboot());
  EXPECT_EQ(wrapper->currentDevice(), back);
  EXPECT_TRUE(gHost.take().empty());
}

TEST_F(WrapperTest, FoundEventBeforeTheWaitIsNotLost) {
  wrapper->setWaitForReboot(true);
  wrapper->deviceFound(device("Dive", "S1"));  // the device was quicker than the waiter
  // The long limit makes a forgotten event obvious: the wait could then end only after ten
  // minutes, and with false.
  wrapper->setRebootTimeout(std::chrono::minutes(10));
  EXPECT_TRUE(wrapper->waitForEndDevice("S1"));
  EXPECT_FALSE(wrapper->getWaitForReboot());
}

// Runs the wait once with no device at all and once after S2 was found while S1 was expected. Both
// return false, and both must clear the flag, since later events would otherwise stay silent.
TEST_F(WrapperTest, WaitFailsOnTimeoutOrAnotherDevice) {
  wrapper->setRebootTimeout(std::chrono::milliseconds(20));
  wrapper->setWaitForReboot(true);
  EXPECT_FALSE(wrapper->waitForEndDevice("S1"));
  EXPECT_FALSE(wrapper->getWaitForReboot());

  wrapper->setWaitForReboot(true);
  wrapper->deviceFound(device("Dive", "S2"));
  EXPECT_FALSE(wrapper->waitForEndDevice("S1"));
  EXPECT_FALSE(wrapper->getWaitForReboot());
}

TEST_F(WrapperTest, WriteSettingsAddsNamespacesAndIndentsWithTabs) {
  ASSERT_TRUE(wrapper->writeSettingsZml(zmlTree()));
  const std::string text = readFile(data / "settings_dev.xml");
  // rfind with position 0 can match only at the very start, so the result 0 means that the text
  // begins with the declaration.
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>", 0), 0u) << text;
  EXPECT_NE(text.find("xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""), std::string::npos);
  EXPECT_NE(text.find("xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""), std::string::npos);
  EXPECT_NE(text.find(std::string("xmlns=\"") + Pv::kZmlNamespaceUri + "\""), std::string::npos);
  EXPECT_NE(text.find("\n\t<Settings>\n\t\t<Depth>3</Depth>"), std::string::npos) << text;
  // The text goes to a .tmp file that is then renamed; none may be left behind after a successful
  // write.
  EXPECT_FALSE(fs::exists(data / "settings_dev.xml.tmp"));
}

// A tree that brings its own namespaces keeps them as they are. In this case the missing xsd one
// is not added either, so the defaults are not filled in one by one.
TEST_F(WrapperTest, WriteSettingsKeepsExistingNamespaces) {
  pt::ptree tree = zmlTree();
  tree.put("zml.<xmlattr>.xmlns:xsi", "urn:own-xsi");
  tree.put("zml.<xmlattr>.xmlns", "urn:own");
  ASSERT_TRUE(wrapper->writeSettingsZml(tree));
  const std::string text = readFile(data / "settings_dev.xml");
  EXPECT_NE(text.find("xmlns:xsi=\"urn:own-xsi\""), std::string::npos);
  EXPECT_NE(text.find("xmlns=\"urn:own\""), std::string::npos);
  EXPECT_EQ(text.find("xmlns:xsd"), std::string::npos);
}

// The whole KestrovaCredentials node is left out, not just the key, while its neighbour Weight is
// still written. Only the file lacks it: the caller's tree is the input, and the check is on the
// text on disk.
TEST_F(WrapperTest, WriteSettingsLeavesCredentialsOut) {
  pt::ptree tree = zmlTree();
  tree.put("zml.DeviceSettings.Personal.KestrovaCredentials.UserName", "walker");
  tree.put("zml.DeviceSettings.Personal.KestrovaCredentials.UserKey", "s3cr3t-key");
  tree.put("zml.DeviceSettings.Personal.Weight", "70");
  ASSERT_TRUE(wrapper->writeSettingsZml(tree));
  const std::string text = readFile(data / "settings_dev.xml");
  EXPECT_EQ(text.find("s3cr3t-key"), std::string::npos) << text;
  EXPECT_EQ(text.find("KestrovaCredentials"), std::string::npos) << text;
  EXPECT_NE(text.find("<Weight>70</Weight>"), std::string::npos) << text;
}

// Fails once because the tree has no zml root and once because a directory stands where the
// temporary file belongs. The second tree holds Depth 9 against 3 in the file, so a partial or
// complete overwrite would show in the comparison.
TEST_F(WrapperTest, FailedWriteLeavesTheOldFileWhole) {
  ASSERT_TRUE(wrapper->writeSettingsZml(zmlTree()));
  const std::string before = readFile(data / "settings_dev.xml");
  pt::ptree noZml;
  noZml.put("settings.x", "1");
  EXPECT_FALSE(wrapper->writeSettingsZml(noZml));
  fs::create_directory(data / "settings_dev.xml.tmp");  // the temporary file cannot be made
  pt::ptree other = zmlTree();
  other.put("zml.Settings.Depth", "9");
  EXPECT_FALSE(wrapper->writeSettingsZml(other));
  EXPECT_EQ(readFile(data / "settings_dev.xml"), before);
}

TEST_F(WrapperTest, WriteSettingsIsADurableWriteAndAFailedStepLeavesTheOldFile) {
  using Step = CommonTest::FaultyDurableFiles::Step;
  ASSERT_TRUE(wrapper->writeSettingsZml(zmlTree()));
  const std::string before = readFile(data / "settings_dev.xml");
  pt::ptree other = zmlTree();
  other.put("zml.Settings.Depth", "9");
  // The order matters. Create, TornWrite and Rename must leave Depth 3, which is compared with the
  // text read beforehand. From SyncDirectory on the file holds Depth 9, so a step that expects the
  // old content cannot come after it.
  for (const Step step :
       {Step::Create, Step::TornWrite, Step::Rename, Step::SyncDirectory, Step::None}) {
    SCOPED_TRACE(static_cast<int>(step));
    // The test keeps its own reference, so the recorded steps can still be read after the library
    // has been given other file operations.
    auto files = std::make_shared<CommonTest::FaultyDurableFiles>();
    files->fail = step;
    // The wrapper writes with the library's file operations.
    wrapper->logLibrary().setFiles(files);
    const bool written = wrapper->writeSettingsZml(other);
    wrapper->logLibrary().setFiles(nullptr);
    // A failed directory sync counts as a failed write although the rename has already happened:
    // the caller gets false while the new content is in place. False therefore does not prove that
    // the old file is still there.
    EXPECT_EQ(written, step == Step::None);
    EXPECT_EQ(files->steps.at(0), "write settings_dev.xml.tmp");
    // Holds for each round: a failed step has to clear its temporary file away, and a successful
    // rename leaves none.
    EXPECT_FALSE(fs::exists(data / "settings_dev.xml.tmp"));
    if (step == Step::None || step == Step::SyncDirectory) {
      EXPECT_EQ(files->steps.at(2), "sync");  // flushed before it counts as written
      EXPECT_NE(readFile(data / "settings_dev.xml").find("<Depth>9</Depth>"), std::string::npos);
    } else {
      EXPECT_EQ(readFile(data / "settings_dev.xml"), before);
    }
  }
}

// A missing file and a broken one both give an empty tree, so the caller cannot tell them apart by
// the result. Blanks around a value are trimmed: " 7 " is read as "7". The flag of getSettingsPath
// picks the host's file when true and the one written from the device when false.
TEST_F(WrapperTest, ReadSettingsFromTheHostFile) {
  EXPECT_TRUE(wrapper->readSettingsZml().empty());
  writeFile(data / "settings_ui.xml", "<zml>\n  <Settings><Depth> 7 </Depth></Settings>\n</zml>");
  EXPECT_EQ(wrapper->readSettingsZml().get<std::string>("zml.Settings.Depth"), "7");
  writeFile(data / "settings_ui.xml", "<zml><Settings>");
  EXPECT_TRUE(wrapper->readSettingsZml().empty());
  EXPECT_EQ(wrapper->getSettingsPath(true), data / "settings_ui.xml");
  EXPECT_EQ(wrapper->getSettingsPath(false), data / "settings_dev.xml");
}

// The host's settings file lives in the user's data directory: whatever
// stands there, reading it answers an empty tree without hanging or
// overflowing the stack.
TEST_F(WrapperTest, HostileHostSettingsFileReadsEmpty) {
  using TestSupport::Hostile;
  for (const auto kind :
       {Hostile::DeepNesting, Hostile::Fifo, Hostile::Oversize, Hostile::Directory}) {
    // The size given is one byte above the XML limit, the smallest file that is too large. For the
    // FIFO case, a plain open for reading blocks until a writer appears, which is the hang this
    // test looks for.
    TestSupport::makeHostile(kind, data / "settings_ui.xml", Holvine::kMaxXmlFileSize + 1, "zml");
    TestSupport::FifoReleaser releaser(data / "settings_ui.xml");
    EXPECT_TRUE(wrapper->readSettingsZml().empty()) << TestSupport::hostileName(kind);
  }
}

// Calls the operations one after another so that the order of events can be checked as well. Each
// has to end by itself, by an event, a return value or both, since a host waiting for an answer
// would otherwise stall.
TEST_F(WrapperTest, OperationsWithoutADeviceFailCleanly) {
  wrapper->loadLogs();
  wrapper->saveSettingsToDevice();
  wrapper->savePlansToDevice();
  wrapper->uploadFirmwareFile("/nonexistent/image.bin");
  EXPECT_FALSE(wrapper->resetDiveHistory());
  EXPECT_FALSE(wrapper->setDeviceTime());
  EXPECT_FALSE(wrapper->downloadFile("0:/LOG.TXT", (dir / "log.txt").string().c_str()));
  EXPECT_FALSE(wrapper->resetDevice());
  EXPECT_TRUE(wrapper->clearLogMemory());
  // In call order: loadLogs gives "log -1", the two saves one "done 0 7" each, the firmware upload
  // "flash 0" and "done 0 11", and the history reset "done 0 13". The other calls answer by return
  // value alone, and clearLogMemory returns true even without a device.
  EXPECT_EQ(gHost.take(),
            (std::vector<std::string>{"log -1", "done 0 7", "done 0 7", "flash 0", "done 0 11",
                                      "done 0 13"}));
  // getVersionString is given no length, so the buffer must be large enough beforehand; "2.25.0"
  // needs seven characters with its terminator.
  char version[18];
  wrapper->getVersionString(version);
  EXPECT_STREQ(version, "2.25.0");
}

// The operations not built yet say so when a device is there, and say
// that there is no device only when there is none.
TEST_F(WrapperTest, OperationsNotBuiltYetSaySoWithADevice) {
  struct Operation {
    const char* name;
    std::function<void()> run;
    bool built;  // only without a device does it log
  };
  // The names are the prefixes expected in the log. Settings and plans share one, told apart by
  // the number in brackets: "saveSettings(0)" for settings, "saveSettings(1)" for plans.
  const std::vector<Operation> operations = {
      {"loadLogs", [&] { wrapper->loadLogs(); }, true},
      {"saveSettings(0)", [&] { wrapper->saveSettingsToDevice(); }, true},
      {"saveSettings(1)", [&] { wrapper->savePlansToDevice(); }, true},
      {"setDeviceTime", [&] { wrapper->setDeviceTime(); }, true},
      {"resetDiveHistory", [&] { wrapper->resetDiveHistory(); }, true},
  };
  // The pass without a device has to come first, because a found device stays current for the rest
  // of the test.
  for (const bool withDevice : {false, true}) {
    if (withDevice) wrapper->deviceFound(device("Dive", "S1"));
    for (const auto& [name, run, built] : operations) {
      if (withDevice && built) continue;
      SCOPED_TRACE(name);
      // A new capture for each operation keeps one operation's message from satisfying the check
      // of the next.
      TestSupport::LogCapture log(LOG_LEVEL_ERROR);
      run();
      const std::string expected =
          std::string(name) + (withDevice ? ": not implemented" : ": no device");
      EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, expected));
      EXPECT_FALSE(log.contains(withDevice ? "no device" : "not implemented"));
    }
  }
}

// A successful reset leaves the wait flag set, so that the coming loss and return of the device
// stay silent. No device comes back here, so the test clears the flag after each call; otherwise
// the next deviceFound would be taken for the end of the restart.
TEST_F(WrapperTest, ResetRestartsAnNspDeviceAndWaitsForIt) {
  NspEmu::EmulatedConnection connection;
  auto nsp = std::make_shared<FakeNspDevice>("Watch", "W1", connection.sharedHost());
  wrapper->deviceFound(nsp);
  gHost.take();
  EXPECT_TRUE(wrapper->resetDevice());
  EXPECT_TRUE(wrapper->getWaitForReboot());
  wrapper->setWaitForReboot(false);

  NspEmu::Behaviour refusing;
  // The emulator now answers the request with this key with an error, and the refusal must come
  // back to the caller as false.
  refusing.errorReplies[{2, 0}] = 0x01;
  connection.emulator().setBehaviour(refusing);
  EXPECT_FALSE(wrapper->resetDevice());
  wrapper->setWaitForReboot(false);

  // A device class without a restart cannot be restarted, even over an
  // NSP host; nothing is sent.
  connection.emulator().setBehaviour({});
  // Taken before the device is announced, so the later comparison covers both the found handling
  // and the reset attempt.
  const std::size_t sent = connection.emulator().requests().size();
  wrapper->deviceFound(
      std::make_shared<FakeDevice>("Dive", "S1", "Family", connection.sharedHost()));
  EXPECT_FALSE(wrapper->resetDevice());
  EXPECT_EQ(connection.emulator().requests().size(), sent);
  wrapper->setWaitForReboot(false);
}

// After d is released the wrapper holds the last strong reference. The weak pointer shows that the
// device lives exactly until the wrapper is destroyed.
TEST_F(WrapperTest, DestructorReleasesTheCurrentDevice) {
  auto d = device("Dive", "S1");
  std::weak_ptr<FakeDevice> weak = d;
  wrapper->deviceFound(d);
  d.reset();
  EXPECT_FALSE(weak.expired());
  wrapper.reset();
  EXPECT_TRUE(weak.expired());
}

// --- Device operations -------------------------------------------------------

// A dive computer whose answers the tests choose; it records what the
// wrapper asked of it.
class FakeDiveDevice : public FakeDevice {
 public:
  FakeDiveDevice(std::string serial, std::string family = "Vantra")
      : FakeDevice("Dive", std::move(serial), std::move(family)) {
    settings = zmlTree();
  }
  // Counted before the throw, so a test can see that the event logs were asked for even when the
  // load breaks off.
  DeviceResult doLoadEventLogs() override {
    ++eventLoads;
    if (throwInEvents) throw std::runtime_error("a bad event log");
    return eventLogs;
  }
  // Progress as a device's own download reports it.
  void reportProgress(float part) {
    progressReporter().start();
    progressReporter().step(part);
  }
  // Steps are always sent, but finish() is called only for an OK result without a throw. A failing
  // load can therefore report a step of 1.0 and still never announce its end.
  DeviceResult doLoadDiveLogs() override {
    progressReporter().start();
    for (float p : progress) progressReporter().step(p);
    if (diveLogs == DeviceResult::OK && !throwInLoad) progressReporter().finish();
    if (throwInLoad) throw std::runtime_error("port gone");
    return diveLogs;
  }
  // Records the Depth value it was given, or "-" when the tree has none, which shows both which
  // call was made and whether the host's file reached the device.
  DeviceResult doSaveSettings(const pt::ptree& tree) override {
    asked.push_back("saveSettings " + tree.get<std::string>("zml.Settings.Depth", "-"));
    return saveResult;
  }
  DeviceResult doSavePlans(const pt::ptree& tree) override {
    asked.push_back("savePlans " + tree.get<std::string>("zml.Settings.Depth", "-"));
    return saveResult;
  }
  // The time is stored and the call recorded even when clockResult is an error, so a refused clock
  // still appears in asked.
  DeviceResult doSetDateAndTime(const Date& date, const TimeOfDay& time) override {
    asked.push_back("clock");
    clock = boost::posix_time::ptime(date, time);
    return clockResult;
  }
  DeviceResult doResetHistory() override { return resetResult; }
  DeviceResult doClearFreeDiveHistory() override { return freeResult; }
  bool isFileSystemDiveComputer() override { return fileSystem; }
  // The hook runs inside the restart call, before the wrapper can begin to wait. That lets a test
  // bring the device back as early as possible.
  DeviceResult doRestart() override {
    asked.push_back("restart");
    if (onRestart) onRestart();
    return DeviceResult::OK;
  }
  std::uint32_t getEepromSize() override { return static_cast<std::uint32_t>(eeprom.size()); }
  // Copies straight out of eeprom, so address plus length must not pass getEepromSize(). With an
  // error result the buffer is left untouched.
  DeviceResult doReadEeprom(std::uint32_t address, std::uint8_t* buffer,
                            std::uint32_t length) override {
    if (readResult != DeviceResult::OK) return readResult;
    std::copy(eeprom.begin() + address, eeprom.begin() + address + length, buffer);
    return DeviceResult::OK;
  }

  // By default neither load is implemented, which the wrapper treats as nothing to fetch: loadLogs
  // then ends in 100, not in -1.
  DeviceResult eventLogs = DeviceResult::NOT_IMPLEMENTED, diveLogs = DeviceResult::NOT_IMPLEMENTED;
  int eventLoads = 0;
  bool throwInEvents = false;
  std::vector<float> progress;
  bool throwInLoad = false;
  DeviceResult saveResult = DeviceResult::OK, clockResult = DeviceResult::OK;
  // NOT_SUPPORTED for the free-dive history is the ordinary case of a device that keeps none, and
  // it does not spoil a successful reset.
  DeviceResult resetResult = DeviceResult::OK, freeResult = DeviceResult::NOT_SUPPORTED;
  DeviceResult readResult = DeviceResult::OK;
  std::string eeprom = std::string(16, 'x');
  std::vector<std::string> asked;
  boost::posix_time::ptime clock;
  bool fileSystem = false;
  std::function<void()> onRestart;
};

class WrapperDeviceTest : public WrapperTest {
 protected:
  // Makes a new device current and drops the events of its announcement, so a test hears just the
  // operation it runs. The serial is S1 each time, and calling this again simply replaces the
  // device.
  std::shared_ptr<FakeDiveDevice> found(std::string family = "Vantra") {
    auto d = std::make_shared<FakeDiveDevice>("S1", std::move(family));
    wrapper->deviceFound(d);
    gHost.take();
    return d;
  }
};

TEST_F(WrapperDeviceTest, LoadLogsProgress) {
  struct Case {
    DeviceResult result;
    std::vector<float> progress;
    bool throws;
    std::vector<std::string> heard;
  } cases[] = {
      {DeviceResult::NOT_IMPLEMENTED, {}, false, {"log 0", "log 100"}},
      {DeviceResult::NOT_SUPPORTED, {}, false, {"log 0", "log 100"}},
      // The device's percent as it is, each value once; 100 once.
      {DeviceResult::OK, {0.5f, 1.0f}, false, {"log 0", "log 50", "log 99", "log 100"}},
      // Nonsense steps never reach the host as percentages above 100, below
      // 0 or going back.
      {DeviceResult::OK, {0.5f, 1.75f, 2.25f, -0.5f, NAN}, false,
       {"log 0", "log 50", "log 99", "log 100"}},
      // A failure after the last step is a failure, never 100.
      {DeviceResult::ERROR, {0.25f, 1.0f}, false, {"log 0", "log 25", "log 99", "log -1"}},
      {DeviceResult::OK, {}, true, {"log 0", "log -1"}},
  };
  for (const Case& c : cases) {
    auto d = found();
    d->diveLogs = c.result;
    d->progress = c.progress;
    d->throwInLoad = c.throws;
    wrapper->loadLogs();
    EXPECT_EQ(gHost.take(), c.heard) << EndDevice::getResultStr(c.result);
  }
}

// The event logs' failure is logged; the dive logs decide the outcome.
// A bad event log is the event load's alone: the dive download still runs
// and reports its own outcome.
TEST_F(WrapperDeviceTest, ABadEventLogLeavesTheDiveDownloadStanding) {
  auto d = found();
  d->throwInEvents = true;
  d->diveLogs = DeviceResult::OK;
  d->progress = {0.5f, 1.0f};
  TestSupport::LogCapture log;
  wrapper->loadLogs();
  EXPECT_EQ(gHost.take(), (std::vector<std::string>{"log 0", "log 50", "log 99", "log 100"}));
  EXPECT_EQ(d->eventLoads, 1);
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "loadLogs: the event logs stopped: a bad event log"));
}

// The three cases vary the two results independently: failed event logs with good dive logs end in
// 100, while failed dive logs end in -1 whatever the event logs gave.
TEST_F(WrapperDeviceTest, LoadLogsOutcomeIsTheDiveLogs) {
  struct Case {
    DeviceResult events, dives;
    std::vector<std::string> heard;
  } cases[] = {
      {DeviceResult::ERROR, DeviceResult::OK, {"log 0", "log 100"}},
      {DeviceResult::ERROR, DeviceResult::ERROR, {"log 0", "log -1"}},
      {DeviceResult::OK, DeviceResult::ERROR, {"log 0", "log -1"}},
  };
  for (const Case& c : cases) {
    auto d = found();
    d->eventLogs = c.events;
    d->diveLogs = c.dives;
    wrapper->loadLogs();
    EXPECT_EQ(gHost.take(), c.heard) << EndDevice::getResultStr(c.events) << " "
                                     << EndDevice::getResultStr(c.dives);
  }
}

TEST_F(WrapperDeviceTest, SaveSettingsAndPlans) {
  auto d = found();
  writeFile(data / "settings_ui.xml", "<zml><Settings><Depth>4</Depth></Settings></zml>");
  wrapper->saveSettingsToDevice();
  wrapper->savePlansToDevice();
  // Each accepted save is followed by setting the clock, but the host hears one "done" per save;
  // the clock adds no event of its own.
  EXPECT_EQ(d->asked,
            (std::vector<std::string>{"saveSettings 4", "clock", "savePlans 4", "clock"}));
  EXPECT_EQ(gHost.take(), (std::vector<std::string>{"done 1 7", "done 1 7"}));

  // A refused save: no clock, (false, 7).
  d->asked.clear();
  d->saveResult = DeviceResult::NOT_VALID_DATA;
  wrapper->savePlansToDevice();
  EXPECT_EQ(d->asked, (std::vector<std::string>{"savePlans 4"}));
  EXPECT_EQ(gHost.take(), (std::vector<std::string>{"done 0 7"}));

  // A host file that is not XML: the device is not touched.
  d->asked.clear();
  writeFile(data / "settings_ui.xml", "<zml><Settings>");
  wrapper->saveSettingsToDevice();
  EXPECT_TRUE(d->asked.empty());
  EXPECT_EQ(gHost.take(), (std::vector<std::string>{"done 0 7"}));

  // No host file: the device gets an empty tree.
  fs::remove(data / "settings_ui.xml");
  // Accepts saves again after the refusal above. A missing host file is not an error for a save,
  // unlike a broken one: the device is called, records "-" for the absent Depth, and its clock is
  // set.
  d->saveResult = DeviceResult::OK;
  wrapper->saveSettingsToDevice();
  EXPECT_EQ(d->asked, (std::vector<std::string>{"saveSettings -", "clock"}));
}

// A file-system dive computer keeps its plans in its settings and takes
// them in when it starts again: the save waits for it to come back before
// its clock is set.
TEST_F(WrapperDeviceTest, FileSystemDiveComputerRestartsAfterASave) {
  auto d = found();
  d->fileSystem = true;
  std::thread comesBack;
  // The device comes back on another thread, because the save blocks the test's thread until the
  // found event arrives. It does not matter whether that happens before or after the wait begins.
  d->onRestart = [&] { comesBack = std::thread([&] { wrapper->deviceFound(d); }); };
  writeFile(data / "settings_ui.xml", "<zml><Settings><Depth>4</Depth></Settings></zml>");
  for (const bool plans : {false, true}) {
    SCOPED_TRACE(plans ? "plans" : "settings");
    d->asked.clear();
    plans ? wrapper->savePlansToDevice() : wrapper->saveSettingsToDevice();
    ASSERT_TRUE(comesBack.joinable());
    // The thread must be joined before the next round: assigning a new std::thread over one that
    // is still joinable ends the program.
    comesBack.join();
    // Plans also go through saveSettings here, so both rounds expect the same calls. The clock
    // comes last, after the restart, when the device is back.
    EXPECT_EQ(d->asked, (std::vector<std::string>{"saveSettings 4", "restart", "clock"}));
    EXPECT_EQ(gHost.take(), (std::vector<std::string>{"done 1 7"}));  // the restart is silent
    EXPECT_FALSE(wrapper->getWaitForReboot());
  }
}

TEST_F(WrapperDeviceTest, ClockTakesTheLocalTime) {
  auto d = found();
  // The clock used has a resolution of one second, so all three times may be equal; the
  // comparisons below allow that.
  const auto before = boost::posix_time::second_clock::local_time();
  EXPECT_TRUE(wrapper->setDeviceTime());
  const auto after = boost::posix_time::second_clock::local_time();
  EXPECT_LE(before, d->clock);
  EXPECT_LE(d->clock, after);
  d->clockResult = DeviceResult::NOT_SUPPORTED;
  TestSupport::LogCapture log(LOG_LEVEL_ERROR);
  EXPECT_FALSE(wrapper->setDeviceTime());
  EXPECT_TRUE(log.contains("SyncService: time setting failed."));
}

TEST_F(WrapperDeviceTest, ResetDiveHistory) {
  struct Case {
    DeviceResult reset, free;
    bool success;
  } cases[] = {
      {DeviceResult::OK, DeviceResult::OK, true},
      {DeviceResult::OK, DeviceResult::NOT_SUPPORTED, true},  // keeps no free-dive history
      {DeviceResult::OK, DeviceResult::ERROR, false},
      {DeviceResult::ERROR, DeviceResult::OK, false},
  };
  for (const Case& c : cases) {
    auto d = found();
    d->resetResult = c.reset;
    d->freeResult = c.free;
    // The file already exists from the found event. Removing it makes its presence afterwards
    // proof of a new write, and counting from the reads so far does the same for the device.
    fs::remove(data / "settings_dev.xml");
    const int reads = d->settingsReads;
    EXPECT_EQ(wrapper->resetDiveHistory(), c.success);
    EXPECT_EQ(d->settingsReads, reads + 1);
    EXPECT_TRUE(fs::exists(data / "settings_dev.xml"));
    // One event only: reading the settings again after the reset does not bring the "done" number
    // 5 that a found device brings, and it happens even when the reset failed.
    EXPECT_EQ(gHost.take(),
              (std::vector<std::string>{std::string("done ") + (c.success ? "1" : "0") + " 13"}));
  }
}

TEST_F(WrapperDeviceTest, DumpDeviceNamesTheFileBySerial) {
  // The serial is a path that would lead out of the data directory if it were used as it stands.
  // The device is passed to dumpDevice directly and is never made current.
  auto d = std::make_shared<FakeDiveDevice>("../../evil");
  d->eeprom = "0123456789";
  wrapper->dumpDevice(d);
  const std::vector<fs::path> inData = [&] {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(data))
      if (entry.path().extension() == ".bin") files.push_back(entry.path());
    return files;
  }();
  // Exactly one dump must lie in the data directory itself; its name is left open, as the test
  // relies only on the extension.
  ASSERT_EQ(inData.size(), 1u);
  EXPECT_EQ(readFile(inData[0]), "0123456789");
  EXPECT_FALSE(fs::exists(dir / "evil.bin"));

  // Same length but other content, so the check below would notice if the failed read had replaced
  // the dump.
  d->eeprom = "abcdefghij";
  d->readResult = DeviceResult::ERROR;
  wrapper->dumpDevice(d);  // the old dump stays as it was
  EXPECT_EQ(readFile(inData[0]), "0123456789");
}

// Only the file-system dive computer loads its event logs for the upload,
// and only it keeps the wrapper's log progress afterwards; whatever any
// other device answers, it is not asked. (No "tmp" folder: the archive
// fails before any request.)
TEST_F(WrapperDeviceTest, SendLogsLoadsEventLogsOnlyFromTheFileSystemDiveComputer) {
  struct Case {
    bool fileSystem;
    DeviceResult eventLogs;
    int loads;
  } cases[] = {
      {false, DeviceResult::OK, 0},
      {false, DeviceResult::NOT_IMPLEMENTED, 0},
      {true, DeviceResult::OK, 1},
      {true, DeviceResult::ERROR, 1},
  };
  for (const Case& c : cases) {
    auto d = found();
    d->fileSystem = c.fileSystem;
    d->eventLogs = c.eventLogs;
    EXPECT_FALSE(wrapper->sendLogs("app-key", "user", 0));
    EXPECT_EQ(d->eventLoads, c.loads) << c.fileSystem;
    // Drops whatever the upload attempt reported, so the next check hears the device's own
    // progress alone.
    gHost.take();
    d->reportProgress(0.5f);
    // The file-system device still passes its 0.5 on to the host, so the list is not empty; for
    // the others the wrapper is not listening and nothing arrives.
    EXPECT_EQ(gHost.take().empty(), !c.fileSystem) << c.fileSystem;
  }
}

}  // namespace
