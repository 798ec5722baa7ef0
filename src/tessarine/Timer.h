// Timer: the elapsed-time clock that the protocol hosts use as their
// activity timer. It runs on the steady clock, so changes of the system
// time neither fire nor hide a time-out. The start is taken in whole
// seconds, so elapsed() includes the part of the second that had passed
// when the timer was started.
//
// Threads: restart and elapsed may be called from any thread.
#pragma once

#include <atomic>
#include <chrono>

class Timer {
 public:
  using Clock = std::chrono::steady_clock;

  // Started now (in whole seconds).
  Timer();
  virtual ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  // Seconds since the start, in whole milliseconds.
  virtual double elapsed() const;

  // Start again now (in whole seconds).
  void restart();
  // Start at the given moment (taken as it is).
  void setStart(Clock::time_point start);
  Clock::time_point getStart() const;

 private:
  std::atomic<Clock::rep> mStart;
};
