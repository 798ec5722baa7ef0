// A POSIX mutex with a scoped guard. Failing POSIX calls are reported on
// standard error and the program carries on.
#pragma once

#include <pthread.h>

namespace Nerith {

class TMutex {
 public:
  // The name is for the reader only.
  explicit TMutex(const char* name = nullptr);
  // Destroys the mutex; it must not be held.
  ~TMutex();
  TMutex(const TMutex&) = delete;
  TMutex& operator=(const TMutex&) = delete;

  void obtain();
  void release();

 private:
  pthread_mutex_t mMutex;
};

// Obtains the mutex for the lifetime of the guard.
class TLock {
 public:
  explicit TLock(TMutex& mutex) : mMutex(mutex) { mMutex.obtain(); }
  ~TLock() { mMutex.release(); }
  TLock(const TLock&) = delete;
  TLock& operator=(const TLock&) = delete;

 private:
  TMutex& mMutex;
};

}  // namespace Nerith
