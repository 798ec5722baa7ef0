// Helpers of the discovery tests: a port description of any type, small device classes
// registered through the device factory's public interface, and a
// builder of catalogue documents.
#pragma once

#include <atomic>
#include <boost/property_tree/ptree.hpp>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "device/EndDevice.h"
#include "discovery/DeviceManager.h"
#include "discovery/DiscoveryParts.h"
#include "platform/SerialEnumeration.h"
#include "quietports/QuietPorts.h"
#include "tessarine/IPort.h"
#include "tessarine/NspVersion.h"
#include "tessarine/PortInfo.h"

namespace DiscoveryTest {

using TestPort = QuietPorts::IdlePort;

// A description of any port type with a given match tree (a PROXY port
// of the factory programmer, for instance).
class DescribedPortInfo : public Tessarine::PortInfo {
 public:
  DescribedPortInfo(Tessarine::PortType type, boost::property_tree::ptree description)
      : PortInfo(type), mDescription(std::move(description)) {}
  void createMatchTree(boost::property_tree::ptree& tree) const override {
    for (const auto& child : mDescription) tree.push_back(child);
  }

 private:
  boost::property_tree::ptree mDescription;
};

// The device attached to the port, as a query reports it.
struct Identity {
  std::string name = "TestDev";
  std::string serial = "00001234";
  std::string swVersion = "1.0.0";
};

// What the objects of one test class do.
struct ClassBehaviour {
  bool writesDescription = true;  // createMatchTree answers true
  bool acceptsItself = false;     // canMatchDevice and matchDevice answer true
  bool real = true;               // isRealDevice
  bool throwInConfigure = false;  // configure throws std::runtime_error
};

// The registered test classes, each served by TestDevice.
inline constexpr const char* kClassA = "DiscoveryTestA";
inline constexpr const char* kClassB = "DiscoveryTestB";
inline constexpr const char* kClassC = "DiscoveryTestC";
inline constexpr const char* kClassInternal = "DiscoveryTestInternal";
inline constexpr const char* kClassSelf = "DiscoveryTestSelf";
inline constexpr const char* kClassSilentDescription = "DiscoveryTestNoDescription";
inline constexpr const char* kClassThrowing = "DiscoveryTestThrowing";

class TestDevice : public EndDevice {
 public:
  TestDevice(const std::shared_ptr<Tessarine::ProtocolHost>& host, DeviceInfoCache& cache,
             std::string className);
  ~TestDevice() override;

  void configure() override;
  bool doQueryDevice() override;
  void setPortHostRegistry(Tessarine::PortHostRegistry* registry) override {
    mRegistry = registry;
  }
  void start() override {
    ++mStarts;
    mRegistryAtStart = mRegistry;
  }
  bool isRealDevice() override { return mBehaviour.real; }
  bool doIsAlive() override {
    ++mAliveProbes;
    return mAlive.load();
  }
  bool isTimeouted() override {
    ++mTimeoutChecks;
    return mTimeouted.load();
  }
  bool canMatchDevice() override { return mBehaviour.acceptsItself; }
  bool matchDevice() override { return mBehaviour.acceptsItself; }
  bool doCreateMatchTree(boost::property_tree::ptree& tree) override;

  std::string getName() override { return mName; }
  std::string getSerialNumber() override { return mSerial; }
  std::string getClassName() override { return mClassName; }
  std::string getDeviceFamily() override { return "test"; }

  // The layer names above the port when the device was made, upward.
  std::vector<std::string> mStackAtCreation;
  std::atomic<bool> mAlive{true};
  std::atomic<bool> mTimeouted{false};
  std::atomic<int> mStarts{0};
  // The port host registry handed over, and the one held when started.
  Tessarine::PortHostRegistry* mRegistry = nullptr;
  Tessarine::PortHostRegistry* mRegistryAtStart = nullptr;
  std::atomic<int> mAliveProbes{0};
  std::atomic<int> mTimeoutChecks{0};

 private:
  std::string mClassName;
  ClassBehaviour mBehaviour;
  std::string mName;
  std::string mSerial;
  std::string mSwVersion;
};

// Registers the test classes with the device factory (once per process).
void registerTestClasses();

// The discovery parts the tests of one program share (the environment
// registers the communication layer and the test classes into them), and
// a device manager over them. Both live to the end of the program.
DiscoveryParts& testParts();
DeviceManager& testManager();

// The shared state of the test classes; reset() before each test.
struct World {
  std::mutex mutex;
  Identity identity;                                               // guarded by mutex
  std::vector<std::pair<std::string, ClassBehaviour>> behaviours;  // guarded by mutex
  std::atomic<int> queries{0};
  std::atomic<int> created{0};
  std::atomic<int> alive{0};  // device objects that exist now
  // When set, a query asks the device this way (on its own host) and
  // answers what it gives; guarded by mutex.
  std::function<bool(EndDevice&)> query;

  void reset();
  void setIdentity(const Identity& id);
  void setBehaviour(const std::string& className, const ClassBehaviour& behaviour);
  ClassBehaviour behaviourOf(const std::string& className);
  Identity currentIdentity();
};
World& world();

// A catalogue row; the defaults make a CSP dive computer on the serial
// port host's description, served by class A.
struct Row {
  std::string name = "Test Row";
  std::string type = kClassA;
  std::string model;
  std::string port = serialPort();
  std::string host = hostElement("CspHost", "<device>TestDev</device>");
  std::string protocols = "<protocols><protocol type=\"CSP\"/></protocols>";
  std::string options;

  static std::string serialPort(const std::string& description = "Varkel USB Serial Port",
                                const std::string& options = "");
  static std::string hostElement(const std::string& type, const std::string& rules);
  std::string xml() const;
};

// What the device manager reported through its callbacks, in order
// (install onFound/onLost with the recorder as context).
struct Events {
  std::mutex mutex;
  std::vector<std::shared_ptr<EndDevice>> found;
  std::vector<std::shared_ptr<EndDevice>> lost;

  static void onFound(void* context, const std::shared_ptr<EndDevice>& device) {
    auto* self = static_cast<Events*>(context);
    std::lock_guard<std::mutex> lock(self->mutex);
    self->found.push_back(device);
  }
  static void onLost(void* context, const std::shared_ptr<EndDevice>& device) {
    auto* self = static_cast<Events*>(context);
    std::lock_guard<std::mutex> lock(self->mutex);
    self->lost.push_back(device);
  }
  std::size_t foundCount() {
    std::lock_guard<std::mutex> lock(mutex);
    return found.size();
  }
  std::size_t lostCount() {
    std::lock_guard<std::mutex> lock(mutex);
    return lost.size();
  }
  std::shared_ptr<TestDevice> foundDevice(std::size_t i) {
    std::lock_guard<std::mutex> lock(mutex);
    return i < found.size() ? std::dynamic_pointer_cast<TestDevice>(found[i]) : nullptr;
  }
  std::shared_ptr<EndDevice> lostDevice(std::size_t i) {
    std::lock_guard<std::mutex> lock(mutex);
    return i < lost.size() ? lost[i] : nullptr;
  }
};

// Empties the device manager and leaves it as start() would, for passes
// a test runs itself: the serial port host over the lister, the
// recorder's callbacks, the manager's lost-port callback.
void resetManagerWithSerialHost(DeviceManager& manager,
                                const std::shared_ptr<Platform::SerialDeviceLister>& lister,
                                Events& events);

// A whole document of the rows.
std::string catalogue(const std::vector<Row>& rows);

// The layer names above the port, upward.
std::vector<std::string> stackAbove(const Tessarine::ProtocolBase::Ptr& port);

}  // namespace DiscoveryTest
