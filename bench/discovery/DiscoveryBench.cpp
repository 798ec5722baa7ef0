// Discovery costs:
// - one device manager pass with nothing new (a serial port on a
//   pseudo-terminal, its device found before), and the pass in which the
//   port appears, up to the found callback (the worker's pause between
//   passes is not part of it);
// - the port-level match, the candidate rows and the whole candidate loop
//   of a USB and a serial port against the built-in catalogue (whose
//   device classes this program does not register, so every candidate is
//   assembled, attached and rejected), and the loop for a serial port
//   whose second row gives a device.
#include <benchmark/benchmark.h>

#include <memory>
#include <sstream>
#include <string>

#include "core/Log.h"
#include "device/DeviceCatalogue.h"
#include "device/DeviceFactory.h"
#include "discovery/DeviceManager.h"
#include "discovery/DeviceMatcher.h"
#include "discovery/DiscoveryParts.h"
#include "platform/SerialEnumeration_fake.h"
#include "ports/PortManager.h"
#include "ports/PortSettings.h"
#include "ports/SerialPortHost.h"
#include "pty/PseudoTerminal.h"
#include "quietports/QuietPorts.h"
#include "tessarine/AcwProtocol.h"
#include "tessarine/CspProtocol.h"
#include "tessarine/MatchPort.h"
#include "tessarine/NspProtocol.h"
#include "tessarine/ProtocolFactory.h"
#include "tessarine/ProtocolHost.h"
#include "tessarine/UsbFrameProtocol.h"

using namespace Tessarine;

namespace {

constexpr const char* kBenchClass = "DiscoveryBenchDevice";

class BenchDevice : public EndDevice {
 public:
  BenchDevice(const std::shared_ptr<ProtocolHost>& host, DeviceInfoCache& cache) : EndDevice(host) {
    if (!cache.mValid) {
      cache.mInfo = std::make_shared<NspExtendedDeviceInfo>();
      cache.mValid = true;
    }
  }
  bool doQueryDevice() override { return true; }
  bool doCreateMatchTree(boost::property_tree::ptree& tree) override {
    tree.put("device", "BenchDev");
    tree.put("swVersion", "1.6.9");
    return true;
  }
  std::string getName() override { return "BenchDev"; }
  std::string getSerialNumber() override { return "00000001"; }
  std::string getClassName() override { return kBenchClass; }
  std::string getDeviceFamily() override { return "bench"; }
};

std::shared_ptr<EndDevice> createBenchDevice(const std::shared_ptr<ProtocolHost>& host,
                                             DeviceInfoCache& cache) {
  return std::make_shared<BenchDevice>(host, cache);
}

// The discovery parts of the benchmarks, and a device manager over them;
// both live to the end of the program.
DiscoveryParts& benchParts() {
  static DiscoveryParts* const parts = new DiscoveryParts;
  return *parts;
}
DeviceManager& benchManager() {
  static DeviceManager* const manager = new DeviceManager(benchParts().ports, benchParts().matcher);
  return *manager;
}

// The layers the catalogues name and the bench class; no library device
// class, so the built-in rows are never served.
void prepare() {
  static const bool done = [] {
    Holvine::setDebugLevel(LOG_LEVEL_ERROR);
    Tessarine::ProtocolFactory& protocols = benchParts().protocols;
    ProtocolAdder<UsbFrameProtocol>{protocols};
    ProtocolAdder<NspProtocol>{protocols};
    ProtocolAdder<CspProtocol>{protocols};
    ProtocolAdder<AcwProtocol>{protocols};
    benchParts().devices.addDeviceClass(kBenchClass, &createBenchDevice);
    return true;
  }();
  (void)done;
}

const char* const kSerialCatalogue = R"(<devices>
  <device name="Other Computer" type="DiscoveryBenchDevice">
    <port type="SERIAL"><match><type>serial</type><description>Varkel USB Serial Port</description></match>
      <options><baudrate>9600</baudrate></options></port>
    <host type="CspHost"><match><device>Other</device></match></host>
    <protocols><protocol type="CSP"/></protocols>
  </device>
  <device name="Bench Computer" type="DiscoveryBenchDevice">
    <port type="SERIAL"><match><type>serial</type><description>Varkel USB Serial Port</description></match>
      <options><baudrate>9600</baudrate></options></port>
    <host type="CspHost"><match><device>BenchDev</device><swVersion op="lt">1.6.10</swVersion></match></host>
    <protocols><protocol type="CSP"/></protocols>
    <options><firmware><bootupdate>true</bootupdate></firmware></options>
  </device>
</devices>)";

using QuietPorts::IdlePort;

void quietHosts() {
  PortManager& ports = benchParts().ports;
  ports.reset();
  for (PortType type : {PORT_TYPE_SERIAL, PORT_TYPE_USB_CDC, PORT_TYPE_USB_HID})
    ports.addPortHost(std::make_shared<QuietPorts::QuietPortHost>(type));
}

std::shared_ptr<IdlePort> portFor(const DeviceMatcher& matcher, const PortInfo::Ptr& info) {
  MatchPort::Ptr rule;
  if (matcher.matchPort(info, rule)) info->mMatchPort = rule;
  return std::make_shared<IdlePort>(*info);
}

PortInfo::Ptr usbInfo() { return std::make_shared<UsbPortInfo>(PORT_TYPE_USB_HID, 0x7a7a, 0x0019); }
PortInfo::Ptr serialInfo() {
  return std::make_shared<SerialPortInfo>("/dev/ttyBENCH0", "Varkel USB Serial Port");
}

// The device manager over a serial port host that lists what the bench
// says, with the serial catalogue loaded.
struct ManagerFixture {
  ManagerFixture() {
    prepare();
    DeviceManager& manager = benchManager();
    manager.reset();
    benchParts().ports.addPortHost(std::make_shared<SerialPortHost>(lister));
    benchParts().ports.mLostPortCallback = &DeviceManager::portLostCB;
    benchParts().ports.mLostPortContext = &manager;
    manager.mDeviceFoundCB = [](void* context, const std::shared_ptr<EndDevice>&) {
      ++*static_cast<int*>(context);
    };
    manager.mDeviceFoundContext = &found;
    std::istringstream in(kSerialCatalogue);
    manager.init(in);
  }
  ~ManagerFixture() { benchManager().reset(); }

  std::shared_ptr<Platform::FakeSerialDeviceLister> lister =
      std::make_shared<Platform::FakeSerialDeviceLister>();
  Pty::PseudoTerminal pty;
  int found = 0;
};

void BM_PassWithNoChange(benchmark::State& state) {
  ManagerFixture fixture;
  fixture.lister->setDevices({fixture.pty.slavePath()});
  DeviceManager& manager = benchManager();
  manager.runPass();
  if (fixture.found != 1) state.SkipWithError("the device was not found");
  for (auto _ : state) manager.runPass();
  if (fixture.found != 1) state.SkipWithError("a pass changed something");
}
BENCHMARK(BM_PassWithNoChange)->Unit(benchmark::kMicrosecond);

void BM_PortAppearsToFound(benchmark::State& state) {
  ManagerFixture fixture;
  DeviceManager& manager = benchManager();
  int expected = 0;
  for (auto _ : state) {
    fixture.lister->setDevices({fixture.pty.slavePath()});
    manager.runPass();  // the found callback runs inside
    state.PauseTiming();
    if (fixture.found != ++expected) state.SkipWithError("the device was not found");
    fixture.lister->setDevices({});
    manager.runPass();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_PortAppearsToFound)->Unit(benchmark::kMicrosecond);

struct BuiltinMatcher {
  BuiltinMatcher() {
    prepare();
    quietHosts();
    matcher.init(readBuiltinDeviceCatalogue(0x7a7a));
  }
  ~BuiltinMatcher() { benchParts().ports.reset(); }
  DeviceMatcher matcher{benchParts().ports, benchParts().devices, benchParts().usbDrivers,
                        benchParts().protocols};
};

void BM_MatchPortBuiltin(benchmark::State& state) {
  BuiltinMatcher builtin;
  const PortInfo::Ptr info = state.range(0) ? serialInfo() : usbInfo();
  for (auto _ : state) {
    MatchPort::Ptr rule;
    benchmark::DoNotOptimize(builtin.matcher.matchPort(info, rule));
  }
}
BENCHMARK(BM_MatchPortBuiltin)->ArgName("serial")->Arg(0)->Arg(1);

void BM_CandidatesBuiltin(benchmark::State& state) {
  BuiltinMatcher builtin;
  const auto port = portFor(builtin.matcher, state.range(0) ? serialInfo() : usbInfo());
  for (auto _ : state) benchmark::DoNotOptimize(builtin.matcher.getCandidates(*port));
  state.counters["candidates"] = static_cast<double>(builtin.matcher.getCandidates(*port).size());
}
BENCHMARK(BM_CandidatesBuiltin)->ArgName("serial")->Arg(0)->Arg(1);

// Every candidate assembled, attached and rejected (NSP hosts start and
// stop their poll thread for the USB port's seven rows).
void BM_GetDeviceBuiltinAllRejected(benchmark::State& state) {
  BuiltinMatcher builtin;
  const auto port = portFor(builtin.matcher, state.range(0) ? serialInfo() : usbInfo());
  for (auto _ : state) {
    if (builtin.matcher.getDevice(port)) state.SkipWithError("a built-in row gave a device");
  }
  state.counters["candidates"] = static_cast<double>(builtin.matcher.getCandidates(*port).size());
}
BENCHMARK(BM_GetDeviceBuiltinAllRejected)
    ->ArgName("serial")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond);

void BM_GetDeviceSecondRowAccepted(benchmark::State& state) {
  prepare();
  quietHosts();
  DeviceMatcher matcher{benchParts().ports, benchParts().devices, benchParts().usbDrivers,
                        benchParts().protocols};
  std::istringstream in(kSerialCatalogue);
  matcher.init(in);
  const auto port = portFor(matcher, serialInfo());
  for (auto _ : state) {
    auto device = matcher.getDevice(port);
    if (!device) state.SkipWithError("no device");
    port->deleteProtocols();
  }
  benchParts().ports.reset();
}
BENCHMARK(BM_GetDeviceSecondRowAccepted)->Unit(benchmark::kMicrosecond);

}  // namespace
