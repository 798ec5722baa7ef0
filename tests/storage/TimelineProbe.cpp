// A second process over a log library's timeline store, for
// the tests of what a fresh process sees of the file:
//   storage_timeline_probe DATA_DIR pending SOURCE   prints the pending events
//   storage_timeline_probe DATA_DIR upload SOURCE    marks them uploaded
//   storage_timeline_probe DATA_DIR retry            a failed first open, then a good one
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "core/Log.h"
#include "storage/LogLibrary.h"
#include "storage/TimelineSqlService.h"

using TimelineSQLService::TimelineEventList;
using TimelineSQLService::TimelineSqlService;

namespace {

// The probe's library, over the data directory it is given.
Holvine::LogLibrary& library() {
  static Holvine::LogLibrary* const made = new Holvine::LogLibrary;
  return *made;
}

TimelineSqlService& store() { return library().timelineStore(); }

int pending(const std::string& source) {
  TimelineEventList events;
  store().getPendingTimelineEvents(source, &events);
  for (const auto& event : events)
    std::printf("%s|%s|%s|%d|%s\n", event->getTable()->getTableName().c_str(),
                event->timeText.c_str(), event->source.c_str(), event->value, event->zml.c_str());
  return 0;
}

int upload(const std::string& source) {
  TimelineEventList events;
  store().getPendingTimelineEvents(source, &events);
  int uploaded = 0;
  for (const auto& event : events) {
    event->isPendingUpload = false;
    boost::system::error_code error;
    if (event->update(error)) ++uploaded;
  }
  std::printf("uploaded %d\n", uploaded);
  return 0;
}

int retry(const std::string& dataDirectory) {
  Holvine::LogLibrary& own = library();
  own.load(dataDirectory + "/missing/folder");
  try {
    store();
    std::printf("first opened\n");
    return 2;
  } catch (const SQLService::SqlServiceException& e) {
    std::printf("first failed %d\n", e.code().value());
  }
  own.load(dataDirectory);
  TimelineSqlService& opened = store();
  std::printf("second opened%s\n", &opened == &store() ? ", same" : "");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 1;
  Holvine::setDebugLevel(LOG_LEVEL_ERROR);  // standard output carries the answer
  const std::string command = argv[2];
  try {
    if (command == "retry") return retry(argv[1]);
    library().load(argv[1]);
    if (argc < 4) return 1;
    if (command == "pending") return pending(argv[3]);
    if (command == "upload") return upload(argv[3]);
  } catch (const SQLService::SqlServiceException& e) {
    std::printf("error %d %s\n", e.code().value(), e.message().c_str());
    return 2;
  } catch (const std::exception& e) {
    std::printf("error %s\n", e.what());
    return 2;
  }
  return 1;
}
