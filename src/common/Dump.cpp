// Implementation of the tree and hexadecimal dumps.
#include "common/Dump.h"

#include <algorithm>
#include <boost/property_tree/xml_parser.hpp>
#include <cstdio>
#include <iomanip>
#include <sstream>

#include "common/StringUtil.h"
#include "core/Exceptions.h"

namespace pt = boost::property_tree;

namespace Util {

namespace {

pt::xml_writer_settings<std::string> dumpSettings() {
  return pt::xml_writer_make_settings<std::string>('\t', 1, "utf-8");
}

}  // namespace

void streamDumpTree(std::ostream& out, const pt::ptree& tree) {
  pt::write_xml(out, tree, dumpSettings());
}

std::string dumpTree(const pt::ptree& tree) {
  std::ostringstream out;
  streamDumpTree(out, tree);
  return out.str();
}

void dumpTree(const pt::ptree& tree, const std::string& fileName) {
  pt::write_xml(fileName, tree, std::locale(), dumpSettings());
}

std::string dumpHex(const std::uint8_t* data, unsigned length) {
  return BufferToHexString(data, length);
}

void dumpHex16(const char* title, const std::uint8_t* data, unsigned length) {
  HOLVINE_ASSERT(data != nullptr || length == 0);
  if (title != nullptr) std::printf("%s:\n", title);
  char column[17] = {0};
  for (unsigned i = 0; i < length; ++i) {
    if (i % 16 == 0) {
      if (i != 0) std::printf("  %s\n", column);
      std::printf("  %04x", i);
      std::fill(column, column + 16, '\0');
    }
    std::printf(" %02x", data[i]);
    column[i % 16] = (data[i] >= 0x20 && data[i] <= 0x7E) ? static_cast<char>(data[i]) : '.';
  }
  if (length % 16 != 0)
    for (unsigned k = 0; k < 16 - length % 16; ++k) std::printf("   ");
  std::printf("  %s\n", column);
}

void streamDumpHex(std::ostream& out, const std::uint8_t* data, unsigned length,
                   unsigned baseOffset) {
  HOLVINE_ASSERT(data != nullptr || length == 0);
  // 64-bit positions: the last line of a buffer near 4 GiB must not wrap.
  for (std::uint64_t i = 0; i < length; i += 16) {
    out << std::hex << std::setw(8) << std::setfill('0')
        << static_cast<std::uint32_t>(baseOffset + i) << ": ";
    for (std::uint64_t j = i; j < i + 16; ++j) {
      if (j < length)
        out << std::setw(2) << std::setfill('0') << static_cast<unsigned>(data[j]) << " ";
      else
        out << "   ";
    }
    out << out.widen('\n');
    out.flush();
  }
  out << std::dec;
}

}  // namespace Util
