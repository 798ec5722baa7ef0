// Linked into test programs whose components log at every step: only
// errors reach the log sink unless a test asks for more (LogCapture).
#include <gtest/gtest.h>

#include "core/Log.h"

namespace {

class QuietLog : public testing::Environment {
 public:
  void SetUp() override { Holvine::setDebugLevel(LOG_LEVEL_ERROR); }
};

const testing::Environment* const kQuietLog = testing::AddGlobalTestEnvironment(new QuietLog);

}  // namespace
