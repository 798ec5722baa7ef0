// The factory programmer: its frame protocol, the PROXY port host that
// publishes its slave, the slave's port and the programmer device.
#include "devicebase/FactoryProgrammer.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "core/Log.h"
#include "tessarine/ProtocolHost.h"

namespace Fap {

bool FapFrameReceiver::receive(std::uint8_t byte) {
  switch (mState) {
    case State::Complete:
      return true;
    case State::Start:
      if (byte != kStartByte) return false;
      mHeader[0] = byte;
      mCount = 1;
      mState = State::Header;
      return false;
    case State::Header:
      mHeader[mCount++] = byte;
      if (mCount < kHeaderSize) return false;
      mLength = static_cast<std::uint16_t>(mHeader[2] | mHeader[3] << 8);
      mPayload.clear();
      if (mLength > kMaxPayload) {
        // Longer than any frame the programmer sends: not taken.
        ++mDropped;
        mState = State::Start;
        return false;
      }
      if (mLength == 0) {
        mState = State::Complete;
        return true;
      }
      mState = State::Payload;
      return false;
    case State::Payload:
      mPayload.push_back(byte);
      if (mPayload.size() < mLength) return false;
      mState = State::Complete;
      return true;
  }
  return false;
}

Frame FapFrameReceiver::take() {
  Frame frame;
  if (mState == State::Complete) {
    frame.command = mHeader[1];
    frame.payload.swap(mPayload);
  }
  mPayload.clear();
  mState = State::Start;
  return frame;
}

namespace {

// A text in a field of the payload: up to its zero byte, the field's end
// or the payload's end, whichever comes first.
std::string fieldText(const std::vector<std::uint8_t>& payload, std::size_t offset,
                      std::size_t size) {
  if (offset >= payload.size()) return {};
  const std::size_t end = std::min(payload.size(), offset + size);
  const auto first = payload.begin() + static_cast<std::ptrdiff_t>(offset);
  const auto last = std::find(first, payload.begin() + static_cast<std::ptrdiff_t>(end), 0);
  return std::string(first, last);
}

}  // namespace

bool parseAttach(const std::vector<std::uint8_t>& payload, SlaveIdentity& identity) {
  if (payload.size() < 5) return false;
  identity.productId = static_cast<std::uint16_t>(payload[1] | payload[2] << 8);
  identity.vendorId = static_cast<std::uint16_t>(payload[3] | payload[4] << 8);
  identity.name = fieldText(payload, 5, 32);
  identity.manufacturer = fieldText(payload, 37, 32);
  identity.serial = fieldText(payload, 69, payload.size());
  return true;
}

bool parseSlaveData(const std::vector<std::uint8_t>& payload, const std::uint8_t*& data,
                    std::size_t& size) {
  if (payload.size() < 3) return false;
  const std::size_t count = payload[2];
  if (payload.size() < 3 + count) return false;
  data = payload.data() + 3;
  size = count;
  return true;
}

bool sendFrame(Tessarine::IPort& port, std::uint8_t command, const std::uint8_t* data,
               std::size_t length) {
  if (length > kMaxPayload) return false;
  const std::uint8_t header[kHeaderSize] = {kStartByte, command,
                                            static_cast<std::uint8_t>(length),
                                            static_cast<std::uint8_t>(length >> 8)};
  if (!port.write(header, kHeaderSize, nullptr)) return false;
  return length == 0 || port.write(data, static_cast<std::uint32_t>(length), nullptr);
}

}  // namespace Fap

// --- FAPHost ----------------------------------------------------------------

FAPHost::FAPHost(std::shared_ptr<Tessarine::IPort> port)
    : Tessarine::PortHost(Tessarine::PORT_TYPE_PROXY), mpPort(std::move(port)) {}

FAPHost::~FAPHost() = default;

void FAPHost::getAvailablePorts(Tessarine::PortInfoArray& ports) {
  std::lock_guard<std::mutex> lock(mMutex);
  if (mSlaveInfo) ports.push_back(mSlaveInfo);
}

Tessarine::IPort::Ptr FAPHost::createPort(const Tessarine::PortInfo& info) {
  const auto* usb = dynamic_cast<const Tessarine::UsbPortInfo*>(&info);
  if (!usb) return nullptr;
  auto port = std::make_shared<FAPPort>(*usb, this);
  std::lock_guard<std::mutex> lock(mMutex);
  mSlavePort = port;
  return port;
}

void FAPHost::deletePort(const Tessarine::IPort::Ptr&) {
  std::lock_guard<std::mutex> lock(mMutex);
  mSlavePort.reset();
}

bool FAPHost::addSendPacket(std::uint8_t command, const std::uint8_t* data, std::size_t length) {
  HLOG_DEBUG("FAP: sending slave packet");
  std::lock_guard<std::mutex> lock(mSendMutex);
  return mpPort && Fap::sendFrame(*mpPort, command, data, length);
}

bool addSendPacket(FAPHost& host, std::uint8_t command, const std::uint8_t* data,
                   std::size_t length) {
  return host.addSendPacket(command, data, length);
}

void FAPHost::dispatch(const Fap::Frame& frame) {
  std::lock_guard<std::mutex> lock(mMutex);
  switch (frame.command) {
    case Fap::kSlaveAttached: {
      if (mSlavePort) break;
      Fap::SlaveIdentity slave;
      if (!Fap::parseAttach(frame.payload, slave)) {
        HLOG_ERROR("FAP: attach frame of %zu bytes holds no device ids", frame.payload.size());
        break;
      }
      HLOG_INFO("FAP: slave device found");
      HLOG_INFO("VID: 0x%04x PID: 0x%04x", slave.vendorId, slave.productId);
      HLOG_INFO("Device: %s", slave.name.c_str());
      HLOG_INFO("Manufacturer: %s", slave.manufacturer.c_str());
      HLOG_INFO("Serial: %s", slave.serial.c_str());
      mSlaveInfo = std::make_shared<Tessarine::UsbPortInfo>(Tessarine::PORT_TYPE_PROXY,
                                                            slave.vendorId, slave.productId);
      break;
    }
    case Fap::kSlaveDetached:
      if (mSlavePort) {
        mSlavePort->setDisconnected();
        HLOG_INFO("FAP: slave device disconnected");
      } else {
        HLOG_DEBUG("FAP: unused slave device disconnected");
      }
      mSlaveInfo.reset();
      break;
    case Fap::kSlaveData: {
      const std::uint8_t* data = nullptr;
      std::size_t size = 0;
      if (mSlavePort && Fap::parseSlaveData(frame.payload, data, size))
        mSlavePort->addData(data, size);
      break;
    }
    case Fap::kIgnored:
      break;
    default:
      HLOG_ERROR("FAP: invalid cmd 0x%02x received", frame.command);
      break;
  }
}

void FAPHost::runThread() {
  HLOG_INFO("FAP: host started");
  std::uint8_t buffer[64];
  while (mRunning.load()) {
    std::uint32_t received = 0;
    if (!mpPort || !mpPort->read(buffer, sizeof buffer, &received)) break;
    for (std::uint32_t i = 0; i < received; ++i) {
      if (mReceiver.receive(buffer[i])) dispatch(mReceiver.take());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  HLOG_INFO("FAP: host exiting");
}

// --- FAPPort ----------------------------------------------------------------

FAPPort::FAPPort(const Tessarine::UsbPortInfo& info, FAPHost* host)
    : Tessarine::PortBase(info), mpFapHost(host) {}

bool FAPPort::configure() { return true; }

bool FAPPort::write(const std::uint8_t* data, std::uint32_t length, std::uint32_t* written) {
  if (mDisconnected.load()) return false;
  std::uint32_t sent = 0;
  while (sent < length) {
    const std::uint32_t piece = std::min(kMaxWrite, length - sent);
    std::uint8_t payload[3 + kMaxWrite];
    payload[0] = static_cast<std::uint8_t>(piece + 2);
    payload[1] = 0x3F;
    payload[2] = static_cast<std::uint8_t>(piece);
    std::memcpy(payload + 3, data + sent, piece);
    if (!mpFapHost->addSendPacket(Fap::kSlaveData, payload, 3 + piece)) return false;
    sent += piece;
  }
  if (written) *written = length;
  return true;
}

bool FAPPort::read(std::uint8_t* buffer, std::uint32_t capacity, std::uint32_t* received) {
  if (mDisconnected.load()) return false;
  std::lock_guard<std::mutex> lock(mRxMutex);
  const std::size_t count = std::min<std::size_t>(capacity, mRxQueue.size());
  std::copy_n(mRxQueue.begin(), count, buffer);
  mRxQueue.erase(mRxQueue.begin(), mRxQueue.begin() + static_cast<std::ptrdiff_t>(count));
  if (received) *received = static_cast<std::uint32_t>(count);
  return true;
}

const char* FAPPort::getName() const { return "FAPPort"; }

bool FAPPort::isAlive() { return !mDisconnected.load(); }

void FAPPort::addData(const std::uint8_t* bytes, std::size_t number) {
  std::lock_guard<std::mutex> lock(mRxMutex);
  mRxQueue.insert(mRxQueue.end(), bytes, bytes + number);
}

// --- FactoryProgrammer ------------------------------------------------------

std::shared_ptr<EndDevice> FactoryProgrammer::create(
    const std::shared_ptr<Tessarine::ProtocolHost>& host, DeviceInfoCache&) {
  return std::make_shared<FactoryProgrammer>(host);
}

FactoryProgrammer::FactoryProgrammer(std::shared_ptr<Tessarine::ProtocolHost> host)
    : EndDevice(host), mpPort(host ? host->getPort() : nullptr) {}

FactoryProgrammer::~FactoryProgrammer() {
  if (!mFapHost) return;
  mFapHost->mRunning.store(false);
  if (mThread.joinable()) mThread.join();
  if (mPortHosts) mPortHosts->removePortHost(mFapHost);
}

void FactoryProgrammer::configure() {}

void FactoryProgrammer::setPortHostRegistry(Tessarine::PortHostRegistry* registry) {
  mPortHosts = registry;
}

void FactoryProgrammer::runThreadCB(FAPHost* host) { host->runThread(); }

void FactoryProgrammer::start() {
  if (mFapHost) return;
  mFapHost = std::make_shared<FAPHost>(mpPort);
  mFapHost->mRunning.store(true);
  mThread = std::thread(&FactoryProgrammer::runThreadCB, mFapHost.get());
  if (mPortHosts) mPortHosts->addPortHost(mFapHost);
}

bool FactoryProgrammer::doQueryDevice() { return true; }
bool FactoryProgrammer::doIsAlive() { return true; }
bool FactoryProgrammer::isRealDevice() { return false; }
std::string FactoryProgrammer::getName() { return "FAP"; }
std::string FactoryProgrammer::getSerialNumber() { return "000000000"; }
std::string FactoryProgrammer::getClassName() { return "FactoryProgrammer"; }
std::string FactoryProgrammer::getDeviceFamily() { return "FAP"; }
bool FactoryProgrammer::canMatchDevice() { return true; }
bool FactoryProgrammer::doCreateMatchTree(boost::property_tree::ptree&) { return false; }
bool FactoryProgrammer::isValid() { return true; }
bool FactoryProgrammer::isValid() const { return true; }

bool FactoryProgrammer::matchDevice() {
  if (!mpPort) return false;
  HLOG_DEBUG("FAP: device reset delay");
  std::this_thread::sleep_for(mResetDelay);
  for (int attempt = 0; attempt < 2; ++attempt) {
    HLOG_DEBUG("FAP: sending query");
    if (!Fap::sendFrame(*mpPort, Fap::kQuery, nullptr, 0)) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < deadline) {
      std::uint8_t buffer[64];
      std::uint32_t received = 0;
      if (!mpPort->read(buffer, sizeof buffer, &received)) return false;
      for (std::uint32_t i = 0; i < received; ++i) {
        if (!mReceiver.receive(buffer[i])) continue;
        const Fap::Frame frame = mReceiver.take();
        HLOG_DEBUG("FAP: got reply from device");
        if (frame.command == Fap::kQuery) {
          HLOG_DEBUG("FAP: got query reply from device");
          return true;
        }
      }
      if (received == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    HLOG_DEBUG("FAP: timeout");
  }
  HLOG_DEBUG("FAP: timeout while waiting for device");
  return false;
}
