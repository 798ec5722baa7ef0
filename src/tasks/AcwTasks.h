// The ACW command tasks of the oldest dive computers: EEPROM and RAM reads
// in chunks of 27 bytes, the write enable, EEPROM writes in chunks of 27
// bytes, and the reads of the stored dive profiles. Every request is
// followed by a wait of 2000 ms.
//
// Every count a reply carries is checked before anything is copied: a
// memory read reply with more data than remains is ignored, and a profile
// that would overflow its 8192-byte buffer ends the task with ERROR.
// getData never writes more than the caller's size.
#pragma once

#include <cstdint>
#include <vector>

#include "tasks/ChunkedTransfer.h"
#include "tasks/HostedTask.h"
#include "tessarine/AcwHost.h"
#include "tessarine/AcwPacket.h"
#include "tessarine/AcwProtocol.h"

namespace Task {

using Tessarine::AcwMsgId;
using Tessarine::AcwPacket;

class AcwTask : public HostedTask<Tessarine::AcwHost, AcwPacket, Tessarine::AcwProtocol> {
 public:
  static constexpr std::uint32_t kWait = 2000;  // milliseconds

  AcwTask(AcwMsgId msgId, EndDevice* device);
  ~AcwTask() override;

  // The single exchange: the command alone (filled by preparePacket), sent
  // again after each wait.
  TaskResult runTask() override;
  const char* getName() const override;
};

namespace ACW {

constexpr std::uint32_t kChunkSize = 27;
constexpr std::uint32_t kProfileSize = 8192;
// The host's activity time-out while a profile is read, and after it.
constexpr std::uint32_t kProfileActivityTimeout = 90000;
constexpr std::uint32_t kActivityTimeout = 4000;

// Reads length bytes from address in chunks of 27, one request per chunk
// (the retry budget is 2): a chunk without a reply within the wait ends
// the read with ERROR_TIMEOUT. A reply must carry data (the host's empty
// end packet does not count). A read of 0 bytes ends OK unsent.
class ReadMemory : public ChunkedRead<AcwTask> {
 public:
  ReadMemory(AcwMsgId msgId, std::uint32_t address, std::uint32_t length, EndDevice* device);
  TaskResult runTask() override;
  bool processResponsePacket(AcwPacket& packet) override;
};

class ReadRam : public ReadMemory {
 public:
  ReadRam(std::uint32_t address, std::uint32_t length, EndDevice* device);
  const char* getName() const override;
};

class ReadEeprom : public ReadMemory {
 public:
  ReadEeprom(std::uint32_t address, std::uint32_t length, EndDevice* device);
  const char* getName() const override;
};

// Writes length bytes to address in chunks of 27; a reply whose byte 3 is
// not 0 acknowledges a chunk.
class WriteMemory : public ChunkedWrite<AcwTask> {
 public:
  WriteMemory(AcwMsgId msgId, std::uint32_t address, const std::uint8_t* data, std::uint32_t length,
              EndDevice* device);
  TaskResult runTask() override;
  bool processResponsePacket(AcwPacket& packet) override;
};

class WriteEeprom : public WriteMemory {
 public:
  WriteEeprom(std::uint32_t address, const std::uint8_t* data, std::uint32_t length,
              EndDevice* device);
  const char* getName() const override;
};

// Reads one stored dive profile: replies of 32 bytes ask for more, a
// shorter one (the host's empty end packet included) completes the
// profile. While it runs the host's activity time-out is 90000 ms; it is
// 4000 ms again afterwards, whatever the result.
class ReadProfile : public AcwTask {
 public:
  // profileNumber is not used: which profile comes is the device's state.
  ReadProfile(AcwMsgId msgId, std::uint32_t& profileNumber, EndDevice* device);
  TaskResult runTask() override;
  bool processResponsePacket(AcwPacket& packet) override;
  // Copies min(size, received) profile bytes; returns how many.
  std::uint32_t getData(std::uint8_t* buffer, std::uint32_t size) const;
  std::uint32_t getReceived() const { return mReceived; }

 protected:
  std::uint32_t mReceived = 0;
  std::vector<std::uint8_t> mProfile;
};

class ReadFirstProfile : public ReadProfile {
 public:
  ReadFirstProfile(std::uint32_t& profileNumber, EndDevice* device);
  const char* getName() const override;
};

class ReadNextProfile : public ReadProfile {
 public:
  ReadNextProfile(std::uint32_t& profileNumber, EndDevice* device);
  const char* getName() const override;
};

// Enables EEPROM writes; the first reply of any content ends it OK.
class WriteEnable : public AcwTask {
 public:
  explicit WriteEnable(EndDevice* device);
  const char* getName() const override;
  void preparePacket(AcwPacket& packet) override;
  bool processResponsePacket(AcwPacket& packet) override;
};

}  // namespace ACW
}  // namespace Task
