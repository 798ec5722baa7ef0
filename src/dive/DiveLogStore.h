// Storing downloaded dives in the log library, shared by the CSP dive
// computers (DiveAbs::StoreDiveLogs) and the ACW ones: each new "log"
// child as "log-<serial>-<start time, ':' as '_'>.xml" in the library's
// directory (tab-indented UTF-8, written whole through a temporary file and
// a rename) and one index entry, then one save of the library index.
//
// Threads: the caller's (under the wrapper's device lock); blocks on the
// disk. Throws nothing of its own; failures are log lines.
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <cstddef>
#include <functional>

#include "common/DurableFiles.h"

namespace Holvine {
class LogLibrary;
}

namespace DiveLogStore {

// Called before the dives numbered 2, 4, ... (from 1) of total.
using Progress = std::function<void(std::size_t number, std::size_t total)>;

// Stores the "log" children of logs that the library does not hold yet,
// filed under the serial of the device information tree (made a safe file
// name); then saves the library, also when nothing was stored. A dive
// without a readable "header.DateTime" is skipped with an ERROR line; a
// file that cannot be written gets no entry. Answers the dives stored.
std::size_t store(const boost::property_tree::ptree& logs,
                  const boost::property_tree::ptree& deviceInfo, Holvine::LogLibrary& library,
                  Util::DurableFiles& files, const Progress& progress = {});

}  // namespace DiveLogStore
