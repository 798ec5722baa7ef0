// The message loop, the descriptor pre-pass, chunk headers and the array
// containers of the '+' marks.
#include "vexa/ZmlParser.h"

#include <algorithm>
#include <optional>
#include <set>
#include <utility>

#include "core/Log.h"
#include "vexa/JsonDecoder.h"
#include "vexa/JsonEncoder.h"
#include "vexa/ArrayPaths.h"
#include "vexa/VexaException.h"
#include "vexa/ZmlDecoder.h"
#include "vexa/ZmlEncoder.h"

namespace BZML {

namespace {

std::uint32_t bigEndian32(const std::uint8_t* bytes) {
  return (static_cast<std::uint32_t>(bytes[0]) << 24) |
         (static_cast<std::uint32_t>(bytes[1]) << 16) |
         (static_cast<std::uint32_t>(bytes[2]) << 8) | static_cast<std::uint32_t>(bytes[3]);
}

}  // namespace

std::uint64_t DataBuffer::read(std::uint64_t n, const std::uint8_t*& start) {
  const std::uint64_t taken = std::min(n, remaining());
  start = data + position;
  position += taken;
  return taken;
}

ZmlParser::ZmlParser() : mDescriptor(std::make_shared<ZmlDescriptor>()) {}

ZmlParser::ZmlParser(std::shared_ptr<ZmlDescriptor> descriptor)
    : mDescriptor(std::move(descriptor)) {}

ZmlParser::~ZmlParser() = default;

void ZmlParser::setDescriptors(std::shared_ptr<ZmlDescriptor> descriptor) {
  mDescriptor = std::move(descriptor);
}

void ZmlParser::decodeWith(DecoderBase& decoder, const std::uint8_t* data, std::uint64_t size) {
  DataBuffer buffer(data, size);
  parse(decoder, buffer);
}

std::uint64_t ZmlParser::keepEncoded(const EncoderBase& encoder) {
  mData = encoder.getData();
  return mData.size();
}

boost::property_tree::ptree ZmlParser::decode(const std::uint8_t* data, std::uint64_t size) {
  ZmlDecoder decoder(mDescriptor, false);
  decodeWith(decoder, data, size);
  return decoder.takeData();
}

void ZmlParser::decodeToZml(const std::uint8_t* data, std::uint64_t size, std::ostream& out) {
  ZmlDecoder decoder(mDescriptor, false);
  decodeWith(decoder, data, size);
  decoder.get(out);
}

void ZmlParser::decodeToJson(const std::uint8_t* data, std::uint64_t size, std::ostream& out,
                             bool pretty) {
  JsonDecoder decoder(mDescriptor);
  decodeWith(decoder, data, size);
  if (pretty)
    out << Util::Json::writePretty(decoder.get());
  else
    decoder.get(out);
}

Util::Json::Value ZmlParser::decodeToJson(const std::uint8_t* data, std::uint64_t size) {
  JsonDecoder decoder(mDescriptor);
  decodeWith(decoder, data, size);
  // The decoder ends here: its document is handed over, not copied.
  return std::move(decoder.get());
}

void ZmlParser::decodeToJson(const std::uint8_t* data, std::uint64_t size,
                             std::vector<std::string>& texts,
                             const TimelineJsonFormatter::Options& options) {
  decodeToJson(data, size, std::string(), texts, options);
}

void ZmlParser::decodeToJson(const std::uint8_t* data, std::uint64_t size, const std::string& name,
                             std::vector<std::string>& files,
                             const TimelineJsonFormatter::Options& options) {
  JsonDecoder decoder(mDescriptor);
  decodeWith(decoder, data, size);
  TimelineJsonFormatter formatter(mDescriptor, options, name);
  files = formatter.split(decoder.get());
}

std::uint64_t ZmlParser::encode(const boost::property_tree::ptree& tree, const std::string& path,
                                std::uint64_t limit) {
  ZmlEncoder encoder(mDescriptor);
  encoder.encode(tree, path, limit);
  return keepEncoded(encoder);
}

std::uint64_t ZmlParser::encode(const std::string& xml, const std::string& path,
                                std::uint64_t limit) {
  ZmlEncoder encoder(mDescriptor);
  encoder.encode(xml, path, limit);
  return keepEncoded(encoder);
}

std::uint64_t ZmlParser::encodeJson(const std::string& text, std::uint64_t limit) {
  JsonEncoder encoder(mDescriptor);
  encoder.encode(text, limit);
  return keepEncoded(encoder);
}

void ZmlParser::parse(DecoderBase& decoder, DataBuffer& buffer) {
  const std::uint8_t* header = nullptr;
  if (buffer.read(kMessageHeaderSize, header) < kMessageHeaderSize)
    throw VexaException("ZmlParser::decode: unexpected end of message");
  if (bigEndian32(header) != kMessageMagic)
    throw VexaException("ZmlParser::decode: unknown message");
  const std::uint32_t version = bigEndian32(header + 4);
  decoder.setMessageVersion(version);
  decoder.grantSteps(buffer.size);

  if (decoder.descriptorPreParsing()) {
    if (parseDescriptors(decoder, buffer, version)) return;
    buffer.position = std::min<std::uint64_t>(kMessageHeaderSize, buffer.size);
  }
  while (!buffer.atEnd())
    if (!parseChunk(decoder, buffer, version)) break;
}

bool ZmlParser::parseDescriptors(DecoderBase& decoder, DataBuffer& buffer, std::uint32_t version) {
  if (std::shared_ptr<ZmlDescriptor> set = decoder.lockDescriptor()) set->setVersion(version);
  bool onlyDescriptors = true;
  while (!buffer.atEnd()) {
    const ChunkHeader chunk = parseChunkHeader(buffer);
    const std::uint8_t* payload = nullptr;
    if (chunk.id == 0 && chunk.size > 0) {
      if (buffer.remaining() < chunk.size) {
        HLOG_ERROR("ZmlParser::parseDescriptors: Not enough data to read");
        return onlyDescriptors;
      }
      buffer.read(chunk.size, payload);
      decoder.handleDescriptor(payload, chunk.size);
    } else {
      buffer.read(chunk.size, payload);
      if (chunk.id != 0) onlyDescriptors = false;
    }
  }
  return onlyDescriptors;
}

bool ZmlParser::parseChunk(DecoderBase& decoder, DataBuffer& buffer, std::uint32_t version) {
  const ChunkHeader chunk = parseChunkHeader(buffer);
  if (chunk.id == 0 && chunk.size == 0) return false;
  const std::uint8_t* payload = nullptr;
  if (chunk.size > 0) {
    if (buffer.remaining() < chunk.size) {
      HLOG_ERROR("ZmlParser::decode: Not enough data to read");
      return false;
    }
    buffer.read(chunk.size, payload);
  }

  std::shared_ptr<ZmlDescriptor> set = decoder.lockDescriptor();
  if (chunk.id == 0) {
    if (set) set->setVersion(version);
    decoder.handleDescriptor(payload, chunk.size);
    return true;
  }
  const PathDescriptor* descriptor = set ? set->getDescriptor(chunk.id) : nullptr;
  if (!descriptor) {
    HLOG_INFO("ZmlParser::decode: unknown chunk id: %d, skipping", chunk.id);
    return true;
  }
  if (chunk.size == 0) {
    decoder.handleChunk(descriptor, nullptr, 0);
    return true;
  }
  decoder.handleChunks(descriptor, payload, chunk.size);
  return true;
}

ZmlParser::ChunkHeader ZmlParser::parseChunkHeader(DataBuffer& buffer) {
  ChunkHeader chunk;
  const std::uint8_t* bytes = nullptr;
  if (buffer.read(1, bytes) < 1) {
    HLOG_ERROR("ZmlParser::decode: Failed to read uint8 id from header");
    return {};
  }
  chunk.id = bytes[0];
  if (bytes[0] == kEscape) {
    if (buffer.read(2, bytes) < 2) {
      HLOG_ERROR("ZmlParser::decode: Failed to read uint16 id from header");
      return {};
    }
    chunk.id = static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
  }
  if (buffer.read(1, bytes) < 1) {
    HLOG_ERROR("ZmlParser::decode: Failed to read uint8 size from header");
    return {};
  }
  chunk.size = bytes[0];
  if (bytes[0] == kEscape) {
    if (buffer.read(4, bytes) < 4) {
      HLOG_ERROR("ZmlParser::decode: Failed to read uint32 size from header");
      return {};
    }
    chunk.size =
        static_cast<std::uint64_t>(bytes[0]) | (static_cast<std::uint64_t>(bytes[1]) << 8) |
        (static_cast<std::uint64_t>(bytes[2]) << 16) | (static_cast<std::uint64_t>(bytes[3]) << 24);
  }
  return chunk;
}

void ZmlParser::findArrays(std::weak_ptr<ZmlDescriptor> descriptor,
                           std::map<std::string, std::string>& arrays) {
  BZML::findArrays(std::move(descriptor), arrays);
}

}  // namespace BZML
