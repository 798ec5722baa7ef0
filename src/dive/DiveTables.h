// The tables of the dive log decoders, shared by every dive computer
// model: the state bit names, the alarm conversion table (alarm id to
// report flags, event type and event name) and the tissue shifts of the
// older models. The event type and name texts and the dive modes are the
// tables of tessarine/DiveEventNames.h (DIVEEVENTTYPES, DIVEEVENTTYPE,
// DIVEEVENTNAME, DiveModes). Constant data; any thread.
#pragma once

#include <array>
#include <cstdint>

#include "tessarine/DiveEventNames.h"

namespace DiveTables {

// Names of the state bits 0 to 3; higher bits have none.
inline constexpr std::array<const char*, 4> SNames = {"Below Surface", "Wet Outside", "Dive Active",
                                                      "Below Wet Activation Depth"};

// Report flags of an alarm row: reported when the code's bit 7 is clear
// (kReportStart), when it is set (kReportEnd); kReportBoth also makes the
// event carry "Active".
inline constexpr std::uint8_t kReportStart = 1;
inline constexpr std::uint8_t kReportEnd = 2;
inline constexpr std::uint8_t kReportBoth = 7;

struct AlarmConversion {
  std::uint8_t flags;
  std::uint8_t eventType;  // index into DIVEEVENTTYPES
  std::uint8_t eventName;  // index into DIVEEVENTNAME
};

// Indexed by alarm id (the code's bits 0-6).
inline constexpr std::array<AlarmConversion, 28> aConvert = {{
    {7, 1, 5},   // 0 Safety Stop
    {7, 2, 6},   // 1 Mandatory Safety Stop
    {7, 1, 7},   // 2 Deep Stop
    {7, 1, 8},   // 3 Deco
    {7, 3, 9},   // 4 Ascent Speed
    {7, 3, 10},  // 5 Ceiling Broken
    {7, 3, 22},  // 6 Mandatory Safety Stop Broken
    {7, 1, 11},  // 7 Below Floor
    {1, 1, 12},  // 8 Dive Time
    {7, 2, 13},  // 9 Max.Depth
    {1, 2, 14},  // 10 OLF80%
    {1, 2, 15},  // 11 OLF100%
    {7, 2, 16},  // 12 Air Time
    {1, 1, 17},  // 13 RGBM Dive
    {1, 1, 26},  // 14 Gas Available
    {7, 3, 27},  // 15 PO2 High
    {7, 3, 28},  // 16 PO2 Low
    {1, 1, 29},  // 17 Tissue Level
    {1, 4, 30},  // 18 Tissue Overflow
    {7, 3, 31},  // 19 Violated Deep Stop
    {7, 1, 36},  // 20 Tank Pressure
    {7, 2, 36},  // 21 Tank Pressure
    {1, 1, 12},  // 22 Dive Time
    {7, 2, 13},  // 23 Max.Depth
    {1, 1, 23},  // 24 Depth
    {1, 1, 24},  // 25 Surface Time
    {0, 0, 0},   // 26 Unknow
    {1, 2, 38},  // 27 Automatic Low SetPoint
}};

// Right shifts of the nine nitrogen pressures of the older models.
inline constexpr std::array<std::uint8_t, 9> shiftTable = {3, 3, 3, 4, 4, 4, 5, 6, 6};

}  // namespace DiveTables
