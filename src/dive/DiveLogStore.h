// What storing downloaded dives takes that is a dive computer's own, shared
// by the CSP dive computers (DiveAbs) and the ACW ones: each "log" child of
// a parsed download becomes one device log for the log library (the dive
// as the document's "log" element, its start time from "header.DateTime",
// log type "dive"). The library names, writes and records them
// (LogLibrary::storeDeviceLogs).
//
// Threads: any; no I/O. Throws nothing of its own; failures are log lines.
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <vector>

#include "storage/LogLibrary.h"

namespace DiveLogStore {

// The device logs of the "log" children of logs, in order. A dive without
// a readable "header.DateTime" (DiveAbs::readLogTime) is left out with an
// ERROR line.
std::vector<Holvine::LogLibrary::DeviceLog> deviceLogs(const boost::property_tree::ptree& logs);

}  // namespace DiveLogStore
