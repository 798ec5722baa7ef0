// The USB report drivers for HID devices that exchange 64-byte reports:
// Tessarine::QuarnelDriver and Tessarine::GenericHID, on a common base.
//
// Report, both directions: byte 0 = 0x3F, byte 1 = payload length (at most
// 62), payload from byte 2, zeros after it. A received report is trusted
// only as far as it goes: at most min(byte 1, 62, bytes read - 2) payload
// bytes are queued.
//
// Threads: each driver runs one receive thread from construction to
// destruction (or to a failed read or write). It waits in the host's
// read for at most kReceiveWaitMs, so an idle driver costs next to no
// processor time and stops within that time. The thread appends to the
// receive queue and read/flushRead take from it, under mRxMutex; write
// runs on the caller's thread without that lock. mRunning, mReadError and
// mLastActivity are atomics shared between the threads.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "ports/ByteQueue.h"
#include "ports/UsbDriver.h"

namespace Tessarine {

class HidReportDriver : public UsbDriver {
 public:
  static constexpr std::uint32_t kReportSize = 64;
  static constexpr std::uint32_t kMaxPayload = 62;
  static constexpr std::uint8_t kReportMarker = 0x3F;
  // Longest wait of one receive-thread read, in milliseconds.
  static constexpr std::uint32_t kReceiveWaitMs = 100;
  // Longest wait of read() for data, in milliseconds.
  static constexpr std::uint32_t kReadWaitMs = 10;

  ~HidReportDriver() override;

  const char* getDriverName() const override { return mName; }
  // Answers true at once: a HID device needs no configuration.
  bool configure() override;
  // Sends reports of up to 62 payload bytes. A failed report gives false
  // (written: the bytes of the complete reports before it) and ends the
  // receive thread. A length of 0 sends nothing and succeeds.
  bool write(const std::uint8_t* data, std::uint32_t length, std::uint32_t* written) override;
  // After a failed receive-thread read: false once (count untouched).
  // Otherwise waits up to kReadWaitMs for data, then moves queued bytes up
  // to the capacity; true.
  bool read(std::uint8_t* buffer, std::uint32_t capacity, std::uint32_t* received) override;
  void flushRead() override;

  // How many payload bytes (from byte 2) a received report of got bytes
  // holds: min(byte 1, 62, got - 2); 0 for fewer than 2 bytes.
  static std::uint32_t payloadLength(const std::uint8_t* report, std::uint32_t got);

  // Last received report (GenericHID: also last write), in seconds of the
  // steady clock; none before the first.
  std::optional<std::int64_t> lastActivity() const;
  // True while the receive thread goes on.
  bool isReceiving() const { return mRunning.load(); }

 protected:
  struct Behaviour {
    const char* name;
    bool flushDropsQueue;  // flushRead empties the queue
    bool writeIsActivity;  // a successful write sets mLastActivity
  };
  HidReportDriver(const UsbPortInfo& info, UsbDeviceAccess* host, Behaviour behaviour);

 private:
  void receiveLoop();
  void noteActivity();

  const char* mName;
  const Behaviour mBehaviour;
  ByteQueue mRxQueue;  // guarded by mRxMutex
  std::atomic<bool> mRunning{false};
  std::mutex mRxMutex;
  std::condition_variable mRxCond;
  std::thread mReadThread;
  std::atomic<bool> mReadError{false};
  static constexpr std::int64_t kNoActivity = INT64_MIN;
  std::atomic<std::int64_t> mLastActivity{kNoActivity};
};

// The driver of the GPS watches and the sensor pod: flushRead drops what
// is queued.
class QuarnelDriver : public HidReportDriver {
 public:
  QuarnelDriver(const UsbPortInfo& info, UsbDeviceAccess* host);
  static std::unique_ptr<UsbDriver> create(const UsbPortInfo& info, UsbDeviceAccess* host);
};

// The driver of the file-system dive computer: flushRead keeps what is
// queued; a successful write counts as activity.
class GenericHID : public HidReportDriver {
 public:
  GenericHID(const UsbPortInfo& info, UsbDeviceAccess* host);
  static std::unique_ptr<UsbDriver> create(const UsbPortInfo& info, UsbDeviceAccess* host);
};

}  // namespace Tessarine
