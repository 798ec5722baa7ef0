// The entry point for reading and writing binary messages: owns (shares)
// the descriptor set that the messages define, runs the chunk loop of a
// message into a decoder, and keeps the bytes of the last encoded message.
//
// A message is the 8-byte header ("VEXA" and four version digits) and
// chunks: an id byte (0xFF: a 16-bit id follows), a size byte (0xFF: a
// 32-bit size follows), the payload. Id 0 carries a definition, id 0 with
// size 0 ends the message. Failures of the message as a whole raise
// VexaException; a broken chunk header or payload ends reading (logged),
// and what was decoded before stands.
//
// A parser, and the decoders and encoders it drives, serve one call on one
// thread at a time; the descriptor set guards itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/property_tree/ptree.hpp>

#include "common/Json.h"
#include "vexa/DecoderBase.h"
#include "vexa/EncoderBase.h"
#include "vexa/TimelineJsonFormatter.h"
#include "vexa/ZmlDescriptor.h"

namespace BZML {

// The read cursor of one decode. No read goes past the size: a read of n
// bytes takes the smaller of n and what remains.
struct DataBuffer {
  DataBuffer(const std::uint8_t* bytes, std::uint64_t length)
      : data(bytes), size(bytes ? length : 0), position(0) {}

  std::uint64_t remaining() const { return size - position; }
  bool atEnd() const { return position >= size; }
  // Takes up to n bytes; returns how many were taken, start pointing at
  // them.
  std::uint64_t read(std::uint64_t n, const std::uint8_t*& start);

  const std::uint8_t* data;  // not owned
  std::uint64_t size;
  std::uint64_t position;
};

class ZmlParser {
 public:
  struct ChunkHeader {
    std::uint16_t id = 0;
    std::uint64_t size = 0;
  };

  // With a new, empty descriptor set.
  ZmlParser();
  explicit ZmlParser(std::shared_ptr<ZmlDescriptor> descriptor);
  ~ZmlParser();
  ZmlParser(const ZmlParser&) = delete;
  ZmlParser& operator=(const ZmlParser&) = delete;

  // Later decodes and encodes use the given set.
  void setDescriptors(std::shared_ptr<ZmlDescriptor> descriptor);
  const std::shared_ptr<ZmlDescriptor>& getDescriptor() const { return mDescriptor; }

  // Decoding. Each raises VexaException for a message shorter than its
  // header, a wrong magic and corrupt descriptor text (the set keeps the
  // definitions read before), and passes on what the decoder raises.
  //
  // The markup tree of the message.
  boost::property_tree::ptree decode(const std::uint8_t* data, std::uint64_t size);
  // Its XML text.
  void decodeToZml(const std::uint8_t* data, std::uint64_t size, std::ostream& out);
  // Its JSON text, compact or indented.
  void decodeToJson(const std::uint8_t* data, std::uint64_t size, std::ostream& out, bool pretty);
  // Its JSON document.
  Util::Json::Value decodeToJson(const std::uint8_t* data, std::uint64_t size);
  // Its JSON document split into timeline documents: their texts, or with
  // a name the files written (the list's contents are replaced).
  void decodeToJson(const std::uint8_t* data, std::uint64_t size, std::vector<std::string>& texts,
                    const TimelineJsonFormatter::Options& options);
  void decodeToJson(const std::uint8_t* data, std::uint64_t size, const std::string& name,
                    std::vector<std::string>& files, const TimelineJsonFormatter::Options& options);

  // Encoding: the message becomes getData() (unchanged when the encoder
  // raises); the result is its size, 0 only for markup text that is no
  // XML. The chunk limit is the largest chunk, header included (0: none).
  std::uint64_t encode(const boost::property_tree::ptree& tree, const std::string& path,
                       std::uint64_t limit);
  std::uint64_t encode(const std::string& xml, const std::string& path, std::uint64_t limit);
  std::uint64_t encodeJson(const std::string& text, std::uint64_t limit);

  // Decodes one message into the decoder (made over getDescriptor()).
  // Raises VexaException for a message shorter than its header, a wrong
  // magic and corrupt descriptor text.
  void decodeWith(DecoderBase& decoder, const std::uint8_t* data, std::uint64_t size);
  // Keeps the bytes the encoder wrote as the parser's message; returns
  // their number. (An encoder that raised keeps the previous message.)
  std::uint64_t keepEncoded(const EncoderBase& encoder);

  // The message written by the last encode.
  const std::vector<std::uint8_t>& getData() const { return mData; }
  std::uint64_t getDataSize() const { return mData.size(); }

  // The message loop.
  void parse(DecoderBase& decoder, DataBuffer& buffer);
  // The descriptor pre-pass; true when the message holds no value chunk.
  bool parseDescriptors(DecoderBase& decoder, DataBuffer& buffer, std::uint32_t version);
  // One chunk; false ends the loop.
  bool parseChunk(DecoderBase& decoder, DataBuffer& buffer, std::uint32_t version);
  // One chunk header; id and size 0 when a read fails (logged).
  static ChunkHeader parseChunkHeader(DataBuffer& buffer);

  // Replaces the map with the arrays the '+' marks of the set describe:
  // container path -> element name, or the path of a repeated node -> "".
  static void findArrays(std::weak_ptr<ZmlDescriptor> descriptor,
                         std::map<std::string, std::string>& arrays);

 private:
  std::shared_ptr<ZmlDescriptor> mDescriptor;
  std::vector<std::uint8_t> mData;
};

}  // namespace BZML
