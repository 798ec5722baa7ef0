// DiveAbs: the base of every dive computer that speaks CSP. It holds a copy
// of the device's memory (the memory image), the model's static
// configuration and the decoding state of the dive being parsed; it walks
// the dive-log ring in the image, cuts each dive into blocks, decodes them
// into dive trees in SI units, and stores new dives in the log library.
//
// The log ring. At the model's log area start lies a 10-byte ring header
// (last, logs, head, tail, check; unsigned 16-bit little-endian); the data
// area follows it up to log area start + log area size, and addresses run
// on from its last byte to its first. Each dive is one slice: a 4-byte
// header (prev, next) and the dive data up to, not including, next. The
// dive data are blocks of one id byte and a body; block 0 is the model's
// log header (ParseLogHeader), the others are parsed here.
//
// What a model must and may override:
// - Must: GetDeviceConfig (its static configuration record), ParseLogHeader
//   (its log header block) and getDeviceFamily.
// - May: any single block parser, to replace one block format.
// A download (the device base's road) fills the memory image
// (loadExerciseLogsDump), walks it (ParseLogs) and hands the dives to the
// log library.
//
// Outside input: the image comes from the device. Every offset is reduced
// to the data area before a read, so no read leaves the image; a block
// whose body runs past the rest of its dive fails that dive only; the walk
// ends (or turns round) at a slice shorter than its header, at a slice it
// has walked before, and once its slices would cover more than the ring;
// one walk decodes at most as many sample rows as the data area has bytes
// (rows without values cost no bytes, so a few bytes could claim millions).
//
// Threads: one thread at a time (the caller holds the wrapper's device
// lock); nothing here locks or blocks except the image read and the file
// writes of a download. Nothing here throws of its own; log lines only.
#pragma once

#include <array>
#include <boost/property_tree/ptree.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "devicebase/CspEndDevice.h"
#include "dive/DiveTables.h"
#include "storage/LogLibrary.h"

namespace DiveDecode {
class ValueTexts;
}

class DiveAbs : public CspEndDevice {
 public:
  using ptree = boost::property_tree::ptree;

  static constexpr std::uint32_t kMemorySize = 65536;
  static constexpr std::uint32_t kRingHeaderSize = 10;
  static constexpr std::uint32_t kSliceHeaderSize = 4;
  static constexpr std::uint32_t kDescriptorSize = 3;
  // Room for this many sample descriptors; a dive may declare one fewer.
  static constexpr std::uint32_t kDescriptorRoom = 32;
  static constexpr std::uint32_t kMaxDescriptors = 31;
  static constexpr std::uint8_t kMaxBlockId = 7;
  // toDeviceAlarm for an id that is not in the alarm-id list.
  static constexpr std::uint32_t kNoDeviceAlarm = 0xFFFFFFFF;
  // Serial number text of a device made over a host alone.
  static constexpr const char* kUnknownSerial = "xxxxxxxx";

  // The static configuration of a model class.
  struct Config {
    const char* name;
    std::uint32_t memorySize;  // bytes
    std::uint16_t unused0;
    std::uint16_t logAreaStart;  // address of the ring header
    std::uint16_t logAreaSize;   // bytes from the ring header to the ring's end
    std::uint16_t unused1;
    std::uint16_t unused2;
  };

  // The ring header ("fart").
  struct Fart {
    std::uint16_t last;   // slice of the newest dive
    std::uint16_t logs;   // number of dives
    std::uint16_t head;   // the device's; not used
    std::uint16_t tail;   // slice of the oldest dive
    std::uint16_t check;  // address-weighted sum of the bytes before it
  };

  // As the CSP base's constructors; over a host alone the serial number
  // text is kUnknownSerial, otherwise empty.
  DiveAbs(std::shared_ptr<Tessarine::ProtocolHost> host, DeviceInfoCache& cache);
  DiveAbs(std::shared_ptr<Tessarine::ProtocolHost> host, bool flag);
  DiveAbs(const NspExtendedDeviceInfo& info, std::shared_ptr<Tessarine::ProtocolHost> host);
  ~DiveAbs() override;

  // Copies the image (as many bytes as the configuration's memory size),
  // the record configuration, the serial number, the version and the
  // decoding values.
  virtual DiveAbs& operator=(const DiveAbs& other);

  virtual const Config& GetDeviceConfig() const = 0;
  virtual std::string GetDeviceSerialNumber() const;
  // "%d.%d.%d" of the version bytes.
  virtual std::string GetDeviceVersion() const;
  // The start of the memory image (kMemorySize bytes).
  virtual std::uint8_t* GetMemoryPointer();
  virtual void SetVersion(std::uint8_t major, std::uint8_t minor, std::uint8_t patch);

  // Appends one child "log" to tree for every dive that parses: forward
  // from the oldest dive; after a broken link backward from the newest for
  // the dives not yet walked. A broken ring header adds nothing.
  virtual void ParseLogs(ptree& tree);
  // Parses the dive data of one slice (size bytes at position) into tree;
  // true when every block parsed.
  virtual bool ParseLog(std::uint32_t position, std::uint32_t size, ptree& tree);

  // n (low byte) combined by exclusive or with each of the n bytes; the
  // low byte of n for n below 1. IsCrcOk: CalcCRC equals the byte after
  // the n bytes.
  virtual bool IsCrcOk(const std::uint8_t* data, int n) const;
  virtual std::uint8_t CalcCRC(const std::uint8_t* data, int n) const;

  // offset + n through the ring for an offset in the data area; any other
  // offset unchanged (logged at DEBUG).
  virtual std::uint32_t AddLogOffset(std::uint32_t offset, std::uint32_t n) const;
  virtual bool IsValidLogOffset(std::uint32_t offset) const;
  // Bytes from from to to through the ring (unsigned 16-bit).
  virtual std::uint16_t CalculateLogSize(std::uint32_t from, std::uint32_t to) const;
  // The ring header when its check matches.
  virtual std::optional<Fart> GetFart() const;
  // Copies n bytes of the image from offset on, through the ring; the
  // offset is first reduced into the data area.
  virtual void ReadLog(std::uint8_t* destination, std::uint32_t offset, std::uint32_t n) const;

  // --- Block parsers --------------------------------------------------------
  // Each takes the position of the block body in the ring, the bytes left
  // in the dive after the id byte and the one-dive tree, and returns the
  // body bytes it consumed (0 for failure). A result above size fails the
  // dive as well.

  // The model's log header (block 0). It sets the parameter count and the
  // sample interval, reads the descriptors with ParseRecordConfig, places
  // the first sample and calls SetStartFlags.
  virtual std::uint32_t ParseLogHeader(std::uint32_t position, std::uint32_t size, ptree& tree) = 0;
  // The start state and alarm flag bytes as events at time offset 0.
  virtual void SetStartFlags(std::uint8_t state, const std::uint8_t* flags, std::uint32_t count,
                             ptree& tree);
  // Reads the parameter count's descriptors; their byte count, 0 when the
  // count is above 31, too few bytes remain or a rate is 0 (and also for a
  // count of 0, which the header parser tells apart).
  virtual std::uint32_t ParseRecordConfig(std::uint32_t position, std::uint32_t size);
  virtual std::uint32_t ParseParam(std::uint32_t position, std::uint32_t size, ptree& tree);
  // One value of a sample row by its 3-byte descriptor into sample.
  // ParseParam decodes its rows by the same rules, with its descriptors
  // read once per block rather than through this call for every value.
  virtual bool ParseRecord(std::uint32_t position, const std::uint8_t* descriptor, ptree& sample);
  virtual std::uint32_t ParseState(std::uint32_t position, std::uint32_t size, ptree& tree);
  virtual void ConvertState(std::uint8_t state, std::uint8_t timeOffset, ptree& tree);
  virtual std::uint32_t ParseAlarm(std::uint32_t position, std::uint32_t size, ptree& tree);
  virtual void ConvertAlarm(std::uint32_t code, std::uint8_t timeOffset, ptree& tree);
  virtual std::uint32_t ParseBookmark(std::uint32_t position, std::uint32_t size, ptree& tree);
  virtual std::uint32_t ParseO2Change(std::uint32_t gasNumber, std::uint32_t position,
                                      std::uint32_t size, ptree& tree);
  virtual std::uint32_t ParseGasChange(std::uint32_t position, std::uint32_t size, ptree& tree);
  virtual std::uint32_t ParseVarSizeBlock(std::uint32_t position, std::uint32_t size, ptree& tree);
  // Adds "Nitrogen" with nine "Pressure" children from the older models'
  // raw tissue values.
  virtual void SetOldTissuePressures(const std::uint32_t raw[9], ptree& tree);

  // The model's alarm ids, in the order of its alarm blocks' codes; by
  // default mAlarmIds (empty unless a model fills it).
  virtual const std::vector<std::uint32_t>& alarmIds() const { return mAlarmIds; }
  // The position of id in the alarm-id list, or kNoDeviceAlarm.
  std::uint32_t toDeviceAlarm(std::uint32_t id) const;

  // --- Download and storing -------------------------------------------------

  // Fills the memory image from the device for a download; throws
  // DeviceException when it cannot. Here: the image as it is held.
  virtual void loadExerciseLogsDump();

  // Stores the "log" children of logs in the library
  // (DiveLogStore::deviceLogs, then LogLibrary::storeDeviceLogs under the
  // device information tree): each dive the library does not hold yet as
  // "log-<serial>-<start time, ':' as '_'>.xml" with one index entry, then
  // one index save. A dive without a readable "header.DateTime" is skipped
  // with an ERROR line. Blocks on the disk.
  Holvine::LogLibrary::StoreReport StoreDiveLogs(const ptree& logs, Holvine::LogLibrary& library);

  // The start time of "header.DateTime" text: year, month, day, 'T', hour,
  // minute, second and an optional fraction; fields in range (a day of up
  // to 31 in any month runs on into the next month). None when unreadable.
  static std::optional<boost::posix_time::ptime> readLogTime(const std::string& text);
  // "%Y-%m-%dT%H:%M:%S.mmm", the form of "LogTime".
  static std::string logTimeText(const boost::posix_time::ptime& time);

 protected:
  // The download's read hook: the device tree and serial, the memory image
  // (loadExerciseLogsDump, the reading stage's progress), the ring walk,
  // and the dives as device logs.
  DeviceResult readDeviceLogs(std::vector<Holvine::LogLibrary::DeviceLog>& logs) override;

  // The reverse walk: count dives backward from the slice at start.
  void ReverseParseLogs(std::uint32_t count, std::uint32_t start, ptree& tree);

  // Places the events (path, node) at the event time: into the last
  // sample when its "Time" equals it, else into one new sample appended
  // to "Samples"; dropped when there is no sample with a "Time". A heading
  // goes to the receiving sample as "Heading". The event trees move into
  // the dive: the ones in events are left empty.
  void placeEvents(ptree& tree, std::uint32_t time,
                   std::vector<std::pair<const char*, ptree>>& events,
                   std::optional<double> heading = std::nullopt);
  // ConvertAlarm by the given row of an alarm table (for models whose
  // alarm table is their own).
  void convertAlarmRow(const DiveTables::AlarmConversion& row, std::uint32_t code,
                       std::uint8_t timeOffset, ptree& tree);

  std::uint32_t dataStart() const;
  std::uint32_t dataEnd() const;
  std::uint32_t dataLength() const;  // 0 when the configuration gives no usable ring

  std::array<std::uint8_t, kMemorySize> mMemory{};
  std::array<std::uint8_t, kDescriptorRoom * kDescriptorSize> mRecordConfig{};
  std::string mSerialNumber;
  std::array<std::uint8_t, 3> mVersion{};
  std::uint32_t mParamCount = 0;
  std::uint32_t mCurrentTime = 0;
  std::uint32_t mSampleInterval = 0;
  std::uint32_t mLastState = 0;
  std::vector<std::uint32_t> mAlarmIds;

 private:
  struct Walk;
  struct SliceHeader {
    std::uint16_t prev;
    std::uint16_t next;
  };
  SliceHeader readSliceHeader(std::uint32_t address) const;
  void reverseWalk(std::uint32_t count, std::uint32_t start, ptree& tree, Walk& walk);
  void parseSlice(std::uint32_t address, std::uint16_t size, ptree& tree);

  // Samples added by the current walk.
  std::uint32_t mWalkSamples = 0;
  // The texts of values decoded before (made on first use; a cache only,
  // never copied).
  std::unique_ptr<DiveDecode::ValueTexts> mValueTexts;
  DiveDecode::ValueTexts& valueTexts();
};
