// The walk over a data block in the binary message format that the NSP
// path and save tasks cut into pieces. A block may open with an 8-byte
// header (the magic "VEXA" and four version bytes); after it come
// elements, each an id field (1 byte, or 3 when the first is 0xFF), a
// length field (1 byte, or 5 when the first is 0xFF: 0xFF and a 32-bit
// little-endian length) and that many payload bytes. The walk only
// measures elements; it never reads ids or payloads. Every field is
// checked against the end of the block, and a piece never splits an
// element: an element that runs past the end of the block, or that is
// larger than a whole piece, stops the walk.
#pragma once

#include <array>
#include <cstdint>

namespace Task::NSP {

constexpr std::uint32_t kBlockHeaderSize = 8;

// Whether the block opens with the header: at least 8 bytes, the first
// four "VEXA".
bool hasBlockHeader(const std::uint8_t* block, std::uint32_t size);

// The size of the element at `element`, header fields and payload, when
// all of it lies within the `available` bytes from there; 0 otherwise.
std::uint32_t getChunkSize(const std::uint8_t* element, std::uint32_t available);

// How one piece was cut.
enum class PieceCut {
  Piece,        // `size` bytes of whole elements; more follow
  Last,         // `size` bytes reaching the end of the block
  TooLarge,     // the element at `at` (of `elementSize` bytes) is larger than a piece
  RunsPastEnd,  // the element at `at` runs past the end of the block
};

struct Piece {
  PieceCut cut = PieceCut::Piece;
  std::uint32_t size = 0;
  std::uint32_t at = 0;           // where the walk stopped, for TooLarge and RunsPastEnd
  std::uint32_t elementSize = 0;  // for TooLarge
};

// Cuts the piece of whole elements that starts at `position`, at most
// `limit` bytes. At or past the end of the block the piece is empty and
// Last. An element that ends exactly at the limit closes the piece: with
// exactFitEndsPiece the piece then is not Last even when the block ends
// there (an empty last piece follows); without it, a piece that reaches
// the end of the block is Last.
Piece cutPiece(const std::uint8_t* block, std::uint32_t size, std::uint32_t position,
               std::uint32_t limit, bool exactFitEndsPiece);

// The fixed part of a save request: bytes 0..3 position word, 4 last
// flag, 5 first flag, 6..13 the block header (zero without one); the
// piece follows from byte 14.
struct NspStreamWriteRequest {
  static constexpr std::uint32_t kSize = 14;

  std::uint32_t position = 0;
  std::uint8_t last = 0;
  std::uint8_t first = 0;
  std::array<std::uint8_t, kBlockHeaderSize> header{};

  void writeTo(std::uint8_t* data) const;
};

// The piece walk of the save tasks: cuts the piece that starts at
// `position` (at most maxPiece bytes) and sets the record's last flag. At
// position 0 a block header is copied into the record and skipped
// (position moves on by 8; a block of the header alone gives an empty
// last piece). False, logged, when the element at the walk's cursor is
// larger than maxPiece or runs past the end of the block.
bool nextNspPacket(NspStreamWriteRequest& record, std::uint32_t& piece, std::uint32_t& position,
                   std::uint32_t maxPiece, std::uint32_t blockSize, const std::uint8_t* block);

}  // namespace Task::NSP
