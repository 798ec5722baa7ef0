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
  // Definition ids below this keep their walk's plan.
  static constexpr std::uint16_t kMaxKeptWalks = 1024;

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
  // Test tooling: false walks every path in full, as a reference for the
  // kept walks (on by default).
  void keepWalks(bool keep) { mKeepWalks = keep; }
  // Test tooling: false inserts every member at once, as a reference for
  // the members gathered per object (on by default).
  void gatherMembers(bool gather) {
    flushMembers();
    mGatherMembers = gather;
  }
  // Test tooling: false inserts every new member of an object on the
  // spine at once, as a reference for the members that wait beside it (on
  // by default).
  void waitMembers(bool wait) {
    flushAll();
    mWaitMembers = wait;
  }
  Util::Json::Value& get() {
    flushAll();
    ++mEpoch;  // the caller may change it
    return mDocument;
  }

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

  // The node one step down; kept (when given) is set when the step found
  // an existing container in an object and changed nothing. spine tells
  // whether the parent is reached from the root through object members
  // only, and is left telling it of the node returned.
  //
  // Objects keep their members in one block, so an insert moves the
  // members after it: an insert into an object on that spine, where kept
  // nodes live, counts as a change (mEpoch); an insert into an object
  // inside an array cannot move a kept node and does not.
  Util::Json::Value* getNode(Util::Json::Value* parent, const std::string& name, bool isNew,
                             std::size_t depth, std::size_t count, bool flag, bool& spine,
                             bool* kept = nullptr);
  // Places the value (moved from) at the node; spine as getNode leaves it.
  // The key is a walk plan's, which stays in place while members gathered
  // under it wait (see gatherMember).
  void addValueToJson(Util::Json::Value& value, Util::Json::Value* node,
                      const Util::Json::Key& key, bool isArray, bool append, bool spine);
  void addEmptyToJson(Util::Json::Value* node, const Util::Json::Key& key, bool spine);
  // members[key] = value, counting a replaced member, and a member added
  // to an object on the spine, as a change.
  void assignMember(Util::Json::Object& members, const Util::Json::Key& key,
                    Util::Json::Value&& value, bool spine);
  // assignMember for an object off the spine (inside an array, such as a
  // record's element), where no kept node lives: the member is gathered,
  // and the gathered members of one object go in together, each moved
  // once, before anything else touches the document or a walk plan
  // holding a gathered key changes (flushMembers).
  void gatherMember(Util::Json::Object& members, const Util::Json::Key& key,
                    Util::Json::Value&& value);
  void flushMembers() {
    if (mGatheredObject) placeGathered();
  }
  // flushMembers before a walk plan changes or goes: the keys' places
  // may then hold other keys.
  void flushForPlans() {
    flushMembers();
    mOrderCount = 0;
  }
  void placeGathered();
  // New members of one object on the spine wait beside it (mPending) when
  // they would go in before its last member, and are merged into it in
  // one pass: an object that takes many distinct keys out of order would
  // otherwise move its members on every insert. The waiting object stays
  // where it is while no insert reaches the object holding it and no
  // value holding it is replaced; those places merge or drop the waiting
  // members first (flushPendingIn, dropPendingIn).
  bool pendingMember(Util::Json::Object& members, const Util::Json::Key& key,
                     Util::Json::Value& value);
  void flushPending();
  // flushPending when the object waiting is a member of members (an insert
  // into members would move it).
  void flushPendingIn(const Util::Json::Object& members);
  // Forgets the waiting members when the value (about to be replaced)
  // holds the object they wait for.
  void dropPendingIn(const Util::Json::Value& value);
  bool pendingInside(const Util::Json::Object& members) const;
  void flushAll() {
    flushMembers();
    flushPending();
  }
  // The object's members have the kept merge's keys (mMergeExisting first).
  bool mergeKeysMatch(const Util::Json::Object& members) const;

  // The walk of one path, worked out from the path and the array knowledge
  // alone: the steps down from the root (getNode's arguments) and what is
  // done at the node reached.
  static constexpr std::uint32_t kRootComponent = 0xFFFFFFFFu;  // the empty name
  struct WalkStep {
    std::uint32_t component;  // index into the split components, or kRootComponent
    bool isNew;
    bool flag;
    std::size_t depth;
    std::size_t count;
  };
  struct WalkPlan {
    std::vector<WalkStep> steps;
    Util::Json::Key key;
    bool hasValue = false;
    bool isArray = false;
    bool appendAlways = false;  // a value is appended whatever the separator
    bool emptyAlways = false;   // an empty node is added whatever the separator
  };
  // The plan of a definition's walk while no alias or marker or counted
  // array is in force, kept per id, with the leading steps' node while the
  // document has not changed under them (mEpoch).
  struct CachedWalk {
    const PathDescriptor* descriptor = nullptr;
    std::uint64_t generation = 0;
    std::uint64_t arrayMapVersion = 0;
    int level = -1;
    bool hasValue = false;
    bool pathIsArray = false;
    bool parentIsArray = false;
    std::vector<std::string> components;
    WalkPlan plan;
    Util::Json::Value* node = nullptr;
    std::size_t steps = 0;
    std::uint64_t epoch = 0;
  };
  struct SplitPath;
  // Works out the walk; returns the split the steps index (null when none).
  const SplitPath* planWalk(const PathData& path, const ArrayData& k, bool hasValue,
                                   WalkPlan& plan);
  // Walks the plan and places the value (moved from).
  void runWalk(const WalkPlan& plan, const std::vector<std::string>* components,
               Util::Json::Value& value, CachedWalk* cache);
  // The walk of a data chunk by its kept plan, the value moved into the
  // document; false leaves it to handleChunkPath (nothing done, the value
  // untouched).
  bool walkByPlan(const PathDescriptor& descriptor, Util::Json::Value& value, bool hasValue);
  // walkByPlan with the set at hand.
  bool walkByPlan(const ZmlDescriptor& set, const PathDescriptor& descriptor,
                  Util::Json::Value& value, bool hasValue);
  // walkByPlan for a definition whose plan is missing or out of date: the
  // plan worked out anew and walked.
  [[gnu::noinline]] bool replanWalk(const PathDescriptor& descriptor, Util::Json::Value& value,
                                    bool hasValue, int level, std::uint64_t generation);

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
  static bool pathFits(const std::string& path);
  bool pathAllowed(const std::string& path);
  void logLimit(const char* what);

  Util::Json::Value mDocument;
  // Changes whenever a node that a kept walk may lead through is replaced.
  std::uint64_t mEpoch = 1;
  std::uint64_t mArrayMapVersion = 0;
  std::vector<CachedWalk> mWalks;  // by definition id
  bool mKeepWalks = true;
  // Members gathered for one object off the spine, mGathered[0, count):
  // keys distinct (pointing into walk plans), none of them placed yet.
  static constexpr std::size_t kMaxGathered = 32;
  struct GatheredMember {
    const Util::Json::Key* key = nullptr;
    Util::Json::Value value;
  };
  bool mGatherMembers = true;
  Util::Json::Object* mGatheredObject = nullptr;
  std::size_t mGatheredCount = 0;
  std::vector<GatheredMember> mGathered;
  // Every gathered key so far is the one at its place in mOrderKeys.
  bool mGatheredInOrder = false;
  // The key order of the last members placed (records of one layout
  // gather the same keys in the same order): mOrderKeys as gathered,
  // mOrder the sorted positions; none while mOrderCount is 0.
  std::size_t mOrderCount = 0;
  const Util::Json::Key* mOrderKeys[kMaxGathered] = {};
  std::uint8_t mOrder[kMaxGathered] = {};
  // Where the last members placed went, kept while the order stays and
  // they were all new: for each slot of the object, the place in order of
  // the gathered member put there, or kFromExisting + the slot the member
  // came from; with the keys the object had (mMergeExisting of them,
  // kNoMerge when nothing is kept).
  static constexpr std::uint8_t kFromExisting = 2 * kMaxGathered;
  static constexpr std::size_t kNoMerge = static_cast<std::size_t>(-1);
  std::size_t mMergeExisting = kNoMerge;
  Util::Json::Key mMergeKeys[kMaxGathered];
  std::uint8_t mMergeFrom[2 * kMaxGathered] = {};
  // The object whose new members wait (on the spine), and they, in the
  // order they came, with an index by key.
  static constexpr std::size_t kPendingFrom = 16;  // members an object has before new ones wait
  bool mWaitMembers = true;
  Util::Json::Object* mPendingObject = nullptr;
  std::deque<std::pair<Util::Json::Key, Util::Json::Value>> mPending;
  std::unordered_map<std::string_view, std::size_t, ViewHash, std::equal_to<>> mPendingIndex;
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
