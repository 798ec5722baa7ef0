// One object of a type for the whole test program: made on first use,
// never destroyed (like the process's own parts, it outlives every test
// and every thread a test leaves behind). For the stores, registries and
// managers that tests share within one program; each CTest case runs in a
// program of its own.
#pragma once

namespace TestSupport {

template <typename T>
T& programWide() {
  static T* const object = new T();
  return *object;
}

}  // namespace TestSupport
