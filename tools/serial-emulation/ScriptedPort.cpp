// The scripted in-process serial port and its link under a host.
#include "serial-emulation/ScriptedPort.h"

#include <algorithm>

namespace SerialEmu {

// Plays a serial port in memory: write records the bytes, runs the script on them and queues its
// answer in mInbox, from which read takes them. inject fills the same queue without a write. Each
// change that could end a wait in waitForData, new bytes or closing, is followed by a notify.
// ScriptedLink puts the port under a protocol and host, and takes the layers apart again in its
// destructor.
ScriptedPort::ScriptedPort(Script script)
    : PortBase(Tessarine::PORT_TYPE_SERIAL), mScript(std::move(script)) {}

ScriptedPort::~ScriptedPort() = default;

bool ScriptedPort::configure() { return true; }

bool ScriptedPort::write(const std::uint8_t* data, std::uint32_t length, std::uint32_t* written) {
  Bytes bytes(data, data + length);
  Script script;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    // A write to a closed port is neither recorded nor passed to the script.
    if (mClosed) return false;
    mWrites.push_back(bytes);
    // The script is copied under the lock but run without it, so it may itself call inject or
    // setScript on this port without a deadlock.
    script = mScript;
  }
  if (written) *written = length;
  if (!script) return true;
  const Bytes answer = script(bytes);
  {
    std::lock_guard<std::mutex> lock(mMutex);
    mInbox.insert(mInbox.end(), answer.begin(), answer.end());
  }
  mArrived.notify_all();
  return true;
}

void ScriptedPort::waitForData(std::chrono::microseconds limit) {
  std::unique_lock<std::mutex> lock(mMutex);
  mArrived.wait_for(lock, limit, [this] { return mClosed || !mInbox.empty(); });
}

bool ScriptedPort::poll() {
  {
    std::lock_guard<std::mutex> lock(mMutex);
    // Allows one more chunk. The lock must be released before the base class polls, because read
    // takes the same mutex, which is not recursive.
    mChunkGiven = false;
  }
  return PortBase::poll();
}

bool ScriptedPort::read(std::uint8_t* buffer, std::uint32_t capacity, std::uint32_t* received) {
  std::lock_guard<std::mutex> lock(mMutex);
  if (mClosed) return false;
  std::size_t count = 0;
  if (!mChunkGiven) {
    count = std::min<std::size_t>(capacity, mInbox.size());
    // With a chunk size of 4 and 10 bytes waiting, reads with enough capacity give 4, 4 and 2
    // bytes over three polls; in between, a read succeeds with a count of 0.
    if (mChunkSize > 0) count = std::min(count, mChunkSize);
    std::copy_n(mInbox.begin(), count, buffer);
    mInbox.erase(mInbox.begin(), mInbox.begin() + static_cast<std::ptrdiff_t>(count));
    // With chunk size 0 the flag stays false, so repeated reads within one poll go on draining the
    // inbox.
    mChunkGiven = mChunkSize > 0;
  }
  if (received) *received = static_cast<std::uint32_t>(count);
  return true;
}

const char* ScriptedPort::getName() const { return "scripted"; }

void ScriptedPort::close() {
  {
    std::lock_guard<std::mutex> lock(mMutex);
    mClosed = true;
  }
  mArrived.notify_all();
}

void ScriptedPort::setScript(Script script) {
  std::lock_guard<std::mutex> lock(mMutex);
  mScript = std::move(script);
}

void ScriptedPort::setChunkSize(std::size_t size) {
  std::lock_guard<std::mutex> lock(mMutex);
  mChunkSize = size;
}

void ScriptedPort::inject(const Bytes& bytes) {
  {
    std::lock_guard<std::mutex> lock(mMutex);
    mInbox.insert(mInbox.end(), bytes.begin(), bytes.end());
  }
  mArrived.notify_all();
}

std::vector<Bytes> ScriptedPort::writes() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mWrites;
}

std::size_t ScriptedPort::pendingBytes() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mInbox.size();
}

ScriptedLink::ScriptedLink(Tessarine::ProtocolBase::Ptr protocol,
                           std::shared_ptr<Tessarine::ProtocolHost> host,
                           ScriptedPort::Script script)
    : mPort(std::make_shared<ScriptedPort>(std::move(script))),
      mProtocol(std::move(protocol)),
      mHost(std::move(host)) {
  Tessarine::linkLayers(mPort, mProtocol);
  mHost->initForPort(mPort);
  mDevice = std::make_shared<BareDevice>(mHost);
}

ScriptedLink::~ScriptedLink() {
  // The device was made last, over the host, so it goes first; the port's layers are detached only
  // after the host has released the port.
  mDevice.reset();
  mHost->releasePort();
  mPort->deleteProtocols();
  mPort->setUpperLayer(nullptr);
}

}  // namespace SerialEmu
