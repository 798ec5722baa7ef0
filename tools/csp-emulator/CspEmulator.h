// CspEmu::CspEmulator: plays a CSP dive computer from its in-memory model,
// written from the device's side of the command table: it cuts the bytes
// from the host into frames, carries out each request on the model and
// builds its reply frame itself (CspWire). It never calls the library's
// CSP layer or tasks.
//
// Answers, by message id (payload bytes from the first):
//   2, 5    memory read: address high, low, count -> the same three bytes
//           and count bytes of RAM or EEPROM (addresses wrap)
//   6       EEPROM write: address high, low, count, data -> address high,
//           low, count (second header byte 0)
//   15      query -> model code, software major, minor, build
//   16      clock: year (2 bytes, big-endian), month, day, h, m, s -> status
//   32      clear the maximum-depth history -> status
//   48, 56  read open-circuit / closed-circuit mixtures -> the block
//   49, 57  write them -> 1
//   50, 52  read alarms (group) / tissue setting (index) -> 4 / 3 bytes
//   51, 53  write alarms (4 bytes) -> 1 / tissue setting (3) -> the 3 bytes
//   54, 55  read set point -> 8 bytes / write set point (8) -> 1
//   58      dive mode (1 byte) -> status
//   64      clear the free-dive history -> 1
// The status is 1 unless the behaviour says otherwise; unknown ids, ids
// the behaviour leaves unanswered and frames with a wrong checksum get no
// answer. Every request that changes the device (6, 16, 32, 49, 51, 53,
// 55, 57, 58, 64) is kept in the model's write list, in order.
//
// vantraModel() is a Vantra (model code 28) whose EEPROM is a Vantor image
// built from the memory-map tables (tools/dive-ring VantorImage): history
// with its check byte, personal text, and a ring of dives with version 1
// and version 2 log headers.
//
// Threads: see SerialEmu::EmulatorBase.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "CspWire.h"
#include "serial-emulation/EmulatorBase.h"

namespace CspEmu {

struct Clock {
  std::uint16_t year = 2020;
  std::uint8_t month = 1;
  std::uint8_t day = 1;
  std::uint8_t hours = 0;
  std::uint8_t minutes = 0;
  std::uint8_t seconds = 0;
};

// A plain byte pattern that differs from address to address.
Bytes patternImage(std::size_t size, std::uint8_t seed);

struct CspDeviceModel {
  static constexpr std::size_t kEepromSize = 65536;
  static constexpr std::size_t kRamSize = 4096;

  std::uint8_t modelCode = 27;
  std::uint8_t swMajor = 1;
  std::uint8_t swMinor = 2;
  std::uint8_t swBuild = 3;
  Bytes eeprom = patternImage(kEepromSize, 0x5A);
  Bytes ram = patternImage(kRamSize, 0x3C);
  Clock clock;
  Bytes ocMixtures = patternImage(48, 0x11);
  Bytes ccMixtures = patternImage(18, 0x22);
  std::map<std::uint8_t, std::array<std::uint8_t, 4>> alarms;  // by group
  std::array<std::uint8_t, 4> lastWrittenAlarms{};
  std::map<std::uint8_t, std::array<std::uint8_t, 3>> tissueSettings;  // by index
  std::array<std::uint8_t, 3> lastWrittenTissueSetting{};
  std::array<std::uint8_t, 8> setPoint{1, 2, 3, 4, 5, 6, 7, 8};
  std::uint8_t diveMode = 0;
  unsigned int maxDepthClears = 0;
  unsigned int freeDiveClears = 0;
  Bytes lastFreeDiveRequest;
  // The requests that changed the device, in order.
  std::vector<Frame> writes;
};

// A Vantra with the demonstration image: dives open-circuit, closed-circuit
// and gauge, with both header versions.
CspDeviceModel vantraModel();
// The demonstration image's dives and their count.
Bytes vantraImage(std::size_t dives = 4);

struct CspBehaviour {
  // Records everything, answers nothing.
  bool silent = false;
  // Requests of these message ids are recorded but get no answer (a
  // device that answers its query but not an EEPROM read, say).
  std::set<std::uint8_t> unansweredIds;
  // The status the status commands (16, 32, 58) answer instead of 1.
  std::optional<std::uint8_t> status;
  // Memory reads answer this many data bytes more than asked (negative:
  // fewer; the count stays at least 1, the payload at most 255).
  int extraReadBytes = 0;
  // The fixed-size and mixture reads (48, 50, 52, 54, 56) answer this many
  // bytes more (at most 255 in all).
  unsigned int extraFixedBytes = 0;
  // Replies go out with a wrong checksum.
  bool badChecksums = false;
  // Told of every request that changes the device (with the lock held).
  std::function<void(const Frame&)> onWrite;
};

class CspEmulator
    : public SerialEmu::EmulatorBase<CspEmulator, CspDeviceModel, CspBehaviour, Frame> {
 public:
  explicit CspEmulator(CspDeviceModel model = {});

  // The frames of the stream; dropped counts those with a wrong checksum.
  static std::vector<Frame> takeRequests(Bytes& stream, std::size_t* dropped);
  // The reply to one request (none or one frame); the lock is held.
  std::vector<Bytes> handle(const Frame& request);

 private:
  std::optional<Frame> carryOut(const Frame& request);
  Frame memoryRead(const Frame& request, const Bytes& memory) const;
};

}  // namespace CspEmu
