// Names of the dive events and dive modes that the dive computers report,
// indexed by the number the device gives. The texts are written into log
// trees exactly as they stand ("Unknow" included). A number read from a
// device goes through nameAt, which knows each table's size.
#pragma once

#include <cstddef>

// Keys of the event groups.
inline constexpr const char* const DIVEEVENTTYPES[] = {
    "Events.Unknow", "Events.Notify", "Events.Warning", "Events.Alarm", "Events.Error", "Types",
};

// Event types.
inline constexpr const char* const DIVEEVENTTYPE[] = {
    "Unknow",      "Mark",  "Notify",   "Notify On", "Notify Off", "Warning", "Warning On",
    "Warning Off", "Alarm", "Alarm On", "Alarm Off", "Error",      "Types",
};

// Event names.
inline constexpr const char* const DIVEEVENTNAME[] = {
    "Unknow",
    "Custom",
    "Bookmark",
    "Lap",
    "Pause",
    "Safety Stop",
    "Mandatory Safety Stop",
    "Deep Stop",
    "Deco",
    "Ascent Speed",
    "Ceiling Broken",
    "Below Floor",
    "Dive Time",
    "Max.Depth",
    "OLF80%",
    "OLF100%",
    "Air Time",
    "RGBM Dive",
    "Increased Workload",
    "Cold Water",
    "Slow",
    "Dive Violation",
    "Mandatory Safety Stop Broken",
    "Depth",
    "Surface Time",
    "Gas Switch",
    "Gas Available",
    "PO2 High",
    "PO2 Low",
    "Tissue Level",
    "Tissue Overflow",
    "Violated Deep Stop",
    "Below Surface",
    "Wet Outside",
    "Dive Active",
    "Below Wet Activation Depth",
    "Tank Pressure",
    "Low SetPoint",
    "Automatic Low SetPoint",
    "High SetPoint",
    "Automatic High SetPoint",
    "Custom SetPoint",
    "ICD Penalty",
    "SetPoint",
};

// Dive modes.
inline constexpr const char* const DiveModes[] = {
    "Unknow", "Gauge",  "Free", "Air",        "EAN",        "Nitrox",
    "Mixed",  "Trimix", "CCR",  "CCR Nitrox", "CCR Trimix",
};

namespace Tessarine {

// The table's text at index, or null when the index is beyond the table.
template <std::size_t N>
constexpr const char* nameAt(const char* const (&table)[N], std::size_t index) {
  return index < N ? table[index] : nullptr;
}

}  // namespace Tessarine
