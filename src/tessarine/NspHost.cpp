// The NSP host: poll thread, routing of requests and replies, the
// per-thread reply queues and detaching.
#include "tessarine/NspHost.h"

#include <chrono>
#include <exception>
#include <vector>

#include "core/Log.h"
#include "tessarine/IPort.h"
#include "tessarine/NspProtocol.h"

namespace Tessarine {

NspHost::NspHost() = default;

NspHost::~NspHost() {
  try {
    releasePort();
  } catch (...) {
  }
}

void NspHost::initForPort(const std::shared_ptr<IPort>& port) {
  ProtocolHost::initForPort(port);
  const bool eventing = port && port->isDataEventingSupported();
  if (eventing) port->setDataAvailableCallback(&NspHost::dataAvailableCallback, this);
  PortWait wait = nullptr;
  if (port) wait = [port](std::chrono::microseconds limit) { port->waitForData(limit); };
  attachStack(
      port, [port] { return port && port->poll(); }, eventing, std::move(wait));
}

void NspHost::attachStack(const ProtocolBase::Ptr& bottom, PortPoll poll, bool dataEventing,
                          PortWait wait) {
  {
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    mpBottom = bottom;
    mPortPoll = std::move(poll);
    mPortWait = std::move(wait);
    mpProtocol = std::dynamic_pointer_cast<NspProtocol>(findTopLayer(bottom));
  }
  mDataEventing = dataEventing;
  HLOG_DEBUG("NspHost: initialized for port %p", static_cast<void*>(bottom.get()));
  mRunning.store(true);
  mThread = std::thread(&NspHost::pollThread, this);
}

void NspHost::pollThread() {
  if (!mRunning.load()) return;
  PortPoll portPoll;
  PortWait portWait;
  std::shared_ptr<NspProtocol> protocol;
  {
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    portPoll = mPortPoll;
    portWait = mPortWait;
    protocol = mpProtocol;
  }
  while (portPoll && portPoll()) {
    NspPacket packet;
    while (protocol && protocol->getReceivedPacket(packet)) routeReceived(packet, protocol);
    // The next pass comes as soon as data may have arrived, and after
    // kPassPause at the latest (only an eventing port waits longer).
    if (mDataEventing) {
      std::unique_lock<std::mutex> lock(mDataMutex);
      mDataCondition.wait(lock, [this] { return mDataAvailable || !mRunning.load(); });
      mDataAvailable = false;
    } else if (portWait) {
      portWait(kPassPause);
    } else {
      std::this_thread::sleep_for(kPassPause);
    }
    if (!mRunning.load()) return;
  }
  // The port failed or is gone: nothing more will arrive.
  closeQueues(false);
}

void NspHost::routeReceived(NspPacket& packet, const std::shared_ptr<NspProtocol>& protocol) {
  noteActivity();
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  const NspHeader& header = packet.header;
  const std::uint16_t ourConnection = protocol->getConnectionId();
  if (!mRequestHandlers.empty() && header.connectionId == ourConnection) {
    auto request = mRequestHandlers.find(header.id);
    if (request != mRequestHandlers.end() &&
        request->second.function(request->second.context, packet, weak_from_this().lock()))
      return;
  }
  auto handler = mHandlers.find(header.id);
  if (handler == mHandlers.end()) {
    HLOG_DEBUG("NspHost::pollThread: Cannot find handler for packet with id %d, subid %d",
               header.id, header.subId);
    return;
  }
  if (ourConnection != 0 && header.id != NSP_MSG_ID_QUERY && header.connectionId != ourConnection) {
    HLOG_DEBUG("NspHost: Connection is not ours, ignoring");
    return;
  }
  ThreadQ& queue = getThreadQ(handler->second.threadId);
  std::lock_guard<std::mutex> queueLock(queue.queueMutex);
  queue.messages.push_back(packet);
  queue.condition.notify_all();
}

std::uint32_t NspHost::poll(unsigned int timeout) {
  ThreadQ& queue = getThreadQ(std::this_thread::get_id());
  // Taken before any queue lock: a thread holding a queue lock never
  // takes the host lock.
  const std::shared_ptr<NspProtocol> protocol = getProtocol();
  std::lock_guard<std::mutex> busy(queue.busyMutex);
  std::unique_lock<std::mutex> lock(queue.queueMutex);
  if (queue.mClosed) return kNspPollClosed;
  if (queue.messages.empty()) {
    queue.condition.wait_for(lock, std::chrono::milliseconds(timeout),
                             [&queue] { return queue.mClosed || !queue.messages.empty(); });
    if (queue.messages.empty()) return queue.mClosed ? kNspPollClosed : kNspPollOk;
  }
  while (!queue.messages.empty()) {
    NspPacket packet = queue.messages.front();
    queue.messages.pop_front();
    if (protocol) protocol->discardRxPacket(packet.header.packetNumber);
    lock.unlock();
    routePacket(packet);
    lock.lock();
  }
  return queue.mClosed ? kNspPollClosed : kNspPollOk;
}

bool NspHost::routePacket(NspPacket& packet) {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  auto handler = mHandlers.find(packet.header.id);
  if (handler == mHandlers.end()) {
    HLOG_DEBUG("NspHost::routePacket: Cannot find handler for packet with id %d, subid %d",
               packet.header.id, packet.header.subId);
    return false;
  }
  return handler->second.function(handler->second.context, packet, weak_from_this().lock());
}

void NspHost::setDataAvailable() {
  std::lock_guard<std::mutex> lock(mDataMutex);
  mDataAvailable = true;
  mDataCondition.notify_all();
}

void NspHost::dataAvailableCallback(void* context) {
  static_cast<NspHost*>(context)->setDataAvailable();
}

void NspHost::addHandler(NspMsgId id, HandlerFunction function, void* context) {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  mHandlers.try_emplace(id, NspPacketHandler{function, context, std::this_thread::get_id()});
}

void NspHost::removeHandler(NspMsgId id) {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  mHandlers.erase(id);
}

void NspHost::addRequestHandler(NspMsgId id, HandlerFunction function, void* context) {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  mRequestHandlers.try_emplace(id, NspPacketHandler{function, context, std::this_thread::get_id()});
}

void NspHost::removeRequestHandler(NspMsgId id) {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  mRequestHandlers.erase(id);
}

void NspHost::setTaskSettings(const NspTaskSettings& settings) {
  std::lock_guard<std::mutex> lock(mTaskSettingsMutex);
  mTaskSettings = settings;
}

NspTaskSettings NspHost::getTaskSettings() const {
  std::lock_guard<std::mutex> lock(mTaskSettingsMutex);
  return mTaskSettings;
}

std::uint16_t NspHost::getConnectionId() {
  const std::shared_ptr<NspProtocol> protocol = getProtocol();
  return protocol ? protocol->getConnectionId() : 0;
}

void NspHost::setConnectionId(std::uint16_t id) {
  const std::shared_ptr<NspProtocol> protocol = getProtocol();
  if (protocol) protocol->setConnectionId(id);
}

std::shared_ptr<NspProtocol> NspHost::getProtocol() {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  return mpProtocol;
}

NspHost::ThreadQ& NspHost::getThreadQ(std::thread::id thread) {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  auto [entry, made] = mThreadQueues.try_emplace(thread);
  if (made && mClosed) entry->second.mClosed = true;
  return entry->second;
}

void NspHost::closeQueues(bool waitForPolls) {
  std::vector<ThreadQ*> queues;
  {
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    mClosed = true;
    for (auto& [thread, queue] : mThreadQueues) {
      std::lock_guard<std::mutex> queueLock(queue.queueMutex);
      queue.mClosed = true;
      queue.condition.notify_all();
      queues.push_back(&queue);
    }
  }
  if (!waitForPolls) return;
  // Outside the host lock: a poll that is routing a reply needs it to
  // finish. Queues are never removed, so the pointers stay valid.
  for (ThreadQ* queue : queues) {
    std::lock_guard<std::mutex> busy(queue->busyMutex);
  }
}

void NspHost::releasePort() {
  if (const std::shared_ptr<IPort> port = getPort(); port && mDataEventing)
    port->setDataAvailableCallback(nullptr, nullptr);
  {
    std::lock_guard<std::mutex> lock(mDataMutex);
    mRunning.store(false);
    mDataCondition.notify_all();
  }
  if (mThread.joinable()) {
    if (mThread.get_id() == std::this_thread::get_id()) {
      // Released from a handler on the poll thread: it ends by itself.
      mThread.detach();
    } else {
      try {
        mThread.join();
      } catch (const std::exception& e) {
        HLOG_ERROR("NspHost::releasePort: Thread::join() threw exception %s", e.what());
      }
    }
  }
  closeQueues(true);
  {
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    mpProtocol.reset();
    mpBottom.reset();
    mPortPoll = nullptr;
  }
  ProtocolHost::releasePort();
}

}  // namespace Tessarine
