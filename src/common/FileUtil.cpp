// Implementation of the file utilities: whole-file input and output,
// SHA-256 checksums with Crypto++, element slicing and relative paths.
#include "common/FileUtil.h"

#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#include <cryptopp/sha.h>
#include <boost/filesystem/operations.hpp>
#include <fstream>
#include <new>

#include "common/FileUtilDetail.h"
#include "core/Exceptions.h"
#include "core/Log.h"

namespace Util {

namespace detail {

bool readStreamToBuffer(std::istream& in, const char* name, std::unique_ptr<std::uint8_t[]>& buffer,
                        std::size_t& size) {
  in.seekg(0, std::ios::end);
  const std::streamoff end = in.tellg();
  if (!in || end < 0) {
    HLOG_ERROR("readFileToBuffer: cannot measure %s", name);
    return false;
  }
  const std::uint64_t length = static_cast<std::uint64_t>(end);
  if (length > kMaxReadFileSize) {
    HLOG_ERROR("readFileToBuffer: %s is too large (%llu bytes)", name,
               static_cast<unsigned long long>(length));
    return false;
  }
  in.seekg(0, std::ios::beg);
  if (!in) {
    HLOG_ERROR("readFileToBuffer: cannot rewind %s", name);
    return false;
  }
  std::unique_ptr<std::uint8_t[]> data(new (std::nothrow) std::uint8_t[length]);
  if (!data) {
    HLOG_ERROR("readFileToBuffer: no memory for %s (%llu bytes)", name,
               static_cast<unsigned long long>(length));
    return false;
  }
  in.read(reinterpret_cast<char*>(data.get()), static_cast<std::streamsize>(length));
  if (static_cast<std::uint64_t>(in.gcount()) != length) {
    HLOG_ERROR("readFileToBuffer: short read of %s (%lld of %llu bytes)", name,
               static_cast<long long>(in.gcount()), static_cast<unsigned long long>(length));
    return false;
  }
  buffer = std::move(data);
  size = static_cast<std::size_t>(length);
  return true;
}

}  // namespace detail

namespace {

bool readWholeFile(const char* path, std::unique_ptr<std::uint8_t[]>& buffer, std::size_t& size) {
  if (path == nullptr) return false;
  std::ifstream in(path, std::ios::in | std::ios::binary);
  if (!in.is_open()) return false;
  return detail::readStreamToBuffer(in, path, buffer, size);
}

bool readIntoScopedArray(const char* path, boost::scoped_array<unsigned char>& buffer,
                         std::size_t& size) {
  std::unique_ptr<std::uint8_t[]> data;
  std::size_t length = 0;
  if (!readWholeFile(path, data, length)) {
    buffer.reset();
    size = 0;
    return false;
  }
  buffer.reset(data.release());
  size = length;
  return true;
}

}  // namespace

bool readFileToBuffer(const char* path, std::uint8_t** buffer, std::size_t* size) {
  HOLVINE_ASSERT(buffer != nullptr && size != nullptr);
  std::unique_ptr<std::uint8_t[]> data;
  std::size_t length = 0;
  if (!readWholeFile(path, data, length)) return false;
  *buffer = data.release();
  *size = length;
  return true;
}

bool readFileToBuffer(const boost::filesystem::path& path, std::uint8_t** buffer,
                      std::size_t* size) {
  return readFileToBuffer(path.c_str(), buffer, size);
}

bool readFileToBuffer(const char* path, boost::scoped_array<unsigned char>& buffer,
                      std::size_t& size) {
  return readIntoScopedArray(path, buffer, size);
}

bool readFileToBuffer(const std::string& path, boost::scoped_array<unsigned char>& buffer,
                      std::size_t& size) {
  return readIntoScopedArray(path.c_str(), buffer, size);
}

bool readFileToBuffer(const boost::filesystem::path& path,
                      boost::scoped_array<unsigned char>& buffer, std::size_t& size) {
  return readIntoScopedArray(path.c_str(), buffer, size);
}

bool writeFileFromBuffer(const char* path, const std::uint8_t* data, std::size_t length) {
  if (path == nullptr || (data == nullptr && length != 0)) return false;
  std::ofstream out(path, std::ios::out | std::ios::binary | std::ios::trunc);
  if (!out.is_open()) return false;
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(length));
  // Closing flushes; a full disk shows here.
  out.close();
  return !out.fail();
}

bool writeFileFromBuffer(const boost::filesystem::path& path, const std::uint8_t* data,
                         std::size_t length) {
  return writeFileFromBuffer(path.c_str(), data, length);
}

std::string calcChecksum(const std::uint8_t* data, std::size_t length) {
  HOLVINE_ASSERT(data != nullptr || length == 0);
  static const std::uint8_t kNothing = 0;
  CryptoPP::byte digest[CryptoPP::SHA256::DIGESTSIZE];
  CryptoPP::SHA256().CalculateDigest(digest, length != 0 ? data : &kNothing, length);
  std::string text;
  CryptoPP::StringSource source(digest, sizeof digest, true,
                                new CryptoPP::HexEncoder(new CryptoPP::StringSink(text), true));
  return text;
}

namespace {

// Advances the match of buffer against tag by one character: the buffer
// grows while c continues the tag, and is cleared otherwise (c itself is
// not tried as the start of a new match).
void search(std::string& buffer, const std::string& tag, char c) {
  if (buffer.size() < tag.size() && tag[buffer.size()] == c)
    buffer += c;
  else
    buffer.clear();
}

// On a complete match of tag: toggles the inside flag, clears the buffer
// and reports true.
bool latch(std::string& buffer, const std::string& tag, bool& inside) {
  if (buffer != tag) return false;
  inside = !inside;
  buffer.clear();
  return true;
}

}  // namespace

void streamNodeSlice(const std::string& node, std::istream& in, std::stringstream& rest,
                     std::stringstream& slice, bool stopAfterFirst) {
  const std::string open = "<" + node + ">";
  const std::string close = "</" + node + ">";
  slice << open;
  std::string buffer;
  bool inside = false;
  char c;
  while (in.get(c)) {
    if (!inside && latch(buffer, open, inside)) rest << close;
    if (inside) {
      search(buffer, close, c);
      slice << c;
    } else {
      search(buffer, open, c);
      rest << c;
    }
    if (inside && latch(buffer, close, inside) && stopAfterFirst) break;
  }
}

boost::filesystem::path make_relative(boost::filesystem::path from, boost::filesystem::path to) {
  from = boost::filesystem::absolute(from);
  to = boost::filesystem::absolute(to);
  boost::filesystem::path result;
  auto f = from.begin();
  auto t = to.begin();
  while (f != from.end() && t != to.end() && *f == *t) {
    ++f;
    ++t;
  }
  for (; f != from.end(); ++f)
    if (*f != ".") result /= "..";
  for (; t != to.end(); ++t) result /= *t;
  return result;
}

}  // namespace Util
