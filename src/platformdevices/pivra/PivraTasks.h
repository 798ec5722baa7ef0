// The NSP application requests of the third-generation watch that no
// other watch sends: its own serial number (sub-id 30).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "tasks/NspTask.h"

namespace Task::NSP {

class NspTaskReadDevSerialNumber : public NspCommandTask {
 public:
  static constexpr NspMsgId kMsgId = 11;
  static constexpr NspMsgSubId kSubId = 30;
  static constexpr std::uint32_t kRequestSize = 17;
  // The serial's bytes in the reply: 9 to 23.
  static constexpr std::uint32_t kSerialOffset = 9;
  static constexpr std::uint32_t kSerialSize = 15;

  explicit NspTaskReadDevSerialNumber(EndDevice* device);

  const char* getName() const override;
  // 17 bytes, byte 8 set to 1.
  void preparePacket(NspPacket& packet) override;
  // An acknowledgement with at least one serial byte ends the task OK and
  // keeps the serial bytes the reply holds (no more than 15); a shorter
  // one ends it with PROTOCOL_ERROR.
  bool processResponsePacket(NspPacket& packet) override;

  // The serial text up to its first zero byte (valid after OK).
  std::string serial() const;

 private:
  std::array<char, kSerialSize + 1> mResult{};
};

}  // namespace Task::NSP
