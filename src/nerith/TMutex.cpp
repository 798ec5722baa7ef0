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

TMutex::~TMutex() { Report("pthread_mutex_destroy", pthread_mutex_destroy(&mMutex)); }

void TMutex::obtain() { Report("pthread_mutex_lock", pthread_mutex_lock(&mMutex)); }

void TMutex::release() { Report("pthread_mutex_unlock", pthread_mutex_unlock(&mMutex)); }

}  // namespace Nerith
