// Util::Singleton: one instance of T per process, created on first use
// under a once-flag and never destroyed before exit.
#pragma once

#include <mutex>

namespace Util {

template <typename T>
class Singleton {
 public:
  static T& appInstance() {
    static std::once_flag once;
    static T* instance = nullptr;
    std::call_once(once, [] { instance = new T(); });
    return *instance;
  }
};

}  // namespace Util
