// Measuring elements of a block and cutting it into pieces on element
// boundaries.
#include "tasks/NspBlockWalk.h"

#include <cstring>

#include "core/Log.h"
#include "tessarine/LittleEndian.h"

namespace Task::NSP {

namespace {

constexpr std::uint8_t kEscape = 0xFF;
constexpr std::uint8_t kMagic[4] = {'V', 'E', 'X', 'A'};

}  // namespace

bool hasBlockHeader(const std::uint8_t* block, std::uint32_t size) {
  return block && size >= kBlockHeaderSize && std::memcmp(block, kMagic, sizeof kMagic) == 0;
}

std::uint32_t getChunkSize(const std::uint8_t* element, std::uint32_t available) {
  if (!element || available == 0) return 0;
  const std::uint32_t idSize = element[0] == kEscape ? 3 : 1;
  if (available < idSize + 1) return 0;
  const std::uint8_t* length = element + idSize;
  std::uint64_t payload = length[0];
  std::uint32_t lengthSize = 1;
  if (length[0] == kEscape) {
    lengthSize = 5;
    if (available < idSize + lengthSize) return 0;
    payload = Tessarine::readLe32(length + 1);
  }
  const std::uint64_t total = idSize + lengthSize + payload;
  return total <= available ? static_cast<std::uint32_t>(total) : 0;
}

Piece cutPiece(const std::uint8_t* block, std::uint32_t size, std::uint32_t position,
               std::uint32_t limit, bool exactFitEndsPiece) {
  Piece piece;
  if (position >= size) {
    piece.cut = PieceCut::Last;
    return piece;
  }
  std::uint32_t cursor = position;
  while (true) {
    const std::uint32_t element = getChunkSize(block + cursor, size - cursor);
    if (element == 0) {
      piece.cut = PieceCut::RunsPastEnd;
      piece.at = cursor;
      return piece;
    }
    if (element > limit) {
      piece.cut = PieceCut::TooLarge;
      piece.at = cursor;
      piece.elementSize = element;
      return piece;
    }
    // Both terms are at most the limit, so the sum cannot wrap.
    const std::uint64_t end = static_cast<std::uint64_t>(cursor - position) + element;
    if (end > limit) {
      piece.size = cursor - position;
      return piece;
    }
    cursor += element;
    piece.size = cursor - position;
    if (end == limit && exactFitEndsPiece) return piece;
    if (cursor == size) {
      piece.cut = PieceCut::Last;
      return piece;
    }
  }
}

void NspStreamWriteRequest::writeTo(std::uint8_t* data) const {
  data[0] = static_cast<std::uint8_t>(position);
  data[1] = static_cast<std::uint8_t>(position >> 8);
  data[2] = static_cast<std::uint8_t>(position >> 16);
  data[3] = static_cast<std::uint8_t>(position >> 24);
  data[4] = last;
  data[5] = first;
  std::memcpy(data + 6, header.data(), header.size());
}

bool nextNspPacket(NspStreamWriteRequest& record, std::uint32_t& piece, std::uint32_t& position,
                   std::uint32_t maxPiece, std::uint32_t blockSize, const std::uint8_t* block) {
  piece = 0;
  record.last = 0;
  // Only the block's start can hold the header: further on the same four
  // bytes are element data.
  if (position == 0 && hasBlockHeader(block, blockSize)) {
    std::memcpy(record.header.data(), block, kBlockHeaderSize);
    position = kBlockHeaderSize;
    if (position == blockSize) {
      record.last = 1;
      return true;
    }
  }
  const Piece cut = cutPiece(block, blockSize, position, maxPiece, false);
  switch (cut.cut) {
    case PieceCut::TooLarge:
      HLOG_ERROR("nextNspPacket: size of chunk bigger than packet max data length (%d -- %d)",
                 static_cast<int>(cut.elementSize), static_cast<int>(maxPiece));
      return false;
    case PieceCut::RunsPastEnd:
      HLOG_ERROR("nextNspPacket: element at %u runs past the end of the block (%u bytes)", cut.at,
                 blockSize);
      return false;
    case PieceCut::Last:
      record.last = 1;
      [[fallthrough]];
    case PieceCut::Piece:
      piece = cut.size;
      return true;
  }
  return false;
}

}  // namespace Task::NSP
