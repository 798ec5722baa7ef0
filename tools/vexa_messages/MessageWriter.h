// Writes binary messages byte by byte from the format's tables, for tests,
// fuzz seeds and benchmarks. It shares no code with the codec's encoder, so
// decoder and encoder are each checked against bytes not derived from
// them:
//   header   "VEXA" and four version digits
//   chunk    id byte (0xFF and a little-endian 16-bit id from 255 on), size
//            byte (0xFF and a little-endian 32-bit size from 255 on), payload
//   definition  chunk id 0: little-endian 16-bit id, then "<TAG>attr" lines
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace VexaTestKit {

using Bytes = std::vector<std::uint8_t>;

// Little-endian numbers and texts as bytes.
Bytes u8(std::uint8_t v);
Bytes le16(std::uint16_t v);
Bytes le32(std::uint32_t v);
Bytes le64(std::uint64_t v);
Bytes f32(float v);
Bytes f64(double v);
// The text's bytes, without and with a closing NUL.
Bytes text(const std::string& s);
Bytes cstr(const std::string& s);
Bytes cat(std::initializer_list<Bytes> parts);
// Hex text "0A 04 05" of the bytes.
std::string hex(const Bytes& bytes);

// The header of a chunk.
Bytes chunkHeader(std::uint16_t id, std::uint32_t size);

class MessageWriter {
 public:
  // Starts with the header "VEXA" + version (four characters).
  explicit MessageWriter(const std::string& version = "0113");

  MessageWriter& chunk(std::uint16_t id, const Bytes& payload);
  // A definition chunk: the id and each line followed by LF.
  MessageWriter& definition(std::uint16_t id, std::initializer_list<std::string> lines);
  // A definition chunk with a payload of its own.
  MessageWriter& definitionBytes(const Bytes& payload) { return chunk(0, payload); }
  // The end marker: id 0, size 0.
  MessageWriter& end();
  MessageWriter& raw(const Bytes& bytes);

  const Bytes& bytes() const { return mBytes; }

 private:
  Bytes mBytes;
};

}  // namespace VexaTestKit
