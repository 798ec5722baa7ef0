// The discovery tests' device classes, world and catalogue builder.
#include "DiscoveryTestSupport.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "device/DeviceFactory.h"
#include "ports/PortManager.h"
#include "ports/SerialPortHost.h"
#include "support/ProgramWide.h"
#include "tessarine/ProtocolHost.h"

namespace DiscoveryTest {
namespace {

// Devices made through the factory copy their class behaviour from the shared world when they are
// built and, if the cache holds nothing valid, query it for the identity they report. Each
// creation function carries no state, so the class name is fixed in its own template
// instantiation. The world's mutex guards the identity, the behaviours and the query hook, while
// its counters are atomic and need no lock. The remaining helpers write catalogue text and wire an
// emptied device manager to a recorder of its events.
template <const char* const* Name>
std::shared_ptr<EndDevice> createTest(const std::shared_ptr<Tessarine::ProtocolHost>& host,
                                      DeviceInfoCache& cache) {
  return std::make_shared<TestDevice>(host, cache, *Name);
}

// A string literal can't be a template argument, but the address of a named constant can;
// createTest reads the name back through that address.
constexpr const char* const* kA = &kClassA;
constexpr const char* const* kB = &kClassB;
constexpr const char* const* kC = &kClassC;
constexpr const char* const* kInternal = &kClassInternal;
constexpr const char* const* kSelf = &kClassSelf;
constexpr const char* const* kNoDescription = &kClassSilentDescription;
constexpr const char* const* kThrowing = &kClassThrowing;

// A text as long as the field or longer fills it and leaves no terminating zero.
void copyText(char* target, const std::string& text) {
  // Cut at the field's size and padded with zeros, as strncpy does.
  std::memset(target, 0, NspExtendedDeviceInfo::kTextSize);
  std::memcpy(target, text.data(), std::min<std::size_t>(text.size(), NspExtendedDeviceInfo::kTextSize));
}

}  // namespace

World& world() {
  static World instance;
  return instance;
}

// alive is left alone: it counts objects that exist, and a device that outlives the reset would
// later take a zeroed counter to -1.
void World::reset() {
  std::lock_guard<std::mutex> lock(mutex);
  identity = Identity{};
  // The four flags stand in field order: writesDescription, acceptsItself, real, throwInConfigure.
  // Classes A, B and C have no entry and so get the defaults from behaviourOf.
  behaviours = {{kClassInternal, ClassBehaviour{true, false, false, false}},
                {kClassSelf, ClassBehaviour{true, true, true, false}},
                {kClassSilentDescription, ClassBehaviour{false, false, true, false}},
                {kClassThrowing, ClassBehaviour{true, false, true, true}}};
  queries = 0;
  created = 0;
  query = nullptr;
}

void World::setIdentity(const Identity& id) {
  std::lock_guard<std::mutex> lock(mutex);
  identity = id;
}

// Replaces the entry in place or adds one, so a name occurs once in the list. Devices already made
// keep the copy they took in their constructor.
void World::setBehaviour(const std::string& className, const ClassBehaviour& behaviour) {
  std::lock_guard<std::mutex> lock(mutex);
  for (auto& [name, known] : behaviours) {
    if (name == className) {
      known = behaviour;
      return;
    }
  }
  behaviours.emplace_back(className, behaviour);
}

ClassBehaviour World::behaviourOf(const std::string& className) {
  std::lock_guard<std::mutex> lock(mutex);
  for (const auto& [name, known] : behaviours)
    if (name == className) return known;
  return ClassBehaviour{};
}

Identity World::currentIdentity() {
  std::lock_guard<std::mutex> lock(mutex);
  return identity;
}

// mClassName is declared before mBehaviour, so it is already set when the lookup uses it; the
// parameter has been moved from by then.
TestDevice::TestDevice(const std::shared_ptr<Tessarine::ProtocolHost>& host, DeviceInfoCache& cache,
                       std::string className)
    : EndDevice(host),
      mClassName(std::move(className)),
      mBehaviour(world().behaviourOf(mClassName)) {
  ++world().created;
  ++world().alive;
  if (host) mStackAtCreation = stackAbove(host->getPort());
  // The device bases' contract: reuse a valid cache, else query and
  // fill it.
  if (cache.mValid && cache.mInfo) {
    // With a valid cache no query runs, so world().queries stays unchanged.
    mName = cache.mInfo->getName();
    mSerial = cache.mInfo->getSerial();
    mSwVersion = cache.mInfo->swVersion.toString();
  } else if (queryDevice()) {
    // After a failed query this block is skipped: the cache stays as it was and the three texts
    // stay empty.
    auto info = std::make_shared<NspExtendedDeviceInfo>();
    copyText(info->name, mName);
    copyText(info->serial, mSerial);
    info->swVersion = NspVersion::fromString(mSwVersion);
    cache.mInfo = info;
    // Set after mInfo, so the flag goes up once the info is in place.
    cache.mValid = true;
  }
}

TestDevice::~TestDevice() { --world().alive; }

void TestDevice::configure() {
  if (mBehaviour.throwInConfigure) throw std::runtime_error("test device refuses");
}

bool TestDevice::doQueryDevice() {
  // Counts failed queries too, as it comes before the hook can refuse.
  ++world().queries;
  std::function<bool(EndDevice&)> ask;
  {
    // The hook is copied under the lock and called after it is released. The mutex isn't
    // recursive, so a hook that uses the world's methods, or currentIdentity below, would
    // otherwise block.
    std::lock_guard<std::mutex> lock(world().mutex);
    ask = world().query;
  }
  if (ask && !ask(*this)) return false;
  const Identity identity = world().currentIdentity();
  mName = identity.name;
  mSerial = identity.serial;
  mSwVersion = identity.swVersion;
  return true;
}

// On false the tree is untouched. The hardware and bootloader versions are fixed, so a rule on
// them meets 0.0.0 whatever the identity says.
bool TestDevice::doCreateMatchTree(boost::property_tree::ptree& tree) {
  if (!mBehaviour.writesDescription) return false;
  tree.put("device", mName);
  tree.put("serial", mSerial);
  tree.put("swVersion", mSwVersion);
  tree.put("hwVersion", "0.0.0");
  tree.put("bslVersion", "0.0.0");
  return true;
}

DiscoveryParts& testParts() { return TestSupport::programWide<DiscoveryParts>(); }

DeviceManager& testManager() {
  // Allocated and not deleted, so its destructor doesn't run during program exit.
  static DeviceManager* const manager = new DeviceManager(testParts().ports, testParts().matcher);
  return *manager;
}

void registerTestClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    DeviceFactory& factory = DiscoveryTest::testParts().devices;
    // The name given here must equal the one in the template argument: the device looks up its
    // behaviour by the latter and returns it from getClassName.
    factory.addDeviceClass(kClassA, &createTest<kA>);
    factory.addDeviceClass(kClassB, &createTest<kB>);
    factory.addDeviceClass(kClassC, &createTest<kC>);
    factory.addDeviceClass(kClassInternal, &createTest<kInternal>);
    factory.addDeviceClass(kClassSelf, &createTest<kSelf>);
    factory.addDeviceClass(kClassSilentDescription, &createTest<kNoDescription>);
    factory.addDeviceClass(kClassThrowing, &createTest<kThrowing>);
  });
}

// Both arguments go into the XML unescaped: the description must be valid element text, and the
// options complete elements.
std::string Row::serialPort(const std::string& description, const std::string& options) {
  return "<port type=\"SERIAL\"><driver>SerialDriver</driver><match><type>serial</type>"
         "<description>" +
         description + "</description></match>" + options + "</port>";
}

std::string Row::hostElement(const std::string& type, const std::string& rules) {
  return "<host type=\"" + type + "\"><match>" + rules + "</match></host>";
}

std::string Row::xml() const {
  std::string text = "<device name=\"" + name + "\" type=\"" + type + "\"";
  // An empty model leaves the attribute out instead of writing an empty one.
  if (!model.empty()) text += " model=\"" + model + "\"";
  return text + ">" + port + host + protocols + options + "</device>\n";
}

std::string catalogue(const std::vector<Row>& rows) {
  std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<devices>\n";
  for (const Row& row : rows) text += row.xml();
  return text + "</devices>\n";
}

// The port's own name isn't in the list, and a null port gives an empty one.
std::vector<std::string> stackAbove(const Tessarine::ProtocolBase::Ptr& port) {
  std::vector<std::string> names;
  if (!port) return names;
  for (Tessarine::ProtocolBase::Ptr layer = port->getUpperLayer(); layer;
       layer = layer->getUpperLayer())
    names.push_back(layer->getLayerName());
  return names;
}

void resetManagerWithSerialHost(DeviceManager& manager,
                                const std::shared_ptr<Platform::SerialDeviceLister>& lister,
                                Events& events) {
  // The reset comes first, so the host and callbacks are set on an emptied manager. The manager
  // keeps a plain pointer to events, which must live as long as callbacks can come.
  manager.reset();
  Tessarine::PortManager& ports = DiscoveryTest::testParts().ports;
  ports.addPortHost(std::make_shared<Tessarine::SerialPortHost>(lister));
  manager.mDeviceFoundCB = &Events::onFound;
  manager.mDeviceFoundContext = &events;
  manager.mDeviceLostCB = &Events::onLost;
  manager.mDeviceLostContext = &events;
  ports.mLostPortCallback = &DeviceManager::portLostCB;
  ports.mLostPortContext = &manager;
}

}  // namespace DiscoveryTest
