// Base64 over Crypto++'s filters; gzip over zlib's stream interface.
#include "common/Codecs.h"

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>
#include <zlib.h>

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace Util {
namespace Base64 {

std::string encode(std::string_view bytes, std::size_t lineLength) {
  std::string out;
  auto* sink = new CryptoPP::StringSink(out);
  CryptoPP::Base64Encoder* encoder =
      lineLength == 0 ? new CryptoPP::Base64Encoder(sink, false)
                      : new CryptoPP::Base64Encoder(sink, true, static_cast<int>(lineLength));
  CryptoPP::StringSource(reinterpret_cast<const CryptoPP::byte*>(bytes.data()), bytes.size(), true,
                         encoder);
  return out;
}

namespace {

bool isSymbol(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

}  // namespace

std::optional<std::string> decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Padding: the last character, or the last two.
    const bool padding = c == '=' && i + 2 >= text.size() &&
                         (i + 1 == text.size() || text[i + 1] == '=');
    if (!isSymbol(c) && !padding) return std::nullopt;
  }
  std::string out;
  out.reserve(text.size() / 4 * 3);
  CryptoPP::StringSource(reinterpret_cast<const CryptoPP::byte*>(text.data()), text.size(), true,
                         new CryptoPP::Base64Decoder(new CryptoPP::StringSink(out)));
  return out;
}

std::optional<std::string> decodeLines(std::string_view text) {
  std::string joined;
  joined.reserve(text.size());
  for (char c : text)
    if (c != '\r' && c != '\n') joined.push_back(c);
  return decode(joined);
}

}  // namespace Base64

namespace Gzip {
namespace {

// 2^15 window, +16 for the gzip header and trailer.
constexpr int kGzipWindowBits = 15 + 16;
// Inflating: the same window, gzip headers only.
constexpr int kInflateWindowBits = 15 + 16;
constexpr std::size_t kChunk = 64 * 1024;

// zlib's counts are unsigned int: feed big inputs in pieces.
uInt pieceOf(std::size_t left) {
  return static_cast<uInt>(std::min<std::size_t>(left, std::numeric_limits<uInt>::max()));
}

}  // namespace

std::string compress(std::string_view bytes, int level) {
  z_stream stream{};
  if (deflateInit2(&stream, std::clamp(level, 0, 9), Z_DEFLATED, kGzipWindowBits, 8,
                   Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("gzip: the compressor could not start");
  std::string out;
  out.resize(deflateBound(&stream, static_cast<uLong>(bytes.size())) + 64);
  std::size_t inLeft = bytes.size();
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  std::size_t produced = 0;
  int status = Z_OK;
  do {
    if (stream.avail_in == 0 && inLeft > 0) {
      stream.avail_in = pieceOf(inLeft);
      inLeft -= stream.avail_in;
    }
    if (produced == out.size()) out.resize(out.size() + kChunk);
    stream.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
    stream.avail_out = pieceOf(out.size() - produced);
    const uInt before = stream.avail_out;
    status = deflate(&stream, inLeft == 0 ? Z_FINISH : Z_NO_FLUSH);
    produced += before - stream.avail_out;
  } while (status == Z_OK || status == Z_BUF_ERROR);
  deflateEnd(&stream);
  if (status != Z_STREAM_END) throw std::runtime_error("gzip: the compressor failed");
  out.resize(produced);
  return out;
}

std::optional<std::string> decompress(std::string_view bytes, std::size_t limit) {
  // The gzip magic; inflate would take other headers too.
  if (bytes.size() < 18 || static_cast<unsigned char>(bytes[0]) != 0x1f ||
      static_cast<unsigned char>(bytes[1]) != 0x8b)
    return std::nullopt;
  z_stream stream{};
  if (inflateInit2(&stream, kInflateWindowBits) != Z_OK) return std::nullopt;
  std::string out;
  std::size_t inLeft = bytes.size();
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  bool ok = false;
  for (;;) {
    if (stream.avail_in == 0 && inLeft > 0) {
      stream.avail_in = pieceOf(inLeft);
      inLeft -= stream.avail_in;
    }
    const std::size_t produced = out.size();
    const std::size_t room = std::min(kChunk, limit - produced + 1);
    out.resize(produced + room);
    stream.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
    stream.avail_out = static_cast<uInt>(room);
    const int status = inflate(&stream, Z_NO_FLUSH);
    out.resize(produced + (room - stream.avail_out));
    if (out.size() > limit) break;
    if (status == Z_STREAM_END) {
      // Another member may follow; anything else after the end is wrong.
      if (stream.avail_in == 0 && inLeft == 0) {
        ok = true;
        break;
      }
      if (inflateReset(&stream) != Z_OK) break;
      continue;
    }
    if (status != Z_OK) break;  // data error, or cut short (Z_BUF_ERROR)
  }
  inflateEnd(&stream);
  if (!ok) return std::nullopt;
  return out;
}

}  // namespace Gzip
}  // namespace Util
