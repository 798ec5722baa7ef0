// Byte-by-byte message writing for tests.
#include "MessageWriter.h"

#include <cstdio>
#include <cstring>

namespace VexaTestKit {

namespace {

// Emits the lowest byte first: 300 (0x012C) with width 2 gives 2C 01. Width must not exceed 8, or
// the shift would pass the 64 bits of v.
Bytes littleEndian(std::uint64_t v, int width) {
  Bytes out;
  for (int i = 0; i < width; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  return out;
}

}  // namespace

Bytes u8(std::uint8_t v) { return {v}; }
Bytes le16(std::uint16_t v) { return littleEndian(v, 2); }
Bytes le32(std::uint32_t v) { return littleEndian(v, 4); }
Bytes le64(std::uint64_t v) { return littleEndian(v, 8); }

// Copies the bit pattern instead of converting the value: 2.5f is 0x40200000 and is written 00 00
// 20 40.
Bytes f32(float v) {
  std::uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return le32(bits);
}

Bytes f64(double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return le64(bits);
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The terminating zero counts towards the payload, so 255 characters make 256 bytes.
Bytes cstr(const std::string& s) {
  Bytes out = text(s);
  out.push_back(0);
  return out;
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

std::string hex(const Bytes& bytes) {
  std::string out;
  char two[4];
  for (std::uint8_t b : bytes) {
    std::snprintf(two, sizeof two, "%02X", b);
    if (!out.empty()) out += ' ';
    out += two;
  }
  return out;
}

// Id and size take one byte each up to 254. 0xFF marks an escape, so 255 itself must also be
// escaped, to two bytes for an id and four for a size. Id 300 with size 256 gives FF 2C 01 FF 00
// 01 00 00.
Bytes chunkHeader(std::uint16_t id, std::uint32_t size) {
  Bytes out;
  if (id < 255) {
    out.push_back(static_cast<std::uint8_t>(id));
  } else {
    out.push_back(0xFF);
    Bytes escaped = le16(id);
    out.insert(out.end(), escaped.begin(), escaped.end());
  }
  if (size < 255) {
    out.push_back(static_cast<std::uint8_t>(size));
  } else {
    out.push_back(0xFF);
    Bytes escaped = le32(size);
    out.insert(out.end(), escaped.begin(), escaped.end());
  }
  return out;
}

// The version is appended unchecked; four digits make an 8-byte file header.
MessageWriter::MessageWriter(const std::string& version) {
  mBytes = text("VEXA");
  Bytes digits = text(version);
  mBytes.insert(mBytes.end(), digits.begin(), digits.end());
}

MessageWriter& MessageWriter::chunk(std::uint16_t id, const Bytes& payload) {
  Bytes header = chunkHeader(id, static_cast<std::uint32_t>(payload.size()));
  mBytes.insert(mBytes.end(), header.begin(), header.end());
  mBytes.insert(mBytes.end(), payload.begin(), payload.end());
  return *this;
}

// A definition is a chunk with id 0 whose payload starts with the id being defined. Every line
// gets a newline, the last too: id 1 with "<GRP>2" has a payload of 2 + 6 + 1 = 9 bytes.
MessageWriter& MessageWriter::definition(std::uint16_t id,
                                         std::initializer_list<std::string> lines) {
  Bytes payload = le16(id);
  for (const std::string& line : lines) {
    payload.insert(payload.end(), line.begin(), line.end());
    payload.push_back('\n');
  }
  return chunk(0, payload);
}

// Id 0 with size 0. It can't be mistaken for the output of definition(), whose payload has at
// least the two id bytes.
MessageWriter& MessageWriter::end() {
  mBytes.push_back(0);
  mBytes.push_back(0);
  return *this;
}

// Adds no header and checks nothing, so tests can build broken chunks, such as one declaring more
// bytes than follow.
MessageWriter& MessageWriter::raw(const Bytes& bytes) {
  mBytes.insert(mBytes.end(), bytes.begin(), bytes.end());
  return *this;
}

}  // namespace VexaTestKit
