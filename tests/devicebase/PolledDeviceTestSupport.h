// What the tests of the CSP and ACW device bases share: the smallest
// device classes over the two bases, the host of an in-process emulator
// link as the device takes it, a silent emulator, slices of memory
// images, and the probe of the device's operation lock.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "device/EndDevice.h"
#include "devicebase/AcwEndDevice.h"
#include "devicebase/CspEndDevice.h"
#include "serial-emulation/ScriptedPort.h"
#include "tessarine/ProtocolHost.h"

namespace TestSupport {

// The smallest concrete dive computers over the CSP and ACW bases.
class TestCspDevice : public CspEndDevice {
 public:
  using CspEndDevice::CspEndDevice;
  std::string getDeviceFamily() override { return "TestDiveComputer"; }
};

class TestAcwDevice : public AcwEndDevice {
 public:
  using AcwEndDevice::AcwEndDevice;
  std::string getDeviceFamily() override { return "TestDiveComputer"; }
};

// The link's host, shared with the link.
template <typename Link>
std::shared_ptr<Tessarine::ProtocolHost> hostOf(Link& link) {
  return link.host().shared_from_this();
}

// From now on the emulated device records every request and answers none.
template <typename Behaviour, typename Link>
void makeSilent(Link& link) {
  Behaviour behaviour;
  behaviour.silent = true;
  link.emulator().setBehaviour(behaviour);
}

inline SerialEmu::Bytes slice(const SerialEmu::Bytes& image, std::size_t at, std::size_t count) {
  return SerialEmu::Bytes(image.begin() + static_cast<std::ptrdiff_t>(at),
                          image.begin() + static_cast<std::ptrdiff_t>(at + count));
}

// Checks that a device holds its operation lock while it talks to the
// device: installed as the script of an in-process port, it asks another
// thread to try the device's lock each time the operation writes a
// request, and only then lets the emulator answer. Writes happen on the
// operation's thread, so every probe sees the lock as the running
// operation holds it.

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

// Runs the operation on a device over an in-process link (true when it
// did what it should) and expects it to write at least one request, to
// hold the operation lock at every one, and to release it afterwards.
template <typename Link, typename Device>
void expectLockHeldWhileTalking(Link& link, Device& device,
                                const std::function<bool(Device&)>& operation) {
  OperationLockProbe probe(
      device, [&link](const SerialEmu::Bytes& written) { return link.emulator().answer(written); });
  link.port().setScript(probe.script());
  ASSERT_TRUE(operation(device));
  const std::vector<bool> free = probe.lockWasFree();
  ASSERT_FALSE(free.empty());
  for (const bool wasFree : free) EXPECT_FALSE(wasFree);
  EXPECT_TRUE(device.tryLockOperations().owns_lock()) << "released afterwards";
}

}  // namespace TestSupport
