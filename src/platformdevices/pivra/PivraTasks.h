// The NSP application requests of the third-generation watch that no
// other watch sends: its own serial number (sub-id 30), the finalize of a
// written area with its checksum text (24) and the finalize of up to 28
// areas at once by their SHA-256 digests (39).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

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

class NspTaskWritePmemRawFinalizeWithChecksum : public NspCommandTask {
 public:
  static constexpr NspMsgSubId kSubId = 24;
  static constexpr std::size_t kMaxChecksum = 1024;

  // The text is cut to kMaxChecksum bytes.
  NspTaskWritePmemRawFinalizeWithChecksum(std::uint32_t address, const std::string& checksum,
                                          EndDevice* device);
  const char* getName() const override;
  // Address, four zero bytes, the text without a terminator.
  void preparePacket(NspPacket& packet) override;

 private:
  std::uint32_t mAddress;
  std::string mChecksum;
};

class NspTaskWritePmemRawFinalizeArray : public NspCommandTask {
 public:
  static constexpr NspMsgSubId kSubId = 39;
  static constexpr std::uint32_t kMaxItems = 28;
  static constexpr std::uint32_t kItemSize = 36;
  static constexpr std::uint32_t kDigestSize = 32;
  // Count and all items: the most of a reply that is read.
  static constexpr std::uint32_t kRecordSize = 4 + kMaxItems * kItemSize;

  struct Item {
    std::uint32_t address = 0;
    std::array<std::uint8_t, kDigestSize> digest{};
  };

  explicit NspTaskWritePmemRawFinalizeArray(EndDevice* device);
  const char* getName() const override;
  // Appends an item (the digest parsed from the checksum's hexadecimal
  // digits); false, changing nothing, with kMaxItems present.
  bool addItem(std::uint32_t address, const std::string& checksum);
  // The count and the items.
  void preparePacket(NspPacket& packet) override;
  // An acknowledgement replaces the items with those of the reply, the
  // areas the watch could not verify: its count bounded by kMaxItems and
  // by the items the reply holds. A reply without a count ends the task
  // with PROTOCOL_ERROR.
  bool processResponsePacket(NspPacket& packet) override;

  std::uint32_t count() const { return static_cast<std::uint32_t>(mItems.size()); }
  const std::vector<Item>& items() const { return mItems; }
  // The count of unverified areas the reply gave, whatever it listed.
  std::uint32_t reportedCount() const { return mReportedCount; }

 private:
  std::vector<Item> mItems;
  std::uint32_t mReportedCount = 0;
};

}  // namespace Task::NSP
