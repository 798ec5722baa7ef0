// Diagnostic renderings: property trees as indented XML and byte buffers
// as hexadecimal text, for log lines, console output and files.
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <cstdint>
#include <ostream>
#include <string>

namespace Util {

// The tree as XML, indented by one tab per level, declared "utf-8".
void streamDumpTree(std::ostream& out, const boost::property_tree::ptree& tree);
std::string dumpTree(const boost::property_tree::ptree& tree);
// Creates or replaces the file; throws xml_parser_error when it cannot be
// opened.
void dumpTree(const boost::property_tree::ptree& tree, const std::string& fileName);

// Every byte as two lowercase digits separated by single spaces.
std::string dumpHex(const std::uint8_t* data, unsigned length);

// Prints an optional "title:" line and then per 16 bytes the offset, the
// bytes in hexadecimal and their printable characters to standard output.
void dumpHex16(const char* title, const std::uint8_t* data, unsigned length);

// Writes per 16 bytes "oooooooo: " (baseOffset plus the line's offset, 8
// hexadecimal digits) and the bytes as "xx " (three spaces past the end),
// then a newline. Leaves the stream in decimal base with fill '0'.
void streamDumpHex(std::ostream& out, const std::uint8_t* data, unsigned length,
                   unsigned baseOffset);

}  // namespace Util
