// The decoder of binary messages into markup trees. The parser hands it
// every chunk in message order; it resolves each value's full path (open
// aliases and counted arrays), turns the value into text and keeps one
// record per value. getData builds the tree from the records (a '+' mark
// starts a new element, other values join the element last made), get
// writes it as tab-indented XML in which explicit-tag nodes stand as text
// of their parent. Records of one path, mark and kind share what their
// place needs, worked out once; the tree is built in one pass, children
// appended in order.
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
#include <string_view>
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

  // With keepRecords false the tree is built as the values come and no
  // record is kept: getChunkData has none, getData and get give the tree
  // built so far (ZmlParser decodes so).
  explicit ZmlDecoder(std::weak_ptr<ZmlDescriptor> descriptor, bool keepRecords = true);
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
  // getData, the tree handed over rather than copied: the decoder keeps no
  // tree after (getNodeForPath then finds nothing).
  boost::property_tree::ptree takeData();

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
  // The nodes made so far by full path (joined non-empty components), as a
  // tree of components. A node is known while it was set after every
  // forgetting of the nodes below its ancestors (clock stamps), so that
  // forgetting a whole branch is one step. Entries are never removed.
  struct PathNode {
    boost::property_tree::ptree* node = nullptr;
    std::uint64_t setAt = 0;
    std::uint64_t forgotBelowAt = 0;
    std::map<std::string, std::unique_ptr<PathNode>, std::less<>> children;
    // The component with an empty tree, copied for each node made.
    std::unique_ptr<boost::property_tree::ptree::value_type> made;
  };

  // What a record's place in the tree depends on: its full path, '+' mark
  // and kind. Records share them; the tree steps are worked out once.
  struct Shape {
    std::string path;
    bool hasPlus = false;
    std::uint64_t plusPosition = 0;
    std::uint32_t kind = KindUnset;
    bool tooDeep = false;
    bool planned = false;
    bool container = false;
    std::string leaf;
    // The path up to the node the record looks for, and where each of its
    // components ends (components may be empty).
    std::string lookup;
    std::vector<std::size_t> lookupEnds;
    // For a path of non-empty components whose lookup path is its first
    // lookupDepth components: the entry of each component (made on first
    // use; entries stay) and where each ends.
    bool chained = false;
    std::size_t lookupDepth = 0;
    std::vector<PathNode*> chain;
    std::vector<std::size_t> ends;
    // The leaf with an empty tree, copied for each new leaf.
    std::unique_ptr<boost::property_tree::ptree::value_type> leafNode;
  };
  // One kept record: its shape, value text and what getChunkData reports.
  struct Record {
    std::uint32_t shape = 0;
    std::uint16_t id = 0;
    std::uint8_t precision = 255;
    bool nil = false;
    bool isReference = false;
    std::uint32_t format = FormatUnset;
    std::uint32_t referenceFormat = FormatUnset;
    std::string value;
  };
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
  // The value's text into text; true for a nil value.
  bool valueText(const PathDescriptor& descriptor, const Value& value, std::uint32_t kind,
                 std::string& text) const;
  bool pathTooDeep(const Shape& shape);
  // The shape of the path, mark and kind, made when new.
  std::uint32_t shapeOf(const std::string& path, bool hasPlus, std::uint64_t plusPosition,
                        std::uint32_t kind);
  // The shape of a definition's own path (kept per id).
  std::uint32_t shapeOf(const PathDescriptor& source);
  // Keeps the record (or places it, with no records kept).
  void keep(ChunkData&& record);
  void keep(Record&& record);

  // Tree building. buildTree makes the tree of the records (with records
  // kept) or raises again what stopped the tree built as values came.
  void buildTree();
  void resetTree();
  void place(const Shape& shape, const std::string& value, bool nil);
  void plan(Shape& shape);
  void placeChained(const Shape& shape, const std::string& value, bool nil);
  PathNode* child(PathNode& parent, std::string_view name);
  void setNode(PathNode& entry, boost::property_tree::ptree* node) {
    entry.node = node;
    entry.setAt = ++mClock;
  }
  void forgetBelow(PathNode& entry) { entry.forgotBelowAt = ++mClock; }
  // Forgets every node whose full path begins with the text.
  void forgetPrefix(std::string_view prefix);
  const PathNode* findNode(std::string_view path) const;
  boost::property_tree::ptree* createPath(const std::string& path, std::size_t begin,
                                          std::size_t end, boost::property_tree::ptree& node,
                                          PathNode*& base);
  // createPath for a chained shape: components first to the last one
  // ending at or before end.
  boost::property_tree::ptree* createChained(const Shape& shape, std::size_t first,
                                             std::size_t end, boost::property_tree::ptree& node,
                                             PathNode*& base);
  void storeValue(boost::property_tree::ptree& node, PathNode& nodeEntry, const std::string& leaf,
                  const Shape& shape, const std::string& value, bool nil);

  bool mKeepRecords;
  std::vector<Record> mRecords;
  std::vector<Shape> mShapes;
  std::map<std::string, std::vector<std::uint32_t>, std::less<>> mShapesByPath;
  // By definition id: the shape of its own path, kShapeNone when not made.
  static constexpr std::uint32_t kShapeNone = 0xFFFFFFFFu;
  std::vector<std::uint32_t> mShapeById;
  boost::property_tree::ptree mTree;
  PathNode mRoot;
  std::uint64_t mClock = 0;
  std::vector<std::string> mAliasPaths;
  // With no records kept: the alias closer text that could not be read
  // (the tree stops there), raised again by getData.
  bool mTreeFailed = false;
  std::string mFailedCount;
  bool mDeepPathLogged = false;
  bool mStackLimitLogged = false;
};

}  // namespace BZML
