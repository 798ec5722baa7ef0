// The activity timer over the steady clock.
#include "tessarine/Timer.h"

namespace {

Timer::Clock::rep wholeSecondsNow() {
  const auto now = std::chrono::floor<std::chrono::seconds>(Timer::Clock::now());
  return std::chrono::time_point_cast<Timer::Clock::duration>(now).time_since_epoch().count();
}

}  // namespace

Timer::Timer() : mStart(wholeSecondsNow()) {}

Timer::~Timer() = default;

double Timer::elapsed() const {
  const auto since = Clock::now() - getStart();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since);
  return static_cast<double>(ms.count()) / 1000.0;
}

void Timer::restart() { mStart.store(wholeSecondsNow()); }

void Timer::setStart(Clock::time_point start) { mStart.store(start.time_since_epoch().count()); }

Timer::Clock::time_point Timer::getStart() const {
  return Clock::time_point(Clock::duration(mStart.load()));
}
