// The dive computers' part of storing downloaded dives: the start time of
// a dive tree and the device logs that the log library stores.
#include <cstdio>

#include "core/Log.h"
#include "dive/DiveAbs.h"
#include "dive/DiveLogStore.h"
#include "storage/LogLibrary.h"

namespace bpt = boost::posix_time;
namespace pt = boost::property_tree;

std::optional<bpt::ptime> DiveAbs::readLogTime(const std::string& text) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, used = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &year, &month, &day, &hour, &minute,
                  &second, &used) != 6)
    return std::nullopt;
  // An optional fraction of a second, nothing else.
  long micros = 0;
  std::size_t at = static_cast<std::size_t>(used);
  if (at < text.size()) {
    if (text[at] != '.' || at + 1 == text.size()) return std::nullopt;
    long scale = 100000;
    for (++at; at < text.size(); ++at) {
      if (text[at] < '0' || text[at] > '9') return std::nullopt;
      micros += (text[at] - '0') * scale;
      scale /= 10;
    }
  }
  if (year < 1400 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 ||
      hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
    return std::nullopt;
  // A day beyond the month's end (30 February) runs on into the next month,
  // so every text in range names one time and one "LogTime".
  const boost::gregorian::date date =
      boost::gregorian::date(static_cast<unsigned short>(year), static_cast<unsigned short>(month),
                             1) +
      boost::gregorian::days(day - 1);
  return bpt::ptime(date, bpt::hours(hour) + bpt::minutes(minute) + bpt::seconds(second) +
                              bpt::microseconds(micros));
}

std::string DiveAbs::logTimeText(const bpt::ptime& time) {
  return Holvine::LogLibrary::logTimeText(time);
}

Holvine::LogLibrary::StoreReport DiveAbs::StoreDiveLogs(const ptree& logs,
                                                        Holvine::LogLibrary& library) {
  return library.storeDeviceLogs(getDeviceInfoTree(), DiveLogStore::deviceLogs(logs));
}

void DiveAbs::loadExerciseLogsDump() {}

DeviceResult DiveAbs::readDeviceLogs(std::vector<Holvine::LogLibrary::DeviceLog>& logs) {
  mDeviceTree.clear();
  mDeviceTree.add_child("device", getDeviceInfoTree());
  mSerialNumber = getSerialNumber();
  loadExerciseLogsDump();
  ptree dives;
  ParseLogs(dives);
  logs = DiveLogStore::deviceLogs(dives);
  return DeviceResult::OK;
}

namespace DiveLogStore {

std::vector<Holvine::LogLibrary::DeviceLog> deviceLogs(const pt::ptree& logs) {
  std::vector<Holvine::LogLibrary::DeviceLog> result;
  std::size_t number = 0;
  for (const auto& [key, dive] : logs) {
    if (key != "log") continue;
    ++number;
    const auto text = dive.get_optional<std::string>("header.DateTime");
    if (!text) {
      HLOG_ERROR("LogStore: dive %u has no header.DateTime, skipping",
                 static_cast<unsigned>(number));
      continue;
    }
    const std::optional<bpt::ptime> time = DiveAbs::readLogTime(*text);
    if (!time) {
      HLOG_ERROR("LogStore: dive %u has an unreadable header.DateTime '%s', skipping",
                 static_cast<unsigned>(number), text->c_str());
      continue;
    }
    Holvine::LogLibrary::DeviceLog& log = result.emplace_back();
    log.start = *time;
    log.logType = "dive";
    log.tree.add_child("log", dive);
  }
  return result;
}

}  // namespace DiveLogStore
