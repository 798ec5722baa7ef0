// Fakes of the USB side for the port tests: a USB port host that records
// every report written and plays reports (or failures) injected by the
// test, and a HID backend that plays enumerated devices, each with its
// own record of writes, so a test sees which device a port talks to.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ports/HidBackend.h"
#include "ports/UsbDriverFactory.h"
#include "ports/UsbPortHost.h"

namespace PortsTest {

using Bytes = std::vector<std::uint8_t>;

// One 64-byte report as a device sends it: 0x3F, length byte, payload.
inline Bytes report(const Bytes& payload, int lengthByte = -1) {
  Bytes r(64, 0);
  r[0] = 0x3F;
  r[1] = static_cast<std::uint8_t>(lengthByte < 0 ? payload.size() : lengthByte);
  for (std::size_t i = 0; i < payload.size() && i + 2 < r.size(); ++i) r[i + 2] = payload[i];
  return r;
}

// A registry with no drivers, for fake hosts given none.
inline Tessarine::UsbDriverFactory& emptyRegistry() {
  static Tessarine::UsbDriverFactory registry;
  return registry;
}

class FakeUsbHost : public Tessarine::UsbPortHost {
 public:
  using Handle = Tessarine::UsbHandle;

  // Without a registry the host looks its drivers up in an empty one of
  // its own kind (the drivers under test are made directly).
  explicit FakeUsbHost(Tessarine::UsbDriverFactory* registry = nullptr,
                       Tessarine::PortType type = Tessarine::PORT_TYPE_USB_HID)
      : UsbPortHost(type, registry ? *registry : emptyRegistry()) {}

  // --- script ---------------------------------------------------------
  // The next read delivers these bytes (as many as fit its buffer).
  void injectReport(const Bytes& bytes) { push(Item{bytes, false}); }
  // The next read fails.
  void injectReadFailure() { push(Item{{}, true}); }
  // The write with this index (0 = first) and every later one fail.
  void failWritesFrom(std::size_t index) {
    std::lock_guard<std::mutex> lock(mMutex);
    mFailWritesFrom = index;
  }
  std::vector<Bytes> writes() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mWrites;
  }
  std::vector<std::uint8_t> writeEndpoints() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mWriteEndpoints;
  }
  std::size_t readCalls() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mReadCalls;
  }
  std::optional<std::uint32_t> lastReadTimeout() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mLastReadTimeout;
  }
  // True once every injected item has been taken by a read.
  bool waitUntilDrained(std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    std::unique_lock<std::mutex> lock(mMutex);
    return mDrained.wait_for(lock, limit, [this] { return mItems.empty(); });
  }

  int openResult = 0;
  int opens = 0;
  int closes = 0;
  std::optional<std::string> vendorName, productName, serialNumber;
  std::vector<std::shared_ptr<Tessarine::UsbPortInfo>> listed;

  // --- PortHost ---------------------------------------------------------
  void getAvailablePorts(Tessarine::PortInfoArray& ports) override {
    for (const auto& info : listed) ports.push_back(info);
  }

  // --- device operations --------------------------------------------------
  std::int32_t openDevice(void*, Handle& handle, const Tessarine::UsbPortInfo&) override {
    if (openResult < 0) return openResult;
    ++opens;
    handle = this;
    return 0;
  }
  void closeDevice(Handle) override { ++closes; }
  void* getDevice(Handle) override { return nullptr; }
  std::int32_t claimInterface(Handle, int) override { return 0; }
  std::int32_t releaseInterface(Handle, int) override { return 0; }
  std::int32_t resetDevice(Handle) override { return 0; }
  bool setConfiguration(Handle, int) override { return true; }
  bool getVendorName(Handle, std::string& out) override { return text(vendorName, out); }
  bool getProductName(Handle, std::string& out) override { return text(productName, out); }
  bool getSerialNumber(Handle, std::string& out) override { return text(serialNumber, out); }
  std::int32_t sendControlData(Handle, std::uint8_t, std::uint16_t, std::uint16_t, std::uint8_t*,
                               std::uint16_t) override {
    return -1;
  }
  std::int32_t readControlData(Handle, std::uint8_t, std::uint16_t, std::uint16_t, std::uint8_t*,
                               std::uint16_t) override {
    return -1;
  }
  std::int32_t write(Handle, std::uint8_t endpoint, const std::uint8_t* data, std::uint16_t length,
                     std::int32_t* transferred, std::uint32_t) override {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mWriteAttempts++ >= mFailWritesFrom) return -1;
    mWrites.emplace_back(data, data + length);
    mWriteEndpoints.push_back(endpoint);
    if (transferred) *transferred = length;
    return length;
  }
  // Waits for an injected item up to the time-out, as a HID read does.
  std::int32_t read(Handle, std::uint8_t, std::uint8_t* data, std::uint16_t length,
                    std::int32_t* transferred, std::uint32_t timeoutMs) override {
    std::unique_lock<std::mutex> lock(mMutex);
    ++mReadCalls;
    mLastReadTimeout = timeoutMs;
    mArrived.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                      [this] { return !mItems.empty(); });
    if (mItems.empty()) {
      if (transferred) *transferred = 0;
      return 0;
    }
    Item item = mItems.front();
    mItems.pop_front();
    if (mItems.empty()) mDrained.notify_all();
    if (item.failure) return -1;
    const std::size_t n = std::min<std::size_t>(length, item.bytes.size());
    std::copy_n(item.bytes.begin(), n, data);
    if (transferred) *transferred = static_cast<std::int32_t>(n);
    return static_cast<std::int32_t>(n);
  }

 private:
  struct Item {
    Bytes bytes;
    bool failure;
  };
  void push(Item item) {
    std::lock_guard<std::mutex> lock(mMutex);
    mItems.push_back(std::move(item));
    mArrived.notify_all();
  }
  static bool text(const std::optional<std::string>& value, std::string& out) {
    if (!value) return false;
    out = *value;
    return true;
  }

  mutable std::mutex mMutex;
  std::condition_variable mArrived, mDrained;
  std::deque<Item> mItems;
  std::vector<Bytes> mWrites;
  std::vector<std::uint8_t> mWriteEndpoints;
  std::size_t mWriteAttempts = 0;
  std::size_t mFailWritesFrom = SIZE_MAX;
  std::size_t mReadCalls = 0;
  std::optional<std::uint32_t> mLastReadTimeout;
};

// HID devices by path; each opened device records its writes and the
// read time-outs it was asked for.
class FakeHidBackend : public Tessarine::HidBackend {
 public:
  struct Device {
    Tessarine::HidDeviceRecord record;
    std::optional<std::string> product;
    std::vector<Bytes> writes;
    std::vector<int> readTimeouts;
    bool openable = true;
  };

  void add(const std::string& path, std::uint16_t vid, std::uint16_t pid,
           std::optional<std::uint32_t> location) {
    std::lock_guard<std::mutex> lock(mMutex);
    mDevices[path].record = Tessarine::HidDeviceRecord{path, vid, pid, location};
    mOrder.push_back(path);
  }
  Device device(const std::string& path) {
    std::lock_guard<std::mutex> lock(mMutex);
    return mDevices[path];
  }
  void setProduct(const std::string& path, std::string product) {
    std::lock_guard<std::mutex> lock(mMutex);
    mDevices[path].product = std::move(product);
  }

  std::vector<Tessarine::HidDeviceRecord> enumerate() override {
    std::lock_guard<std::mutex> lock(mMutex);
    std::vector<Tessarine::HidDeviceRecord> all;
    for (const std::string& path : mOrder) all.push_back(mDevices[path].record);
    return all;
  }
  std::unique_ptr<Tessarine::HidDevice> open(const std::string& path) override {
    std::lock_guard<std::mutex> lock(mMutex);
    const auto it = mDevices.find(path);
    if (it == mDevices.end() || !it->second.openable) return nullptr;
    return std::make_unique<Opened>(*this, path);
  }

 private:
  class Opened : public Tessarine::HidDevice {
   public:
    Opened(FakeHidBackend& owner, std::string path) : mOwner(owner), mPath(std::move(path)) {}
    int read(std::uint8_t*, std::size_t, int timeoutMs) override {
      {
        std::lock_guard<std::mutex> lock(mOwner.mMutex);
        mOwner.mDevices[mPath].readTimeouts.push_back(timeoutMs);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min(timeoutMs, 20)));
      return 0;
    }
    int write(const std::uint8_t* data, std::size_t length) override {
      std::lock_guard<std::mutex> lock(mOwner.mMutex);
      mOwner.mDevices[mPath].writes.emplace_back(data, data + length);
      return static_cast<int>(length);
    }
    bool manufacturer(std::string&) override { return false; }
    bool product(std::string& out) override {
      std::lock_guard<std::mutex> lock(mOwner.mMutex);
      const auto& value = mOwner.mDevices[mPath].product;
      if (!value) return false;
      out = *value;
      return true;
    }
    bool serialNumber(std::string&) override { return false; }

   private:
    FakeHidBackend& mOwner;
    std::string mPath;
  };

  std::mutex mMutex;
  std::map<std::string, Device> mDevices;
  std::vector<std::string> mOrder;
};

}  // namespace PortsTest
