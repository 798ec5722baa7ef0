// The progress reporter of device operations: stages of one percent scale.
#include "device/ProgressReporter.h"

#include <algorithm>
#include <cmath>

ProgressReporter::Operation::Operation(ProgressReporter& reporter)
    : mReporter(reporter), mOutermost(reporter.mDepth++ == 0) {
  if (mOutermost) mReporter.start();
}

ProgressReporter::Operation::~Operation() {
  if (!mEnded) end(false);
  --mReporter.mDepth;
}

void ProgressReporter::Operation::end(bool succeeded) {
  if (mEnded) return;
  mEnded = true;
  if (!mOutermost) return;
  if (succeeded) {
    mReporter.finish();
  } else {
    mReporter.fail();
  }
}

void ProgressReporter::setSink(Task::ProgressFunction function, void* context) {
  mSink = function;
  mSinkContext = context;
}

void ProgressReporter::start() {
  mFrom = 0;
  mTo = kDone;
  mTotalWeight = 0;
  mValue.store(0);
  if (mSink) mSink(mSinkContext, nullptr, 0.0f);
}

void ProgressReporter::stage(int from, int to) {
  mFrom = std::clamp(from, 0, kDone);
  mTo = std::clamp(to, mFrom, kDone);
  mTotalWeight = 0;
}

void ProgressReporter::weighStages(std::uint32_t total) {
  mWeighedFrom = mFrom;
  mWeighedTo = mTo;
  mTotalWeight = total;
  mDoneWeight = 0;
  mStageWeight = 0;
}

void ProgressReporter::nextStage(std::uint32_t weight) {
  if (mTotalWeight == 0) return;
  if (mStageWeight != 0) {
    step(1.0f);
    mDoneWeight += mStageWeight;
  }
  mStageWeight = std::min(weight, mTotalWeight - mDoneWeight);
  const double span = (mWeighedTo - mWeighedFrom) / mTotalWeight;
  mFrom = static_cast<int>(mWeighedFrom + span * mDoneWeight);
  mTo = static_cast<int>(mWeighedFrom + span * (mDoneWeight + mStageWeight));
}

void ProgressReporter::step(float fraction) {
  if (std::isnan(fraction)) return;
  fraction = std::clamp(fraction, 0.0f, 1.0f);
  const int value =
      std::min(mFrom + static_cast<int>(fraction * static_cast<float>(mTo - mFrom)), kDone - 1);
  if (value > mValue.load()) report(value);
}

void ProgressReporter::step(std::size_t done, std::size_t total) {
  if (total == 0) return;
  step(static_cast<float>(std::min(done, total)) / static_cast<float>(total));
}

void ProgressReporter::finish() { report(kDone); }

void ProgressReporter::fail() { report(kFailed); }

void ProgressReporter::taskProgress(void* context, Task::DeviceTask*, float fraction) {
  if (context) static_cast<ProgressReporter*>(context)->step(fraction);
}

void ProgressReporter::report(int value) {
  mValue.store(value);
  if (mSink) mSink(mSinkContext, nullptr, static_cast<float>(value));
}
