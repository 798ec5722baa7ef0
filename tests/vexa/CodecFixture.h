// Helpers of the codec tests: definitions parsed straight into a set, and
// messages decoded into a recording decoder.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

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

}  // namespace VexaTest
