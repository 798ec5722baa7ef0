// The device base: result names and mappings, the safe defaults, options,
// the device information tree and the progress store.
#include "device/EndDevice.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tessarine/ProtocolHost.h"

namespace {

using DR = DeviceResult;
using TR = Task::TaskResult;
namespace pt = boost::property_tree;

class MinimalDevice : public EndDevice {
 public:
  using EndDevice::EndDevice;
  bool doQueryDevice() override { return true; }
  std::string getName() override { return "REPORTED"; }
  std::string getSerialNumber() override { return "SN42"; }
  std::string getClassName() override { return "MinimalDevice"; }
  std::string getDeviceFamily() override { return "Family"; }
};

// Knows only its software version.
class SoftwareOnlyDevice : public MinimalDevice {
 public:
  using MinimalDevice::MinimalDevice;
  bool getSoftwareVersion(int* a, int* b, int* c) override {
    *a = 2;
    *b = 25;
    *c = 7;
    return true;
  }
};

class RealSerialDevice : public MinimalDevice {
 public:
  using MinimalDevice::MinimalDevice;
  std::optional<std::string> getRealSerial() override { return "REAL-7"; }
};

TEST(DeviceResult, NamesAreTheTableOnesAndUnknownOutside) {
  const std::pair<int, const char*> names[] = {
      {0, "DEVICE_RESULT_OK"},
      {-1, "DEVICE_RESULT_NOT_SUPPORTED"},
      {-2, "DEVICE_RESULT_ERROR_INVALID_LOGIN"},
      {-3, "DEVICE_RESULT_ERROR_TIMEOUT"},
      {-4, "DEVICE_RESULT_ERROR"},
      {-5, "DEVICE_RESULT_DEVICE_LOST"},
      {-6, "DEVICE_RESULT_NOT_IMPLEMENTED"},
      {-7, "DEVICE_RESULT_NOT_VALID_DATA"},
      {-8, "DEVICE_RESULT_NOT_DONE"},
      {-9, "DEVICE_RESULT_PROTOCOL_ERROR"},
      {-10, "DEVICE_RESULT_PORT_ERROR"},
      {-11, "UNKNOWN"},
      {1, "UNKNOWN"},
  };
  for (const auto& [value, name] : names)
    EXPECT_EQ(EndDevice::getResultStr(static_cast<DR>(value)), name) << value;
}

TEST(DeviceResult, TaskResultsMapToDeviceResultsAndStatusCodes) {
  struct Row {
    int task;
    DR device;
    int status;
  };
  const Row rows[] = {
      {static_cast<int>(TR::OK), DR::OK, 200},
      {static_cast<int>(TR::ERROR), DR::ERROR, 500},
      {static_cast<int>(TR::ERROR_TIMEOUT), DR::ERROR_TIMEOUT, 408},
      {static_cast<int>(TR::PORT_DISCONNECTED), DR::DEVICE_LOST, 503},
      {static_cast<int>(TR::PROTOCOL_ERROR), DR::PROTOCOL_ERROR, 500},
      {static_cast<int>(TR::NOT_DONE), DR::NOT_DONE, 500},
      {static_cast<int>(TR::NOT_SUPPORTED), DR::NOT_SUPPORTED, 501},
      {static_cast<int>(TR::PORT_ERROR), DR::PORT_ERROR, 500},
      {static_cast<int>(TR::NOT_IMPLEMENTED), DR::NOT_IMPLEMENTED, 501},
      // Values that are no task result.
      {-2, DR::ERROR, 500},
      {-7, DR::ERROR, 500},
      {-11, DR::ERROR, 500},
      {5, DR::ERROR, 500},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.task);
    EXPECT_EQ(EndDevice::taskResultToDeviceResult(static_cast<TR>(r.task)), r.device);
    EXPECT_EQ(EndDevice::taskResultToStatusCode(static_cast<TR>(r.task)), r.status);
  }
}

TEST(DeviceResult, DeviceResultsMapToStatusCodes) {
  const std::pair<int, int> rows[] = {{0, 200},   {-1, 501},  {-2, 401}, {-3, 408}, {-4, 500},
                                      {-5, 503},  {-6, 501},  {-7, 400}, {-8, 500}, {-9, 500},
                                      {-10, 500}, {-11, 500}, {1, 500}};
  for (const auto& [result, status] : rows)
    EXPECT_EQ(EndDevice::deviceResultToStatusCode(static_cast<DR>(result)), status) << result;
}

TEST(EndDevice, OperationsTheDeviceCannotDoAnswerNotSupportedOrNotImplemented) {
  MinimalDevice d(std::make_shared<Tessarine::ProtocolHost>());
  EndDevice::Date date(2020, 1, 2);
  EndDevice::TimeOfDay time(1, 2, 3);
  std::uint8_t buffer[4] = {9, 9, 9, 9};
  pt::ptree tree;
  tree.put("keep", "me");
  bool flag = true;
  std::uint32_t value = 7;

  // What the device cannot do.
  for (DR r : {d.getDate(date),
               d.setDate(date),
               d.getTime(time),
               d.setTime(time),
               d.setDateAndTime(date, time),
               d.setDateAndTime(EndDevice::TimePoint(date), EndDevice::TimePoint(date)),
               d.login(),
               d.logout(),
               d.readRam(0, buffer, 4),
               d.readFlash(0, buffer, 4),
               d.readExtFlash(0, buffer, 4),
               d.readEeprom(0, buffer, 4),
               d.writeEeprom(0, buffer, 4),
               d.writeExtFlash(0, buffer, 4),
               d.eraseExtFlash(0, 4),
               d.setExtFlash(buffer, 4),
               d.captureDisplay(),
               d.releaseDisplay(),
               d.setDisplay(0, 0, 1, 1, buffer),
               d.reverseDisplay(),
               d.enterFirmwareUpdate(),
               d.uploadFirmware(std::vector<std::uint8_t>(64), FirmwareUploadOptions{}),
               d.downloadFile("/A", "/nonexistent/a"),
               d.uploadFile("/nonexistent/a", "/A"),
               d.deleteFile("/A"),
               d.addDeviceHistory(tree)})
    EXPECT_EQ(r, DR::NOT_SUPPORTED);
  // What the library has no implementation of for it.
  for (DR r : {d.loadSettings(tree), d.saveSettings(tree), d.loadDevice(), d.loadEventLogs(),
               d.loadRndLogs(), d.loadDiveLogs(), d.saveDevice(), d.appStatus(flag, value),
               d.loadPlans(tree), d.savePlans(tree), d.loadHistory(tree), d.resetHistory(),
               d.clearFreeDiveHistory()})
    EXPECT_EQ(r, DR::NOT_IMPLEMENTED);

  // Out-arguments stay as they were.
  EXPECT_EQ(date, EndDevice::Date(2020, 1, 2));
  EXPECT_EQ(time, EndDevice::TimeOfDay(1, 2, 3));
  EXPECT_EQ(buffer[0], 9);
  EXPECT_EQ(tree.get<std::string>("keep"), "me");
  int a = 5, b = 6, c = 7;
  EXPECT_FALSE(d.getSoftwareVersion(&a, &b, &c));
  EXPECT_FALSE(d.getBootstrapVersion(&a, &b, &c));
  EXPECT_EQ(a + b + c, 18);
  EXPECT_FALSE(d.createMatchTree(tree));
  EXPECT_EQ(tree.size(), 1u);

  EXPECT_TRUE(d.isValid());
  EXPECT_FALSE(d.isAlive());
  EXPECT_TRUE(d.isRealDevice());
  EXPECT_FALSE(d.isTimeouted());
  EXPECT_FALSE(d.isFileSystemDiveComputer());
  EXPECT_FALSE(d.canMatchDevice());
  EXPECT_FALSE(d.matchDevice());
  EXPECT_FALSE(d.setFakeSerial("X"));
  EXPECT_EQ(d.getBatteryLevel(), 0);
  EXPECT_EQ(d.getRamSize() + d.getFlashSize() + d.getExtFlashSize() + d.getEepromSize(), 0u);
  EXPECT_EQ(d.getProtocol(), EndDevice::kNoProtocol);
  EXPECT_EQ(d.getMaxPacketSize(), 1024u);
}

TEST(EndDevice, NamesAndModel) {
  MinimalDevice hosted(std::make_shared<Tessarine::ProtocolHost>());
  EXPECT_EQ(hosted.getFriendlyName(), "unknown device");
  EXPECT_NE(hosted.getProtocolHost(), nullptr);
  // Without a model code the model is the reported name.
  EXPECT_EQ(hosted.getModel(), "REPORTED");
  hosted.setModel("Model9");
  hosted.setFriendlyName("Display Name");
  EXPECT_EQ(hosted.getModel(), "Model9");
  EXPECT_EQ(hosted.getFriendlyName(), "Display Name");

  MinimalDevice internal;
  EXPECT_EQ(internal.getFriendlyName(), "");
  EXPECT_EQ(internal.getProtocolHost(), nullptr);
}

TEST(EndDevice, OptionsArePathsIntoTheCatalogueOptions) {
  MinimalDevice d;
  EXPECT_FALSE(d.hasOption("trainingprogram"));
  EXPECT_EQ(d.getOption("trainingprogram"), "");

  pt::ptree options;
  options.put("trainingprogram", "");
  options.put("firmware.upload", "usb");
  d.setOptions(options);
  EXPECT_TRUE(d.hasOption("trainingprogram"));
  EXPECT_EQ(d.getOption("trainingprogram"), "");
  EXPECT_TRUE(d.hasOption("firmware.upload"));
  EXPECT_TRUE(d.hasOption("firmware"));
  EXPECT_EQ(d.getOption("firmware.upload"), "usb");
  EXPECT_FALSE(d.hasOption("firmware.download"));
  EXPECT_EQ(d.getOption("firmware.download"), "");
  EXPECT_FALSE(d.hasOption("Firmware.upload"));
}

std::vector<std::string> keysOf(const pt::ptree& tree) {
  std::vector<std::string> keys;
  for (const auto& [key, child] : tree) keys.push_back(key);
  return keys;
}

TEST(EndDevice, DeviceInfoTree) {
  MinimalDevice plain;
  plain.setFriendlyName("Shown");
  pt::ptree tree = plain.getDeviceInfoTree();
  EXPECT_EQ(keysOf(tree),
            (std::vector<std::string>{"name", "model", "serial", "realname", "version"}));
  EXPECT_EQ(tree.get<std::string>("name"), "Shown");
  EXPECT_EQ(tree.get<std::string>("model"), "REPORTED");
  EXPECT_EQ(tree.get<std::string>("serial"), "SN42");
  EXPECT_EQ(tree.get<std::string>("realname"), "REPORTED");
  EXPECT_EQ(keysOf(tree.get_child("version")),
            (std::vector<std::string>{"software", "hardware", "bsl"}));
  for (const char* key : {"version.software", "version.hardware", "version.bsl"})
    EXPECT_EQ(tree.get<std::string>(key), "0.0.0") << key;

  // A getter that writes nothing repeats the triple before it.
  SoftwareOnlyDevice software;
  tree = software.getDeviceInfoTree();
  for (const char* key : {"version.software", "version.hardware", "version.bsl"})
    EXPECT_EQ(tree.get<std::string>(key), "2.25.7") << key;

  RealSerialDevice real;
  tree = real.getDeviceInfoTree();
  EXPECT_EQ(keysOf(tree), (std::vector<std::string>{"name", "model", "serial", "realserial",
                                                    "realname", "version"}));
  EXPECT_EQ(tree.get<std::string>("realserial"), "REAL-7");
}

TEST(EndDevice, ProgressFunctionStoresIntoTheDevice) {
  MinimalDevice d;
  EXPECT_FLOAT_EQ(d.getProgress(), 0.0f);
  EndDevice::progressCB(&d, nullptr, 0.375f);
  EXPECT_FLOAT_EQ(d.getProgress(), 0.375f);
}

}  // namespace
