// Helpers of the task tests: library settings set for one test, waiting
// for what another thread does, and a scripted NSP device that answers
// each request with what the test's script says (built from the message
// table), for the exchanges an emulated device would not produce.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "EmulatedConnection.h"
#include "NspWire.h"
#include "core/Settings.h"
#include "loopback/LoopbackPort.h"
#include "loopback/RecordingLayer.h"
#include "support/Eventually.h"
#include "tasks/NspTask.h"
#include "tessarine/NspHost.h"
#include "tessarine/NspProtocol.h"

namespace TaskTest {

using namespace std::chrono_literals;
using NspEmu::Bytes;
using NspEmu::WireMessage;

// Hands the NSP tasks on one host a library setting for the life of the
// object, as the device matcher does with the start-up's settings; the
// host's earlier figures hold again afterwards.
class SettingScope {
 public:
  SettingScope(Tessarine::NspHost& host, const std::string& key, const std::string& value)
      : mHost(host), mBefore(host.getTaskSettings()) {
    put(key, value);
  }
  ~SettingScope() { mHost.setTaskSettings(mBefore); }
  SettingScope(const SettingScope&) = delete;
  SettingScope& operator=(const SettingScope&) = delete;
  void put(const std::string& key, const std::string& value) {
    mTree.put(key, value);
    const Holvine::Settings settings = Holvine::Settings::fromTree(mTree);
    mHost.setTaskSettings({settings.nspDefaultTimeout, settings.nspMaxRetryFlags});
  }

 private:
  Tessarine::NspHost& mHost;
  const Tessarine::NspTaskSettings mBefore;
  boost::property_tree::ptree mTree;
};

using TestSupport::eventually;

// The device side plays a script: every request (as the device received
// it) goes to the script, whose replies are sent back in order.
class ScriptedConnection {
 public:
  using Script = std::function<std::vector<WireMessage>(const WireMessage& request)>;

  explicit ScriptedConnection(Script script) : mScript(std::move(script)) {
    Tessarine::linkLayers(mPair.host, mProtocol);
    Tessarine::linkLayers(mPair.device, mDeviceTop);
    mDeviceTop->setHook([this](const Bytes& bytes) { answer(bytes); });
    auto port = mPair.host;
    mHost->attachStack(port, [port] { return port->poll(); });
    mDevice = std::make_shared<NspEmu::BareNspDevice>(mHost);
    mThread = std::thread([this] {
      while (mRunning.load()) {
        if (mPair.device->deliver() == 0) std::this_thread::sleep_for(100us);
      }
    });
  }

  ~ScriptedConnection() {
    mHost->releasePort();
    mRunning.store(false);
    mThread.join();
    Tessarine::unlinkLayersAbove(mPair.host);
    Tessarine::unlinkLayersAbove(mPair.device);
    mPair.host->setUpperLayer(nullptr);
    mPair.device->setUpperLayer(nullptr);
  }

  EndDevice* device() { return mDevice.get(); }
  Tessarine::NspHost& host() { return *mHost; }
  Tessarine::NspProtocol& protocol() { return *mProtocol; }
  void closeHostPort() { mPair.host->close(); }

  std::vector<WireMessage> requests() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mRequests;
  }

  // How many replies the host has queued for the calling thread that no
  // poll() has handed over yet. A task thread waiting for a number of
  // them fixes where they land: its next poll takes them all at once.
  std::size_t repliesWaiting() {
    Tessarine::NspHost::ThreadQ& queue = mHost->getThreadQ(std::this_thread::get_id());
    std::lock_guard<std::mutex> lock(queue.queueMutex);
    return queue.messages.size();
  }

  // An acknowledgement of the request, with data.
  static WireMessage ackOf(const WireMessage& request, Bytes data = {}) {
    WireMessage reply = request;
    reply.flags = 0x0A;
    reply.errorFlags = 0;
    reply.data = std::move(data);
    return reply;
  }

 private:
  void answer(const Bytes& bytes) {
    for (const WireMessage& request : WireMessage::parseAll(bytes)) {
      std::vector<WireMessage> replies;
      {
        std::lock_guard<std::mutex> lock(mMutex);
        mRequests.push_back(request);
        replies = mScript(request);
      }
      for (const WireMessage& reply : replies) mDeviceTop->send(reply.bytes());
    }
  }

  Script mScript;
  Tessarine::Loopback::PortPair mPair = Tessarine::Loopback::PortPair::create();
  std::shared_ptr<Tessarine::NspProtocol> mProtocol = std::make_shared<Tessarine::NspProtocol>();
  std::shared_ptr<Tessarine::Loopback::RecordingLayer> mDeviceTop =
      std::make_shared<Tessarine::Loopback::RecordingLayer>();
  std::shared_ptr<Tessarine::NspHost> mHost = std::make_shared<Tessarine::NspHost>();
  std::shared_ptr<NspEmu::BareNspDevice> mDevice;
  std::mutex mMutex;
  std::vector<WireMessage> mRequests;  // guarded by mMutex
  std::atomic<bool> mRunning{true};
  std::thread mThread;
};

}  // namespace TaskTest
