// AcwEmu::AcwEmulator: plays an ACW dive computer from its in-memory
// model, written from the device's side of the command table (AcwWire):
//   05  EEPROM read: count bytes from the address (addresses wrap)
//   06  EEPROM write: stored, acknowledged with address and count; not
//       answered before a write enable (when the model asks for one)
//   07  write enable, answered 07 A5
//   08  the first stored dive profile, 09 the next one: the profile in
//       frames of 32 data bytes, sent back to back, the last one shorter
//       (an empty frame when the profile fills its frames exactly)
// The EEPROM image holds the model code at address 36, the software
// version at 37 and the serial number's four bytes at 38 to 41. A request
// with a wrong checksum, and the single byte of any other command, gets
// no answer.
//
// Threads: requests are handled on whichever thread feeds the emulator;
// the model, behaviour and request record are guarded by its lock.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "AcwWire.h"

namespace AcwEmu {

struct AcwDeviceModel {
  static constexpr std::size_t kEepromSize = 8192;
  static constexpr std::size_t kModelCodeAddress = 36;

  // An EEPROM image of the plain pattern with the identity bytes set.
  static Bytes image(std::uint8_t modelCode, std::uint8_t software,
                     const std::array<std::uint8_t, 4>& serial);

  Bytes eeprom = image(12, 3, {1, 2, 3, 4});
  // The stored dive profiles, first to last.
  std::vector<Bytes> profiles = {patternBytes(74, 0x41), patternBytes(40, 0x42)};
  std::size_t nextProfile = 0;
  bool writeEnabled = false;
  bool requireWriteEnable = true;

  static Bytes patternBytes(std::size_t size, std::uint8_t seed);
};

struct AcwBehaviour {
  // Records everything, answers nothing.
  bool silent = false;
  // EEPROM reads answer this many data bytes more than asked (negative:
  // fewer; at least 1, at most 255).
  int extraReadBytes = 0;
  // Data bytes per profile frame (the device's is 32).
  std::size_t profileFrameSize = 32;
  // Replies go out with a wrong checksum.
  bool badChecksums = false;
};

class AcwEmulator {
 public:
  using Model = AcwDeviceModel;
  using Send = std::function<void(const Bytes&)>;

  explicit AcwEmulator(AcwDeviceModel model = {});

  // Bytes from the host, any number; each reply frame goes out through
  // one call of send.
  void receive(const std::uint8_t* bytes, std::size_t count, const Send& send);
  // The replies to these bytes, concatenated (for in-process scripts).
  Bytes answer(const Bytes& bytes);

  AcwDeviceModel state() const;
  void update(const std::function<void(AcwDeviceModel&)>& change);
  void setBehaviour(const AcwBehaviour& behaviour);

  std::vector<Request> requests() const;
  void clearRequests();
  std::size_t droppedBytes() const;
  bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;

 private:
  std::vector<Bytes> handle(const Request& request);
  std::vector<Bytes> profile(std::uint8_t command, std::size_t index);

  mutable std::mutex mMutex;
  mutable std::condition_variable mArrived;
  AcwDeviceModel mModel;           // guarded by mMutex
  AcwBehaviour mBehaviour;         // guarded by mMutex
  std::vector<Request> mRequests;  // guarded by mMutex
  std::size_t mDropped = 0;        // guarded by mMutex
  Bytes mStream;                   // guarded by mMutex
};

}  // namespace AcwEmu
