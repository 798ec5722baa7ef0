// The log library's timeline event store: the one database of the data
// directory the library keeps, opened when first asked for.
#include "storage/LogLibrary.h"
#include "storage/TimelineSqlService.h"

namespace Holvine {

TimelineSQLService::TimelineSqlService& LogLibrary::timelineStore() {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  if (mTimelineStore && mTimelineDirectory != mDataDirectory) mTimelineStore.reset();
  if (!mTimelineStore) {
    mTimelineStore = std::make_unique<TimelineSQLService::TimelineSqlService>(mDataDirectory);
    mTimelineDirectory = mDataDirectory;
  }
  return *mTimelineStore;
}

}  // namespace Holvine
