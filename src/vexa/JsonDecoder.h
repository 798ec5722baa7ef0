// The decoder of binary messages into one JSON document. Every descriptor
// path names a place in the document: the decoder walks it from the root,
// making objects and arrays on the way, and stores the value under the
// last component. Arrays come in three models: inferred from the '+' marks
// of the paths (before "0113"), opened by marker chunks ("0112"), or
// counted arrays ("0113"), which nest and may stand inside group records.
//
// Bounds: at most kMaxOpenArrays arrays and kMaxOpenAliases aliases are in
// force, paths of more than kMaxPathDepth components (or walks that would
// make the document deeper than kMaxDocumentDepth) are skipped, counted
// arrays in group data read only the elements that fit into the chunk, and
// the array containers of the '+' marks are rebuilt within a work budget
// per message. All of them are logged once per decoder.
//
// A decoder serves one message at a time on one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/Json.h"
#include "vexa/DecoderBase.h"

namespace BZML {

class JsonDecoder : public DecoderBase {
 public:
  static constexpr std::size_t kMaxOpenArrays = 64;
  static constexpr std::size_t kMaxOpenAliases = 64;
  static constexpr std::size_t kMaxPathDepth = 128;
  static constexpr std::size_t kMaxDocumentDepth = 256;
  // Descriptor visits allowed for rebuilding the array containers.
  static constexpr std::uint64_t kArrayMapBudget = 1 << 24;
  // Distinct walked paths whose split is kept.
  static constexpr std::size_t kMaxCachedSplits = 4096;

  // The array knowledge of one path walk.
  struct ArrayData {
    // Per array path, one flag per nesting level (outermost first): a new
    // element starts there.
    std::map<std::string, std::deque<bool>> states;
    // 1 inferred list, 2 marker array, 4 counted array.
    std::map<std::string, std::uint8_t> types;
    bool pathIsArray = false;
    bool parentIsArray = false;

    void set(const std::string& path, bool state, std::uint8_t type);
    void set(const std::string& path, const std::deque<bool>& queue, std::uint8_t type);
    void update(const std::string& oldPath, const std::string& newPath, bool state);
    std::uint8_t getArrayType(const std::string& path) const;
    std::deque<bool> getStates(const std::string& path) const;
    bool hasStates(const std::string& path) const { return states.count(path) != 0; }
    void clear();
  };

  // The path of one chunk with its '+' mark.
  struct PathData {
    std::string path;
    bool hasMark = false;
    std::uint64_t markPosition = 0;
    // The node at the prefix starts a new element.
    bool isNewNode(const std::string& prefix) const;
  };

  explicit JsonDecoder(std::weak_ptr<ZmlDescriptor> descriptor);
  ~JsonDecoder() override;

  bool handleDescriptor(const std::uint8_t* data, std::size_t size) override;
  bool descriptorPreParsing() override { return true; }
  // Raises the JSON type error (std::runtime_error) for an alias closer
  // whose value is no integer while aliases are open.
  std::size_t addChunk(const PathDescriptor* descriptor, const std::uint8_t* data, std::size_t size,
                       Placement placement) override;
  // Writes the document compactly and empties it (its kind stays).
  void get(std::ostream& out) override;
  // With embed set, the timeline samples are put in their embedded form
  // first.
  void get(std::ostream& out, bool embed);
  Util::Json::Value& get() { return mDocument; }

 private:
  PathData resolveAlias(const PathDescriptor& descriptor) const;
  std::size_t handleDataChunk(const PathDescriptor& descriptor, const std::uint8_t* data,
                              std::size_t size, Placement placement, bool read);
  std::size_t handleAliasOpeningChunk(const PathDescriptor& descriptor);
  std::size_t handleAliasClosingChunk(const PathDescriptor& descriptor, const std::uint8_t* data,
                                      std::size_t size, Placement placement);
  std::size_t handleArrayOpeningChunk(const PathDescriptor& descriptor, const std::uint8_t* data,
                                      std::size_t size, Placement placement);
  std::size_t handleArrayInGroup(const PathDescriptor& array, const std::uint8_t* data,
                                 std::size_t size, std::uint64_t count);
  std::size_t handleArrayClosingChunk(const PathDescriptor& descriptor, std::size_t size,
                                      Placement placement);
  void handleChunkPath(const PathDescriptor* descriptor, PathData path,
                       const Util::Json::Value& value, bool hasValue);

  int resolveArrayLevel() const;
  const ArrayData& resolveArray(int level, const PathDescriptor* descriptor, PathData& path,
                                ArrayData& scratch);
  void resolvePreVexa112Array(const PathData& path);
  void resolveVexa112Array(const PathData& path, ArrayData& scratch);
  void resolveVexa113Array(const PathDescriptor* descriptor, PathData& path, ArrayData& scratch);

  Util::Json::Value* getNode(Util::Json::Value* parent, const std::string& name, bool isNew,
                             std::size_t depth, std::size_t count, bool flag);
  void addValueToJson(const Util::Json::Value& value, Util::Json::Value* node,
                      const std::string& key, bool isArray, bool append);
  static void addEmptyToJson(Util::Json::Value* node, const std::string& key);

  // The non-empty components of a dotted path, each with the path up to
  // and including it (components joined by '.').
  struct SplitPath {
    std::vector<std::string> components;
    std::vector<std::string> prefixes;
  };
  struct ViewHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
      return std::hash<std::string_view>()(text);
    }
  };
  // The split of a walked path, made once per distinct path.
  const SplitPath& splitOf(std::string_view path);

  void rebuildArrayMap();
  bool pathAllowed(const std::string& path);
  void logLimit(const char* what);

  Util::Json::Value mDocument;
  std::unordered_map<std::string, SplitPath, ViewHash, std::equal_to<>> mSplits;
  std::map<std::string, std::string> mArrayMap;
  ArrayData mOpenMarkerArray;
  ArrayData mInferredArrays;
  bool mDescriptorsChanged;
  bool mSeparatorSeen;
  bool mMarkerArrayOpen;
  std::uint64_t mArrayMapWork;
  bool mLimitLogged;
};

}  // namespace BZML
