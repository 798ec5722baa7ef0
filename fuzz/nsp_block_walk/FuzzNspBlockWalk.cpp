// The walk that cuts a block of the binary message format into pieces of
// whole elements, over any bytes: the first input byte picks the piece
// limit, the rest is the block, held in a buffer of exactly its size so
// the sanitizer sees any read beyond it. Both walks (the save walk and
// the path walk) must end, every piece must lie inside the block and
// within the limit, and the pieces of a walk that succeeds must cover the
// block exactly.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/Log.h"
#include "tasks/NspBlockWalk.h"

using namespace Task::NSP;

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = [] {
    Holvine::setDebugLevel(5);
    return true;
  }();
  (void)quiet;
  if (size == 0) return 0;
  const std::uint32_t limit = 1 + data[0] * 4u;
  const auto blockSize = static_cast<std::uint32_t>(size - 1);
  std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[blockSize ? blockSize : 1]);
  if (blockSize) std::memcpy(block.get(), data + 1, blockSize);

  // Every element measured from every offset stays inside the block.
  for (std::uint32_t at = 0; at < blockSize; ++at)
    check(getChunkSize(block.get() + at, blockSize - at) <= blockSize - at);

  // The save walk.
  NspStreamWriteRequest record;
  std::uint32_t piece = 0, position = 0;
  for (int steps = 0;; ++steps) {
    check(steps <= static_cast<int>(blockSize) + 2);
    if (!nextNspPacket(record, piece, position, limit, blockSize, block.get())) break;
    check(piece <= limit);
    check(static_cast<std::uint64_t>(position) + piece <= blockSize || blockSize == 0);
    if (record.last) {
      check(position + piece == blockSize || (blockSize == 0 && piece == 0));
      break;
    }
    check(piece > 0);
    position += piece;
  }

  // The path walk.
  std::uint32_t at = hasBlockHeader(block.get(), blockSize) ? kBlockHeaderSize : 0;
  for (int steps = 0;; ++steps) {
    check(steps <= static_cast<int>(blockSize) + 2);
    const Piece cut = cutPiece(block.get(), blockSize, at, limit, true);
    if (cut.cut == PieceCut::TooLarge || cut.cut == PieceCut::RunsPastEnd) {
      check(cut.at >= at && cut.at < blockSize);
      break;
    }
    check(cut.size <= limit);
    check(static_cast<std::uint64_t>(at) + cut.size <= blockSize || blockSize == 0);
    at += cut.size;
    if (cut.cut == PieceCut::Last) {
      check(at >= blockSize);
      break;
    }
    check(cut.size > 0);
  }
  return 0;
}
