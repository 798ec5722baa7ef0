// Tessarine::NspHost: the protocol host of every NSP device. It keeps the
// port reading, takes the whole messages that the NSP layer has queued and
// routes each: device-initiated requests go to the request handlers, which
// run on the host's poll thread; replies go to the queue of the thread
// that registered the reply handler for the message id, and that thread
// (a device task) picks them up with poll(), which hands them to the
// handler on the task's own thread. Reply handlers never run on the poll
// thread.
//
// Who reads the port: one reader at a time. On a stack that can be waited
// on (attachStack with a wait, without data events), a task waiting in
// poll() for its reply reads the port itself while no one else does (it
// tries again after each pass pause while another thread reads), so the
// reply reaches it without passing through another thread. What it
// reads is routed as the poll thread would: replies of other threads go
// to their queues; a request (and, to keep the order, whatever follows it
// until the poll thread has dealt with it) is handed to the poll thread,
// which runs the request handler. The poll thread steps aside while a
// task reads, and reads again once a pass pause went by without a task
// starting or ending a turn at the port (a task waiting long wakes it
// as its turn ends). Without a way to wait, or with data events, only
// the poll thread reads.
//
// Ownership: always held by a shared reference (the device owns it); the
// poll thread does not keep the host alive. The destructor detaches. A
// handler on the poll thread that detaches leaves that thread to end by
// itself; from then on the thread holds a reference until it has ended, so
// the host outlives every use the thread still makes of it.
//
// Threads and locks: the host's recursive lock guards the handler maps and
// the thread queues; it is held while request handlers run on the poll
// thread and while reply handlers run on a task thread, so handlers may
// call the host. A ThreadQ's queue lock guards its messages and flags;
// lock order is host lock before queue lock, and poll() never holds a
// queue lock while routing. The read lock (who reads, the handed requests)
// is taken last: no other lock is taken while it is held, and no thread
// waits for another's turn at the port. poll() holds its queue's
// busy lock for its whole run, so detaching can wait for running polls to
// return; a task reading the port looks at its queue at least every pass
// pause, so a closed queue ends its poll within one pause.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "tessarine/NspPacket.h"
#include "tessarine/ProtocolBase.h"
#include "tessarine/ProtocolHost.h"

namespace Tessarine {

class NspProtocol;

// Results of NspHost::poll (LinkResult).
constexpr std::uint32_t kNspPollOk = code(LinkResult::OK);
constexpr std::uint32_t kNspPollClosed = code(LinkResult::CLOSED);

// The NSP tasks' figures of the library settings ("NSPTasks.defaultTimeout"
// in milliseconds and "NSPTasks.maxRetryFlags"), carried by the host that
// the tasks talk through; none keeps a task's built-in default.
struct NspTaskSettings {
  std::optional<std::uint32_t> defaultTimeout;
  std::optional<std::uint32_t> maxRetryFlags;
};

class NspHost : public ProtocolHost, public std::enable_shared_from_this<NspHost> {
 public:
  // A handler: true when it has dealt with the message. The host is
  // passed as a shared reference (empty only while the host is being
  // destroyed).
  using HandlerFunction = bool (*)(void* context, NspPacket& packet,
                                   const std::shared_ptr<NspHost>& host);

  struct NspPacketHandler {
    HandlerFunction function = nullptr;
    void* context = nullptr;
    std::thread::id threadId;
  };

  // The routed replies of one thread.
  struct ThreadQ {
    std::mutex queueMutex;
    std::mutex busyMutex;
    std::condition_variable condition;
    std::deque<NspPacket> messages;  // guarded by queueMutex
    bool mClosed = false;            // guarded by queueMutex
    bool mWaiting = false;           // guarded by queueMutex; its thread waits on condition
  };

  // Reads the port once, handing what arrived up the stack; false when the
  // port has failed or is gone. Runs on the thread that reads the port
  // (the poll thread, or a task waiting for its reply), one at a time.
  using PortPoll = std::function<bool()>;
  // Waits until data may have arrived or the limit has passed (see
  // IPort::waitForData). Runs on the reading thread, between passes.
  using PortWait = std::function<void(std::chrono::microseconds limit)>;

  // The longest wait between two passes of the reading thread; also how
  // long the poll thread stays aside after a task last read.
  static constexpr std::chrono::milliseconds kPassPause{1};

  NspHost();
  ~NspHost() override;

  // Attaches to the port at the bottom of a linked stack and starts the
  // poll thread, which drives the port's poll(). A port that offers data
  // events gets the host's data-available callback. Called once, by the
  // device manager's worker.
  void initForPort(const std::shared_ptr<IPort>& port) override;

  // Attaches to a linked stack whose bottom is `bottom` and starts the
  // poll thread, which calls `poll` once per pass. The top layer becomes
  // the host's NSP layer when it is one. Between passes the thread waits
  // for setDataAvailable() with dataEventing; otherwise it calls `wait`
  // with kPassPause (the port's own waitForData for initForPort), or
  // sleeps kPassPause without one. Called once, by the thread that sets up
  // the connection.
  void attachStack(const ProtocolBase::Ptr& bottom, PortPoll poll, bool dataEventing = false,
                   PortWait wait = nullptr);

  // Stops the poll thread, closes every thread queue (a running poll()
  // returns 0xFFFFFFFD and this waits for it) and lets go of the stack.
  // Safe to call more than once.
  void releasePort() override;
  // Closes every thread queue without waiting: a running poll() returns
  // 0xFFFFFFFD at once, and so does every later one.
  void interrupt() override;

  // Waits up to timeout milliseconds for replies routed to the calling
  // thread and hands every one to its handler on this thread, oldest
  // first; while it waits it reads the port itself when no one else does
  // (see above). 0, or 0xFFFFFFFD when the thread's queue is closed (the
  // port is gone or the host detached) — within a pass pause when it
  // closes meanwhile.
  std::uint32_t poll(unsigned int timeout);

  // Calls the reply handler of the message's id with the host lock held;
  // false when the id has none (logged).
  bool routePacket(NspPacket& packet);

  // The port reports new data: wakes the poll thread when it waits.
  void setDataAvailable();
  static void dataAvailableCallback(void* context);

  // Reply handlers, one per message id, recorded with the calling thread.
  // The first registration of an id stays until it is removed.
  void addHandler(NspMsgId id, HandlerFunction function, void* context);
  void removeHandler(NspMsgId id);
  // Handlers of device-initiated requests, run on the poll thread.
  void addRequestHandler(NspMsgId id, HandlerFunction function, void* context);
  void removeRequestHandler(NspMsgId id);

  // The figures the tasks on this host use. Set by the host's creator (the
  // device matcher, from the start-up's settings) before a device or task
  // uses the host; any thread reads.
  void setTaskSettings(const NspTaskSettings& settings);
  NspTaskSettings getTaskSettings() const;

  // The NSP layer's connection id; 0 without an NSP layer.
  std::uint16_t getConnectionId();
  void setConnectionId(std::uint16_t id);

  // The NSP layer at the top of the stack; empty when the top is not NSP
  // or after detaching.
  std::shared_ptr<NspProtocol> getProtocol();

  // The queue of a thread, made open and empty on first use.
  ThreadQ& getThreadQ(std::thread::id thread);

 private:
  enum class Reader { None, PollThread, Task };
  struct PortAccess {
    PortPoll poll;
    PortWait wait;
  };

  // The poll thread: the loop, then the reference a detaching handler
  // left it is let go as the thread's last step.
  void pollThreadMain();
  void pollThread();
  // The poll thread's routing: request handlers first, then the reply
  // queues.
  void routeReceived(NspPacket& packet, const std::shared_ptr<NspProtocol>& protocol);
  // A waiting task's routing of what it read: requests (and what follows
  // them until the poll thread has dealt with them) go to the poll thread.
  void routeReadByTask(NspPacket& packet, const std::shared_ptr<NspProtocol>& protocol);
  // Queues a reply for its handler's thread; needs the host lock held.
  void queueReply(NspPacket& packet, std::uint16_t ourConnection);
  // What readForReply did: read until a message reached the queue, the
  // queue closed or the deadline passed; found another thread reading
  // (the caller may try again after a pass pause); or may not read at all
  // (the stack cannot be waited on, the port failed, the caller is the
  // poll thread).
  enum class TaskRead { Read, Busy, NotAllowed };
  // The waiting task's own reading of the port.
  TaskRead readForReply(ThreadQ& queue, const std::shared_ptr<NspProtocol>& protocol,
                        std::chrono::steady_clock::time_point deadline);
  // Hands a read packet to the poll thread; needs the read lock held.
  void handToPollThread(const NspPacket& packet);
  // Closes every thread queue and wakes its waiters; with waitForPolls
  // also waits until no poll() runs on any of them.
  void closeQueues(bool waitForPolls);

  mutable std::mutex mTaskSettingsMutex;  // taken alone, never with another lock
  NspTaskSettings mTaskSettings;          // guarded by mTaskSettingsMutex

  std::recursive_mutex mMutex;
  std::shared_ptr<NspProtocol> mpProtocol;                // guarded by mMutex
  std::map<NspMsgId, NspPacketHandler> mHandlers;         // guarded by mMutex
  std::map<std::thread::id, ThreadQ> mThreadQueues;       // guarded by mMutex; never shrinks
  std::map<NspMsgId, NspPacketHandler> mRequestHandlers;  // guarded by mMutex
  bool mClosed = false;  // guarded by mMutex; queues made later start closed

  ProtocolBase::Ptr mpBottom;  // guarded by mMutex
  bool mDataEventing = false;  // set before the thread starts
  bool mTasksMayRead = false;  // set before the thread starts

  // The read lock: taken alone or last.
  std::mutex mReadMutex;
  std::condition_variable mReadCondition;      // the poll thread waits aside on it
  std::shared_ptr<const PortAccess> mpAccess;  // guarded by mReadMutex
  Reader mReader = Reader::None;               // guarded by mReadMutex
  std::thread::id mPollThreadId;               // guarded by mReadMutex
  std::uint64_t mTaskTurns = 0;                // guarded by mReadMutex; task turns begun and ended
  bool mPollAside = false;                     // guarded by mReadMutex
  bool mPollAsideLong = false;                 // guarded by mReadMutex; waits for a turn's end
  bool mPortFailed = false;                    // guarded by mReadMutex
  // Read by a task, for the poll thread to route in order; mHanding stays
  // set until the poll thread has routed all of them.
  std::deque<NspPacket> mHanded;  // guarded by mReadMutex
  bool mHanding = false;          // guarded by mReadMutex

  std::thread mThread;
  std::atomic<bool> mRunning{false};
  // Set and taken only on the poll thread, by a handler that detaches.
  std::shared_ptr<NspHost> mDetachedSelf;

  std::mutex mDataMutex;
  std::condition_variable mDataCondition;
  bool mDataAvailable = false;  // guarded by mDataMutex
};

}  // namespace Tessarine
