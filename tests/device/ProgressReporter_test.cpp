// The progress reporter of device operations: the outermost operation
// says 0 first and 100 or -1 last, operations inside it only their steps;
// weighted stages cut the scale; the value never goes back within an
// operation and a step never says 100.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "device/ProgressReporter.h"

namespace {

struct Heard {
  std::vector<int> values;
  static void sink(void* context, Task::DeviceTask*, float value) {
    static_cast<Heard*>(context)->values.push_back(static_cast<int>(value));
  }
};

class ProgressReporterTest : public ::testing::Test {
 protected:
  void SetUp() override { reporter.setSink(&Heard::sink, &heard); }
  ProgressReporter reporter;
  Heard heard;
};

TEST_F(ProgressReporterTest, TheOutermostOperationStartsAndEndsAnInnerOneOnlySteps) {
  for (const bool succeeded : {true, false}) {
    SCOPED_TRACE(succeeded);
    heard.values.clear();
    {
      ProgressReporter::Operation outer(reporter);
      reporter.step(0.25f);
      {
        ProgressReporter::Operation inner(reporter);
        reporter.step(0.5f);
        inner.end(false);  // an inner failure is the outer one's to judge
      }
      reporter.step(1.0f);
      outer.end(succeeded);
    }
    EXPECT_EQ(heard.values, (std::vector<int>{0, 25, 50, 99, succeeded ? 100 : -1}));
    EXPECT_EQ(reporter.value(), succeeded ? 100 : -1);
  }
  // The next operation starts afresh at 0 and reports its steps again.
  heard.values.clear();
  {
    ProgressReporter::Operation again(reporter);
    reporter.step(0.5f);
    again.end(true);
  }
  EXPECT_EQ(heard.values, (std::vector<int>{0, 50, 100}));
}

TEST_F(ProgressReporterTest, AnOperationLeftByAnExceptionEndsFailed) {
  try {
    ProgressReporter::Operation operation(reporter);
    reporter.step(0.4f);
    throw std::runtime_error("the device went away");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(heard.values, (std::vector<int>{0, 40, -1}));
}

TEST_F(ProgressReporterTest, WeightedStagesCutTheCurrentStage) {
  ProgressReporter::Operation operation(reporter);
  // The second half of the scale, cut 1:3.
  reporter.stage(50, 100);
  reporter.weighStages(4);
  reporter.nextStage(1);
  reporter.step(0.5f);   // half of 50..62
  reporter.nextStage(3);  // the first stage reported whole
  reporter.step(0.0f);
  reporter.step(0.5f);   // half of 62..100
  reporter.step(0.25f);  // never back
  reporter.nextStage(5);  // past the total: what is left, nothing
  reporter.step(1.0f);
  operation.end(true);
  EXPECT_EQ(heard.values, (std::vector<int>{0, 56, 62, 81, 99, 100}));
}

}  // namespace
