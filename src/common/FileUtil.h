// Whole-file reads and writes, SHA-256 checksums of buffers as text,
// cutting one XML element's content out of a character stream without
// parsing it, and relative paths. Stateless; no locks.
#pragma once

#include <boost/filesystem/path.hpp>
#include <boost/smart_ptr/scoped_array.hpp>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <sstream>
#include <string>

namespace Util {

// Largest file the readers accept: sizes are kept as 32-bit counts.
inline constexpr std::uint64_t kMaxReadFileSize = 0xFFFFFFFFu;

// Reads the whole file into a new buffer (released by the caller with
// delete[]) and stores it and its size. True only when every byte was
// read; on any failure (unopenable, unreadable or larger than
// kMaxReadFileSize) both outputs stay untouched and nothing is allocated.
bool readFileToBuffer(const char* path, std::uint8_t** buffer, std::size_t* size);
bool readFileToBuffer(const boost::filesystem::path& path, std::uint8_t** buffer,
                      std::size_t* size);

// The same into a scoped array. True only when every byte was read; on
// failure the array is emptied and size is 0.
bool readFileToBuffer(const char* path, boost::scoped_array<unsigned char>& buffer,
                      std::size_t& size);
bool readFileToBuffer(const std::string& path, boost::scoped_array<unsigned char>& buffer,
                      std::size_t& size);
bool readFileToBuffer(const boost::filesystem::path& path,
                      boost::scoped_array<unsigned char>& buffer, std::size_t& size);

// Creates or truncates the file and writes the bytes. True when the file
// could be opened and every byte was written.
bool writeFileFromBuffer(const char* path, const std::uint8_t* data, std::size_t length);
bool writeFileFromBuffer(const boost::filesystem::path& path, const std::uint8_t* data,
                         std::size_t length);

// SHA-256 of the bytes as 64 uppercase hexadecimal digits.
std::string calcChecksum(const std::uint8_t* data, std::size_t length);

// Splits in into the contents of the elements <node>...</node> (to slice,
// which starts with <node>, each content followed by </node>) and
// everything else (to rest, where each element is left as <node></node>).
// Tags are matched as plain text: attributes or self-closing tags are not
// recognised. With stopAfterFirst the reading stops after the first
// closing tag and the remaining input stays unread. Never fails.
void streamNodeSlice(const std::string& node, std::istream& in, std::stringstream& rest,
                     std::stringstream& slice, bool stopAfterFirst);

// The path leading from the directory from to to (both made absolute
// against the working directory): "/a/b/c" to "/a/d" gives "../../d".
boost::filesystem::path make_relative(boost::filesystem::path from, boost::filesystem::path to);

}  // namespace Util
