// The test model's configuration, device record and tiny log header.
#include "TestDiveModel.h"

#include <algorithm>
#include <cstring>

#include "common/DateTime.h"
#include "tessarine/CspHost.h"

namespace DiveRing {
namespace {

// Each copy stops one byte short of its field, so a serial number that is too long is cut instead
// of running over the next field.
NspExtendedDeviceInfo record(const std::string& serial) {
  NspExtendedDeviceInfo info;
  std::strncpy(info.name, "TestDive", sizeof info.name - 1);
  std::strncpy(info.serial, serial.c_str(), sizeof info.serial - 1);
  return info;
}

}  // namespace

DiveAbs::Config TestDiveModel::defaultConfig() { return {"TestDive", 65536, 0, 400, 60000, 0, 0}; }

TestDiveModel::TestDiveModel(const Config& config, const std::string& serial)
    : DiveAbs(record(serial), std::make_shared<Tessarine::CspHost>()), mConfig(config) {}

void TestDiveModel::loadImage(const std::uint8_t* bytes, std::size_t size) {
  std::memcpy(GetMemoryPointer(), bytes, std::min<std::size_t>(size, kMemorySize));
}

void TestDiveModel::loadLogArea(const std::uint8_t* bytes, std::size_t size) {
  // Bytes that would pass the end of the image are dropped. The start must lie within the image,
  // because the subtraction is unsigned.
  const std::size_t start = mConfig.logAreaStart;
  std::memcpy(GetMemoryPointer() + start, bytes, std::min<std::size_t>(size, kMemorySize - start));
}

// Returns the number of header bytes used, or 0 if the header does not fit in size. The tree is
// filled only after the last length check, so a refused header leaves it as it was, though the
// sample interval and descriptor count may already have changed.
std::uint32_t TestDiveModel::ParseLogHeader(std::uint32_t position, std::uint32_t size,
                                            ptree& tree) {
  constexpr std::uint32_t kFixed = 9;
  if (size < kFixed) return 0;
  std::uint8_t fixed[kFixed];
  ReadLog(fixed, position, kFixed);
  // The year is stored low byte first: 0xE5, 0x07 gives 0x07E5, which is 2021.
  const ::Date date{static_cast<std::uint16_t>(fixed[0] | (fixed[1] << 8)), fixed[2], fixed[3]};
  const TimeHMS time{fixed[4], fixed[5], fixed[6]};
  std::string text;
  Util::DateTimeToString(text, date, time);
  mSampleInterval = fixed[7];
  mParamCount = fixed[8];
  std::uint32_t used = kFixed;
  const std::uint32_t config = ParseRecordConfig(AddLogOffset(position, used), size - used);
  // Zero bytes used is a failure only if descriptors were declared. Two descriptors of 3 bytes
  // move used from 9 to 15.
  if (config == 0 && mParamCount != 0) return 0;
  used += config;
  if (size - used < 2) return 0;
  std::uint8_t start[2];
  ReadLog(start, AddLogOffset(position, used), 2);
  used += 2;
  if (size - used < start[1]) return 0;
  // A one-byte count cannot exceed 255, so the flags fit whatever the header says.
  std::uint8_t flags[255];
  ReadLog(flags, AddLogOffset(position, used), start[1]);
  used += start[1];

  if (mDeviceInfo.empty()) mDeviceInfo = getDeviceInfoTree();  // the record does not change
  tree.add_child("Device", mDeviceInfo);
  tree.put("header.DateTime", text);
  tree.put("header.SampleInterval", mSampleInterval);
  ptree first;
  first.put("Time", 0);
  tree.add_child("Samples.Sample", first);
  SetStartFlags(start[0], flags, start[1], tree);
  return used;
}

}  // namespace DiveRing
