// SerialEmu::EmulatorBase: what the emulated serial dive computers share:
// the device's model and the faults it shows, the record of the requests
// it received, and the path of the bytes from the host: they are cut into
// requests, each is recorded and answered (unless the device is silent),
// and the replies go out after the lock is released.
//
// Derived (CRTP) provides, both called with the lock held:
//   static std::vector<Request> takeRequests(Bytes& stream, std::size_t* dropped);
//   std::vector<Bytes> handle(const Request& request);  // the reply frames
// Behaviour has a bool silent.
//
// Threads: requests are handled on whichever thread feeds the emulator;
// the model, behaviour and request record are guarded by the emulator's
// lock and may be read and changed from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace SerialEmu {

template <typename Derived, typename ModelType, typename Behaviour, typename Request>
class EmulatorBase {
 public:
  using Model = ModelType;
  using Bytes = std::vector<std::uint8_t>;
  using Send = std::function<void(const Bytes&)>;

  explicit EmulatorBase(Model model) : mModel(std::move(model)) {}

  // Bytes from the host, any number; each reply frame goes out through one
  // call of send.
  void receive(const std::uint8_t* bytes, std::size_t count, const Send& send) {
    std::vector<Bytes> replies;
    {
      std::lock_guard<std::mutex> lock(mMutex);
      mStream.insert(mStream.end(), bytes, bytes + count);
      for (const Request& request : Derived::takeRequests(mStream, &mDropped)) {
        mRequests.push_back(request);
        mArrived.notify_all();
        if (mBehaviour.silent) continue;
        for (Bytes& reply : static_cast<Derived*>(this)->handle(request))
          replies.push_back(std::move(reply));
      }
    }
    for (const Bytes& reply : replies) send(reply);
  }

  // The replies to these bytes, concatenated (for in-process scripts).
  Bytes answer(const Bytes& bytes) {
    Bytes all;
    receive(bytes.data(), bytes.size(),
            [&all](const Bytes& reply) { all.insert(all.end(), reply.begin(), reply.end()); });
    return all;
  }

  // The model as it is now, and changes to it.
  Model state() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mModel;
  }
  void update(const std::function<void(Model&)>& change) {
    std::lock_guard<std::mutex> lock(mMutex);
    change(mModel);
  }
  void setBehaviour(const Behaviour& behaviour) {
    std::lock_guard<std::mutex> lock(mMutex);
    mBehaviour = behaviour;
  }

  // The requests received so far, oldest first.
  std::vector<Request> requests() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mRequests;
  }
  void clearRequests() {
    std::lock_guard<std::mutex> lock(mMutex);
    mRequests.clear();
  }
  // What the device could not take as a request (see the derived class).
  std::size_t dropped() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mDropped;
  }
  // Waits until count requests have come in all; a safety net, not a
  // measurement.
  bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mMutex);
    return mArrived.wait_for(lock, timeout, [&] { return mRequests.size() >= count; });
  }

 protected:
  mutable std::mutex mMutex;
  mutable std::condition_variable mArrived;
  Model mModel;                    // guarded by mMutex
  Behaviour mBehaviour;            // guarded by mMutex
  std::vector<Request> mRequests;  // guarded by mMutex
  std::size_t mDropped = 0;        // guarded by mMutex
  Bytes mStream;                   // guarded by mMutex
};

}  // namespace SerialEmu
