// The guarded XML readers: a regular-file check and a size limit before
// anything is read, and a depth pre-scan before the recursive parser.
#include "core/XmlFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/property_tree/xml_parser.hpp>
#include <cerrno>
#include <cstring>
#include <sstream>

namespace pt = boost::property_tree;

namespace Holvine {

namespace {

constexpr std::size_t npos = std::string_view::npos;

[[noreturn]] void refuse(const std::string& reason, const std::string& source) {
  throw pt::xml_parser_error(reason, source, 0);
}

std::string tooLarge() {
  return "larger than the limit of " + std::to_string(kMaxXmlFileSize) + " bytes";
}

bool startsWith(std::string_view text, std::size_t at, std::string_view prefix) {
  return text.compare(at, prefix.size(), prefix) == 0;
}

// Index just past the terminator found from position from, npos if none.
std::size_t pastTerminator(std::string_view text, std::size_t from, std::string_view terminator) {
  const std::size_t at = text.find(terminator, from);
  return at == npos ? npos : at + terminator.size();
}

// Index of the '>' that ends the tag whose content starts at from, with
// '>' inside quoted attribute values skipped; npos if none.
std::size_t tagEnd(std::string_view text, std::size_t from) {
  char quote = 0;
  for (std::size_t j = from; j < text.size(); ++j) {
    const char c = text[j];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return j;
    }
  }
  return npos;
}

// Index just past a document type declaration whose content starts at
// from: '>' inside its internal subset (in brackets) does not end it.
// npos when it does not end.
std::size_t doctypeEnd(std::string_view text, std::size_t from) {
  unsigned brackets = 0;
  for (std::size_t j = from; j < text.size(); ++j) {
    const char c = text[j];
    if (c == '[') {
      ++brackets;
    } else if (c == ']') {
      if (brackets) --brackets;
    } else if (c == '>' && brackets == 0) {
      return j + 1;
    }
  }
  return npos;
}

bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

// The constructs are skipped exactly as the property tree's parser skips
// them, never further: skipping more than the parser would let elements
// it parses go uncounted.
bool xmlNestedTooDeeply(std::string_view text, unsigned limit) {
  unsigned depth = 0;
  std::size_t i = 0;
  for (;;) {
    i = text.find('<', i);
    if (i == npos) return false;
    std::size_t next;
    if (startsWith(text, i, "<!--")) {
      next = pastTerminator(text, i + 4, "-->");
    } else if (startsWith(text, i, "<![CDATA[")) {
      next = pastTerminator(text, i + 9, "]]>");
    } else if (startsWith(text, i, "<?")) {
      next = pastTerminator(text, i + 2, "?>");
    } else if (startsWith(text, i, "<!DOCTYPE") && i + 9 < text.size() && isXmlSpace(text[i + 9])) {
      next = doctypeEnd(text, i + 9);
    } else if (startsWith(text, i, "<!")) {
      next = pastTerminator(text, i + 2, ">");  // other declarations end at the first '>'

    } else if (startsWith(text, i, "</")) {
      next = pastTerminator(text, i + 2, ">");
      if (depth) --depth;
    } else {
      const std::size_t end = tagEnd(text, i + 1);
      if (end == npos) return false;
      if (text[end - 1] != '/' && ++depth > limit) return true;
      next = end + 1;
    }
    if (next == npos) return false;
    i = next;
  }
}

void readXmlText(const std::string& text, pt::ptree& out, int flags, const std::string& source) {
  // The parser recurses once per level of nesting: a hostile document
  // must not be able to exhaust the stack.
  if (xmlNestedTooDeeply(text, kMaxXmlDepth))
    refuse("document nested deeper than " + std::to_string(kMaxXmlDepth) + " elements", source);
  pt::ptree parsed;
  std::istringstream in(text);
  try {
    pt::read_xml(in, parsed, flags);
  } catch (const pt::xml_parser_error& e) {
    throw pt::xml_parser_error(e.message(), source, e.line());
  }
  out.swap(parsed);
}

void readXmlStream(std::istream& in, pt::ptree& out, int flags, const std::string& source) {
  if (!in) refuse("stream not readable", source);
  std::string text;
  char chunk[1 << 16];
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
    text.append(chunk, static_cast<std::size_t>(in.gcount()));
    if (text.size() > kMaxXmlFileSize) refuse(tooLarge(), source);
  }
  if (in.bad()) refuse("read error", source);
  readXmlText(text, out, flags, source);
}

std::string readXmlFileText(const std::filesystem::path& file) {
  const std::string name = file.string();
  // Without O_NONBLOCK opening a FIFO waits for a writer.
  const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) refuse(std::string("cannot open: ") + std::strerror(errno), name);
  struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
  } closer{fd};

  struct stat status {};
  if (::fstat(fd, &status) != 0) refuse(std::string("cannot stat: ") + std::strerror(errno), name);
  if (!S_ISREG(status.st_mode)) refuse("not a regular file", name);
  if (static_cast<std::uint64_t>(status.st_size) > kMaxXmlFileSize) refuse(tooLarge(), name);

  std::string text;
  text.reserve(static_cast<std::size_t>(status.st_size));
  char chunk[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      refuse(std::string("read error: ") + std::strerror(errno), name);
    }
    if (got == 0) break;
    text.append(chunk, static_cast<std::size_t>(got));
    if (text.size() > kMaxXmlFileSize) refuse(tooLarge(), name);  // grew while read
  }
  return text;
}

void readXmlFile(const std::filesystem::path& file, pt::ptree& out, int flags) {
  readXmlText(readXmlFileText(file), out, flags, file.string());
}

}  // namespace Holvine
