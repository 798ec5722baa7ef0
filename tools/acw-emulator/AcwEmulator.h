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
// version at 37 and the serial number's four bytes at 38 to 41; a dive
// computer's system record gives the profile block lengths at 0x55 and
// 0x56. A dive computer hands its stored dives out newest first, each one
// byte-reversed (storeDives). A request
// with a wrong checksum, and the single byte of any other command, gets
// no answer.
//
// Threads: see SerialEmu::EmulatorBase.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "AcwProfileBuilder.h"
#include "AcwWire.h"
#include "serial-emulation/EmulatorBase.h"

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

  // The profile block lengths of the system record.
  static constexpr std::size_t kStartLengthAddress = 0x55;
  static constexpr std::size_t kEndLengthAddress = 0x56;
  void setBlockLengths(std::uint8_t start, std::uint8_t end) {
    eeprom[kStartLengthAddress] = start;
    eeprom[kEndLengthAddress] = end;
  }
  // Dives oldest first, each as start block, samples and end block, into
  // the profiles as the device hands them out: newest first, reversed.
  static std::vector<Bytes> handedOut(std::vector<Bytes> dives) {
    std::reverse(dives.begin(), dives.end());
    for (Bytes& dive : dives) std::reverse(dive.begin(), dive.end());
    return dives;
  }
  void storeDives(const std::vector<StoredDive>& dives) {
    std::vector<Bytes> decoded;
    for (const StoredDive& dive : dives) decoded.push_back(dive.decoded());
    profiles = handedOut(decoded);
  }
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

class AcwEmulator
    : public SerialEmu::EmulatorBase<AcwEmulator, AcwDeviceModel, AcwBehaviour, Request> {
 public:
  explicit AcwEmulator(AcwDeviceModel model = {});

  // The requests of the stream; dropped counts the bytes that start none
  // and the requests with a wrong checksum.
  static std::vector<Request> takeRequests(Bytes& stream, std::size_t* dropped);
  // The reply frames to one request; the lock is held.
  std::vector<Bytes> handle(const Request& request);

 private:
  std::vector<Bytes> profile(std::uint8_t command, std::size_t index);
};

}  // namespace AcwEmu
