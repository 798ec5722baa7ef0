// Decoding messages into markup trees: records in stream order (or each
// placed in the tree as it comes), the tree built from them and its XML
// text.
#include "vexa/ZmlDecoder.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ostream>
#include <sstream>
#include <stdexcept>

#include <boost/algorithm/string/replace.hpp>
#include <boost/lexical_cast.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include "core/Log.h"
#include "vexa/ZmlDescriptor.h"

namespace BZML {

namespace pt = boost::property_tree;

namespace {

// Turns decoded chunks into records and records into a property tree, which is then written as
// XML. addChunk moves each path under the open aliases and arrays, reads the value and passes the
// record to keep, which stores it or places it in the tree at once. Paths are interned as shapes,
// so the work of splitting a path is done once per shape. An index of path entries under mRoot
// remembers the newest tree node of each path, and place uses it to choose between extending a
// node and making a new one. Chunks must arrive in stream order, because openers, separators and
// closers change what later paths mean.
constexpr const char* kNilAttribute = "<xmlattr>.xsi:nil";
// Longest full path a record may have.
constexpr std::size_t kMaxPathLength = 1024;

// A text shorter than the prefix compares unequal; it does not throw.
bool startsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// "%.17g", or fixed notation with that many decimals (std::to_chars
// writes as printf does).
void numberText(double value, std::uint8_t decimals, std::string& out) {
  // 309 digits, a sign, a point and 254 decimals fit, so to_chars cannot run out of room and its
  // error code needs no check.
  char text[640];  // fixed notation of a double: at most 309 digits, 255 decimals
  // 255 decimals stands for no fixed count: 0.5 gives "0.5" with 255 and "0.50" with 2. to_chars
  // writes no terminator, so the text ends at the returned pointer.
  const std::to_chars_result written =
      decimals == 255
          ? std::to_chars(text, text + sizeof text, value, std::chars_format::general, 17)
          : std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
  out.assign(text, written.ptr);
}

// The count of an alias closer: its value as a number of aliases (0 for
// values that are no non-negative number).
std::uint64_t aliasCount(const Value& value) {
  std::uint64_t n = 0;
  switch (value.type()) {
    case Value::StringType:
      try {
        // A text such as "2" counts, "-1" gives 0, and a text that is no integer lands in the
        // handler and also gives 0.
        const long long parsed = boost::lexical_cast<long long>(value.get_str());
        n = parsed > 0 ? static_cast<std::uint64_t>(parsed) : 0;
      } catch (const boost::bad_lexical_cast&) {
        n = 0;
      }
      return n;
    case Value::NullType:
      return 0;
    case Value::FloatType:
    case Value::DoubleType: {
      const double d = value.cast_value<double>();
      // NaN and values below 1 fail the first test and give 0; 2.9 gives 2. The cap keeps the cast
      // in range, and such a count empties the alias stack in any case.
      return d >= 1.0 ? (d < 1e18 ? static_cast<std::uint64_t>(d) : 1000000000000000000ull) : 0;
    }
    case Value::Int8Type:
    case Value::Int16Type:
    case Value::Int32Type:
    case Value::Int64Type: {
      const long long v = value.cast_value<long long>();
      return v > 0 ? static_cast<std::uint64_t>(v) : 0;
    }
    // Bool and the unsigned integers arrive here; true counts as one alias.
    default:
      return value.cast_value<unsigned long long>();
  }
}

// Removes only the markup of the tag and keeps what stands between, so the content moves up to the
// parent element. The third form is how an empty element is written.
std::string removeExplicitTags(std::string text) {
  const std::string& tag = ZmlDescriptor::ZML_EXPLICIT_TAG;
  boost::algorithm::replace_all(text, "<" + tag + ">", "");
  boost::algorithm::replace_all(text, "</" + tag + ">", "");
  boost::algorithm::replace_all(text, "<" + tag + "/>", "");
  return text;
}

}  // namespace

// A definition that refers to another keeps its own id, format and precision, while path, kind and
// plus mark come from the one referred to. A null descriptor leaves the defaults.
ChunkData::ChunkData(const PathDescriptor* descriptor) {
  if (!descriptor) return;
  id = descriptor->id;
  format = descriptor->format;
  precision = descriptor->precision;
  const PathDescriptor* reference = descriptor->reference();
  const PathDescriptor& source = reference ? *reference : *descriptor;
  if (reference) {
    isReference = true;
    referenceFormat = reference->format;
  }
  hasPlus = source.hasPlus;
  plusPosition = source.plusPosition;
  path = source.path;
  kind = source.kind;
}

// With keepRecords the records are stored and buildTree makes the tree from them on request;
// without it each record goes into the tree as it arrives and is not stored.
ZmlDecoder::ZmlDecoder(std::weak_ptr<ZmlDescriptor> descriptor, bool keepRecords)
    : DecoderBase(std::move(descriptor)), mKeepRecords(keepRecords) {}

ZmlDecoder::~ZmlDecoder() = default;

// --- Records ----------------------------------------------------------------

std::size_t ZmlDecoder::addChunk(const PathDescriptor* descriptor, const std::uint8_t* data,
                                 std::size_t size, Placement placement) {
  // Returns the number of bytes read from data, which handling of the rest of a chunk relies on. A
  // missing descriptor reads nothing.
  if (!descriptor) return 0;
  const PathDescriptor& d = *descriptor;
  const PathDescriptor* reference = d.reference();
  const PathDescriptor& source = reference ? *reference : d;
  // The short way for plain values: with both stacks empty the path is already final, so the shape
  // can be looked up by the definition's id and no path string is copied.
  if (source.kind == KindValue && mOpenAliases.empty() && mOpenArrays.empty()) {
    // A value at its definition's own path: no alias or array moves it.
    std::size_t consumed = 0;
    const Value value = getValueFromChunk(descriptor, data, size, placement, consumed);
    // The value has been read, so its bytes count as consumed, but no record comes of it.
    if (d.baseOnly) return consumed;
    Record kept;
    kept.shape = shapeOf(source);
    kept.id = d.id;
    kept.precision = d.precision;
    kept.format = d.format;
    if (reference) {
      kept.isReference = true;
      kept.referenceFormat = reference->format;
    }
    kept.nil = valueText(d, value, KindValue, kept.value);
    // A record with too deep a path is dropped while its bytes still count, so reading goes on at
    // the right place.
    if (!pathTooDeep(mShapes[kept.shape])) keep(std::move(kept));
    return consumed;
  }
  ChunkData record(descriptor);
  // These kinds carry no value: they only act on the innermost open array, or do nothing, and read
  // no bytes.
  switch (record.kind) {
    case KindArrayOpener:
      return 0;
    case KindArrayCloser:
      closeArray(record);
      return 0;
    case KindArraySeparator:
      separateArray(record);
      return 0;
    default:
      break;
  }

  bool opened = false;
  if (record.kind != KindAliasCloser) {
    // Aliases go first because they replace the start of the path, and resolveArrays compares the
    // path that results with the element paths.
    if (!mOpenAliases.empty()) resolveAliases(record);
    if (record.kind == KindValue)
      resolveArrays(d, record);
    else if (record.kind == KindCountedArray)
      opened = openArray(d, record);
    else if (record.kind == KindAliasOpener)
      openAlias(d);
  }

  std::size_t consumed = 0;
  // Read after the stacks have changed, so an array or alias opened above is already open here.
  const Value value = getValueFromChunk(descriptor, data, size, placement, consumed);
  if (d.baseOnly) return consumed;

  if (record.kind == KindValue || record.kind == KindAliasCloser || record.kind == KindCountedArray)
    valueToText(d, value, record);

  // Stays null unless the elements follow their count in the same chunk. In that case the array
  // remains open after this call until a closer arrives.
  const PathDescriptor* element = nullptr;
  std::uint64_t count = 0;
  // Only inside a group do the elements stand directly behind the count. elementCount is called
  // last and fills count, which is used further down only when all three tests passed.
  if (record.kind == KindCountedArray && placement == Placement::InGroup) {
    element = getDescriptor(d.elementId);
    // A count that cannot be read or whose elements cannot fit into the
    // rest of the chunk ends the record.
    if (element && (!opened || !elementsFit(*element, value, size - consumed) ||
                    !elementCount(value, count))) {
      // Undoes openArray; otherwise later records would be moved under an array that was given up.
      if (opened) mOpenArrays.pop_back();
      return 0;
    }
  }

  // Taken now because record is moved away below.
  const bool closesAliases = record.kind == KindAliasCloser;
  const std::uint32_t shape = shapeOf(record.path, record.hasPlus, record.plusPosition, record.kind);
  if (!pathTooDeep(mShapes[shape])) keep(std::move(record));
  if (closesAliases) closeAliases(value);
  if (element) {
    // What is left of the chunk after the count. When nothing is left a null pointer is passed, so
    // no address past the data is formed.
    const std::size_t left = size - consumed;
    consumed +=
        handleArrayInGroup(*element, data && left > 0 ? data + consumed : nullptr, left, count);
    // The elements may have changed the stack themselves, so it is tested again before the array
    // is closed.
    if (opened && !mOpenArrays.empty()) {
      // The array ends with its elements: an implied closer.
      std::shared_ptr<ZmlDescriptor> set = lockDescriptor();
      ChunkData closer(set ? set->getArrayCloser() : nullptr);
      // Set by hand because without a descriptor set the closer is built from null and has only
      // default fields.
      closer.kind = KindArrayCloser;
      closeArray(closer);
    }
  }
  return consumed;
}

// The message appears once per decoder, however many records are dropped.
bool ZmlDecoder::pathTooDeep(const Shape& shape) {
  const bool tooLong = shape.tooDeep;
  if (tooLong && !mDeepPathLogged) {
    HLOG_ERROR("ZmlDecoder: a path longer than %zu characters or %zu levels is skipped",
               kMaxPathLength, kMaxPathDepth);
    mDeepPathLogged = true;
  }
  return tooLong;
}

// Works from the newest alias to the oldest. With the alias name "x" for path "a.b", the record
// "x.c" becomes "a.b.c"; an older alias named "a" can then replace the start of that again. The
// name must be followed by '.', so "xy.c" and "x" alone stay as they are. The first alias that
// does not match ends the walk.
void ZmlDecoder::resolveAliases(ChunkData& record) const {
  for (auto alias = mOpenAliases.rbegin(); alias != mOpenAliases.rend(); ++alias) {
    const std::string& aliasPath = alias->first;
    const std::string& name = alias->second;
    if (record.path.size() <= name.size() || record.path[name.size()] != '.' ||
        !startsWith(record.path, name))
      break;
    record.path = aliasPath + record.path.substr(name.size());
    // The plus mark is an offset into the path and has to move with the text. In "x.c" a mark at 1
    // becomes 1 - 1 + 3 = 3, the '.' before c in "a.b.c". A mark inside the replaced name falls
    // back to 0, the start of the path.
    if (record.hasPlus) {
      if (record.plusPosition < name.size())
        record.plusPosition = 0;
      else
        record.plusPosition = record.plusPosition - name.size() + aliasPath.size();
    }
    // Aliases can lengthen the path at each step, so growth stops here; the record is later
    // dropped as too long.
    if (record.path.size() > kMaxPathLength) break;
  }
  // From here on a mark is either 0 or stands on a '.'. Any other mark is dropped, and the record
  // is treated as one without plus.
  if (record.hasPlus && record.plusPosition != 0 &&
      (record.plusPosition >= record.path.size() || record.path[record.plusPosition] != '.')) {
    record.hasPlus = false;
    record.plusPosition = 0;
  }
}

// Puts the path of the innermost matching array in front of the record's path. With an array at
// "list" and elements at "item", "item.x" becomes "list.item.x", while "items" does not belong to
// it. The walk ends at the first array the record does not match.
void ZmlDecoder::resolveArrays(const PathDescriptor& descriptor, ChunkData& record) const {
  if ((arraySupport() & kArraysCounted) == 0) return;
  for (auto array = mOpenArrays.rbegin(); array != mOpenArrays.rend(); ++array) {
    // An empty element path means the elements are groups or unknown, so membership is decided by
    // the definition's id.
    if (array->elementPath.empty()) {
      if (std::find(array->groupIds.begin(), array->groupIds.end(), descriptor.id) ==
          array->groupIds.end())
        break;
    } else if (record.path != array->elementPath &&
               !(record.path.size() > array->elementPath.size() &&
                 record.path[array->elementPath.size()] == '.' &&
                 startsWith(record.path, array->elementPath))) {
      break;
    }
    record.path = array->resolvedPath + "." + record.path;
    // With "list" in front of "item.x", a mark at 0 becomes 4 and a mark at 4 becomes 4 + 4 + 1 =
    // 9, the '.' before x.
    if (record.hasPlus) {
      // A mark at 0 stood before the first component: it now stands at the
      // '.' after the array's path; any other mark moves with the text.
      record.plusPosition = record.plusPosition == 0
                                ? array->resolvedPath.size()
                                : record.plusPosition + array->resolvedPath.size() + 1;
      if (record.plusPosition >= record.path.size()) {
        record.hasPlus = false;
        record.plusPosition = 0;
      }
    }
    if (record.path.size() > kMaxPathLength) break;
  }
}

// Pushes the array so that later records are moved under it. Returns false when it was not pushed,
// and the caller must then not pop it.
bool ZmlDecoder::openArray(const PathDescriptor& descriptor, ChunkData& record) {
  // The path before resolving is kept because closeArray hands it to place, which works out from
  // the two lengths where the enclosing path ends.
  const std::string raw = record.path;
  resolveArrays(descriptor, record);
  // Both limits bound the memory a message can claim. The log flag is shared with openAlias, so
  // one message covers both stacks.
  if (mOpenArrays.size() >= kMaxOpenArrays || record.path.size() > kMaxPathLength) {
    if (!mStackLimitLogged)
      HLOG_ERROR(
          "ZmlDecoder: more than %zu arrays or aliases open, or an array path too long; later "
          "ones are ignored",
          kMaxOpenArrays);
    mStackLimitLogged = true;
    return false;
  }
  OpenArrayData array;
  array.resolvedPath = record.path;
  array.rawPath = raw;
  const PathDescriptor* reference = descriptor.reference();
  array.elementPath = reference ? reference->elementPath : descriptor.elementPath;
  if (array.elementPath.empty()) {
    // Without an element path of its own the array takes it from the element's definition. A group
    // has no single path, so the ids of its members are kept for resolveArrays.
    if (const PathDescriptor* element = getDescriptor(descriptor.elementId)) {
      if (element->kind != KindGroup)
        array.elementPath = element->path;
      else
        array.groupIds = element->groupIds;
    }
  }
  array.arrayId = descriptor.id;
  mOpenArrays.push_back(std::move(array));
  return true;
}

// Past the limit the alias is not opened, and later paths that begin with its name stay
// unresolved.
void ZmlDecoder::openAlias(const PathDescriptor& descriptor) {
  if (mOpenAliases.size() >= kMaxOpenAliases) {
    if (!mStackLimitLogged)
      HLOG_ERROR("ZmlDecoder: more than %zu arrays or aliases open, later ones are ignored",
                 kMaxOpenAliases);
    mStackLimitLogged = true;
    return;
  }
  const PathDescriptor& source = descriptor.target();
  mOpenAliases.emplace_back(source.path, source.aliasName);
}

// The loop also ends at an empty stack, so a count larger than the number of open aliases does no
// harm.
void ZmlDecoder::closeAliases(const Value& count) {
  std::uint64_t n = aliasCount(count);
  while (n-- > 0 && !mOpenAliases.empty()) mOpenAliases.pop_back();
}

// The record carries the full path of the array and, as its value, the path before resolving. An
// array at "o.list" with the raw path "list" lets place find the prefix "o.". Without an open
// array nothing is recorded.
void ZmlDecoder::closeArray(ChunkData& record) {
  if (mOpenArrays.empty()) return;
  record.path = mOpenArrays.back().resolvedPath;
  record.value = mOpenArrays.back().rawPath;
  mOpenArrays.pop_back();
  keep(std::move(record));
}

// Path and value differ by the array's path and a '.', so place forgets what lies below the array
// node and the next element gets new nodes. The array stays open.
void ZmlDecoder::separateArray(ChunkData& record) {
  if (mOpenArrays.empty()) return;
  const OpenArrayData& array = mOpenArrays.back();
  record.path = array.resolvedPath + "." + array.elementPath;
  record.value = array.elementPath;
  keep(std::move(record));
}

std::size_t ZmlDecoder::handleArrayInGroup(const PathDescriptor& element, const std::uint8_t* data,
                                           std::size_t size, std::uint64_t count) {
  return readElementsInGroup(element, data, size, count);
}

void ZmlDecoder::valueToText(const PathDescriptor& descriptor, const Value& value,
                             ChunkData& record) const {
  // A filled attribute key is also what keep tests to mark the record as nil.
  if (valueText(descriptor, value, record.kind, record.value)) {
    record.attributeKey = kNilAttribute;
    record.attributeValue = "true";
  }
}

// Writes the text of the value and returns true when the record is to be marked nil.
bool ZmlDecoder::valueText(const PathDescriptor& descriptor, const Value& value,
                           std::uint32_t kind, std::string& text) const {
  switch (value.type()) {
    case Value::StringType:
      text = value.get_str();
      return false;
    case Value::BoolType:
      text = value.get_bool() ? "true" : "false";
      return false;
    case Value::FloatType:
    case Value::DoubleType: {
      std::uint8_t precision = descriptor.precision;
      // 255 means that the definition sets no precision, so the one referred to is asked; if that
      // is 255 too, numberText uses 17 significant digits.
      if (precision == 255) precision = descriptor.target().precision;
      const double number = value.cast_value<double>();
      numberText(number, precision, text);
      return false;
    }
    case Value::NullType:
      text.clear();
      // A null is marked nil when the definition allows it, or when its format is FormatBool or
      // above and the record is not the count of an array. Otherwise it is just an empty text.
      return descriptor.nillable || (descriptor.format >= FormatBool && kind != KindCountedArray);
    default:
      text = value.cast_value<std::string>();
      return false;
  }
}

// --- Records and shapes -----------------------------------------------------

std::uint32_t ZmlDecoder::shapeOf(const std::string& path, bool hasPlus,
                                  std::uint64_t plusPosition, std::uint32_t kind) {
  // Returns the one shape for this path, mark and kind. Shapes of the same path share a list, so
  // only the few with an equal path are compared; a new one is appended and its index stays valid
  // for records.
  std::vector<std::uint32_t>& shapes = mShapesByPath[path];
  for (std::uint32_t index : shapes) {
    const Shape& shape = mShapes[index];
    if (shape.hasPlus == hasPlus && shape.plusPosition == plusPosition && shape.kind == kind)
      return index;
  }
  Shape shape;
  shape.path = path;
  shape.hasPlus = hasPlus;
  shape.plusPosition = plusPosition;
  shape.kind = kind;
  // Computed once per shape. Components number one more than the dots, so a path with
  // kMaxPathDepth components still passes.
  shape.tooDeep =
      path.size() > kMaxPathLength ||
      static_cast<std::size_t>(std::count(path.begin(), path.end(), '.')) >= kMaxPathDepth;
  const auto index = static_cast<std::uint32_t>(mShapes.size());
  mShapes.push_back(std::move(shape));
  shapes.push_back(index);
  return index;
}

// Caches the shape by definition id to avoid a lookup by path for each value.
std::uint32_t ZmlDecoder::shapeOf(const PathDescriptor& source) {
  if (source.id >= mShapeById.size()) mShapeById.resize(source.id + std::size_t{1}, kShapeNone);
  std::uint32_t& index = mShapeById[source.id];
  if (index != kShapeNone) {
    const Shape& shape = mShapes[index];
    // An id may come to stand for another definition, so the cached shape is compared with the
    // source before it is used.
    if (shape.kind == source.kind && shape.hasPlus == source.hasPlus &&
        shape.plusPosition == source.plusPosition && shape.path == source.path)
      return index;
  }
  index = shapeOf(source.path, source.hasPlus, source.plusPosition, source.kind);
  return index;
}

// Shrinks the record for storage: path, mark and kind become a shape index and the attribute pair
// becomes one flag. getChunkData turns this back.
void ZmlDecoder::keep(ChunkData&& record) {
  Record kept;
  kept.shape = shapeOf(record.path, record.hasPlus, record.plusPosition, record.kind);
  kept.id = record.id;
  kept.precision = record.precision;
  kept.nil = !record.attributeKey.empty();
  kept.isReference = record.isReference;
  kept.format = record.format;
  kept.referenceFormat = record.referenceFormat;
  kept.value = std::move(record.value);
  keep(std::move(kept));
}

void ZmlDecoder::keep(Record&& record) {
  if (mKeepRecords) {
    mRecords.push_back(std::move(record));
    return;
  }
  // After a failure the tree stays as it was before the failing record; later records are ignored.
  if (mTreeFailed) return;
  try {
    place(mShapes[record.shape], record.value, record.nil);
  } catch (const boost::bad_lexical_cast&) {
    // getData raises it again; the tree stops here, as it would with
    // records.
    mTreeFailed = true;
    // buildTree converts this text again to raise the same error to whoever asks for the tree.
    mFailedCount = std::move(record.value);
  }
}

// --- The tree ---------------------------------------------------------------

namespace {

// Built once and copied into each nil node.
const pt::ptree& nilAttribute() {
  static const pt::ptree attribute = [] {
    pt::ptree made;
    made.put(pt::ptree::path_type(kNilAttribute, '.'), "true");
    return made;
  }();
  return attribute;
}

}  // namespace

// Finds or makes the index entry of a component. made is an empty named node that is copied
// whenever a tree node of this name is needed. Shapes hold pointers to entries, so an entry must
// not be removed while shapes exist.
ZmlDecoder::PathNode* ZmlDecoder::child(PathNode& parent, std::string_view name) {
  auto found = parent.children.find(name);
  if (found != parent.children.end()) return found->second.get();
  auto entry = std::make_unique<PathNode>();
  entry->made = std::make_unique<pt::ptree::value_type>(std::string(name), pt::ptree());
  return parent.children.emplace(std::string(name), std::move(entry)).first->second.get();
}

// Forgets index entries by text prefix, leaving the tree as it is. "a.b." forgets what is below b
// but not b itself; "a.b.it" forgets "item" and "items" below b with all that is under them.
void ZmlDecoder::forgetPrefix(std::string_view prefix) {
  if (prefix.empty()) {
    forgetBelow(mRoot);
    return;
  }
  // The whole components of the prefix lead to one entry; the rest of it
  // begins the names of the entries below it that go.
  PathNode* at = &mRoot;
  std::size_t start = 0;
  for (std::size_t dot = prefix.find('.'); dot != std::string_view::npos;
       dot = prefix.find('.', start)) {
    const std::string_view component = prefix.substr(start, dot - start);
    if (component.empty()) return;  // no full path has an empty component
    auto found = at->children.find(component);
    if (found == at->children.end()) return;
    at = found->second.get();
    start = dot + 1;
  }
  const std::string_view partial = prefix.substr(start);
  if (partial.empty()) {
    forgetBelow(*at);
    return;
  }
  // The children are sorted by name, so those that begin with partial stand together from the
  // lower bound on.
  for (auto entry = at->children.lower_bound(partial);
       entry != at->children.end() && entry->first.compare(0, partial.size(), partial) == 0;
       ++entry) {
    entry->second->node = nullptr;
    forgetBelow(*entry->second);
  }
}

// An entry counts only if its node was set after the last forgetting above it: one set at 5 under
// an ancestor forgotten at 7 is stale. Stale node pointers are thus never followed and need no
// clearing one by one.
const ZmlDecoder::PathNode* ZmlDecoder::findNode(std::string_view path) const {
  if (path.empty()) return nullptr;
  const PathNode* at = &mRoot;
  std::uint64_t forgotten = mRoot.forgotBelowAt;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = path.find('.', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view component = path.substr(start, end - start);
    if (component.empty()) return nullptr;
    auto found = at->children.find(component);
    if (found == at->children.end()) return nullptr;
    // The entry's own forgetting mark concerns only what lies below it, so the test uses the marks
    // of its ancestors.
    const std::uint64_t above = forgotten;
    at = found->second.get();
    if (end == path.size()) return at->node && at->setAt > above ? at : nullptr;
    forgotten = std::max(forgotten, at->forgotBelowAt);
    start = end + 1;
  }
}

// Appends a new node for each component between begin and end, even if one of that name exists,
// and records it as the newest for its path. For "a.b.c" with begin 0 and end 3 it makes a and b.
// Empty components are skipped. base ends at the entry of the returned node.
pt::ptree* ZmlDecoder::createPath(const std::string& path, std::size_t begin, std::size_t end,
                                  pt::ptree& node, PathNode*& base) {
  pt::ptree* current = &node;
  std::size_t start = begin;
  while (start <= end) {
    std::size_t stop = path.find('.', start);
    if (stop == std::string::npos || stop > end) stop = end;
    if (stop > start) {
      base = child(*base, std::string_view(path.data() + start, stop - start));
      current = &current->push_back(*base->made)->second;
      setNode(*base, current);
    }
    start = stop + 1;
  }
  // The nodes below the last one go (nothing when nothing was made at the
  // root).
  if (base != &mRoot) forgetBelow(*base);
  return current;
}

// Does the same as createPath with the entries already at hand: it starts at component first and
// stops after the one that ends at end.
pt::ptree* ZmlDecoder::createChained(const Shape& shape, std::size_t first, std::size_t end,
                                     pt::ptree& node, PathNode*& base) {
  pt::ptree* current = &node;
  for (std::size_t i = first; i < shape.ends.size() && shape.ends[i] <= end; ++i) {
    base = shape.chain[i];
    current = &current->push_back(*base->made)->second;
    setNode(*base, current);
  }
  if (base != &mRoot) forgetBelow(*base);
  return current;
}

void ZmlDecoder::storeValue(pt::ptree& node, PathNode& nodeEntry, const std::string& leaf,
                            const Shape& shape, const std::string& value, bool nil) {
  // A plus mark or the explicit tag adds a sibling each time; otherwise an existing child of that
  // name is overwritten.
  const bool newChild = shape.hasPlus || leaf == ZmlDescriptor::ZML_EXPLICIT_TAG;
  if (!nil) {
    // Containers have no leaf, so the count of an array does not appear in the tree.
    if (leaf.empty()) return;
    if (!newChild) {
      auto found = node.find(leaf);
      if (found != node.not_found()) {
        // Only the text is replaced; children already below the node stay.
        found->second.data() = value;
        return;
      }
    }
    node.push_back(*shape.leafNode)->second.data() = value;
    return;
  }

  const pt::ptree& attribute = nilAttribute();
  if (leaf.empty()) {
    // The node's own content goes, with every node made below it.
    node = attribute;
    forgetBelow(nodeEntry);
    return;
  }
  if (!newChild) {
    auto found = node.find(leaf);
    if (found != node.not_found()) {
      // The child itself stays in place and only its content is replaced, so its own entry remains
      // good and just those below it are forgotten.
      found->second = attribute;
      auto below = nodeEntry.children.find(std::string_view(leaf));
      if (below != nodeEntry.children.end()) forgetBelow(*below->second);
      return;
    }
  }
  node.push_back(pt::ptree::value_type(leaf, attribute));
}

// Works out once per shape what place needs. A container is itself the node to make and has no
// leaf. lookup is the part of the path where an existing node may be reused: for "a.b.c" it is
// "a.b", and with a plus mark at 1 it is "a", so b is made anew for each record.
void ZmlDecoder::plan(Shape& shape) {
  const std::string& path = shape.path;
  shape.container = shape.kind == KindCountedArray || shape.kind == KindAliasOpener;
  const std::size_t lastDot = path.rfind('.');
  if (!shape.container) shape.leaf = lastDot == std::string::npos ? path : path.substr(lastDot + 1);
  if (shape.container)
    shape.lookup = path;
  else if (lastDot != std::string::npos)
    shape.lookup = shape.hasPlus
                       ? path.substr(0, std::min<std::uint64_t>(shape.plusPosition, path.size()))
                       : path.substr(0, lastDot);
  for (std::size_t dot = shape.lookup.find('.'); dot != std::string::npos;
       dot = shape.lookup.find('.', dot + 1))
    shape.lookupEnds.push_back(dot);
  shape.lookupEnds.push_back(shape.lookup.size());
  shape.leafNode = std::make_unique<pt::ptree::value_type>(shape.leaf, pt::ptree());

  // The chain of a path of non-empty components whose lookup path ends
  // where one of them does.
  bool plain = !path.empty();
  // Runs while start equals the size as well, so a trailing '.' counts as an empty component and
  // makes the path not plain.
  for (std::size_t start = 0; plain && start <= path.size();) {
    std::size_t end = path.find('.', start);
    if (end == std::string::npos) end = path.size();
    if (end == start) plain = false;
    shape.ends.push_back(end);
    start = end + 1;
  }
  std::size_t depth = 0;
  if (plain && !shape.lookup.empty()) {
    plain = false;
    for (std::size_t i = 0; i < shape.ends.size(); ++i) {
      // For "a.b.c" the ends are 1, 3 and 5; the lookup "a.b" has length 3, so depth becomes 2. A
      // lookup that ends inside a component leaves plain false.
      if (shape.ends[i] == shape.lookup.size()) {
        depth = i + 1;
        plain = true;
        break;
      }
    }
  }
  if (plain) {
    shape.chained = true;
    shape.lookupDepth = depth;
    PathNode* at = &mRoot;
    std::size_t start = 0;
    for (std::size_t end : shape.ends) {
      at = child(*at, std::string_view(path).substr(start, end - start));
      shape.chain.push_back(at);
      start = end + 1;
    }
  } else {
    // Such a shape has no chain, and place walks its path by name.
    shape.ends.clear();
  }
  shape.planned = true;
}

void ZmlDecoder::resetTree() {
  // Every node is forgotten; the entries stay for the shapes' chains.
  mTree.clear();
  mRoot.node = nullptr;
  forgetBelow(mRoot);
  mAliasPaths.clear();
}

// Applies one record to the tree. Records must come in order, since each one depends on the nodes
// and aliases the earlier ones left in the index.
void ZmlDecoder::place(const Shape& shapeIn, const std::string& value, bool nil) {
  Shape& shape = const_cast<Shape&>(shapeIn);  // held in mShapes
  if (!shape.planned) plan(shape);
  const std::string& path = shape.path;
  if (shape.kind == KindArrayCloser || shape.kind == KindArraySeparator) {
    // The value is the tail of the path that belongs to the array, so cutting its length off
    // leaves the enclosing path. With path "o.list" and value "list" the prefix is "o.". When
    // nothing is left, the whole index is forgotten.
    forgetPrefix(value.size() < path.size()
                     ? std::string_view(path).substr(0, path.size() - value.size())
                     : std::string_view());
    return;
  }
  if (shape.kind == KindAliasCloser) {
    // Raises for a text that is no int, before anything in the tree has changed. keep and
    // buildTree rely on this error.
    int n = boost::lexical_cast<int>(value);
    while (n-- > 0 && !mAliasPaths.empty()) {
      // Dropping the node of a closed alias makes the next opener of the same path start a new
      // one. Entries below it are not touched here.
      if (const PathNode* entry = findNode(mAliasPaths.back()))
        const_cast<PathNode*>(entry)->node = nullptr;
      mAliasPaths.pop_back();
    }
    return;
  }
  // Remembered in the order of opening, so a closer takes the newest first.
  if (shape.kind == KindAliasOpener) mAliasPaths.push_back(shape.lookup);

  if (shape.chained) {
    placeChained(shape, value, nil);
    return;
  }
  // The deepest node known on the way to the lookup path.
  PathNode* known = nullptr;
  std::size_t knownEnd = 0;
  {
    PathNode* at = &mRoot;
    std::uint64_t forgotten = mRoot.forgotBelowAt;
    std::size_t start = 0;
    const std::string_view lookup = shape.lookup;
    for (std::size_t end : shape.lookupEnds) {
      if (end == start) break;  // an empty component: no node has it
      auto found = at->children.find(lookup.substr(start, end - start));
      if (found == at->children.end()) break;
      at = found->second.get();
      // The walk goes on past an entry without a current node, because one further down can still
      // be known, for instance below a closed alias.
      if (at->node && at->setAt > forgotten) {
        known = at;
        knownEnd = end;
      }
      forgotten = std::max(forgotten, at->forgotBelowAt);
      start = end + 1;
    }
  }

  pt::ptree* target = nullptr;
  PathNode* targetEntry = nullptr;
  const std::size_t lastDot = path.rfind('.');
  if (known) {
    // The rest of the path after the known node.
    targetEntry = known;
    // Tells whether more than one component follows the known node; if not, a plain leaf goes
    // straight into it.
    const bool restHasDot =
        knownEnd < path.size() && lastDot != std::string::npos && lastDot > knownEnd;
    if (!restHasDot && !shape.container) {
      target = known->node;
    } else {
      // Skips the '.' after the known node. When that node covers the whole path, the start is
      // held at the end of the path: createPath then makes nothing, returns the node and forgets
      // what was below it.
      const std::size_t begin = std::min(knownEnd + 1, path.size());
      target = createPath(path, begin, restHasDot ? lastDot : path.size(), *known->node,
                          targetEntry);
    }
  } else {
    targetEntry = &mRoot;
    std::size_t end = 0;
    if (shape.container)
      end = path.size();
    else if (lastDot != std::string::npos)
      end = lastDot;
    target = createPath(path, 0, end, mTree, targetEntry);
  }
  storeValue(*target, *targetEntry, shape.leaf, shape, value, nil);
}

// With stored records the tree is made anew on each call, so repeated calls do not add up.
// Otherwise it already exists and only a kept failure is raised.
void ZmlDecoder::buildTree() {
  if (mKeepRecords) {
    resetTree();
    for (const Record& record : mRecords) place(mShapes[record.shape], record.value, record.nil);
  } else if (mTreeFailed) {
    boost::lexical_cast<int>(mFailedCount);  // raises
  }
}

void ZmlDecoder::placeChained(const Shape& shape, const std::string& value, bool nil) {
  // place with the entries of the path's components at hand.
  PathNode* known = nullptr;
  std::size_t knownIndex = 0;
  std::uint64_t forgotten = mRoot.forgotBelowAt;
  // Looks only at components within the lookup path; those after it, such as b behind a plus mark,
  // must be made new even if the index knows them.
  for (std::size_t i = 0; i < shape.lookupDepth; ++i) {
    PathNode* at = shape.chain[i];
    if (at->node && at->setAt > forgotten) {
      known = at;
      knownIndex = i;
    }
    forgotten = std::max(forgotten, at->forgotBelowAt);
  }
  const std::string& path = shape.path;
  const std::size_t components = shape.ends.size();
  // Where the components up to the leaf's parent end (the whole path for
  // a container).
  std::size_t end = 0;
  if (shape.container)
    end = path.size();
  else if (components >= 2)
    end = shape.ends[components - 2];
  pt::ptree* target = nullptr;
  PathNode* targetEntry = nullptr;
  if (known) {
    targetEntry = known;
    // The components after the known node: the leaf alone is placed in
    // it; otherwise those up to the leaf's parent are made (a container
    // makes all of them when one follows, else all but its last).
    const std::size_t after = components - 1 - knownIndex;
    if (after <= 1 && !shape.container) {
      target = known->node;
    } else {
      const std::size_t last =
          shape.container && after > 1 ? shape.ends[components - 2] : path.size();
      target = createChained(shape, knownIndex + 1, shape.container ? last : end, *known->node,
                             targetEntry);
    }
  } else {
    targetEntry = &mRoot;
    target = createChained(shape, 0, end, mTree, targetEntry);
  }
  storeValue(*target, *targetEntry, shape.leaf, shape, value, nil);
}

pt::ptree ZmlDecoder::getData() {
  buildTree();
  return mTree;
}

// Hands the tree out without copying it. The index still points into the tree given away, so it
// must be reset before another record is placed.
pt::ptree ZmlDecoder::takeData() {
  buildTree();
  pt::ptree tree;
  tree.swap(mTree);
  resetTree();
  return tree;
}

// Gives a pointer into the decoder's own tree, or null when the path has no current node. The
// pointer must not be used after the tree is rebuilt, taken or has that node replaced.
const pt::ptree* ZmlDecoder::getNodeForPath(const std::string& path) const {
  const PathNode* entry = findNode(path);
  return entry ? entry->node : nullptr;
}

// An index past the stored records throws std::out_of_range, which is the case for each index when
// records are not kept.
ChunkData ZmlDecoder::getChunkData(unsigned index) const {
  const Record& record = mRecords.at(index);
  const Shape& shape = mShapes[record.shape];
  ChunkData data;
  data.id = record.id;
  data.format = record.format;
  data.precision = record.precision;
  data.hasPlus = shape.hasPlus;
  data.plusPosition = shape.plusPosition;
  data.path = shape.path;
  data.value = record.value;
  if (record.nil) {
    data.attributeKey = kNilAttribute;
    data.attributeValue = "true";
  }
  data.kind = shape.kind;
  data.isReference = record.isReference;
  data.referenceFormat = record.referenceFormat;
  return data;
}

// The text must be a whole number; anything else raises boost::bad_lexical_cast.
std::string ZmlDecoder::iso8601TimeConversion(const std::string& value,
                                              std::uint32_t format) const {
  return DecoderBase::iso8601TimeConversion(boost::lexical_cast<std::uint64_t>(value), format);
}

// --- Text -------------------------------------------------------------------

namespace {

bool writeTree(const pt::ptree& tree, std::string& text) {
  try {
    std::ostringstream out;
    pt::write_xml(out, tree, pt::xml_writer_make_settings<std::string>('\t', 1, "utf-8"));
    // text is assigned only after writing succeeded, so a failure leaves it unchanged.
    text = removeExplicitTags(out.str());
    return true;
  } catch (const std::exception&) {
    HLOG_ERROR("ZmlDecoder::treeToStr: Failed to generate string from the decoded tree");
    return false;
  }
}

}  // namespace

// A tree that cannot be written gives an empty string.
std::string ZmlDecoder::treeToStr(const pt::ptree& tree) {
  std::string text;
  return writeTree(tree, text) ? text : std::string();
}

// Unlike getData, which raises, this logs a failure to build the tree. The text is completed
// before it goes to out, so a failure writes nothing.
void ZmlDecoder::get(std::ostream& out) {
  std::string text;
  try {
    buildTree();
    if (!writeTree(mTree, text)) return;
  } catch (const std::exception&) {
    HLOG_ERROR("ZmlDecoder::treeToStr: Failed to generate string from the decoded tree");
    return;
  }
  out << text;
}

}  // namespace BZML
