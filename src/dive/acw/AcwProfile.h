// The dive profiles of the ACW dive computers and their decoder. A device
// hands out a profile byte-reversed; once reversed again (by the reader) a
// profile of length L is a start block, the sample bytes and an end block
// whose first byte is the end mark 0x80, at L - end block length. The two
// block lengths come from the device's system record. The decoder turns
// one profile into a profile record (header fields, depth series in feet,
// alarm, bookmark and gas records) and one dive tree ("Samples" and
// "header" in SI units, "Device").
//
// Outside input: every read stays inside the L bytes given. A profile too
// short for its blocks, without its end mark, or under a system record
// whose block lengths do not hold the fields read from them is reported to
// the error log and dropped; the sample walk stops at the end mark, and a
// gas switch without its following byte ends it.
//
// Threads: any, one profile per call; no locks. Never throws of its own.
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <cstdint>

#include "dive/DiveValues.h"

namespace Varkel::DiveProfile {

// The header fields an ACW profile fills; every other field is zero.
struct AcwHeader {
  std::uint32_t duration = 0;  // seconds: depth values (initial 0 included) x interval
  std::uint32_t maxDepth = 0;  // centimetres
  std::uint32_t diveTime = 0;  // seconds at 1 foot or deeper
  std::int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  std::uint32_t sampleInterval = 0;  // seconds
  std::uint32_t diveMode = 0;        // 0 air, 1 nitrox, 2 gauge, 3 free
  std::uint32_t numberInSeries = 0;
  std::uint64_t surfaceTime = 0;  // seconds
  std::uint32_t conservatism = 0;
  std::uint32_t altitude = 0;
  MixtureSet gases{};                 // mixtures 1 to 3 used (state 1 = in use)
  std::uint32_t startPressure = 0;    // bar
  std::uint32_t oxygen = 0;           // percent of the first mixture; 0 is air
  std::uint32_t furtherOxygen = 0;    // percent
  std::int32_t tempStart = 0;         // degrees Celsius
  std::int32_t tempMaxDepth = 0;      // degrees Celsius
  std::int32_t tempEnd = 0;           // degrees Celsius
  std::uint32_t endPressure = 0;      // bar
  std::int32_t maxOlf = 0;
};

// One decoded ACW profile. The series are depth (feet, factor 0.3048) and
// two further series that stay empty.
struct AcwProfile {
  AcwHeader header;
  DiveParameter depth{0.3048};
  DiveParameter second{1.0};
  DiveParameter third{1.0};
  AlarmRecordList alarms;
  BookMarkList bookmarks;
  GasRecordList gases;
};

}  // namespace Varkel::DiveProfile

namespace AcwDive {

using ptree = boost::property_tree::ptree;

constexpr std::uint8_t DIVE_END_MARK = 0x80;
// Bytes of the start and end block that the decoder reads.
constexpr std::uint32_t kStartBlockFields = 14;
constexpr std::uint32_t kEndBlockFields = 5;
// The largest profile the device delivers.
constexpr std::uint32_t kMaxProfileSize = 8192;

// The system record: 11 bytes of EEPROM from 0x51.
struct SysData {
  static constexpr std::uint32_t kAddress = 0x51;
  static constexpr std::uint32_t kSize = 11;

  std::uint8_t m_startProfileLen = 0;  // byte at 0x55
  std::uint8_t m_endProfileLen = 0;    // byte at 0x56, end mark included
  std::uint16_t m_third = 113;
  std::uint16_t m_fourth = 0;  // 0x57, 0x58
  std::uint16_t m_fifth = 0;   // 0x51, 0x52
  std::uint16_t m_sixth = 0;   // 0x59, 0x5A

  static SysData fromBytes(const std::uint8_t (&bytes)[kSize]);
};

// Decodes the reversed profile of length bytes into profile and log (a
// fresh tree): "Samples" and, through headerTree, "Device" and "header".
// modelCode selects the dive-mode rules; device is the device information
// tree. False when the profile is dropped (error log for a bad shape, an
// INFO line for an impossible date, time or number in series).
bool fillProfile(std::uint8_t modelCode, const SysData& sysData, const std::uint8_t* data,
                 std::uint32_t length, const ptree& device, Varkel::DiveProfile::AcwProfile& profile,
                 ptree& log);

// Puts "Device", "header" and the first sample (with the first gas
// switch of a nitrox dive) into log.
void headerTree(const Varkel::DiveProfile::AcwHeader& header, const ptree& device, ptree& log);

}  // namespace AcwDive
