// FactoryProgrammer: a production fixture on a port of its own that relays
// one slave device in a small frame protocol (start byte 0x11, command,
// 16-bit little-endian payload length, payload; no checksum). Started by
// the device manager, it runs a FAPHost on a thread of its own and adds
// that host to the port host registry the device manager handed it: the
// host publishes an attached slave as a port of type PROXY (a FAPPort
// that carries the slave's bytes through the programmer), so discovery
// and the matcher treat the slave like a directly attached device. The
// programmer itself is no real device: the host application never hears
// of it.
//
// Frames: FapFrameReceiver cuts them from the byte stream, one receiver
// per programmer (matchDevice uses it before start, the host thread
// after). A payload longer than 1024 bytes is dropped whole; each field is
// read only when the payload holds it.
//
// Threads: matchDevice and start on the device manager's worker; the host
// thread reads the programmer's port and dispatches; the slave's writers
// send through FAPPort::write on their own threads; FAPPort's queue is
// guarded by its own lock, the slave port and description by the host's.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device/EndDevice.h"
#include "tessarine/IPort.h"
#include "tessarine/PortHost.h"
#include "tessarine/PortInfo.h"

namespace Fap {

constexpr std::uint8_t kStartByte = 0x11;
constexpr std::size_t kHeaderSize = 4;
constexpr std::size_t kMaxPayload = 1024;

enum Command : std::uint8_t {
  kQuery = 0,
  kSlaveAttached = 1,
  kSlaveDetached = 2,
  kSlaveData = 3,
  kIgnored = 5,
};

// One complete frame: the command and its payload.
struct Frame {
  std::uint8_t command = 0;
  std::vector<std::uint8_t> payload;
};

// The slave's identity from an attach frame; absent fields stay empty.
struct SlaveIdentity {
  std::uint16_t productId = 0;
  std::uint16_t vendorId = 0;
  std::string name, manufacturer, serial;
};

// The frame cutter. receive(byte): true when a frame is complete (then
// take() hands it out and starts the next one). A header that announces
// more than kMaxPayload bytes is dropped and the search for a start byte
// begins again at the next byte.
class FapFrameReceiver {
 public:
  bool receive(std::uint8_t byte);
  Frame take();
  // Frames dropped for their length, so far.
  unsigned int dropped() const { return mDropped; }

 private:
  enum class State { Start, Header, Payload, Complete };
  State mState = State::Start;
  std::uint8_t mHeader[kHeaderSize] = {};
  std::size_t mCount = 0;
  std::uint16_t mLength = 0;
  std::vector<std::uint8_t> mPayload;
  unsigned int mDropped = 0;
};

// Attach frame: byte 0 not read, 1-2 product id, 3-4 vendor id, 5-36
// name, 37-68 manufacturer, from 69 serial (texts end at a zero byte or at
// the end of their field). False when the payload does not hold the ids.
bool parseAttach(const std::vector<std::uint8_t>& payload, SlaveIdentity& identity);
// Slave data frame: byte 2 the count, the data from byte 3; false (and
// nothing) when the payload does not hold that many bytes.
bool parseSlaveData(const std::vector<std::uint8_t>& payload, const std::uint8_t*& data,
                    std::size_t& size);

// Writes the header with one write and, when there is one, the payload
// with a second. False when a write fails or the payload is too long.
bool sendFrame(Tessarine::IPort& port, std::uint8_t command, const std::uint8_t* data,
               std::size_t length);

}  // namespace Fap

class FAPPort;

class FAPHost : public Tessarine::PortHost, public std::enable_shared_from_this<FAPHost> {
 public:
  explicit FAPHost(std::shared_ptr<Tessarine::IPort> port);
  ~FAPHost() override;

  void getAvailablePorts(Tessarine::PortInfoArray& ports) override;
  Tessarine::IPort::Ptr createPort(const Tessarine::PortInfo& info) override;
  void deletePort(const Tessarine::IPort::Ptr& port) override;

  // Sends one frame on the calling thread.
  bool addSendPacket(std::uint8_t command, const std::uint8_t* data, std::size_t length);

  // The host thread's loop: reads the programmer's port, dispatches
  // frames, sleeps 1 ms per pass, until mRunning is cleared or the port
  // fails.
  void runThread();
  // Dispatches one frame (the loop's work; tests feed frames directly).
  void dispatch(const Fap::Frame& frame);

  std::atomic<bool> mRunning{false};
  Fap::FapFrameReceiver mReceiver;  // the host thread's

 private:
  std::shared_ptr<Tessarine::IPort> mpPort;
  std::mutex mMutex;
  std::shared_ptr<FAPPort> mSlavePort;                   // guarded by mMutex
  std::shared_ptr<Tessarine::UsbPortInfo> mSlaveInfo;    // guarded by mMutex
  std::mutex mSendMutex;  // one frame at a time on the programmer's port
};

bool addSendPacket(FAPHost& host, std::uint8_t command, const std::uint8_t* data,
                   std::size_t length);

class FAPPort : public Tessarine::PortBase {
 public:
  // The most data bytes one slave write carries (the frame's byte 0 holds
  // the count + 2).
  static constexpr std::uint32_t kMaxWrite = 253;

  FAPPort(const Tessarine::UsbPortInfo& info, FAPHost* host);

  bool configure() override;
  // Sends the bytes in slave data frames of at most kMaxWrite bytes each.
  bool write(const std::uint8_t* data, std::uint32_t length, std::uint32_t* written) override;
  bool read(std::uint8_t* buffer, std::uint32_t capacity, std::uint32_t* received) override;
  const char* getName() const override;
  bool isAlive() override;

  void addData(const std::uint8_t* bytes, std::size_t number);
  void setDisconnected() { mDisconnected.store(true); }

 private:
  FAPHost* mpFapHost;  // not owned; outlives the port's use by the host
  std::mutex mRxMutex;
  std::deque<std::uint8_t> mRxQueue;  // guarded by mRxMutex
  std::atomic<bool> mDisconnected{false};
};

class FactoryProgrammer : public EndDevice {
 public:
  static std::shared_ptr<EndDevice> create(const std::shared_ptr<Tessarine::ProtocolHost>& host,
                                           DeviceInfoCache& cache);

  explicit FactoryProgrammer(std::shared_ptr<Tessarine::ProtocolHost> host);
  ~FactoryProgrammer() override;

  void configure() override;
  // Kept for start and the destructor; a programmer started without one
  // runs its host unpublished.
  void setPortHostRegistry(Tessarine::PortHostRegistry* registry) override;
  // Starts the host thread and adds the host to the registry (once).
  void start() override;
  bool isRealDevice() override;
  std::string getName() override;
  std::string getSerialNumber() override;
  std::string getClassName() override;
  std::string getDeviceFamily() override;
  bool canMatchDevice() override;
  // The query: after the reset delay, up to two attempts of 3 s (steady
  // clock) each for a query reply.
  bool matchDevice() override;
  // Always valid, in both forms.
  bool isValid() override;
  virtual bool isValid() const;

  // The wait before the query (5000 ms unless changed; tests shorten it).
  void setResetDelay(std::chrono::milliseconds delay) { mResetDelay = delay; }
  const std::shared_ptr<FAPHost>& getFapHost() const { return mFapHost; }

  static void runThreadCB(FAPHost* host);

 protected:
  bool doQueryDevice() override;
  bool doIsAlive() override;
  bool doCreateMatchTree(boost::property_tree::ptree& tree) override;

 private:
  std::shared_ptr<Tessarine::IPort> mpPort;
  std::thread mThread;
  std::shared_ptr<FAPHost> mFapHost;
  Tessarine::PortHostRegistry* mPortHosts = nullptr;  // not owned; outlives the programmer
  std::chrono::milliseconds mResetDelay{5000};
  Fap::FapFrameReceiver mReceiver;  // matchDevice's, before start
};
