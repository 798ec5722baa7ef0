// The emulated ACW dive computer: the answers of the command table.
#include "AcwEmulator.h"

#include <algorithm>

namespace AcwEmu {

// The (i >> 8) term shifts the pattern by 5 on every 256-byte page, so a mix-up in the high
// address byte shows in the data. With seed 0x77, byte 0 is 0x77 and byte 256 is 0x7C.
Bytes AcwDeviceModel::patternBytes(std::size_t size, std::uint8_t seed) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<std::uint8_t>((i * 13 + (i >> 8) * 5 + seed) & 0xFF);
  return bytes;
}

Bytes AcwDeviceModel::image(std::uint8_t modelCode, std::uint8_t software,
                            const std::array<std::uint8_t, 4>& serial) {
  Bytes eeprom = patternBytes(kEepromSize, 0x77);
  eeprom[kModelCodeAddress] = modelCode;
  eeprom[kModelCodeAddress + 1] = software;
  std::copy(serial.begin(), serial.end(), eeprom.begin() + kModelCodeAddress + 2);
  return eeprom;
}

AcwEmulator::AcwEmulator(AcwDeviceModel model) : EmulatorBase(std::move(model)) {}

std::vector<Request> AcwEmulator::takeRequests(Bytes& stream, std::size_t* dropped) {
  return AcwEmu::takeRequests(stream, dropped);
}

// An index past the last profile counts as an empty profile and still gets one frame, with length
// 0.
std::vector<Bytes> AcwEmulator::profile(std::uint8_t command, std::size_t index) {
  const Bytes data = index < mModel.profiles.size() ? mModel.profiles[index] : Bytes{};
  // The length travels in one byte, hence 255; a size of 0 would never advance the loop below.
  const std::size_t frame = std::clamp<std::size_t>(mBehaviour.profileFrameSize, 1, 255);
  std::vector<Bytes> frames;
  std::size_t at = 0;
  for (;;) {
    const std::size_t n = std::min(frame, data.size() - at);
    frames.push_back(profileReply(command,
                                  Bytes(data.begin() + static_cast<std::ptrdiff_t>(at),
                                        data.begin() + static_cast<std::ptrdiff_t>(at + n)),
                                  mBehaviour.badChecksums));
    at += n;
    // A short frame ends the profile: 74 bytes go out as 32, 32 and 10, and 64 bytes as 32, 32 and
    // 0.
    if (n < frame) break;
  }
  return frames;
}

std::vector<Bytes> AcwEmulator::handle(const Request& request) {
  const bool bad = mBehaviour.badChecksums;
  Bytes& eeprom = mModel.eeprom;
  switch (request.command) {
    case 5: {
      // A request for 0 bytes is answered with one.
      const int count = std::clamp(request.count + mBehaviour.extraReadBytes, 1, 255);
      Bytes data;
      for (int i = 0; i < count; ++i)
        data.push_back(eeprom.empty() ? 0 : eeprom[(request.address + i) % eeprom.size()]);
      return {readReply(5, request.address, data, bad)};
    }
    case 6:
      // Nothing is stored either; once command 7 has set the flag, no later command here clears
      // it.
      if (mModel.requireWriteEnable && !mModel.writeEnabled) return {};
      for (std::size_t i = 0; i < request.data.size() && !eeprom.empty(); ++i)
        eeprom[(request.address + i) % eeprom.size()] = request.data[i];
      return {writeReply(request.address, request.count, bad)};
    case 7:
      mModel.writeEnabled = true;
      return {enableReply(bad)};
    case 8:
      // Command 8 restarts the sequence, so the next 9 sends index 1. A 9 before any 8 starts from
      // the model's initial index, 0 by default.
      mModel.nextProfile = 1;
      return profile(8, 0);
    case 9:
      return profile(9, mModel.nextProfile++);
    default:
      return {};
  }
}

}  // namespace AcwEmu
