// Helpers of the codec tests: definitions parsed straight into a set, and
// messages decoded into a recording decoder, a markup tree, XML text or
// JSON, always from a buffer of the message's exact size.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>

#include <boost/property_tree/ptree.hpp>

#include "MessageWriter.h"
#include "RecordingDecoder.h"
#include "support/LogCapture.h"
#include "vexa/ZmlDescriptor.h"
#include "vexa/ZmlParser.h"

namespace VexaTest {

// Every captured line, for failure messages.
inline std::string logText(const TestSupport::LogCapture& log) {
  std::string text;
  for (const auto& line : log.lines()) text += line.second + "\n";
  return text;
}

using VexaTestKit::Bytes;

// The payload of a definition chunk: the id, then each line and a LF.
inline Bytes definitionPayload(std::uint16_t id, std::initializer_list<std::string> lines) {
  Bytes payload = VexaTestKit::le16(id);
  for (const std::string& line : lines) {
    payload.insert(payload.end(), line.begin(), line.end());
    payload.push_back('\n');
  }
  return payload;
}

inline bool define(BZML::ZmlDescriptor& set, std::uint16_t id,
                   std::initializer_list<std::string> lines) {
  const Bytes payload = definitionPayload(id, lines);
  return set.parseDescriptor(payload.data(), payload.size());
}

// Decodes the message with a fresh recording decoder over the parser's set
// (the bytes copied to a buffer of their exact size) and returns its text.
inline std::string decodeText(BZML::ZmlParser& parser, const Bytes& message, bool prePass = false) {
  VexaTestKit::RecordingDecoder decoder(parser.getDescriptor(), prePass);
  std::unique_ptr<std::uint8_t[]> exact;
  if (!message.empty()) exact = std::make_unique<std::uint8_t[]>(message.size());
  for (std::size_t i = 0; i < message.size(); ++i) exact[i] = message[i];
  parser.decodeWith(decoder, exact.get(), message.size());
  return decoder.text();
}

inline std::string decodeText(const Bytes& message, bool prePass = false) {
  BZML::ZmlParser parser;
  return decodeText(parser, message, prePass);
}

// The message in a buffer of its exact size, so reads past it are caught.
class ExactBuffer {
 public:
  explicit ExactBuffer(const Bytes& message) : mSize(message.size()) {
    if (mSize > 0) mBytes = std::make_unique<std::uint8_t[]>(mSize);
    for (std::size_t i = 0; i < mSize; ++i) mBytes[i] = message[i];
  }
  const std::uint8_t* data() const { return mBytes.get(); }
  std::size_t size() const { return mSize; }

 private:
  std::unique_ptr<std::uint8_t[]> mBytes;
  std::size_t mSize;
};

inline boost::property_tree::ptree decodeTree(BZML::ZmlParser& parser, const Bytes& message) {
  const ExactBuffer exact(message);
  return parser.decode(exact.data(), exact.size());
}

inline std::string decodeXml(BZML::ZmlParser& parser, const Bytes& message) {
  const ExactBuffer exact(message);
  std::ostringstream out;
  parser.decodeToZml(exact.data(), exact.size(), out);
  return out.str();
}

inline std::string decodeXml(const Bytes& message) {
  BZML::ZmlParser parser;
  return decodeXml(parser, message);
}

inline std::string decodeJson(BZML::ZmlParser& parser, const Bytes& message) {
  const ExactBuffer exact(message);
  std::ostringstream out;
  parser.decodeToJson(exact.data(), exact.size(), out, false);
  return out.str();
}

inline std::string decodeJson(const Bytes& message) {
  BZML::ZmlParser parser;
  return decodeJson(parser, message);
}

// A session record (group 7): a counted array of laps inline, each lap a
// '+' element record of time (uint16) and heart rate (uint8), then the
// session's name "am".
inline Bytes sessionMessage(std::uint8_t count, const Bytes& laps) {
  VexaTestKit::MessageWriter m("0113");
  m.definition(1, {"<PTH>+Lap.Time", "<FRM>uint16"})
      .definition(2, {"<PTH>Lap.HR", "<FRM>uint8"})
      .definition(3, {"<GRP>1,2"})
      .definition(4, {"<FRM>uint8", "<PTH>Laps[&3"})
      .definition(5, {"<PTH>Session.Name", "<FRM>utf8"})
      .definition(6, {"<PTH>]"})
      .definition(7, {"<GRP>4,5"})
      .chunk(7, VexaTestKit::cat({VexaTestKit::u8(count), laps, VexaTestKit::cstr("am")}));
  return m.bytes();
}

// The version digits as the set keeps them ("0113" -> 0x30313133).
inline std::uint32_t versionNumber(const std::string& digits) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4 && i < digits.size(); ++i)
    v = (v << 8) | static_cast<std::uint8_t>(digits[i]);
  return v;
}

// The XML text of a document: the declaration the decoder writes, then
// the lines given, each ended by a line feed.
inline std::string xmlDocument(std::initializer_list<std::string> lines) {
  std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

}  // namespace VexaTest
