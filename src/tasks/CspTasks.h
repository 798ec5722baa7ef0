// The CSP command tasks of the serial dive computers: memory transfers in
// chunks of the device's largest packet, identification with the model
// table, the clock, gas mixtures, alarms, the tissue calculation setting,
// the set point, the dive mode and the history clears.
//
// Task::CspTask is the base: one request (id, 0, payload length, payload)
// sent again after each wait, and a reply check of the task's own.
// Task::CspCommandTask judges the reply by its status byte: 1 ends the
// task OK, any other status is logged and the task keeps waiting.
//
// Every length and count a reply carries is checked before anything is
// copied: a reply that carries more than the task's buffer has room for
// is a protocol mismatch, logged and ignored (the request is sent again
// when the wait expires). getData never writes more than the caller's
// size.
#pragma once

#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <cstdint>
#include <vector>

#include "device/NspExtendedDeviceInfo.h"
#include "tasks/ChunkedTransfer.h"
#include "tasks/HostedTask.h"
#include "tessarine/CspHost.h"
#include "tessarine/CspPacket.h"
#include "tessarine/CspProtocol.h"

namespace Task {

using Tessarine::CspMsgId;
using Tessarine::CspPacket;

class CspTask : public HostedTask<Tessarine::CspHost, CspPacket, Tessarine::CspProtocol> {
 public:
  static constexpr std::uint32_t kCommandWait = 1000;  // milliseconds
  static constexpr std::uint32_t kReadWait = 2000;
  static constexpr std::uint32_t kWriteWait = 3000;

  CspTask(CspMsgId msgId, EndDevice* device);
  ~CspTask() override;

  // The single exchange, waiting mRequestWait after each request.
  TaskResult runTask() override;
  const char* getName() const override;

 protected:
  std::uint32_t mRequestWait = kCommandWait;
};

class CspCommandTask : public CspTask {
 public:
  CspCommandTask(CspMsgId msgId, EndDevice* device);
  const char* getName() const override;
  // The status check (payload byte 0), every status logged at TRACE; a
  // reply without payload carries no status and is ignored.
  bool processResponsePacket(CspPacket& packet) override;
};

namespace CSP {

// The largest count one request may carry: the count is one byte, and a
// write's payload (3 + count bytes) has a one-byte length.
constexpr std::uint32_t kMaxReadChunk = 255;
constexpr std::uint32_t kMaxWriteChunk = 252;

// Reads length bytes from address in chunks of the device's largest
// packet (kept within 1..kMaxReadChunk). Each reply carries the echoed
// address and count and then its data; a reply with more data than
// remains is ignored. A read of 0 bytes ends OK without a request.
class ReadMemory : public ChunkedRead<CspTask> {
 public:
  ReadMemory(CspMsgId msgId, std::uint32_t address, std::uint32_t length, EndDevice* device);
  TaskResult runTask() override;
  bool processResponsePacket(CspPacket& packet) override;
};

class ReadRam : public ReadMemory {
 public:
  using ReadMemory::ReadMemory;
  const char* getName() const override;
};

class ReadEeprom : public ReadMemory {
 public:
  using ReadMemory::ReadMemory;
  const char* getName() const override;
};

// Writes length bytes to address in chunks of the device's largest packet
// (kept within 1..kMaxWriteChunk); a reply of payload length 3 with byte
// 1 equal to 0 acknowledges a chunk.
class WriteMemory : public ChunkedWrite<CspTask> {
 public:
  WriteMemory(CspMsgId msgId, std::uint32_t address, const std::uint8_t* data, std::uint32_t length,
              EndDevice* device);
  TaskResult runTask() override;
  bool processResponsePacket(CspPacket& packet) override;
};

class WriteEeprom : public WriteMemory {
 public:
  using WriteMemory::WriteMemory;
  const char* getName() const override;
};

// The model table of the identification.
struct CspModel {
  std::uint8_t code;
  const char* name;            // stored in the record
  const char* logText;         // logged at TRACE when found
  std::uint8_t serialAddress;  // EEPROM address of the serial number
  std::uint32_t maxPacketSize;
  bool hardwareIsCode;  // the hardware version's major number is the code
};
// The row of a model code; null for a code the table does not know.
const CspModel* findCspModel(std::uint8_t code);

// Identifies the model: the reply's payload is the model code and the
// software version (major, minor, build). The record gets the model's
// name, versions and largest packet, its serial field stays empty; the
// EEPROM address of the serial number comes apart from it. Both are
// meaningful once the task ended OK.
class QueryDevice : public CspTask {
 public:
  explicit QueryDevice(EndDevice* device);
  const char* getName() const override;
  void preparePacket(CspPacket& packet) override;
  bool processResponsePacket(CspPacket& packet) override;
  const NspExtendedDeviceInfo& getDeviceInfo() const { return mInfo; }
  // The EEPROM address of the model's serial number (CspModel).
  std::uint8_t getSerialAddress() const { return mSerialAddress; }

 private:
  NspExtendedDeviceInfo mInfo;
  std::uint8_t mSerialAddress = 0;
};

// Sets the clock: year (big-endian), month, day, hours, minutes, seconds.
// A date that is not a calendar date ends the task with ERROR unsent.
class SetDateAndTime : public CspCommandTask {
 public:
  SetDateAndTime(const boost::gregorian::date& date,
                 const boost::posix_time::time_duration& timeOfDay, EndDevice* device);
  TaskResult runTask() override;
  const char* getName() const override;
  void preparePacket(CspPacket& packet) override;

 private:
  boost::posix_time::time_duration mTimeOfDay;
  boost::gregorian::date mDate;
};

class ClearHistMaxDep : public CspCommandTask {
 public:
  explicit ClearHistMaxDep(EndDevice* device);
  const char* getName() const override;
};

class WriteDiveMode : public CspCommandTask {
 public:
  WriteDiveMode(std::uint8_t diveMode, EndDevice* device);
  const char* getName() const override;
  void preparePacket(CspPacket& packet) override;

 private:
  std::uint8_t mDiveMode;
};

// Reads a mixture block of up to length bytes with one request; a reply
// longer than length is ignored.
class ReadMixtures : public CspTask {
 public:
  ReadMixtures(CspMsgId msgId, std::uint32_t length, EndDevice* device);
  TaskResult runTask() override;
  bool processResponsePacket(CspPacket& packet) override;
  // Copies min(size, received) bytes; returns how many.
  std::uint32_t getData(std::uint8_t* buffer, std::uint32_t size) const;

 protected:
  std::uint32_t mLength;
  std::uint32_t mRemaining;
  std::uint32_t mReceived = 0;
  std::vector<std::uint8_t> mBuffer;
};

class ReadOcMixtures : public ReadMixtures {
 public:
  using ReadMixtures::ReadMixtures;
  const char* getName() const override;
};

class ReadCcMixtures : public ReadMixtures {
 public:
  using ReadMixtures::ReadMixtures;
  const char* getName() const override;
};

// Writes a mixture block in one request; a block longer than a payload
// can carry (255 bytes) ends the task with ERROR unsent.
class WriteMixtures : public CspTask {
 public:
  WriteMixtures(CspMsgId msgId, const std::uint8_t* data, std::uint32_t length, EndDevice* device);
  TaskResult runTask() override;
  void preparePacket(CspPacket& packet) override;
  bool processResponsePacket(CspPacket& packet) override;

 protected:
  std::vector<std::uint8_t> mData;
  std::uint32_t mLength;
};

class WriteOcMixtures : public WriteMixtures {
 public:
  using WriteMixtures::WriteMixtures;
  const char* getName() const override;
};

class WriteCcMixtures : public WriteMixtures {
 public:
  using WriteMixtures::WriteMixtures;
  const char* getName() const override;
};

// A read whose reply carries exactly replySize payload bytes, stored into
// a buffer of the length given at construction; a reply that does not fit
// that buffer is ignored.
class FixedSizeRead : public CspTask {
 public:
  std::uint32_t getData(std::uint8_t* buffer, std::uint32_t size) const;
  bool processResponsePacket(CspPacket& packet) override;

 protected:
  FixedSizeRead(CspMsgId msgId, std::uint8_t replySize, std::uint8_t bufferLength,
                EndDevice* device);

  std::uint8_t mReplySize;
  std::uint8_t mBufferLength;
  std::vector<std::uint8_t> mBuffer;
};

class ReadAlarms : public FixedSizeRead {
 public:
  ReadAlarms(std::uint8_t group, std::uint8_t bufferLength, EndDevice* device);
  const char* getName() const override;
  void preparePacket(CspPacket& packet) override;

 private:
  std::uint8_t mGroup;
};

class ReadTissueCalcSetting : public FixedSizeRead {
 public:
  ReadTissueCalcSetting(std::uint8_t index, std::uint8_t bufferLength, EndDevice* device);
  const char* getName() const override;
  void preparePacket(CspPacket& packet) override;

 private:
  std::uint8_t mIndex;
};

class ReadSetPoint : public FixedSizeRead {
 public:
  ReadSetPoint(std::uint8_t bufferLength, EndDevice* device);
  const char* getName() const override;
};

// A write that sends exactly sendSize data bytes; caller data shorter than
// that end the task with ERROR before anything is sent.
class FixedSizeWrite : public CspTask {
 public:
  TaskResult runTask() override;
  void preparePacket(CspPacket& packet) override;

 protected:
  FixedSizeWrite(CspMsgId msgId, std::uint8_t sendSize, const std::uint8_t* data,
                 std::uint8_t length, EndDevice* device);

  std::uint8_t mSendSize;
  std::vector<std::uint8_t> mData;
  std::uint8_t mLength;
};

class WriteAlarms : public FixedSizeWrite {
 public:
  // The group is not transmitted.
  WriteAlarms(std::uint8_t group, const std::uint8_t* data, std::uint8_t length, EndDevice* device);
  const char* getName() const override;
  bool processResponsePacket(CspPacket& packet) override;
};

class WriteTissueCalcSetting : public FixedSizeWrite {
 public:
  // The index is not transmitted.
  WriteTissueCalcSetting(std::uint8_t index, const std::uint8_t* data, std::uint8_t length,
                         EndDevice* device);
  const char* getName() const override;
  bool processResponsePacket(CspPacket& packet) override;
};

class WriteSetPoint : public FixedSizeWrite {
 public:
  WriteSetPoint(const std::uint8_t* data, std::uint8_t length, EndDevice* device);
  const char* getName() const override;
  bool processResponsePacket(CspPacket& packet) override;
};

// Clears the free-dive history: the parameter byte, then zeros, cut to
// the payload length given.
class ClearHistFreeDive : public CspTask {
 public:
  ClearHistFreeDive(std::uint8_t parameter, std::uint8_t payloadLength, EndDevice* device);
  const char* getName() const override;
  void preparePacket(CspPacket& packet) override;
  bool processResponsePacket(CspPacket& packet) override;

 private:
  std::uint8_t mParameter;
  std::uint8_t mPayloadLength;
};

}  // namespace CSP
}  // namespace Task
