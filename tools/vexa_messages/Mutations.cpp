// Random edits of messages.
#include "Mutations.h"

namespace VexaTestKit {

namespace {

// Escapes, terminators, '<', '>', '+', ',', '[', ']', '{', '}' and edge
// values.
const std::uint8_t kInteresting[] = {0x00, 0x01, 0x02, 0x07, 0x0A, 0x2B, 0x2C, 0x3C,
                                     0x3E, 0x5B, 0x5D, 0x7B, 0x7D, 0x80, 0xFE, 0xFF};

}  // namespace

Mutator::Mutator(std::vector<Bytes> pool, std::uint32_t seed)
    : mPool(std::move(pool)), mRandom(seed) {}

// Gives a uniform index from 0 to n - 1. n must be at least 1, since n - 1 would wrap round for 0,
// so the pool has to hold at least one message before next() is called.
std::size_t Mutator::pick(std::size_t n) {
  return std::uniform_int_distribution<std::size_t>(0, n - 1)(mRandom);
}

Bytes Mutator::next() {
  // Works on a copy, so edits do not build up in the pool from one call to the next.
  Bytes message = mPool[pick(mPool.size())];
  const int edits = 1 + static_cast<int>(pick(6));
  // The size is tested again before each edit because erasing and cutting shrink the message. Once
  // only the 8 header bytes are left the loop ends early, which also keeps the argument of pick()
  // above 0.
  for (int e = 0; e < edits && message.size() > 8; ++e) {
    const std::size_t at = 8 + pick(message.size() - 8);
    const auto where = message.begin() + static_cast<std::ptrdiff_t>(at);
    switch (pick(6)) {
      case 0:
        message[at] ^= static_cast<std::uint8_t>(1u << pick(8));
        break;
      case 1:
        message[at] = kInteresting[pick(sizeof kInteresting)];
        break;
      case 2:
        message.erase(where);
        break;
      case 3:
        message.insert(where, kInteresting[pick(sizeof kInteresting)]);
        break;
      case 4: {
        // The source is a pool entry, never the copy being edited, so the insertion cannot read
        // from the vector it is growing. With 12 bytes in the source and from = 10, count is 1 or
        // 2.
        const Bytes& other = mPool[pick(mPool.size())];
        if (other.size() <= 8) break;
        const std::size_t from = 8 + pick(other.size() - 8);
        const std::size_t count = 1 + pick(other.size() - from);
        message.insert(where, other.begin() + static_cast<std::ptrdiff_t>(from),
                       other.begin() + static_cast<std::ptrdiff_t>(from + count));
        break;
      }
      default:
        // The cut position is at least 8, so the header survives even the shortest cut.
        message.resize(at);
        break;
    }
  }
  return message;
}

Bytes Mutator::randomAfter(const std::string& header, std::size_t maxLength) {
  Bytes message = text(header);
  // The + 1 makes maxLength itself a possible length, and lets a maxLength of 0 through pick().
  const std::size_t length = pick(maxLength + 1);
  for (std::size_t i = 0; i < length; ++i)
    message.push_back(static_cast<std::uint8_t>(mRandom() % 8 == 0 ? 0 : mRandom()));
  return message;
}

}  // namespace VexaTestKit
