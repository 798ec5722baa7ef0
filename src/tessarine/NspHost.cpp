// The NSP host: poll thread, routing of requests and replies, the
// per-thread reply queues and detaching.
#include "tessarine/NspHost.h"

#include <algorithm>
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
  const bool waitable = static_cast<bool>(wait);
  {
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    mpBottom = bottom;
    mpProtocol = std::dynamic_pointer_cast<NspProtocol>(findTopLayer(bottom));
  }
  {
    std::lock_guard<std::mutex> lock(mReadMutex);
    mpAccess = std::make_shared<const PortAccess>(PortAccess{std::move(poll), std::move(wait)});
  }
  mDataEventing = dataEventing;
  mTasksMayRead = waitable && !dataEventing;
  HLOG_DEBUG("NspHost: initialized for port %p", static_cast<void*>(bottom.get()));
  mRunning.store(true);
  mThread = std::thread(&NspHost::pollThreadMain, this);
}

void NspHost::pollThreadMain() {
  pollThread();
  // May be the last reference: nothing of the host is used after this.
  const std::shared_ptr<NspHost> self = std::move(mDetachedSelf);
}

void NspHost::pollThread() {
  if (!mRunning.load()) return;
  std::shared_ptr<const PortAccess> access;
  {
    std::lock_guard<std::mutex> lock(mReadMutex);
    access = mpAccess;
    mPollThreadId = std::this_thread::get_id();
  }
  const std::shared_ptr<NspProtocol> protocol = getProtocol();
  std::uint64_t seenTaskTurns = 0;
  std::deque<NspPacket> handed;
  while (access && access->poll) {
    {
      // Step aside while a task reads the port: route what it hands over,
      // and read again once a pass pause went by without a task reading.
      std::unique_lock<std::mutex> lock(mReadMutex);
      for (;;) {
        if (!mRunning.load()) return;
        if (!mHanded.empty()) {
          handed.swap(mHanded);
          break;
        }
        mHanding = false;
        if (mPortFailed) break;
        if (mReader == Reader::None && mTaskTurns == seenTaskTurns) {
          mReader = Reader::PollThread;
          break;
        }
        // One long turn of a task (a slow reply) is waited out without
        // waking every pass pause: the task wakes this thread as it ends.
        const bool sameTurn = mReader == Reader::Task && mTaskTurns == seenTaskTurns;
        seenTaskTurns = mTaskTurns;
        mPollAside = true;
        if (sameTurn) {
          mPollAsideLong = true;
          mReadCondition.wait(lock);
          mPollAsideLong = false;
        } else {
          mReadCondition.wait_for(lock, kPassPause);
        }
        mPollAside = false;
      }
      if (handed.empty() && mPortFailed) break;
    }
    if (!handed.empty()) {
      for (NspPacket& packet : handed) routeReceived(packet, protocol);
      handed.clear();
      continue;
    }
    const bool alive = access->poll();
    NspPacket packet;
    while (protocol && protocol->getReceivedPacket(packet)) routeReceived(packet, protocol);
    {
      std::lock_guard<std::mutex> lock(mReadMutex);
      mReader = Reader::None;
      if (!alive) mPortFailed = true;
    }
    if (!alive) break;
    // The next pass comes as soon as data may have arrived, and after
    // kPassPause at the latest (only an eventing port waits longer).
    if (mDataEventing) {
      std::unique_lock<std::mutex> lock(mDataMutex);
      mDataCondition.wait(lock, [this] { return mDataAvailable || !mRunning.load(); });
      mDataAvailable = false;
    } else if (access->wait) {
      access->wait(kPassPause);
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
  queueReply(packet, ourConnection);
}

void NspHost::routeReadByTask(NspPacket& packet, const std::shared_ptr<NspProtocol>& protocol) {
  noteActivity();
  {
    std::lock_guard<std::mutex> lock(mReadMutex);
    if (mHanding) {
      handToPollThread(packet);
      return;
    }
  }
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  const std::uint16_t ourConnection = protocol->getConnectionId();
  if (!mRequestHandlers.empty() && packet.header.connectionId == ourConnection &&
      mRequestHandlers.count(packet.header.id) != 0) {
    std::lock_guard<std::mutex> readLock(mReadMutex);
    handToPollThread(packet);
    return;
  }
  queueReply(packet, ourConnection);
}

void NspHost::handToPollThread(const NspPacket& packet) {
  mHanded.push_back(packet);
  mHanding = true;
  if (mPollAside) mReadCondition.notify_one();
}

void NspHost::queueReply(NspPacket& packet, std::uint16_t ourConnection) {
  const NspHeader& header = packet.header;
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
  bool wake = false;
  {
    std::lock_guard<std::mutex> queueLock(queue.queueMutex);
    queue.messages.push_back(packet);
    wake = queue.mWaiting;
  }
  // Queues are never removed, so the queue outlives the notification.
  if (wake) queue.condition.notify_one();
}

NspHost::TaskRead NspHost::readForReply(ThreadQ& queue,
                                        const std::shared_ptr<NspProtocol>& protocol,
                                        std::chrono::steady_clock::time_point deadline) {
  if (!mTasksMayRead || !protocol) return TaskRead::NotAllowed;
  std::shared_ptr<const PortAccess> access;
  {
    // Never waits for the port: while another thread reads (the poll
    // thread in its pass, another task), the reply comes through the
    // queue. A handler on the poll thread that polls waits on its queue.
    std::lock_guard<std::mutex> lock(mReadMutex);
    if (std::this_thread::get_id() == mPollThreadId || mPortFailed || !mRunning.load() ||
        !mpAccess || !mpAccess->wait)
      return TaskRead::NotAllowed;
    if (mReader != Reader::None) return TaskRead::Busy;
    mReader = Reader::Task;
    ++mTaskTurns;
    access = mpAccess;
  }
  bool alive = true;
  for (;;) {
    alive = access->poll();
    NspPacket packet;
    while (protocol->getReceivedPacket(packet)) routeReadByTask(packet, protocol);
    if (!alive) break;
    {
      std::lock_guard<std::mutex> queueLock(queue.queueMutex);
      if (queue.mClosed || !queue.messages.empty()) break;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) break;
    access->wait(std::min<std::chrono::microseconds>(
        kPassPause, std::chrono::duration_cast<std::chrono::microseconds>(deadline - now) +
                        std::chrono::microseconds(1)));
  }
  bool wakePollThread = false;
  {
    // The poll thread reads again by itself once a pass pause went by
    // without a task's turn; it is woken only when it waits out a long
    // turn.
    std::lock_guard<std::mutex> lock(mReadMutex);
    mReader = Reader::None;
    ++mTaskTurns;
    if (!alive) mPortFailed = true;
    wakePollThread = mPollAsideLong;
  }
  if (wakePollThread) mReadCondition.notify_one();
  // The port failed or is gone: nothing more will arrive.
  if (!alive) closeQueues(false);
  return TaskRead::Read;
}

std::uint32_t NspHost::poll(unsigned int timeout) {
  ThreadQ& queue = getThreadQ(std::this_thread::get_id());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
  // Taken before any queue lock: a thread holding a queue lock never
  // takes the host lock.
  const std::shared_ptr<NspProtocol> protocol = getProtocol();
  std::lock_guard<std::mutex> busy(queue.busyMutex);
  std::unique_lock<std::mutex> lock(queue.queueMutex);
  if (queue.mClosed) return kNspPollClosed;
  // While another thread reads the port, the reply may come through the
  // queue; the task tries for the port again after each pass pause, so a
  // poll that began during the poll thread's pass still reads by itself.
  while (queue.messages.empty() && !queue.mClosed) {
    lock.unlock();
    const TaskRead read = readForReply(queue, protocol, deadline);
    lock.lock();
    if (read == TaskRead::Read) break;
    const auto until = read == TaskRead::Busy
                           ? std::min(deadline, std::chrono::steady_clock::now() + kPassPause)
                           : deadline;
    queue.mWaiting = true;
    queue.condition.wait_until(lock, until,
                               [&queue] { return queue.mClosed || !queue.messages.empty(); });
    queue.mWaiting = false;
    if (read == TaskRead::NotAllowed || std::chrono::steady_clock::now() >= deadline) break;
  }
  if (queue.messages.empty()) return queue.mClosed ? kNspPollClosed : kNspPollOk;
  while (!queue.messages.empty()) {
    NspPacket packet = std::move(queue.messages.front());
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

void NspHost::interrupt() { closeQueues(false); }

void NspHost::releasePort() {
  if (const std::shared_ptr<IPort> port = getPort(); port && mDataEventing)
    port->setDataAvailableCallback(nullptr, nullptr);
  {
    std::lock_guard<std::mutex> lock(mDataMutex);
    mRunning.store(false);
    mDataCondition.notify_all();
  }
  {
    std::lock_guard<std::mutex> lock(mReadMutex);
    mReadCondition.notify_all();
  }
  if (mThread.joinable()) {
    if (mThread.get_id() == std::this_thread::get_id()) {
      // Released from a handler on the poll thread: it ends by itself,
      // and keeps the host until it has.
      mDetachedSelf = weak_from_this().lock();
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
  }
  {
    std::lock_guard<std::mutex> lock(mReadMutex);
    mpAccess.reset();
  }
  ProtocolHost::releasePort();
}

}  // namespace Tessarine
