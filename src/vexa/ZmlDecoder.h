// The decoder of binary messages into markup trees. The parser hands it
// every chunk in message order; it resolves each value's full path (open
// aliases and counted arrays), turns the value into text and keeps one
// record per value. getData builds the tree from the records (a '+' mark
// starts a new element, other values join the element last made), get
// writes it as tab-indented XML in which explicit-tag nodes stand as text
// of their parent.
//
// Bounds: paths of more than kMaxPathDepth components are skipped (logged
// once per message), at most kMaxOpenArrays arrays and kMaxOpenAliases
// aliases are in force at a time, and counted arrays inside group data read
// only the elements that fit into the chunk.
//
// A decoder serves one message on one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/property_tree/ptree.hpp>

#include "vexa/DecoderBase.h"

namespace BZML {

// One recorded value.
struct ChunkData {
  ChunkData() = default;
  // Id, format and precision of the definition itself; path, '+' mark and
  // kind of its reference when it has one.
  explicit ChunkData(const PathDescriptor* descriptor);

  std::uint16_t id = 0;
  std::uint32_t format = FormatUnset;
  std::uint8_t precision = 255;
  bool hasPlus = false;
  std::uint64_t plusPosition = 0;
  std::string path;
  std::string value;
  std::string value2;          // unused by the markup decoder
  std::string attributeKey;    // "<xmlattr>.xsi:nil" for nil values
  std::string attributeValue;  // "true" then
  std::uint32_t kind = KindUnset;
  bool isReference = false;
  std::uint32_t referenceFormat = FormatUnset;
};

class ZmlDecoder : public DecoderBase {
 public:
  static constexpr std::size_t kMaxPathDepth = 128;
  static constexpr std::size_t kMaxOpenArrays = 64;
  static constexpr std::size_t kMaxOpenAliases = 64;

  explicit ZmlDecoder(std::weak_ptr<ZmlDescriptor> descriptor);
  ~ZmlDecoder() override;

  // Descriptors are taken in message order.
  bool descriptorPreParsing() override { return false; }
  std::size_t addChunk(const PathDescriptor* descriptor, const std::uint8_t* data, std::size_t size,
                       Placement placement) override;
  // The XML text of getData; nothing (logged) when the tree cannot be built
  // or written.
  void get(std::ostream& out) override;

  // The tree of the records so far. Raises boost::bad_lexical_cast for an
  // alias closer whose value is no integer.
  boost::property_tree::ptree getData();

  // The XML text of any tree as get writes it; "" (logged) on failure.
  static std::string treeToStr(const boost::property_tree::ptree& tree);

  // A record; std::out_of_range past the end.
  ChunkData getChunkData(unsigned index) const;
  std::size_t recordCount() const { return mRecords.size(); }
  // The node made for a full path by the last getData, or null.
  const boost::property_tree::ptree* getNodeForPath(const std::string& path) const;
  // The time text of a decimal stored time value; raises
  // boost::bad_lexical_cast for a text that is no unsigned number.
  std::string iso8601TimeConversion(const std::string& value, std::uint32_t format) const;
  using DecoderBase::iso8601TimeConversion;

 private:
  using NodeMap = std::map<std::string, boost::property_tree::ptree*>;

  // Stream state.
  void resolveAliases(ChunkData& record) const;
  void resolveArrays(const PathDescriptor& descriptor, ChunkData& record) const;
  bool openArray(const PathDescriptor& descriptor, ChunkData& record);
  void openAlias(const PathDescriptor& descriptor);
  void closeAliases(const Value& count);
  void closeArray(ChunkData& record);
  void separateArray(ChunkData& record);
  // The elements of a counted array inside group data, as many as fit.
  std::size_t handleArrayInGroup(const PathDescriptor& element, const std::uint8_t* data,
                                 std::size_t size, std::uint64_t count);
  void valueToText(const PathDescriptor& descriptor, const Value& value, ChunkData& record) const;
  bool pathTooDeep(const ChunkData& record);

  // Tree building.
  boost::property_tree::ptree* createPath(const std::string& relative,
                                          boost::property_tree::ptree& node, std::string& base);
  void storeValue(boost::property_tree::ptree& node, const std::string& nodePath,
                  const std::string& leaf, const ChunkData& record);
  void forgetBelow(const std::string& prefix);

  std::vector<ChunkData> mRecords;
  boost::property_tree::ptree mTree;
  NodeMap mNodes;
  bool mDeepPathLogged = false;
  bool mStackLimitLogged = false;
};

}  // namespace BZML
