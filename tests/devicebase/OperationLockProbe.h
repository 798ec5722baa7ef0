// Checks that a device holds its operation lock while it talks to the
// device: installed as the script of an in-process port, it asks another
// thread to try the device's lock each time the operation writes a
// request, and only then lets the emulator answer. Writes happen on the
// operation's thread, so every probe sees the lock as the running
// operation holds it.
#pragma once

#include <functional>
#include <future>
#include <mutex>
#include <vector>

#include "device/EndDevice.h"
#include "serial-emulation/ScriptedPort.h"

namespace TestSupport {

class OperationLockProbe {
 public:
  using Answer = std::function<SerialEmu::Bytes(const SerialEmu::Bytes&)>;

  OperationLockProbe(const EndDevice& device, Answer answer)
      : mDevice(device), mAnswer(std::move(answer)) {}

  // The script for the port.
  SerialEmu::ScriptedPort::Script script() {
    return [this](const SerialEmu::Bytes& written) {
      const bool free = std::async(std::launch::async, [this] {
                          return mDevice.tryLockOperations().owns_lock();
                        }).get();
      {
        std::lock_guard<std::mutex> lock(mMutex);
        mProbes.push_back(free);
      }
      return mAnswer(written);
    };
  }

  // Per write so far: whether another thread could take the lock.
  std::vector<bool> lockWasFree() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mProbes;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mMutex);
    mProbes.clear();
  }

 private:
  const EndDevice& mDevice;
  Answer mAnswer;
  mutable std::mutex mMutex;
  std::vector<bool> mProbes;
};

}  // namespace TestSupport
