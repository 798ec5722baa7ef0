// Decoding messages into one JSON document: chunk dispatch, aliases, the
// three array models and the path walk that places each value.
//
// Sections: ArrayData and PathData; the decoder (chunks, aliases, arrays
// opened and closed); array knowledge; the walk (plans, nodes, values and
// gathered members); members waiting for an object on the spine; output.
#include "vexa/JsonDecoder.h"

#include <algorithm>
#include <ostream>

#include "core/Log.h"
#include "vexa/TimelineJsonFormatter.h"
#include "vexa/ZmlDescriptor.h"
#include "vexa/ArrayPaths.h"

namespace BZML {

using Util::Json::Array;
using Util::Json::Object;
namespace Json = Util::Json;

namespace {

// The flag of an open array entry: no element has arrived yet.
constexpr std::uint8_t kPendingElement = 1;
// Longest path a chunk may have.
constexpr std::size_t kMaxPathLength = 4096;

// compare clips the range to the text's length, so a text shorter than the prefix gives false and
// does not throw.
bool startsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// Begins with the prefix followed by '.'.
bool startsWithComponent(const std::string& text, const std::string& prefix) {
  // The dot test keeps a sibling with a longer name out: with the prefix "a", "a.b" passes while
  // "ab" and "a" itself do not.
  return text.size() > prefix.size() && text[prefix.size()] == '.' && startsWith(text, prefix);
}

bool isCountFormat(std::uint32_t format) {
  return isArrayCountFormat(format) || isTimeFormat(format);
}

// Integers are widened by signedness, so a large unsigned value keeps its sign and magnitude. A
// type not listed here becomes JSON null, which handleArrayOpeningChunk takes for a null array
// when it reads a count.
Json::Value toJsonValue(const Value& value) {
  switch (value.type()) {
    case Value::StringType:
      return Json::Value(value.get_str());
    case Value::BoolType:
      return Json::Value(value.get_bool());
    case Value::Int8Type:
    case Value::Int16Type:
    case Value::Int32Type:
    case Value::Int64Type:
      return Json::Value(value.cast_value<long long>());
    case Value::UInt8Type:
    case Value::UInt16Type:
    case Value::UInt32Type:
    case Value::UInt64Type:
      return Json::Value(value.cast_value<unsigned long long>());
    case Value::FloatType:
    case Value::DoubleType:
      return Json::Value(value.cast_value<double>());
    default:
      return Json::Value();
  }
}

Json::Value singleMember(const Json::Key& key, Json::Value&& value) {
  Object object;
  object.emplace(key, std::move(value));
  return Json::Value(std::move(object));
}

// A new object for the end of the array, with room for as many members as
// the element before it has: elements of one array mostly share a shape.
std::size_t elementRoom(const Array& elements) {
  if (!elements.empty() && elements.back().type() == Json::Value::obj_type)
    return elements.back().get_obj().size();
  return 0;
}

Json::Value newElement(const Array& elements) {
  Object object;
  object.reserve(elementRoom(elements));
  return Json::Value(std::move(object));
}

// newElement holding the one member (made in place).
Json::Value newElement(const Array& elements, const Json::Key& key, Json::Value&& value) {
  Object object;
  object.reserve(std::max<std::size_t>(elementRoom(elements), 1));
  object.pushSorted(Object::value_type(key, std::move(value)));
  return Json::Value(std::move(object));
}

}  // namespace

// --- ArrayData and PathData -------------------------------------------------------

void JsonDecoder::ArrayData::set(const std::string& path, bool state, std::uint8_t type) {
  // What was known of the path is replaced: afterwards its queue holds this one state. States and
  // types are written together, so a path found in one map is in the other too.
  states[path] = std::deque<bool>{state};
  types[path] = type;
}

void JsonDecoder::ArrayData::set(const std::string& path, const std::deque<bool>& queue,
                                 std::uint8_t type) {
  states[path] = queue;
  types[path] = type;
}

// Renames what is known of oldPath to newPath and puts the state of one more enclosing array in
// front. resolveVexa113Array calls this from the innermost array outwards, so the queue reads
// outermost first: an inner array with [true] inside an outer one with false becomes [false,
// true]. planWalk numbers the levels in that order.
void JsonDecoder::ArrayData::update(const std::string& oldPath, const std::string& newPath,
                                    bool state) {
  auto found = states.find(oldPath);
  if (found == states.end()) {
    set(newPath, state, 4);
    return;
  }
  // Queue and type are taken out and the old entry erased before the new one is set. The two paths
  // may be equal, and erasing last would then remove the entry just written.
  std::deque<bool> queue = std::move(found->second);
  queue.push_front(state);
  const std::uint8_t type = getArrayType(oldPath);
  states.erase(oldPath);
  types.erase(oldPath);
  set(newPath, queue, type);
}

std::uint8_t JsonDecoder::ArrayData::getArrayType(const std::string& path) const {
  auto found = types.find(path);
  return found == types.end() ? 0 : found->second;
}

std::deque<bool> JsonDecoder::ArrayData::getStates(const std::string& path) const {
  auto found = states.find(path);
  return found == states.end() ? std::deque<bool>() : found->second;
}

void JsonDecoder::ArrayData::clear() {
  states.clear();
  types.clear();
}

bool JsonDecoder::PathData::isNewNode(const std::string& prefix) const {
  // The mark stands right after the prefix. In "a.b.c" a mark at 3 makes "a.b" match and "a" not;
  // a mark at 0 matches the empty prefix, which planWalk asks for first.
  return hasMark && prefix.size() == markPosition && startsWith(path, prefix);
}

// --- The decoder ----------------------------------------------------------------

JsonDecoder::JsonDecoder(std::weak_ptr<ZmlDescriptor> descriptor)
    : DecoderBase(std::move(descriptor)),
      mDescriptorsChanged(true),
      mSeparatorSeen(false),
      mMarkerArrayOpen(false),
      mArrayMapWork(0),
      mLimitLogged(false) {}

JsonDecoder::~JsonDecoder() = default;

// One message per decoder: the flag is set on the first limit reached, whichever it is, and later
// ones pass silently. This keeps input that hits a limit on each chunk from flooding the log.
void JsonDecoder::logLimit(const char* what) {
  if (mLimitLogged) return;
  mLimitLogged = true;
  HLOG_ERROR("JsonDecoder: %s; the rest of such data is skipped", what);
}

// A successful parse just marks the array map as stale. addChunk rebuilds it before the next
// chunk, so several descriptors in a row cost one rebuild.
bool JsonDecoder::handleDescriptor(const std::uint8_t* data, std::size_t size) {
  std::shared_ptr<ZmlDescriptor> set = lockDescriptor();
  if (!set || !set->parseDescriptor(data, size)) return false;
  mDescriptorsChanged = true;
  return true;
}

void JsonDecoder::rebuildArrayMap() {
  std::shared_ptr<ZmlDescriptor> set = lockDescriptor();
  // The flag is cleared and the version raised even when the budget stops the rebuild. Otherwise
  // each following chunk would try again, and kept walks would not be planned anew.
  mDescriptorsChanged = false;
  ++mArrayMapVersion;
  // Each rebuild is charged with the size of the set plus one. Were the size to grow by one before
  // each rebuild, from 1 to 1000, the charges would add up to 2 + 3 + ... + 1001 = 501500, so the
  // budget bounds quadratic work.
  const std::uint64_t work = set ? set->size() + 1 : 1;
  if (mArrayMapWork + work > kArrayMapBudget) {
    logLimit("descriptors change too often to follow their arrays");
    return;
  }
  mArrayMapWork += work;
  BZML::findArrays(mDescriptor, mArrayMap);
  mInferredArrays.clear();
  // Type 1 marks an array inferred from descriptors. planWalk steps into such a list and then
  // skips the component after it.
  for (const auto& entry : mArrayMap) mInferredArrays.set(entry.first, false, 1);
}

std::size_t JsonDecoder::addChunk(const PathDescriptor* descriptor, const std::uint8_t* data,
                                  std::size_t size, Placement placement) {
  // With counted arrays the inferred map is not consulted by resolveArrayLevel, so the rebuild is
  // put off and the flag stays set until a chunk arrives without that support.
  if (mDescriptorsChanged && (arraySupport() & kArraysCounted) == 0) rebuildArrayMap();
  if (!descriptor) return 0;
  const PathDescriptor& d = *descriptor;
  switch (d.kind) {
    case KindGroup:
      return handleGroupChunk(d, data, size);
    case KindAliasOpener:
      return handleAliasOpeningChunk(d);
    case KindAliasCloser:
      return handleAliasClosingChunk(d, data, size, placement);
    case KindArrayOpener:
    case KindCountedArray:
      return handleArrayOpeningChunk(d, data, size, placement);
    case KindArrayCloser:
      return handleArrayClosingChunk(d, size, placement);
    case KindArraySeparator:
      // The separator places nothing itself. The next walk reads the flag to start a new element
      // and then clears it.
      mSeparatorSeen = true;
      return placement == Placement::InGroup ? 0 : size;
    default:
      return handleDataChunk(d, data, size, placement, true);
  }
}

// Replaces alias names at the head of the path, newest alias first, because a newer alias may have
// been opened through an older one. With the alias "x" for "root.list", the path "x.y" becomes
// "root.list.y". The first alias that does not match ends the search.
JsonDecoder::PathData JsonDecoder::resolveAlias(const PathDescriptor& descriptor) const {
  const PathDescriptor& source = descriptor.target();
  PathData p;
  p.path = source.path;
  p.hasMark = source.hasPlus;
  p.markPosition = source.plusPosition;
  for (auto alias = mOpenAliases.rbegin(); alias != mOpenAliases.rend(); ++alias) {
    const std::string& realPath = alias->first;
    const std::string& name = alias->second;
    if (!startsWithComponent(p.path, name)) break;
    p.path = realPath + p.path.substr(name.size());
    if (p.hasMark) {
      // A mark inside the replaced name has no place in the real path and is dropped. One at or
      // after its end shifts by the difference in length: with "x" for "root.list", a mark at 1
      // moves to 1 - 1 + 9 = 9.
      if (p.markPosition < name.size()) {
        p.hasMark = false;
        p.markPosition = 0;
      } else {
        p.markPosition = p.markPosition - name.size() + realPath.size();
      }
    }
    // Repeated replacement can make the path grow with each alias. An overlong path is returned as
    // it is and refused later by pathFits or pathAllowed.
    if (p.path.size() > kMaxPathLength) break;
  }
  return p;
}

std::size_t JsonDecoder::handleDataChunk(const PathDescriptor& d, const std::uint8_t* data,
                                         std::size_t size, Placement placement, bool read) {
  // Without a value the path is still walked, so that its nodes exist. Nothing is read and no
  // bytes are reported as used.
  if (!read) {
    Json::Value none;
    if (!walkByPlan(d, none, false)) handleChunkPath(&d, resolveAlias(d), none, false);
    return 0;
  }
  std::size_t consumed = 0;
  const Value raw = getValueFromChunk(&d, data, size, placement, consumed);
  if (d.baseOnly) return consumed;
  Json::Value value = toJsonValue(raw);
  // walkByPlan returns false only before it has moved the value out, so the full walk can still
  // use it.
  if (!walkByPlan(d, value, true)) handleChunkPath(&d, resolveAlias(d), value, true);
  return consumed;
}

// Inlined into handleDataChunk: it runs for every value.
[[gnu::always_inline]] inline bool JsonDecoder::walkByPlan(const PathDescriptor& d,
                                                           Json::Value& value, bool hasValue) {
  // A kept plan is built from the descriptor's own path. Open aliases change that path and an open
  // marker array changes the array level, so both take the full walk. The bound on the id limits
  // how large mWalks can grow.
  if (!mKeepWalks || !mOpenAliases.empty() || mMarkerArrayOpen || d.id >= kMaxKeptWalks)
    return false;
  if (const ZmlDescriptor* set = heldDescriptor()) return walkByPlan(*set, d, value, hasValue);
  // The shared pointer keeps the descriptor set alive for the length of the walk when no set is
  // held already.
  const std::shared_ptr<ZmlDescriptor> owner = lockDescriptor();
  return owner && walkByPlan(*owner, d, value, hasValue);
}

bool JsonDecoder::walkByPlan(const ZmlDescriptor& set, const PathDescriptor& d, Json::Value& value,
                             bool hasValue) {
  // The array level as resolveArrayLevel gives it; counted arrays in force
  // take the full walk.
  const std::uint8_t flags = mMessageVersion < kVersion0112 ? kArraysNone : set.arraySupport();
  if ((flags & kArraysCounted) && !mOpenArrays.empty()) return false;
  // walkByPlan has already excluded an open marker array and open counted arrays, which leaves the
  // levels 0 and 1 of resolveArrayLevel.
  const int level = (flags & kArraysCounted) || mArrayMap.empty() ? 0 : 1;
  const std::uint64_t generation = set.generation();
  if (d.id >= mWalks.size()) [[unlikely]]
    return replanWalk(d, value, hasValue, level, generation);
  CachedWalk& walk = mWalks[d.id];
  // A plan holds for one descriptor object, one generation of the set, one array map, one level
  // and one kind of walk. The last matters because a walk without a value goes down the whole
  // path, while one with a value stops at the parent.
  if (walk.descriptor != &d || walk.generation != generation ||
      walk.arrayMapVersion != mArrayMapVersion || walk.level != level ||
      walk.hasValue != hasValue) [[unlikely]]
    return replanWalk(d, value, hasValue, level, generation);
  if (level == 1) {
    // What the inferred array resolution leaves behind for this path.
    mInferredArrays.pathIsArray = walk.pathIsArray;
    // resolveVexa112Array copies these flags along with the inferred arrays and keeps
    // parentIsArray, so a kept walk must leave the same value behind as a full one.
    mInferredArrays.parentIsArray = walk.parentIsArray;
  }
  if (walk.node && walk.epoch == mEpoch && walk.steps == walk.plan.steps.size() &&
      walk.plan.hasValue) {
    // Every step kept: runWalk would only place the value.
    addValueToJson(value, walk.node, walk.plan.key, walk.plan.isArray,
                   walk.plan.appendAlways || mSeparatorSeen, true);
    mSeparatorSeen = false;
    return true;
  }
  runWalk(walk.plan, &walk.components, value, &walk);
  return true;
}

// Builds the plan for this descriptor, stores it with the conditions it was made under, and runs
// it from the root. On a path that does not fit it returns false with those conditions unchanged,
// and handleChunkPath then reports the limit.
bool JsonDecoder::replanWalk(const PathDescriptor& d, Json::Value& value, bool hasValue,
                             int level, std::uint64_t generation) {
  if (d.id >= mWalks.size()) {
    // Gathered members point to keys stored in the plans (see gatherMember), so they have to be
    // placed before a resize moves the plans or a new plan overwrites one.
    flushForPlans();  // the plans move
    mWalks.resize(static_cast<std::size_t>(d.id) + 1);
  }
  // Taken after the resize, which may move the elements and would leave an earlier reference
  // dangling.
  CachedWalk& walk = mWalks[d.id];
  flushForPlans();  // the plan changes
  PathData p = resolveAlias(d);
  ArrayData scratch;
  const ArrayData& k = resolveArray(level, &d, p, scratch);
  if (!pathFits(p.path)) return false;
  WalkPlan plan;
  // The split belongs to the mSplits cache, whose entry may be refilled for another path. The walk
  // therefore keeps its own copy of the components that its steps index.
  const SplitPath* split = planWalk(p, k, hasValue, plan);
  if (split)
    walk.components = split->components;
  else
    walk.components.clear();
  walk.plan = std::move(plan);
  walk.pathIsArray = k.pathIsArray;
  walk.parentIsArray = k.parentIsArray;
  walk.descriptor = &d;
  walk.generation = generation;
  walk.arrayMapVersion = mArrayMapVersion;
  walk.level = level;
  walk.hasValue = hasValue;
  // Without a kept node runWalk starts at the root; a node found under the former plan would not
  // fit the new steps.
  walk.node = nullptr;
  walk.steps = 0;
  runWalk(walk.plan, &walk.components, value, &walk);
  return true;
}

std::size_t JsonDecoder::handleAliasOpeningChunk(const PathDescriptor& d) {
  // The opener's own path is walked before its alias is added, so it is resolved through the
  // aliases opened earlier and not through itself.
  handleDataChunk(d, nullptr, 0, Placement::Chunk, false);
  if (mOpenAliases.size() >= kMaxOpenAliases) {
    logLimit("too many aliases open");
    return 0;
  }
  const PathDescriptor& source = d.target();
  // The real path comes first and the name that stands for it second, as resolveAlias reads them.
  mOpenAliases.emplace_back(source.path, source.aliasName);
  return 0;
}

std::size_t JsonDecoder::handleAliasClosingChunk(const PathDescriptor& d, const std::uint8_t* data,
                                                 std::size_t size, Placement placement) {
  std::size_t consumed = 0;
  const Json::Value count = toJsonValue(getValueFromChunk(&d, data, size, placement, consumed));
  if (!mOpenAliases.empty()) {
    // A count that is no integer raises the JSON type error.
    std::uint64_t n = 0;
    // The unsigned form is asked for first because a count above the signed range would not fit
    // the other getter. Zero or a negative count closes nothing, and a count larger than the
    // number of open aliases stops when none is left: 5 with two open closes two.
    if (count.is_uint64())
      n = count.get_uint64();
    else if (count.get_int64() > 0)
      n = static_cast<std::uint64_t>(count.get_int64());
    while (n-- > 0 && !mOpenAliases.empty()) mOpenAliases.pop_back();
  }
  return consumed;
}

// A marker array just sets a flag that lasts until its closer. A counted array gets an entry in
// mOpenArrays that tells resolveVexa113Array how to turn element paths into places in the
// document. Inside a group its elements are read here at once and the entry is popped again;
// otherwise it stays open for the chunks that follow.
std::size_t JsonDecoder::handleArrayOpeningChunk(const PathDescriptor& d, const std::uint8_t* data,
                                                 std::size_t size, Placement placement) {
  std::size_t consumed = 0;
  std::uint64_t count = 0;
  bool nullCount = false;
  // Outside a group an empty chunk carries no count to read, while inside a group the count is
  // part of the record. A negative count or a value that is neither integer nor null leaves the
  // count at 0.
  if ((placement == Placement::InGroup || size != 0) && isCountFormat(d.format)) {
    const Json::Value value = toJsonValue(getValueFromChunk(&d, data, size, placement, consumed));
    if (value.isInteger()) {
      if (value.is_uint64())
        count = value.get_uint64();
      else if (value.get_int64() > 0)
        count = static_cast<std::uint64_t>(value.get_int64());
    } else if (value.is_null()) {
      nullCount = true;
    }
  }
  if (d.kind == KindArrayOpener) {
    mMarkerArrayOpen = true;
    return consumed;
  }

  // A counted array: its place inside the arrays already open.
  PathData p = resolveAlias(d);
  for (auto entry = mOpenArrays.rbegin(); entry != mOpenArrays.rend(); ++entry) {
    if (!entry->elementPath.empty()) {
      if (!startsWithComponent(p.path, entry->elementPath)) break;
      // An element path gives way to the place of its array: with the element path "item" at
      // "a.list", "item.sub" becomes "a.list.sub". An entry without an element path has a group as
      // its element, and there the whole path is put below the array instead.
      p.path = entry->resolvedPath + p.path.substr(entry->elementPath.size());
      continue;
    }
    if (entry->arrayId == 0 || !getDescriptor(entry->arrayId)) break;
    p.path = entry->resolvedPath + "." + p.path;
    if (p.path.size() > kMaxPathLength) break;
  }

  const PathDescriptor& source = d.target();
  OpenArrayData array;
  array.resolvedPath = p.path;
  array.rawPath = d.path;
  array.elementPath = source.elementPath;
  const PathDescriptor* element = getDescriptor(d.elementId);
  // A plain element is recognised later by its path, a group by the ids of its members. An empty
  // elementPath is what sends resolveVexa113Array to the ids.
  if (array.elementPath.empty() && element) {
    if (element->kind != KindGroup)
      array.elementPath = element->path;
    else
      array.groupIds = element->groupIds;
  }
  array.arrayId = d.id;
  // The flag stays until a value or node is resolved through this entry. If it is still set at the
  // closer, the array had no elements.
  array.flags = kPendingElement;
  // Remembers whether this array has an entry of its own. Popping without one would close the
  // enclosing array.
  bool pushed = false;
  if (mOpenArrays.size() >= kMaxOpenArrays) {
    logLimit("too many arrays open");
  } else if (p.path.size() > kMaxPathLength) {
    logLimit("a path is too long");
  } else {
    mOpenArrays.push_back(std::move(array));
    pushed = true;
  }

  if (nullCount) {
    // A null array: a null at its place, and no elements.
    handleChunkPath(&d, p, Json::Value(), true);
    if (pushed) mOpenArrays.pop_back();
    return consumed;
  }
  if (placement == Placement::InGroup && element) {
    const std::size_t left = size - consumed;
    // Elements that cannot fit into the rest of the chunk, or of an array
    // that could not be opened, end the record.
    if (!pushed) return 0;
    if (!elementsFit(*element, Value(static_cast<unsigned long long>(count)), left)) {
      mOpenArrays.pop_back();
      return 0;
    }
    // The count has been used up, so the elements start behind it. With nothing left a null
    // pointer is passed along with the size 0.
    consumed += handleArrayInGroup(d, data && left > 0 ? data + consumed : nullptr, left, count);
  }
  return consumed;
}

std::size_t JsonDecoder::handleArrayInGroup(const PathDescriptor& array, const std::uint8_t* data,
                                            std::size_t size, std::uint64_t count) {
  const PathDescriptor* element = getDescriptor(array.elementId);
  if (!element) return 0;  // the array stays open
  std::size_t used = 0;
  if (count > 0) {
    used = readElementsInGroup(*element, data, size, count);
  } else {
    // An empty array still leaves its node.
    std::shared_ptr<ZmlDescriptor> set = lockDescriptor();
    PathData p;
    // The caller has just pushed this array's entry, so the last one is the array being read.
    // Walking its resolved path without a value creates the node and adds no element to it.
    p.path = mOpenArrays.back().resolvedPath;
    handleChunkPath(set ? set->getArrayCloser() : nullptr, p, Json::Value(), false);
  }
  if (!mOpenArrays.empty()) mOpenArrays.pop_back();
  return used;
}

std::size_t JsonDecoder::handleArrayClosingChunk(const PathDescriptor& d, std::size_t size,
                                                 Placement placement) {
  if (!mOpenArrays.empty()) {
    if (mOpenArrays.back().flags & kPendingElement) {
      // No element arrived: the empty array's node.
      PathData p;
      p.path = mOpenArrays.back().resolvedPath;
      // The entry must still be open here: resolveVexa113Array finds the path among the open
      // entries and marks it as an array. Popped first, the path would be walked as a plain
      // object.
      handleChunkPath(&d, p, Json::Value(), false);
    }
    mOpenArrays.pop_back();
  }
  // What the first chunk of a marker array settled ends with it, so the next marker array works
  // out its own place. A separator seen just before the closer must not start an element in
  // whatever follows.
  mOpenMarkerArray = ArrayData();
  mSeparatorSeen = false;
  mMarkerArrayOpen = false;
  return placement == Placement::InGroup ? 0 : size;
}

// --- Array knowledge ----------------------------------------------------------------

int JsonDecoder::resolveArrayLevel() const {
  // The level picks the source of array knowledge: 2 for an open marker array, 4 for open counted
  // arrays, 1 for the inferred map, 0 for none. An open marker array wins over the rest, and where
  // counted arrays are supported but none is open the map is ignored. The numbers match the types
  // that planWalk tells apart.
  if (mMarkerArrayOpen) return 2;
  const std::uint8_t flags = arraySupport();
  if ((flags & kArraysCounted) && !mOpenArrays.empty()) return 4;
  if (flags & kArraysCounted) return 0;
  return mArrayMap.empty() ? 0 : 1;
}

// Returns either the member mInferredArrays or the caller's scratch, so scratch has to live as
// long as the result is used. At level 4 the path and its mark are rewritten as well, and callers
// must read them after this call.
const JsonDecoder::ArrayData& JsonDecoder::resolveArray(int level, const PathDescriptor* descriptor,
                                                        PathData& path, ArrayData& scratch) {
  switch (level) {
    case 1:
      resolvePreVexa112Array(path);
      return mInferredArrays;
    case 2:
      resolveVexa112Array(path, scratch);
      return scratch;
    case 4:
      resolveVexa113Array(descriptor, path, scratch);
      return scratch;
    default:
      return scratch;
  }
}

void JsonDecoder::resolvePreVexa112Array(const PathData& p) {
  // A path listed with an empty entry is itself an array. The parent counts as one when the mark
  // stands at the last dot and the part before it is a known list: "a.list.item" with a mark at 6
  // and "a.list" known gives true.
  auto listed = mArrayMap.find(p.path);
  mInferredArrays.pathIsArray = listed != mArrayMap.end() && listed->second.empty();
  const std::size_t dot = p.path.rfind('.');
  mInferredArrays.parentIsArray = dot != std::string::npos && p.hasMark && p.markPosition == dot &&
                                  mInferredArrays.hasStates(p.path.substr(0, dot));
}

void JsonDecoder::resolveVexa112Array(const PathData& p, ArrayData& scratch) {
  // The first chunk inside a marker array decides where the array is. Later chunks reuse that
  // answer until the closer clears it, even if their own paths differ.
  if (!mOpenMarkerArray.states.empty()) {
    scratch = mOpenMarkerArray;
    return;
  }
  ArrayData knowledge;
  std::string key;
  // With a mark the array is the part before it: "a.list.item" with a mark at 6 gives "a.list". A
  // mark at 0 gives the first component, or the empty root path when there is no dot. Without a
  // mark the path itself is the array.
  if (p.hasMark) {
    knowledge = mInferredArrays;
    knowledge.pathIsArray = false;
    if (p.markPosition != 0) {
      key = p.path.substr(0, std::min<std::uint64_t>(p.markPosition, p.path.size()));
    } else {
      const std::size_t dot = p.path.find('.');
      if (dot != std::string::npos) key = p.path.substr(0, dot);
    }
  } else {
    key = p.path;
    knowledge.pathIsArray = true;
  }
  knowledge.set(key, false, 2);
  mOpenMarkerArray = knowledge;
  scratch = std::move(knowledge);
}

// Goes through the open arrays from the innermost outwards, rewriting the path from element names
// to its place and recording a state for each array it passes through. The first entry that the
// path does not belong to ends the search, and entries further out keep their pending flags.
void JsonDecoder::resolveVexa113Array(const PathDescriptor* descriptor, PathData& p, ArrayData& k) {
  std::uint16_t current = descriptor ? descriptor->id : 0;
  for (auto entry = mOpenArrays.rbegin(); entry != mOpenArrays.rend(); ++entry) {
    const bool pending = (entry->flags & kPendingElement) != 0;
    if (entry->elementPath.empty()) {
      if (entry->groupIds.empty()) break;
      if (std::find(entry->groupIds.begin(), entry->groupIds.end(), current) !=
          entry->groupIds.end()) {
        const PathDescriptor* member = getDescriptor(current);
        const std::string key = member ? member->path : std::string();
        // The member's path is put below the array, whose own id then stands for the member in the
        // next entry. For "item" in "list" in "a" the path grows to "list.item" and then to
        // "a.list.item", while states are noted for "a.list" and "a".
        p.path = entry->rawPath + "." + p.path;
        current = entry->arrayId;
        k.update(key, entry->resolvedPath, pending);
      } else {
        // The path is the array's own place, as for a null or an empty array, so it is recorded
        // without being rewritten.
        if (p.path != entry->resolvedPath) break;
        k.set(entry->resolvedPath, pending, 4);
      }
      // The mark moves with the text put in front. For "item.x" below "list", a mark at 4 becomes
      // 4 + 4 + 1 = 9, the end of "list.item". A mark at 0 becomes 4, the end of "list", with no
      // dot to count.
      if (p.hasMark) p.markPosition += entry->rawPath.size() + (p.markPosition != 0 ? 1 : 0);
    } else {
      const bool element = p.path == entry->elementPath;
      if (element || startsWithComponent(p.path, entry->elementPath)) {
        // The path is an element itself when it equals the element path; the value then goes
        // straight into the array and not under a key.
        k.pathIsArray = element;
        p.path = entry->resolvedPath + p.path.substr(entry->elementPath.size());
        k.update(entry->elementPath, entry->resolvedPath, pending);
      } else {
        if (p.path != entry->resolvedPath) break;
        k.set(entry->resolvedPath, pending, 4);
      }
      if (p.hasMark) {
        // Replacing "item" with "a.list" in "item.x" takes a mark at 4 to 4 + 6 - 4 = 6, the end
        // of "a.list". A mark at 0 becomes 6 as well and loses nothing, because no replaced text
        // stood before it.
        p.markPosition += entry->resolvedPath.size();
        if (p.markPosition != entry->resolvedPath.size())
          p.markPosition -= std::min<std::uint64_t>(entry->elementPath.size(), p.markPosition);
      }
    }
    // The state was read above, so this value opens the element, and the next one to come through
    // the entry finds it already open.
    entry->flags &= static_cast<std::uint8_t>(~kPendingElement);
    // A mark at the end of the path or beyond has no component after it that could start a new
    // node.
    if (p.hasMark && p.markPosition >= p.path.size()) {
      p.hasMark = false;
      p.markPosition = 0;
    }
    if (p.path.size() > kMaxPathLength) break;
  }
}

// --- The walk -----------------------------------------------------------------------

bool JsonDecoder::pathFits(const std::string& path) {
  // A path has at most one component more than it has dots, so fewer dots than the limit means no
  // more components than the limit: "a.b.c" counts 2 dots for 3 components.
  return path.size() <= kMaxPathLength &&
         static_cast<std::size_t>(std::count(path.begin(), path.end(), '.')) < kMaxPathDepth;
}

bool JsonDecoder::pathAllowed(const std::string& path) {
  if (pathFits(path)) return true;
  logLimit("a path is too long");
  return false;
}

// The full walk, planned for one use. The path is taken by value because resolving counted arrays
// rewrites it.
void JsonDecoder::handleChunkPath(const PathDescriptor* descriptor, PathData p,
                                  const Json::Value& value, bool hasValue) {
  ArrayData scratch;
  const ArrayData& k = resolveArray(resolveArrayLevel(), descriptor, p, scratch);
  if (!pathAllowed(p.path)) {
    // A skipped value still uses up the separator, which would otherwise start an element for an
    // unrelated value later.
    mSeparatorSeen = false;
    return;
  }
  WalkPlan plan;
  const SplitPath* split = planWalk(p, k, hasValue, plan);
  // The walk moves the value into the document, so it works on a copy of the caller's constant
  // one.
  Json::Value placed = value;
  runWalk(plan, split ? &split->components : nullptr, placed, nullptr);
  // Gathered members may point to the key inside this plan, which is destroyed on return.
  flushForPlans();  // the plan goes
}

// Turns a path into steps for getNode without looking at the document, which is what lets a plan
// be reused. The steps refer to components by index, so the returned split is needed to run them.
// It is null when nothing is left to split.
const JsonDecoder::SplitPath* JsonDecoder::planWalk(const PathData& p, const ArrayData& k,
                                                    bool hasValue, WalkPlan& plan) {
  plan.hasValue = hasValue;
  std::string name;
  std::string_view walked;
  // Without a value, or when the path is itself an array, the whole path is walked. Otherwise the
  // last component becomes the key: "a.b.c" walks "a.b" with the key "c", and "c" alone walks
  // nothing and puts its key at the root.
  if (!hasValue || (!k.states.empty() && k.pathIsArray)) {
    walked = p.path;
  } else {
    const std::size_t dot = p.path.rfind('.');
    if (dot == std::string::npos) {
      name = p.path;
    } else {
      name = p.path.substr(dot + 1);
      walked = std::string_view(p.path).substr(0, dot);
    }
  }

  const auto step = [&plan](std::uint32_t component, bool isNew, std::size_t depth,
                            std::size_t count, bool flag) {
    plan.steps.push_back({component, isNew, flag, depth, count});
  };

  const SplitPath* split = nullptr;
  bool newFlag = p.isNewNode("");
  const auto rootStates = k.states.find(std::string());
  bool isArray = rootStates != k.states.end();
  if (walked.empty()) {
    // The root itself is an array here. It has no name, so each of its levels becomes a step with
    // the root component.
    if (isArray && (arraySupport() & kArraysCounted)) {
      const std::deque<bool>& queue = rootStates->second;
      for (std::size_t i = 0; i < queue.size(); ++i)
        step(kRootComponent, queue[i], i + 1, queue.size(), queue[i]);
    }
  } else {
    split = &splitOf(walked);
    bool skipNext = false;
    for (std::size_t c = 0; c < split->components.size(); ++c) {
      const auto component = static_cast<std::uint32_t>(c);
      const std::string& prefix = split->prefixes[c];
      if (skipNext) {
        // The element tag of an inferred list.
        skipNext = false;
        isArray = false;
        continue;
      }
      const bool n = p.isNewNode(prefix);
      // One look-up of the prefix's states serves the whole step.
      const auto states = k.states.find(prefix);
      if (states == k.states.end()) {
        // A plain step takes the flag of the mark that stood before it. In "a.b.c" with a mark at
        // 1, the step for "a" is not new and the one for "b" is.
        step(component, newFlag, 0, 0, false);
        newFlag = n;
      } else {
        switch (k.getArrayType(prefix)) {
          case 1: {
            const bool f = n && p.path.size() > prefix.size() &&
                           p.path.find('.', prefix.size()) == std::string::npos;
            step(component, n, 1, 1, f);
            skipNext = true;
            if (prefix != walked) newFlag = n;
            break;
          }
          case 2:
            step(component, n, 1, 1, false);
            newFlag = n;
            break;
          case 4: {
            const std::deque<bool>& queue = states->second;
            // One step per nested level, outermost first. The queue [false, true] gives level 1 of
            // 2, which stays in the current element, and level 2 of 2, which starts a new one.
            for (std::size_t i = 0; i < queue.size(); ++i)
              step(component, queue[i], i + 1, queue.size(), queue[i]);
            newFlag = n;
            break;
          }
          default:
            break;
        }
      }
      isArray = states != k.states.end();
    }
  }

  plan.isArray = isArray;
  if (hasValue) {
    // An empty key makes addValueToJson push the value bare. For an inferred list, "a.list.item"
    // thus adds to "a.list" without writing the tag "item".
    plan.key = k.parentIsArray ? Json::Key() : Json::Key(name);
    plan.appendAlways = newFlag || k.parentIsArray || k.pathIsArray;
  } else {
    plan.emptyAlways = newFlag && !k.pathIsArray;
  }
  return split;
}

// Carries out the steps on the document and then places the value or an empty element. With a
// cache the walk starts from the node kept by an earlier one, provided mEpoch has not changed.
// Code that moves or destroys nodes which may be kept must therefore raise mEpoch.
void JsonDecoder::runWalk(const WalkPlan& plan, const std::vector<std::string>* components,
                          Json::Value& value, CachedWalk* cache) {
  static const std::string kRoot;
  Json::Value* node = &mDocument;
  std::size_t first = 0;
  if (cache) {
    if (cache->node && cache->epoch == mEpoch) {
      node = cache->node;
      first = cache->steps;
    } else {
      cache->node = nullptr;
      cache->steps = 0;
    }
  }
  // While walking from the root, the leading steps that found an existing
  // container in an object are kept for the next walk.
  bool keeping = cache && first == 0;
  // The node is reached from the root through object members only (as a
  // kept node is): inserting into its object may move kept nodes.
  bool spine = true;
  for (std::size_t i = first; i < plan.steps.size(); ++i) {
    if (i >= kMaxDocumentDepth) {
      logLimit("the document would nest too deeply");
      // The value is dropped, but the separator counts as used, as at the normal end.
      mSeparatorSeen = false;
      return;
    }
    const WalkStep& s = plan.steps[i];
    // A plan made of root steps alone comes without components, so the pointer must not be
    // followed for the root component.
    const std::string& component = s.component == kRootComponent ? kRoot : (*components)[s.component];
    bool found = false;
    node = getNode(node, component, s.isNew, s.depth, s.count, s.flag, spine,
                   keeping ? &found : nullptr);
    if (keeping) {
      if (found) {
        cache->node = node;
        cache->steps = i + 1;
        cache->epoch = mEpoch;
      } else {
        // The kept steps have to be an unbroken run from the root. After the first step that
        // created something or stayed in place, later finds no longer count.
        keeping = false;
      }
    }
  }

  if (plan.hasValue) {
    const bool append = plan.appendAlways ? true : mSeparatorSeen;
    addValueToJson(value, node, plan.key, plan.isArray, append, spine);
  } else if (plan.emptyAlways || mSeparatorSeen) {
    // With the empty key an object node stays as it is; an array node gets a new empty element.
    addEmptyToJson(node, "", spine);
  }
  mSeparatorSeen = false;
}

namespace {

// The non-empty components of the path and the path up to each (joined
// by '.'), written over what the split held.
void fillSplit(std::string_view path, std::vector<std::string>& components,
               std::vector<std::string>& prefixes) {
  // Empty components are passed over and do not show in the prefixes: "a..b" gives the components
  // "a" and "b" with the prefixes "a" and "a.b".
  std::size_t count = 0;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('.', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) {
      const std::string_view component = path.substr(start, end - start);
      if (components.size() <= count) {
        components.emplace_back();
        prefixes.emplace_back();
      }
      // Assigning into the strings already there reuses their memory. What is left over from a
      // longer path is cut off by the resize at the end.
      components[count].assign(component);
      std::string& prefix = prefixes[count];
      if (count == 0) {
        prefix.assign(component);
      } else {
        prefix.assign(prefixes[count - 1]);
        prefix += '.';
        prefix += component;
      }
      ++count;
    }
    start = end + 1;
  }
  components.resize(count);
  prefixes.resize(count);
}

}  // namespace

// The reference stays good until a later call refills its entry, so callers use it at once or copy
// from it.
const JsonDecoder::SplitPath& JsonDecoder::splitOf(std::string_view path) {
  auto found = mSplits.find(path);
  if (found != mSplits.end()) return found->second;
  // Paths come from outside input: the cache stays bounded. When it is
  // full an entry is taken out and filled anew, its memory reused.
  if (mSplits.size() >= kMaxCachedSplits) {
    auto node = mSplits.extract(mSplits.begin());
    node.key().assign(path);
    fillSplit(path, node.mapped().components, node.mapped().prefixes);
    return mSplits.insert(std::move(node)).position->second;
  }
  SplitPath split;
  fillSplit(path, split.components, split.prefixes);
  return mSplits.emplace(std::string(path), std::move(split)).first->second;
}

// Goes one step down from parent and returns the node reached. Depth 0 asks for an object; a depth
// from 1 to count asks for that level of an array. Where the step cannot be made the parent is
// returned, and the walk goes on from there.
Json::Value* JsonDecoder::getNode(Json::Value* parent, const std::string& name, bool isNew,
                                  std::size_t depth, std::size_t count, bool flag,
                                  bool& spine, bool* kept) {
  // Gathered members are held for an object by address. They are placed before the tree is
  // searched or changed, so that look-ups see them and the address is still good.
  flushMembers();
  try {
    switch (parent->type()) {
      case Json::Value::null_type:
        // A null node takes the shape the step needs: {name: {}} for a plain step, {name: []} for
        // a named array, and a bare [] for the unnamed root array.
        if (depth == 0) {
          *parent = singleMember(name, Json::Value(Object()));
          return &parent->get_obj()[name];
        }
        if (!name.empty()) {
          *parent = singleMember(name, Json::Value(Array()));
          return &parent->get_obj()[name];
        }
        *parent = Json::Value(Array());
        return parent;
      case Json::Value::obj_type: {
        Object& members = parent->get_obj();
        auto found = members.find(name);
        if (found == members.end() && &members == mPendingObject) {
          // A member waiting is a plain value: the walk stays at the
          // object, unless a null there becomes an array.
          const auto waiting = mPendingIndex.find(std::string_view(name));
          if (waiting != mPendingIndex.end() &&
              !(depth > 0 && mPending[waiting->second].second.is_null()))
            return parent;
          // Merging the waiting members moves the block, which makes the iterator worthless; the
          // name is looked up again.
          flushPending();
          found = members.find(name);
        }
        if (found == members.end()) {
          if (spine) {
            // The insert shifts members, and the object with waiting members may be held in one of
            // them. It is merged first, while its address is still right.
            flushPendingIn(members);
            ++mEpoch;  // the members after it move
          }
          return &members.emplace(name, depth == 0 ? Json::Value(Object()) : Json::Value(Array()))
                      .first->second;
        }
        Json::Value& existing = found->second;
        if (existing.type() == Json::Value::array_type ||
            existing.type() == Json::Value::obj_type) {
          if (kept) *kept = true;
          return &existing;
        }
        // A null already stored where an array is now wanted becomes its first element: {"a":
        // null} turns into {"a": [null]}.
        if (existing.is_null() && depth > 0) {
          existing = Json::Value(Array{Json::Value()});
          return &existing;
        }
        // The name holds a plain value, which is left alone. The walk stays at this object, so for
        // {"a": 1} and the path "a.b" the member "b" lands next to "a".
        return parent;
      }
      case Json::Value::array_type: {
        // Nothing in an array is kept: whatever is inserted below it moves
        // no kept node.
        spine = false;
        Array& elements = parent->get_array();
        // The unnamed root array is its own node as long as no new element is asked for.
        if (depth == 1 && !isNew && name.empty()) return parent;
        if (depth >= 2 && !isNew) {
          if (elements.empty()) elements.push_back(newElement(elements));
          return &elements.back();
        }
        // A new inner level gets an array of its own: with [[1]], a new level 2 gives [[1], []]
        // and returns the empty one, while a level 2 that is not new returned [1] above.
        if (!(depth == 0 || (depth == 1 && count == 1))) {
          elements.push_back(Json::Value(Array()));
          return &elements.back();
        }
        // A plain name below an array belongs to the last element. A new object is added when
        // there is none yet or when the step starts a new one.
        if (elements.empty() || (isNew && (flag || depth == 0)))
          elements.push_back(newElement(elements));
        Object& last = elements.back().get_obj();
        auto found = last.find(name);
        if (found == last.end())
          found =
              last.emplace(name, depth == 0 ? Json::Value(Object()) : Json::Value(Array())).first;
        return &found->second;
      }
      default:
        HLOG_DEBUG("JsonDecoder::getNode: not supported type in node  %s", name.c_str());
        return parent;
    }
  } catch (const std::exception&) {
    HLOG_DEBUG("JsonDecoder::getNode: Failed to get node for %s", name.c_str());
    return parent;
  }
}

// Puts the value under the key at the node, or bare into an array when the key is empty. Append
// asks for a new element instead of a member of the current one. The value is moved from, so
// callers must not use it afterwards.
void JsonDecoder::addValueToJson(Json::Value& value, Json::Value* node,
                                 const Json::Key& key, bool isArray, bool append, bool spine) {
  const std::string& tag = ZmlDescriptor::ZML_EXPLICIT_TAG;
  if (key.size() == tag.size() && key == tag) return;
  try {
    switch (node->type()) {
      case Json::Value::null_type:
        flushMembers();
        if (isArray)
          *node = Json::Value(Array{singleMember(key, std::move(value))});
        else
          *node = singleMember(key, std::move(value));
        return;
      case Json::Value::obj_type: {
        Object& members = node->get_obj();
        // On the spine an insert may move kept nodes and goes through assignMember, which raises
        // mEpoch. Off the spine no node is kept, so members can be gathered and placed together.
        if (!append) {
          if (spine)
            assignMember(members, key, std::move(value), true);
          else
            gatherMember(members, key, std::move(value));
          return;
        }
        flushMembers();
        // The look-up below sees just the object's own members, so those waiting for it are merged
        // first.
        if (&members == mPendingObject) flushPending();
        auto found = members.find(key);
        if (found == members.end()) {
          ++mEpoch;  // the object is replaced
          // The object with waiting members may lie inside the node being replaced, and its
          // address would dangle.
          if (spine) dropPendingIn(*node);
          *node = singleMember(key, std::move(value));
        } else if (found->second.type() == Json::Value::array_type)
          found->second.get_array().push_back(std::move(value));
        return;
      }
      case Json::Value::array_type: {
        Array& elements = node->get_array();
        // A null for an array that is still empty: without a key the array itself becomes null,
        // with the key "k" it becomes [{"k": null}].
        if (elements.empty() && value.is_null()) {
          flushMembers();
          if (key.empty()) {
            ++mEpoch;  // the array is replaced
            *node = Json::Value();
          } else {
            elements.push_back(newElement(elements, key, Json::Value()));
          }
        } else if (key.empty()) {
          // Adding an element may move the others, among them the object that the gathered members
          // are held for.
          flushMembers();
          elements.push_back(std::move(value));
        } else if (!elements.empty() && !append) {
          // Members of the current element are gathered on its last object. A last element of
          // another type takes no member, and the value is dropped.
          if (elements.back().type() == Json::Value::obj_type)
            gatherMember(elements.back().get_obj(), key, std::move(value));
        } else {
          flushMembers();
          elements.push_back(newElement(elements, key, std::move(value)));
        }
        return;
      }
      default:
        HLOG_DEBUG("JsonDecoder::addValueToJson: not supported type");
        return;
    }
  } catch (const std::exception&) {
    HLOG_DEBUG("JsonDecoder::addValueToJson: Failed to set value for key %s", key.c_str());
  }
}

void JsonDecoder::assignMember(Object& members, const Json::Key& key, Json::Value&& value,
                               bool spine) {
  flushMembers();
  // pendingMember moves the value out only when it returns true; after false the value is intact
  // and is inserted here.
  if (spine && mWaitMembers && pendingMember(members, key, value)) return;
  // A new member is moved into its place once, with no temporary member.
  const auto place = members.lower_bound(key);
  if (place != members.end() && place->first == key) {
    ++mEpoch;  // what the member held goes
    // Overwriting destroys what the member held, so waiting members inside it are forgotten first.
    if (spine) dropPendingIn(place->second);
    place->second = std::move(value);
    return;
  }
  members.insertAt(place, Object::value_type(key, std::move(value)));
  if (spine) ++mEpoch;  // the members after it move
}

void JsonDecoder::gatherMember(Object& members, const Json::Key& key, Json::Value&& value) {
  // Copying a key takes no memory: placing gathered members fails only
  // where the object's block cannot grow.
  if (!mGatherMembers) {
    assignMember(members, key, std::move(value), false);
    return;
  }
  // Members are gathered for one object at a time. A change of object or a full list places what
  // has come so far.
  if (mGatheredObject != &members || mGatheredCount == kMaxGathered) flushMembers();
  const std::size_t n = mGatheredCount;
  if (n == 0) mGatheredInOrder = true;
  // Records of one layout bring the same key objects in the same order, so comparing addresses is
  // enough to rule out a duplicate. After a, b, c the same three pass without a search; if c comes
  // second, it and the rest of the batch are compared with those already gathered.
  if (!mGatheredInOrder || n >= mOrderCount || mOrderKeys[n] != &key) {
    mGatheredInOrder = false;
    for (std::size_t i = 0; i < n; ++i) {
      if (mGathered[i].key == &key || *mGathered[i].key == key) {
        ++mEpoch;  // what the member held goes
        // When a key comes twice the later value wins.
        mGathered[i].value = std::move(value);
        return;
      }
    }
  }
  // Else the keys come as those of the last members placed, which were
  // distinct: this one is new.
  if (mGathered.size() == mGatheredCount) mGathered.emplace_back();
  GatheredMember& entry = mGathered[mGatheredCount];
  // The address of the key is kept, not a copy. The key must stay in place until the members are
  // placed, which is why flushForPlans comes before plans change.
  entry.key = &key;
  entry.value = std::move(value);
  // The count, and not the size of mGathered, tells how many entries are in use; entries beyond it
  // are kept for reuse.
  ++mGatheredCount;
  mGatheredObject = &members;
}

namespace {

// Orders keys as their comparison does, deciding most pairs by their first
// bytes (the keys of one object mostly differ there). Keys end in a NUL,
// so an empty key's first byte is below any other's but a NUL.
bool keyBefore(const Json::Key& a, const Json::Key& b) {
  const char first = a.data()[0];
  const char other = b.data()[0];
  // Compared as unsigned bytes, as strings are, so that bytes above 127 sort after ASCII.
  if (first != other) return static_cast<unsigned char>(first) < static_cast<unsigned char>(other);
  return a < b;
}

}  // namespace

bool JsonDecoder::mergeKeysMatch(const Object& members) const {
  // Reads mMergeExisting members, so the caller must have checked that the object has that many.
  const Object::value_type* sequence = members.begin();
  for (std::size_t j = 0; j < mMergeExisting; ++j)
    if (sequence[j].first != mMergeKeys[j]) return false;
  return true;
}

void JsonDecoder::placeGathered() {
  Object& members = *mGatheredObject;
  const std::size_t count = mGatheredCount;
  // The batch is closed before the work starts, so the early returns below leave nothing gathered
  // for an address that may soon be gone.
  mGatheredObject = nullptr;
  mGatheredCount = 0;
  // The gathered entries in key order: the last one when the same keys
  // came in the same order, else sorted anew (few: insertion sort).
  const std::uint8_t* order = mOrder;
  // When each key matched by address on arrival, equal counts are enough. Otherwise the addresses
  // are compared here.
  bool same = count == mOrderCount;
  if (!mGatheredInOrder)
    for (std::size_t i = 0; same && i < count; ++i) same = mOrderKeys[i] == mGathered[i].key;
  if (!same) {
    for (std::size_t i = 0; i < count; ++i) {
      mOrderKeys[i] = mGathered[i].key;
      std::size_t j = i;
      // Sorts positions and not the entries: for keys arriving as c, a, b the order grows from [0]
      // to [1, 0] to [1, 2, 0].
      while (j > 0 && keyBefore(*mGathered[i].key, *mGathered[mOrder[j - 1]].key)) {
        mOrder[j] = mOrder[j - 1];
        --j;
      }
      mOrder[j] = static_cast<std::uint8_t>(i);
    }
    mOrderCount = count;
    // The stored merge refers to positions in the old order and means nothing in the new one.
    mMergeExisting = kNoMerge;
  }
  if (same && members.size() == mMergeExisting && mergeKeysMatch(members)) {
    // The object has the keys of the last one and the same keys came, none
    // of them there: the members go where they went then.
    const std::size_t total = mMergeExisting + count;
    try {
      members.growBy(count);
    } catch (const std::exception&) {
      HLOG_DEBUG("JsonDecoder: failed to add %zu members", count);
      return;
    }
    Object::value_type* sequence = members.begin();
    // Runs from the back, so an existing member is moved before its slot is filled. With b present
    // and a, c gathered, the sources are 0, kFromExisting + 0, 1: c goes to slot 2, b to slot 1, a
    // to slot 0.
    for (std::size_t to = total; to-- > 0;) {
      const std::uint8_t from = mMergeFrom[to];
      if (from >= kFromExisting) {
        const std::size_t old = from - kFromExisting;
        if (old == to) continue;
        sequence[to].first = std::move(sequence[old].first);
        sequence[to].second = std::move(sequence[old].second);
      } else {
        GatheredMember& entry = mGathered[order[from]];
        sequence[to].first = *entry.key;
        sequence[to].second = std::move(entry.value);
      }
    }
    return;
  }
  // Any stored merge is void until this one has been carried through and found fit to repeat.
  mMergeExisting = kNoMerge;
  // Keys the object has already take their new values in place.
  bool isNew[kMaxGathered];
  std::size_t added = 0;
  // Both sequences are in key order, so the position just moves forward and one pass finds each
  // match.
  std::size_t at = 0;
  const std::size_t existing = members.size();
  for (std::size_t i = 0; i < count; ++i) {
    GatheredMember& entry = mGathered[order[i]];
    Object::value_type* sequence = members.begin();
    while (at < existing && keyBefore(sequence[at].first, *entry.key)) ++at;
    isNew[i] = at == existing || sequence[at].first != *entry.key;
    if (isNew[i]) {
      ++added;
    } else {
      ++mEpoch;  // what the member held goes
      sequence[at].second = std::move(entry.value);
    }
  }
  if (added > 0) {
    std::size_t old = existing;
    try {
      members.growBy(added);
    } catch (const std::exception&) {
      // Members whose keys were already there have their new values by now; the ones to be added
      // are lost and decoding goes on.
      HLOG_DEBUG("JsonDecoder: failed to add %zu members", added);
      return;
    }
    Object::value_type* sequence = members.begin();
    // The merge is kept for the next object when every gathered member
    // was new (records of one layout).
    const bool keep = added == count && existing <= kMaxGathered;
    // The existing keys are saved before the merge moves them, for mergeKeysMatch to compare with
    // the next object.
    if (keep)
      for (std::size_t j = 0; j < existing; ++j) mMergeKeys[j] = sequence[j].first;
    // The new members merge in from the back: every member moves once.
    std::size_t to = members.size();
    for (std::size_t i = count; i-- > 0;) {
      if (!isNew[i]) continue;
      GatheredMember& entry = mGathered[order[i]];
      // Larger existing members move up first. With a, d present and b, c new, d goes to slot 3, c
      // to slot 2 and b to slot 1, and a stays where it is.
      while (old > 0 && keyBefore(*entry.key, sequence[old - 1].first)) {
        --to;
        --old;
        sequence[to].first = std::move(sequence[old].first);
        sequence[to].second = std::move(sequence[old].second);
        if (keep) mMergeFrom[to] = static_cast<std::uint8_t>(kFromExisting + old);
      }
      --to;
      // Copying a key takes no memory (a long one is shared).
      sequence[to].first = *entry.key;
      sequence[to].second = std::move(entry.value);
      if (keep) mMergeFrom[to] = static_cast<std::uint8_t>(i);
    }
    if (keep) {
      // Members below the last insertion did not move and are recorded as their own source.
      for (std::size_t j = 0; j < to; ++j) mMergeFrom[j] = static_cast<std::uint8_t>(kFromExisting + j);
      mMergeExisting = existing;
    }
  }
}

void JsonDecoder::addEmptyToJson(Json::Value* node, const Json::Key& key, bool spine) {
  flushMembers();
  if (node->type() == Json::Value::obj_type) {
    if (!key.empty()) assignMember(node->get_obj(), key, Json::Value(Object()), spine);
  } else if (node->type() == Json::Value::array_type) {
    Array& elements = node->get_array();
    elements.push_back(newElement(elements));
  }
}

// --- Members waiting for an object on the spine ---------------------------------------

namespace {

// The object is held inline by a value of the block of members.
bool heldIn(const Object* object, const Object& members) {
  // Compares addresses with the block of members, so it finds an object held directly by one of
  // them. One further down lies in the block of another object or array.
  if (!object || members.empty()) return false;
  const auto* first = reinterpret_cast<const char*>(&*members.begin());
  const auto* end = reinterpret_cast<const char*>(&*members.begin() + members.size());
  const auto* at = reinterpret_cast<const char*>(object);
  return at >= first && at < end;
}

}  // namespace

bool JsonDecoder::pendingInside(const Object& members) const {
  return heldIn(mPendingObject, members);
}

void JsonDecoder::flushPendingIn(const Object& members) {
  if (pendingInside(members)) flushPending();
}

// Discards the waiting members instead of merging them, since the object they wait for is about to
// be destroyed with this value.
void JsonDecoder::dropPendingIn(const Json::Value& value) {
  if (!mPendingObject || value.type() != Json::Value::obj_type) return;
  // The object waiting is reached through object members only; the search
  // sees no more than replacing the value destroys.
  std::vector<const Object*> open{&value.get_obj()};
  while (!open.empty()) {
    const Object* object = open.back();
    open.pop_back();
    if (object == mPendingObject) {
      mPendingObject = nullptr;
      mPending.clear();
      mPendingIndex.clear();
      return;
    }
    for (const auto& member : *object)
      if (member.second.type() == Json::Value::obj_type) open.push_back(&member.second.get_obj());
  }
}

// Takes a member that would land in the middle of a large object and lets it wait. Inserting one
// at a time would shift the members behind it on each insert; flushPending merges them in a single
// pass. Returns false, with the value untouched, when the caller should insert directly.
bool JsonDecoder::pendingMember(Object& members, const Json::Key& key, Json::Value& value) {
  if (&members == mPendingObject) {
    const auto waiting = mPendingIndex.find(key.view());
    if (waiting != mPendingIndex.end()) {
      ++mEpoch;  // what the member held goes
      mPending[waiting->second].second = std::move(value);
      return true;
    }
    auto found = members.find(key);
    if (found != members.end()) {
      ++mEpoch;  // what the member held goes
      found->second = std::move(value);
      return true;
    }
  } else {
    // An insert into the object holding the one waiting would move it.
    flushPendingIn(members);
    // A small object is cheap to insert into, and a key that sorts after the last one moves no
    // member, so neither is worth the wait.
    if (members.size() < kPendingFrom || !(key < members.rbegin()->first)) return false;
    // A member of the object waiting moves when that is merged: its own
    // members go in at once.
    if (mPendingObject && heldIn(&members, *mPendingObject)) return false;
    // An existing member is replaced in place by the caller and shifts nothing.
    if (members.find(key) != members.end()) return false;
    // Members wait for one object at a time, so those of the previous object are merged first.
    flushPending();
    mPendingObject = &members;
  }
  mPending.emplace_back(key, std::move(value));
  // The index views the key stored in mPending and not the caller's, which may go sooner. The
  // stored entries must therefore keep their addresses while they are indexed.
  mPendingIndex.emplace(mPending.back().first.view(), mPending.size() - 1);
  return true;
}

void JsonDecoder::flushPending() {
  if (!mPendingObject) return;
  Object& members = *mPendingObject;
  mPendingObject = nullptr;
  const std::size_t count = mPending.size();
  std::vector<std::pair<Json::Key, Json::Value>*> order;
  order.reserve(count);
  for (auto& entry : mPending) order.push_back(&entry);
  // Pointers are sorted, so the entries stay where the index expects them. No key occurs twice
  // here or in the object, because pendingMember replaces the value of a key it already finds.
  std::sort(order.begin(), order.end(),
            [](const auto* a, const auto* b) { return a->first < b->first; });
  std::size_t old = members.size();
  try {
    members.growBy(count);
  } catch (const std::exception&) {
    HLOG_DEBUG("JsonDecoder: failed to add %zu members", count);
    mPending.clear();
    mPendingIndex.clear();
    return;
  }
  // The waiting members merge in from the back: every member moves once.
  Object::value_type* sequence = members.begin();
  std::size_t to = members.size();
  for (std::size_t i = count; i-- > 0;) {
    auto& entry = *order[i];
    // With b, d present and a, c waiting, d moves to slot 3, c goes to slot 2, b moves to slot 1
    // and a goes to slot 0. Once the waiting members run out, the rest are in place already.
    while (old > 0 && entry.first < sequence[old - 1].first) {
      --to;
      --old;
      sequence[to].first = std::move(sequence[old].first);
      sequence[to].second = std::move(sequence[old].second);
    }
    --to;
    sequence[to].first = std::move(entry.first);
    sequence[to].second = std::move(entry.second);
  }
  mPendingIndex.clear();
  mPending.clear();
  ++mEpoch;  // the members moved
}

// --- Output ---------------------------------------------------------------------------

void JsonDecoder::get(std::ostream& out) {
  // Gathered and waiting members are not in the document yet and would be missing from the output.
  flushAll();
  // Clearing the document below destroys the nodes that kept walks point to.
  ++mEpoch;
  out << Json::write(mDocument);
  // The root is emptied but keeps its type, so after an object the next message starts from {} and
  // not from null.
  if (mDocument.type() == Json::Value::obj_type)
    mDocument.get_obj().clear();
  else if (mDocument.type() == Json::Value::array_type)
    mDocument.get_array().clear();
}

void JsonDecoder::get(std::ostream& out, bool embed) {
  // The formatter works on the document itself, so held-back members have to be in place before it
  // runs, not just before the writing.
  flushAll();
  ++mEpoch;
  if (embed) TimelineJsonFormatter::embedNodes(mDescriptor, mDocument);
  get(out);
}

}  // namespace BZML
