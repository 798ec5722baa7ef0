// Hexadecimal and escape parsing of outside text: number and buffer
// parsers, "\u" un-escaping and version normalisation must stay within
// their buffers, and encoding then decoding bytes must give them back.
#include <boost/lexical_cast.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "common/StringUtil.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  try {
    Util::StringToHex(text);
  } catch (const boost::bad_lexical_cast&) {
  }
  // Exact-size buffers, so that any overrun is seen.
  const unsigned capacity = size % 7;
  std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[capacity]);
  try {
    const unsigned stored = Util::StringToHexBuffer(text, buffer.get(), capacity);
    if (stored != 0xFFFFFFFF && stored > capacity) std::abort();
  } catch (const boost::bad_lexical_cast&) {
  }

  std::unique_ptr<char[]> hex(new char[size]);
  if (size != 0) std::memcpy(hex.get(), data, size);
  const unsigned room = (size + 1) / 2;
  std::unique_ptr<std::uint8_t[]> decoded(new std::uint8_t[room]);
  if (Util::asciiStringToHexBuffer(decoded.get(), room, hex.get(), size) > room) std::abort();

  std::string copy = text;
  if (Util::convertUnicodeEscapes(copy).size() > size) std::abort();
  Util::toHexString(text);
  try {
    std::string rest;
    Util::rescueHolvineVersionString(text, rest);
  } catch (const std::out_of_range&) {
  } catch (const boost::bad_lexical_cast&) {
  }

  // Bytes to text and back.
  const unsigned textRoom = static_cast<unsigned>(size * 2);
  std::unique_ptr<char[]> encoded(new char[textRoom]);
  const unsigned written = Util::hexBufferToAsciiString(encoded.get(), textRoom, data, size);
  if (written != size * 2) std::abort();
  std::unique_ptr<std::uint8_t[]> back(new std::uint8_t[size]);
  if (Util::asciiStringToHexBuffer(back.get(), static_cast<unsigned>(size), encoded.get(),
                                   written) != size)
    std::abort();
  if (size != 0 && std::memcmp(back.get(), data, size) != 0) std::abort();
  if (Util::BufferToHexString(data, static_cast<unsigned>(size)).size() !=
      (size == 0 ? 0 : size * 3 - 1))
    std::abort();
  return 0;
}
