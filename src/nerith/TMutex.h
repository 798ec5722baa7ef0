// A POSIX mutex with a scoped guard. Failing POSIX calls are reported on
// standard error and the program carries on.
#pragma once

#include <pthread.h>

namespace Nerith {

class TMutex {
 public:
  // The name is for the reader only.
  explicit TMutex(const char* name = nullptr);
  // Releases the mutex when it is still held (the owner's lock goes with
  // the object), then destroys it. No other thread may use it by then.
  ~TMutex();
  TMutex(const TMutex&) = delete;
  TMutex& operator=(const TMutex&) = delete;

  void obtain();
  void release();

 private:
  pthread_mutex_t mMutex;
  // Whether obtain holds it; written only by its holder.
  bool mHeld = false;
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
