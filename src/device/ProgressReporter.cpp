// The progress reporter of device operations: stages of one percent scale.
#include "device/ProgressReporter.h"

#include <algorithm>
#include <cmath>

void ProgressReporter::setSink(Task::ProgressFunction function, void* context) {
  mSink = function;
  mSinkContext = context;
}

void ProgressReporter::start() {
  mFrom = 0;
  mTo = kDone;
  mValue.store(0);
  if (mSink) mSink(mSinkContext, nullptr, 0.0f);
}

void ProgressReporter::stage(int from, int to) {
  mFrom = std::clamp(from, 0, kDone);
  mTo = std::clamp(to, mFrom, kDone);
}

void ProgressReporter::step(float fraction) {
  if (std::isnan(fraction)) return;
  fraction = std::clamp(fraction, 0.0f, 1.0f);
  const int value = mFrom + static_cast<int>(fraction * static_cast<float>(mTo - mFrom));
  if (value > mValue.load()) report(std::min(value, kDone - 1));
}

void ProgressReporter::step(std::size_t done, std::size_t total) {
  if (total == 0) return;
  step(static_cast<float>(std::min(done, total)) / static_cast<float>(total));
}

void ProgressReporter::finish() { report(kDone); }

void ProgressReporter::taskProgress(void* context, Task::DeviceTask*, float fraction) {
  if (context) static_cast<ProgressReporter*>(context)->step(fraction);
}

void ProgressReporter::report(int value) {
  mValue.store(value);
  if (mSink) mSink(mSinkContext, nullptr, static_cast<float>(value));
}
