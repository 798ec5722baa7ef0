// Reading the library's XML files (the configuration files and the log
// library's index) without trusting them: only regular files, bounded in
// size, and documents nested no deeper than a fixed limit, checked by a
// linear pre-scan before the recursive property tree parser runs.
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <cstdint>
#include <filesystem>
#include <istream>
#include <string>
#include <string_view>

namespace Holvine {

// Largest XML file or stream the readers accept.
inline constexpr std::uint64_t kMaxXmlFileSize = std::uint64_t{64} << 20;  // 64 MiB

// Deepest nesting of elements the readers accept.
inline constexpr unsigned kMaxXmlDepth = 256;

// True when the XML text nests elements deeper than limit. Markup inside
// comments, CDATA sections, processing instructions, declarations (with
// a DOCTYPE's internal subset) and quoted attribute values does not
// count; a construct left open at the end stops the scan (the parser then
// reports it). Linear, constant stack, never throws.
bool xmlNestedTooDeeply(std::string_view text, unsigned limit);

// Parses the XML text into out with the boost::property_tree::xml_parser
// flags (for example trim_whitespace). A document nested deeper than
// kMaxXmlDepth or a syntax error throws
// boost::property_tree::xml_parser_error naming source; out is then
// unchanged. Any thread.
void readXmlText(const std::string& text, boost::property_tree::ptree& out, int flags = 0,
                 const std::string& source = std::string());

// Reads the whole stream and parses it as readXmlText does. A stream
// holding more than kMaxXmlFileSize bytes, or one that fails before its
// end, throws boost::property_tree::xml_parser_error; out is unchanged.
void readXmlStream(std::istream& in, boost::property_tree::ptree& out, int flags = 0,
                   const std::string& source = std::string());

// The whole content of an XML file. The file is opened without blocking
// and read only when it is a regular file (a FIFO, device or directory in
// its place is refused at once) of at most kMaxXmlFileSize bytes. Every
// failure, including a missing file, throws
// boost::property_tree::xml_parser_error naming the file and the reason.
std::string readXmlFileText(const std::filesystem::path& file);

// readXmlFileText, then readXmlText of its content.
void readXmlFile(const std::filesystem::path& file, boost::property_tree::ptree& out,
                 int flags = 0);

}  // namespace Holvine
