// Storing downloaded dives: each new dive of a parsed ring as an XML file
// in the log library's directory, written whole before its index entry is
// recorded, and one save of the library index after the step.
#include <boost/property_tree/xml_parser.hpp>
#include <cstdio>
#include <exception>
#include <sstream>

#include "common/DateTime.h"
#include "common/PathComponent.h"
#include "core/Log.h"
#include "dive/DiveAbs.h"
#include "dive/DiveLogStore.h"
#include "storage/LogLibrary.h"

namespace bpt = boost::posix_time;
namespace pt = boost::property_tree;

// Rejection is by empty optional, with no exception for malformed text. "2013-11-26T10:39:51.25"
// passes sscanf with used = 19, and the loop then turns ".25" into 250000 microseconds.
std::optional<bpt::ptime> DiveAbs::readLogTime(const std::string& text) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, used = 0;
  // %n records how many characters were consumed and is not counted in the return value, so 6
  // means that all six numbers were read.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &year, &month, &day, &hour, &minute,
                  &second, &used) != 6)
    return std::nullopt;
  // An optional fraction of a second, nothing else.
  long micros = 0;
  std::size_t at = static_cast<std::size_t>(used);
  if (at < text.size()) {
    if (text[at] != '.' || at + 1 == text.size()) return std::nullopt;
    // The first digit is worth 100000 microseconds, the next 10000, and so on: ".25" gives 200000
    // + 50000. After the sixth digit scale is 0, so further digits are still checked but add
    // nothing.
    long scale = 100000;
    for (++at; at < text.size(); ++at) {
      if (text[at] < '0' || text[at] > '9') return std::nullopt;
      micros += (text[at] - '0') * scale;
      scale /= 10;
    }
  }
  // The check must come before the date is built, because boost's date throws for a year outside
  // 1400 to 9999 or a month outside 1 to 12.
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

// The fraction is cut to milliseconds, not rounded: 250900 microseconds give ".250". Texts
// compared with a stored "LogTime" must come from here, or the duplicate test misses them.
std::string DiveAbs::logTimeText(const bpt::ptime& time) {
  const long millis = static_cast<long>(time.time_of_day().fractional_seconds() / 1000);
  char fraction[8];
  std::snprintf(fraction, sizeof fraction, ".%03ld", millis % 1000);
  return Util::TimeToString(time, false) + fraction;
}

// files is dereferenced at once and must not be null. The lambda uses this only while store runs,
// and a missing progress callback is skipped.
std::size_t DiveAbs::StoreDiveLogs(const ptree& logs, Holvine::LogLibrary& library,
                                   const std::shared_ptr<Util::DurableFiles>& files) {
  return DiveLogStore::store(logs, getDeviceInfoTree(), library, *files,
                             [this](std::size_t number, std::size_t total) {
                               if (mProgressCB)
                                 mProgressCB(mProgressContext, nullptr,
                                             1.0f + static_cast<float>(number + 1) /
                                                        static_cast<float>(total));
                             });
}

namespace DiveLogStore {

namespace {

// Returns true only when both the file and its index entry were made. Skipped dives, duplicates
// and logged failures all return false, so the caller cannot tell them apart.
bool storeDive(std::size_t number, const pt::ptree& dive, const pt::ptree& info,
               const std::string& serial, Holvine::LogLibrary& library, Util::DurableFiles& files) {
  const auto text = dive.get_optional<std::string>("header.DateTime");
  if (!text) {
    HLOG_ERROR("LogStore: dive %u has no header.DateTime, skipping", static_cast<unsigned>(number));
    return false;
  }
  const std::optional<bpt::ptime> time = DiveAbs::readLogTime(*text);
  if (!time) {
    HLOG_ERROR("LogStore: dive %u has an unreadable header.DateTime '%s', skipping",
               static_cast<unsigned>(number), text->c_str());
    return false;
  }
  // The duplicate test asks for exactly the text that the entry stores.
  const std::string logTime = DiveAbs::logTimeText(*time);
  // Asked before anything is written, so downloading the same ring again does not write files for
  // dives the index already holds.
  if (library.hasLog(serial, logTime)) {
    HLOG_DEBUG("LogStore: log already in store, skipping");
    return false;
  }

  std::string stamp = Util::TimeToString(*time, false);
  // A colon is not allowed in Windows file names: "10:39:51" becomes "10_39_51".
  for (char& c : stamp)
    if (c == ':') c = '_';
  const std::string fileName =
      Util::fitPathComponent("log-" + Util::toSafePathComponent(serial) + "-" + stamp + ".xml");
  const std::filesystem::path path = library.getDataDirectory() / fileName;
  HLOG_DEBUG("LogStore: saving log to %s", path.c_str());

  pt::ptree document;
  document.add_child("log", dive);
  // The XML is built in memory first. If formatting throws, no file has been touched, and the
  // exception goes to the catch in store.
  std::ostringstream xml;
  pt::write_xml(xml, document, pt::xml_writer_make_settings<std::string>('\t', 1, "utf-8"));
  // File first, entry second. When the write fails no entry is made, so hasLog will not report
  // this dive because of it and the next download tries it again.
  try {
    files.writeDurably(path, xml.str());
  } catch (const std::exception& e) {
    HLOG_ERROR("LogStore: failed to write %s: %s", path.c_str(), e.what());
    return false;
  }

  pt::ptree entry;
  entry.put("LogTime", logTime);
  entry.put("SyncedTime", DiveAbs::logTimeText(bpt::microsec_clock::local_time()));
  entry.put("Filename", fileName);
  entry.put("LogType", "dive");
  entry.add_child("device", info);
  if (!library.addDeviceLog(info, entry)) {
    HLOG_ERROR("LogStore: the log library refused %s", fileName.c_str());
    return false;
  }
  return true;
}

}  // namespace

// Returns how many dives were newly stored. A dive that throws is logged and the loop goes on, so
// one bad dive does not cost the others.
std::size_t store(const pt::ptree& logs, const pt::ptree& info, Holvine::LogLibrary& library,
                  Util::DurableFiles& files, const Progress& progress) {
  const std::string serial = info.get<std::string>("serial", "");
  const std::size_t total = logs.count("log");
  std::size_t number = 0;
  std::size_t stored = 0;
  for (const auto& [key, dive] : logs) {
    // Other children are passed over before counting, so number runs from 1 to total.
    if (key != "log") continue;
    ++number;
    // Progress is reported for every second dive, before that dive is stored: with five dives, at
    // 2 and 4.
    if (number % 2 == 0 && progress) progress(number, total);
    try {
      if (storeDive(number, dive, info, serial, library, files)) ++stored;
    } catch (const std::exception& e) {
      HLOG_ERROR("LogStore: dive %u not stored: %s", static_cast<unsigned>(number), e.what());
    }
  }
  // Runs once after the loop, even when no dive was stored.
  library.save();
  return stored;
}

}  // namespace DiveLogStore
