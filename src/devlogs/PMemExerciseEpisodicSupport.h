// Small readers shared by the episodic record handlers of the exercise log
// parser: little- and big-endian fields and the length check every record
// kind makes before it reads its layout. Private to src/devlogs.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <type_traits>

#include "core/Log.h"
#include "devlogs/LogContainer.h"

namespace Logging {

// The u32 time and the u8 data id in front of every episodic payload.
constexpr unsigned kEpisodicHeadSize = 5;

// A little-endian integer field.
template <typename T>
T loadLE(const unsigned char* bytes) {
  static_assert(std::is_integral_v<T>);
  std::make_unsigned_t<T> bits = 0;
  for (unsigned i = 0; i < sizeof(T); ++i)
    bits = static_cast<std::make_unsigned_t<T>>(
        bits | (static_cast<std::make_unsigned_t<T>>(bytes[i]) << (8 * i)));
  return static_cast<T>(bits);
}

inline float loadFloatLE(const unsigned char* bytes) {
  const std::uint32_t bits = loadLE<std::uint32_t>(bytes);
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

inline std::uint16_t loadBE16(const unsigned char* bytes) {
  return static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
}

// True when the payload holds at least minimum bytes; otherwise logs the
// record kind's invalid-size line (the record is then dropped).
inline bool hasLength(const std::string& parser, const char* operation, unsigned length,
                      unsigned minimum) {
  if (length >= minimum) return true;
  HLOG_ERROR("[%s] PMemExerciseParser::%s: invalid data size %d", parser.c_str(), operation,
             static_cast<int>(length));
  return false;
}

// Visits the elements of array from index first down to index 0 with a
// view of each, until visit returns false. Tree arrays are walked by their
// nodes: indexing a tree array walks it from the start every time, which
// over a long log would make a walk quadratic.
inline void visitBackwards(Holvine::LogArray& array, std::size_t first,
                           const std::function<bool(std::size_t, Holvine::LogContainer&)>& visit) {
  const std::size_t size = array.size();
  if (size == 0) return;
  if (first >= size) first = size - 1;
  if (auto* tree = dynamic_cast<Holvine::LogArrayPtreeImpl*>(&array)) {
    auto node = tree->tree().rbegin();
    std::advance(node, static_cast<std::ptrdiff_t>(size - 1 - first));
    for (std::size_t index = first + 1; index-- > 0; ++node) {
      Holvine::LogContainerPtreeImpl view(&node->second);
      if (!visit(index, view)) return;
    }
    return;
  }
  for (std::size_t index = first + 1; index-- > 0;) {
    const auto element = array.getContainer(index);
    if (element && !visit(index, *element)) return;
  }
}

}  // namespace Logging
