// Tessarine::ProtocolPacket: the growable byte buffer with a read cursor
// that travels through a protocol stack. Ports wrap what they read in a
// packet, frame layers read it byte by byte and build new packets for
// their neighbours, device protocols turn their messages into packets.
//
// A packet is a plain value: created on the stack of the layer that uses
// it, copied when stored, never shared between threads and not guarded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Tessarine {

class ProtocolPacket {
 public:
  // Empty, nothing allocated.
  ProtocolPacket();
  // Empty, with room for size bytes.
  explicit ProtocolPacket(unsigned int size);
  // Holds a copy of the length bytes at data.
  ProtocolPacket(const unsigned char* data, unsigned int length);

  // A copy holds the same bytes, read position and allocated size.
  ProtocolPacket(const ProtocolPacket& other);
  ProtocolPacket& operator=(const ProtocolPacket& other);
  ProtocolPacket(ProtocolPacket&& other) noexcept = default;
  ProtocolPacket& operator=(ProtocolPacket&& other) noexcept = default;
  ~ProtocolPacket() = default;

  // Makes the allocated size at least size; never shrinks. Content and
  // read position stay.
  void ensureSize(unsigned int size);

  // Appends bytes, growing the allocation when needed. A failed
  // allocation throws std::bad_alloc and leaves the content as it was.
  void put(unsigned char byte);
  void put(const unsigned char* data, unsigned int length);

  // The byte at the read position, which then advances (get) or stays
  // (peek). There must be an unread byte (hasData); otherwise
  // AssertException is thrown and nothing is read.
  unsigned char get();
  unsigned char peek() const;

  // Copies min(length, unread) bytes from the read position into buffer,
  // advances past them and returns how many were copied.
  unsigned int getData(unsigned char* buffer, unsigned int length);

  // Address of the byte at read position + offset, or null when that index
  // is not below the byte count. Valid until the packet next grows.
  unsigned char* getDataPtr(unsigned int offset);
  const unsigned char* getDataPtr(unsigned int offset) const;

  bool hasData() const { return mReadPos < byteCount(); }
  unsigned int getDataAvailable() const { return hasData() ? byteCount() - mReadPos : 0; }
  // The allocated size, not the byte count.
  unsigned int getSize() const { return static_cast<unsigned int>(mBytes.capacity()); }
  unsigned int getSpaceAvailable() const { return getSize() - byteCount(); }
  // Bytes held, read or not.
  unsigned int getByteCount() const { return byteCount(); }
  unsigned int getReadPosition() const { return mReadPos; }

  // Byte count and read position 0; the allocation stays.
  void reset();
  // Read position 0; the bytes stay.
  void resetRead() { mReadPos = 0; }
  // Drops the last count bytes (all of them when there are fewer); the
  // read position is kept within the remaining bytes.
  void removeTail(unsigned int count);

  // Appends every byte of other, from its first; other is rewound first
  // and is fully read afterwards.
  void append(ProtocolPacket& other);

  // Every byte from the first, "0x%02x" each, separated by blanks. With a
  // header length the first headerLength bytes stand in their own
  // brackets and the rest in a second pair: "[0x01 0x02] [0x03]".
  std::string dumpPacket(std::uint8_t headerLength) const;

  // All bytes held, from the first (for tests and log dumps).
  const std::vector<std::uint8_t>& bytes() const { return mBytes; }

 private:
  unsigned int byteCount() const { return static_cast<unsigned int>(mBytes.size()); }

  std::vector<std::uint8_t> mBytes;
  std::uint32_t mReadPos = 0;
};

}  // namespace Tessarine
