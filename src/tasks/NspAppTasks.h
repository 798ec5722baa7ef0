// The application requests of the NSP watch platform (message 11, one
// sub-id each): the settings set, the log memory (PMEM) read slice by
// slice or raw, raw writes of memory areas and their finalize, the sport
// mode image and satellite data writes, the satellite data ages, the mark
// that the logs are synchronised, and the waypoint list.
//
// Every task is made on its creator's stack, run once with runTask on
// the caller's thread and read afterwards. Every reply field is read
// within the reply: a reply too short for what the task reads ends the
// task with PROTOCOL_ERROR. In the PMEM replies, data byte 1 is a status
// byte; bit 0 or bit 3 (mask 0x09) set means the request failed or there
// is nothing more to return.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "tasks/NspMemoryTasks.h"
#include "tasks/NspTask.h"

namespace Task::NSP {

// Sub-ids of the watch application.
enum AppSubId : NspMsgSubId {
  kAppReadSettings = 0,
  kAppWriteSettings = 1,
  kAppNumWaypoints = 2,
  kAppGetWaypoint = 3,
  kAppEraseWaypoints = 4,
  kAppSetWaypoint = 5,
  kAppSliceCount = 6,
  kAppSliceBegin = 7,
  kAppSliceNext = 8,
  kAppDataCount = 9,
  kAppDataBegin = 10,
  kAppDataNext = 11,
  kAppEraseCustomModes = 15,
  kAppWriteCustomModes = 16,
  kAppValidateCustomModes = 17,
  kAppWriteSgee = 18,
  kAppActivateSgee = 20,
  kAppSgeeAge = 21,
  kAppWritePmemRaw = 22,
  kAppReadPmemRaw = 23,
  kAppPmemRawFinalize = 24,
  kAppMarkLogsSynced = 27,
  kAppStatusSubId = 38,
  kAppGlonassAge = 41,
};

constexpr std::uint8_t kPmemStatusFailed = 0x09;
// The largest chunk of a PMEM data block one reply may carry.
constexpr std::uint32_t kMaxPmemChunk = 1024;
// Waits of the count requests and of the satellite data writes.
constexpr std::uint32_t kPmemCountTimeout = 10000;
constexpr std::uint32_t kSatelliteWriteTimeout = 30000;

// --- Settings set -------------------------------------------------------

// The read of a settings set of `size` bytes: the acknowledged reply's
// first min(data size, size) bytes over a zeroed buffer.
class AppReadSettingsBase : public NspCommandTask {
 public:
  AppReadSettingsBase(std::size_t size, EndDevice* device);
  const char* getName() const override;
  bool processResponsePacket(NspPacket& packet) override;
  const std::vector<std::uint8_t>& buffer() const { return mBuffer; }

 private:
  std::vector<std::uint8_t> mBuffer;
};

// The write of a whole settings set (its bytes copied when made).
class AppWriteSettingsBase : public NspCommandTask {
 public:
  AppWriteSettingsBase(const void* set, std::size_t size, EndDevice* device);
  const char* getName() const override;
  // ERROR, sending nothing, for a set the data area cannot carry.
  TaskResult runTask() override;
  void preparePacket(NspPacket& packet) override;

 private:
  std::vector<std::uint8_t> mSet;
};

// One instance per settings layout T (a record of plain bytes).
template <typename T>
class NspTaskAppReadSettings : public AppReadSettingsBase {
 public:
  explicit NspTaskAppReadSettings(EndDevice* device) : AppReadSettingsBase(sizeof(T), device) {}
  // The set as read (zeros where the reply was short).
  T settings() const {
    T set;
    std::memcpy(&set, buffer().data(), sizeof(T));
    return set;
  }
};

template <typename T>
class NspTaskAppWriteSettings : public AppWriteSettingsBase {
 public:
  NspTaskAppWriteSettings(const T& set, EndDevice* device)
      : AppWriteSettingsBase(&set, sizeof(T), device) {}
};

// --- Log memory, slice by slice ----------------------------------------

// The slice or data block count: the first acknowledged reply, whatever
// its sub-id; the count is the 16-bit number of data bytes 2-3.
class PMemCountTask : public NspCommandTask {
 public:
  PMemCountTask(NspMsgSubId subId, EndDevice* device);
  void preparePacket(NspPacket& packet) override;
  bool processResponsePacket(NspPacket& packet) override;
  std::uint16_t getCount() const { return mCount; }

 private:
  std::uint16_t mCount = 0;
};

class PMemSliceCount : public PMemCountTask {
 public:
  explicit PMemSliceCount(EndDevice* device);
  const char* getName() const override;
};

class PMemDataCount : public PMemCountTask {
 public:
  explicit PMemDataCount(EndDevice* device);
  const char* getName() const override;
};

// A cursor move: the first acknowledged reply ends the task, OK unless
// its status byte has 0x09 set.
class PMemCursorTask : public NspCommandTask {
 public:
  PMemCursorTask(NspMsgSubId subId, EndDevice* device);
  bool processResponsePacket(NspPacket& packet) override;
};

class PMemSliceBeginTask : public PMemCursorTask {
 public:
  explicit PMemSliceBeginTask(EndDevice* device);
  const char* getName() const override;
};

class PMemSliceNextTask : public PMemCursorTask {
 public:
  explicit PMemSliceNextTask(EndDevice* device);
  const char* getName() const override;
};

class PMemDataBeginTask : public PMemCursorTask {
 public:
  explicit PMemDataBeginTask(EndDevice* device);
  const char* getName() const override;
};

// The next data block, sent as chunks: each acknowledged reply carries the
// chunk size (32 bits, data bytes 4-7) and the chunk from byte 8; the
// data-continues flag says more chunks follow. A chunk over 1,024 bytes,
// or over what the reply holds, fails the block (ERROR, PROTOCOL_ERROR);
// the status byte with 0x09 means there is no further block (ERROR). A
// block whose chunks pass the limit (the log memory's length: no block is
// longer) fails with PROTOCOL_ERROR and an ERROR line, however long the
// watch keeps its data-continues flag set.
class PMemDataNextTask : public NspCommandTask {
 public:
  static constexpr std::uint32_t kNoLimit = 0xFFFFFFFFu;
  explicit PMemDataNextTask(EndDevice* device, std::uint32_t limit = kNoLimit);
  const char* getName() const override;
  bool processResponsePacket(NspPacket& packet) override;

  const std::vector<std::vector<std::uint8_t>>& chunks() const { return mChunks; }
  std::uint32_t totalSize() const { return mTotal; }

 private:
  std::vector<std::vector<std::uint8_t>> mChunks;
  std::uint32_t mTotal = 0;
  std::uint32_t mLimit;
};

// --- Ages, status commands ---------------------------------------------

// The satellite data age: the acknowledged reply's first min(data size, 9)
// bytes over a zeroed record.
class AppAgeTask : public NspCommandTask {
 public:
  static constexpr std::size_t kAgeSize = 9;
  AppAgeTask(NspMsgSubId subId, EndDevice* device);
  bool processResponsePacket(NspPacket& packet) override;
  const std::array<std::uint8_t, kAgeSize>& age() const { return mAge; }

 private:
  std::array<std::uint8_t, kAgeSize> mAge{};
};

class NspTaskAppGetSgeeAge : public AppAgeTask {
 public:
  explicit NspTaskAppGetSgeeAge(EndDevice* device);
  const char* getName() const override;
};

class NspTaskAppGetGlonassAge : public AppAgeTask {
 public:
  explicit NspTaskAppGetGlonassAge(EndDevice* device);
  const char* getName() const override;
};

// A plain acknowledged application command with its own name.
class AppCommand : public NspCommandTask {
 public:
  AppCommand(NspMsgSubId subId, const char* name, EndDevice* device);
  const char* getName() const override;

 private:
  const char* mName;
};

struct NspTaskMarkLogsSynced : AppCommand {
  explicit NspTaskMarkLogsSynced(EndDevice* device)
      : AppCommand(kAppMarkLogsSynced, "NspTaskMarkLogsSynced", device) {}
};
struct NspTaskEraseCustomModes : AppCommand {
  explicit NspTaskEraseCustomModes(EndDevice* device)
      : AppCommand(kAppEraseCustomModes, "NspTaskEraseCustomModes", device) {}
};
struct NspTaskValidateCustomModes : AppCommand {
  explicit NspTaskValidateCustomModes(EndDevice* device)
      : AppCommand(kAppValidateCustomModes, "NspTaskValidateCustomModes", device) {}
};
struct NspTaskActivateSgee : AppCommand {
  explicit NspTaskActivateSgee(EndDevice* device)
      : AppCommand(kAppActivateSgee, "NspTaskActivateSgee", device) {}
};
struct NspTaskEraseWaypoints : AppCommand {
  explicit NspTaskEraseWaypoints(EndDevice* device)
      : AppCommand(kAppEraseWaypoints, "NspTaskEraseWaypoints", device) {}
};

// Takes the area just written into use: 8 data bytes, the area's start
// address (32 bits) and four zeros.
class NspTaskWritePmemRawFinalize : public NspCommandTask {
 public:
  NspTaskWritePmemRawFinalize(std::uint32_t address, EndDevice* device);
  const char* getName() const override;
  void preparePacket(NspPacket& packet) override;

 private:
  std::uint32_t mAddress;
};

// --- Raw reads and writes ----------------------------------------------

// A raw range of the log memory, read as [address, length] requests.
class NspTaskReadPmemRaw : public ReadMemory {
 public:
  NspTaskReadPmemRaw(std::uint32_t address, std::uint32_t length, EndDevice* device);
  const char* getName() const override;
};

// A block written in [address, length, data] chunks of an application
// sub-id, each chunk waiting up to its own time-out for the acknowledgement
// (unless "NSPTasks.defaultTimeout" is set).
class AppWriteTask : public WriteMemory {
 public:
  AppWriteTask(NspMsgSubId subId, std::uint32_t address, const std::uint8_t* data,
               std::uint32_t length, std::uint32_t timeout, EndDevice* device);
  TaskResult runTask() override;
  void preparePacket(NspPacket& packet) override;
  void setTimeout(std::uint32_t milliseconds) { mChunkTimeout = milliseconds; }

 private:
  std::uint32_t mChunkTimeout;
};

class NspTaskWritePmemRaw : public AppWriteTask {
 public:
  NspTaskWritePmemRaw(std::uint32_t address, const std::uint8_t* data, std::uint32_t length,
                      EndDevice* device);
  const char* getName() const override;
};

class NspTaskWriteCustomModes : public AppWriteTask {
 public:
  NspTaskWriteCustomModes(const std::uint8_t* data, std::uint32_t length, EndDevice* device);
  const char* getName() const override;
};

class NspTaskWriteSgee : public AppWriteTask {
 public:
  NspTaskWriteSgee(const std::uint8_t* data, std::uint32_t length, EndDevice* device);
  const char* getName() const override;
};

// --- Waypoints -----------------------------------------------------------

// The number of waypoints: a 32-bit count in data bytes 0-3 of the
// acknowledged reply, kept only when the task ended OK.
class NspTaskNumWaypoints : public NspCommandTask {
 public:
  explicit NspTaskNumWaypoints(EndDevice* device);
  const char* getName() const override;
  bool processResponsePacket(NspPacket& packet) override;
  std::uint32_t getCount() const { return mCount; }

 private:
  std::uint32_t mCount = 0;
};

// One waypoint record of Size bytes by index (bytes 0-3 of the request,
// taken modulo 65,536; the rest of the payload zero); the reply carries
// the index word and the record. The record is kept only when the task
// ended OK and the reply held it whole.
class WaypointGetBase : public NspCommandTask {
 public:
  WaypointGetBase(std::uint32_t index, std::size_t recordSize, EndDevice* device);
  const char* getName() const override;
  void preparePacket(NspPacket& packet) override;
  bool processResponsePacket(NspPacket& packet) override;
  const std::vector<std::uint8_t>& record() const { return mRecord; }

 private:
  std::uint32_t mIndex;
  std::vector<std::uint8_t> mRecord;
};

// Writes one record: a zero word, then the record.
class WaypointSetBase : public NspCommandTask {
 public:
  WaypointSetBase(const void* record, std::size_t recordSize, EndDevice* device);
  const char* getName() const override;
  void preparePacket(NspPacket& packet) override;

 private:
  std::vector<std::uint8_t> mRecord;
};

template <typename Record>
class NspTaskGetWaypoint : public WaypointGetBase {
 public:
  NspTaskGetWaypoint(std::uint32_t index, EndDevice* device)
      : WaypointGetBase(index, sizeof(Record), device) {}
  Record getRecord() const {
    Record r;
    std::memcpy(&r, record().data(), sizeof(Record));
    return r;
  }
};

template <typename Record>
class NspTaskSetWaypoint : public WaypointSetBase {
 public:
  NspTaskSetWaypoint(const Record& record, EndDevice* device)
      : WaypointSetBase(&record, sizeof(Record), device) {}
};

}  // namespace Task::NSP
