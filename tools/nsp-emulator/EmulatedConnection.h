// A whole emulated NSP connection for tests and benchmarks: the emulator
// on the device end of a transport, and on the host end the library's own
// stack (frame layers and NspProtocol), its NspHost and a bare device over
// that host on which NSP tasks can be run.
#pragma once

#include <memory>
#include <string>

#include "EmulatorStack.h"
#include "FdDevice.h"
#include "NspEmulator.h"
#include "device/EndDevice.h"
#include "loopback/LoopbackPort.h"
#include "tessarine/IPort.h"
#include "tessarine/NspHost.h"
#include "tessarine/NspProtocol.h"

namespace NspEmu {

// The host's view of the emulated device: a device over the NSP host that
// answers nothing itself, so tests run the tasks they mean to.
class BareNspDevice : public EndDevice {
 public:
  explicit BareNspDevice(std::shared_ptr<Tessarine::ProtocolHost> host);
  bool doQueryDevice() override;
  std::string getName() override;
  std::string getSerialNumber() override;
  std::string getClassName() override;
  std::string getDeviceFamily() override;
};

// The transports an emulated device can be reached through: the
// in-process port pair, a TCP connection on the loopback address (the
// library's network port), a pseudo-terminal (the library's serial port).
enum class Transport { InProcess, Tcp, Pty };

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
  void connectInProcess(Framing framing);
  void connectTcp(Framing framing);
  void connectPty(Framing framing);

  NspEmulator mEmulator;
  // Device side: one of the two.
  std::unique_ptr<LoopbackDevice> mLoopbackDevice;
  std::unique_ptr<FdDevice> mFdDevice;
  // Host side: the port at the bottom of the library's stack.
  std::shared_ptr<Tessarine::Loopback::LoopbackPort> mLoopbackPort;
  std::shared_ptr<Tessarine::IPort> mPort;
  std::shared_ptr<Tessarine::NspProtocol> mProtocol;
  std::unique_ptr<LinkedStack> mHostStack;
  std::shared_ptr<Tessarine::NspHost> mHost;
  std::shared_ptr<BareNspDevice> mDevice;
};

}  // namespace NspEmu
