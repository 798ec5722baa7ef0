// POSIX mutex wrapper with error lines on standard error.
#include "nerith/TMutex.h"

#include <cstdio>
#include <cstring>

namespace Nerith {

namespace {
void Report(const char* call, int error) {
  if (error == 0) return;
  char buffer[256];
  // GNU strerror_r: returns the text, in buffer or a static string.
  const char* text = strerror_r(error, buffer, sizeof buffer);
  std::fprintf(stderr, "%s() failed: %s (%d)\n", call, text, error);
}
}  // namespace

TMutex::TMutex(const char*) { Report("pthread_mutex_init", pthread_mutex_init(&mMutex, nullptr)); }

TMutex::~TMutex() {
  // Unlocking a mutex that is not held is undefined, and a held one cannot
  // be destroyed: unlock only what obtain took.
  if (mHeld) release();
  Report("pthread_mutex_destroy", pthread_mutex_destroy(&mMutex));
}

void TMutex::obtain() {
  const int error = pthread_mutex_lock(&mMutex);
  Report("pthread_mutex_lock", error);
  if (error == 0) mHeld = true;
}

void TMutex::release() {
  mHeld = false;
  Report("pthread_mutex_unlock", pthread_mutex_unlock(&mMutex));
}

}  // namespace Nerith
