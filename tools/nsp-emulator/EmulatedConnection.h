// A whole emulated NSP connection for tests and benchmarks: the emulator
// on the device end of a transport, and on the host end the library's own
// stack (frame layers and NspProtocol), its NspHost and a bare device over
// that host on which NSP tasks can be run.
#pragma once

#include <memory>
#include <string>

#include "EmulatorStack.h"
#include "NspEmulator.h"
#include "device/EndDevice.h"
#include "loopback/LoopbackPort.h"
#include "tessarine/NspHost.h"
#include "tessarine/NspProtocol.h"

namespace NspEmu {

// The host's view of the emulated device: a device over the NSP host that
// answers nothing itself, so tests run the tasks they mean to.
class BareNspDevice : public EndDevice {
 public:
  explicit BareNspDevice(std::shared_ptr<Tessarine::ProtocolHost> host);
  bool queryDevice() override;
  std::string getName() override;
  std::string getSerialNumber() override;
  std::string getClassName() override;
  std::string getDeviceFamily() override;
};

// The transports an emulated device can be reached through.
enum class Transport { InProcess };

const char* transportName(Transport transport);

class EmulatedConnection {
 public:
  explicit EmulatedConnection(Framing framing = Framing::None, DeviceModel model = {},
                              Transport transport = Transport::InProcess);
  ~EmulatedConnection();
  EmulatedConnection(const EmulatedConnection&) = delete;
  EmulatedConnection& operator=(const EmulatedConnection&) = delete;

  NspEmulator& emulator() { return mEmulator; }
  Tessarine::NspHost& host() { return *mHost; }
  const std::shared_ptr<Tessarine::NspHost>& sharedHost() const { return mHost; }
  Tessarine::NspProtocol& protocol() { return *mProtocol; }
  EndDevice* device() { return mDevice.get(); }

  // Closes the host's end of the transport, as a port that goes away.
  void closeHostPort();
  // CPU time the emulated device has used, in seconds.
  double deviceCpuSeconds() const;

 private:
  NspEmulator mEmulator;
  Tessarine::Loopback::PortPair mPair;
  std::unique_ptr<LoopbackDevice> mLoopbackDevice;
  std::shared_ptr<Tessarine::NspProtocol> mProtocol;
  std::unique_ptr<LinkedStack> mHostStack;
  std::shared_ptr<Tessarine::NspHost> mHost;
  std::shared_ptr<BareNspDevice> mDevice;
};

}  // namespace NspEmu
