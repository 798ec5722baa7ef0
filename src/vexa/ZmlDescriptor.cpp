// The descriptor set: parsing of definition text and the tables by id, by
// path and by kind.
//
// A definition is the payload of one descriptor chunk: a 16-bit id, then
// lines "<TAG>attribute" ended by LF or NUL. Tags: PTH path (with '+'
// array mark, '{' alias, '[' array, '}' ']' ',' markers, a trailing '.'
// for the explicit tag), GRP member ids, FRM format with enumeration names
// or extras (nill, prec, baseonly), MOD decode,encode expressions, REF and
// DELTAREF referenced id, QRY query with an optional format.
#include "vexa/ZmlDescriptor.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <unordered_map>
#include <utility>

#include <boost/algorithm/string/split.hpp>
#include <boost/container/small_vector.hpp>

#include "core/Log.h"
#include "vexa/VexaException.h"

namespace BZML {

const std::string ZmlDescriptor::ZML_EXPLICIT_TAG = "__HOLVINE_EXPLICIT_TAG__";

namespace {

// The recursion test of a new counted array gives up (and rejects the
// array) after looking at this many arrays.
constexpr std::size_t kRecursionTestLimit = 1024;

// Leading decimal number as C's atoi reads it, kept in int.
int leadingNumber(const std::string& text) {
  return static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
}

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

std::vector<std::string> splitAt(const std::string& text, char separator) {
  std::vector<std::string> parts;
  boost::algorithm::split(parts, text, [separator](char c) { return c == separator; });
  return parts;
}

// The one-line form of a definition: the id in three columns, the last
// line, then the others (runs of line feeds separate once).
std::string createDebugData(std::uint16_t id, std::string_view text) {
  // The lines between runs of line feeds (an empty one first or last when
  // the text begins or ends with a run).
  boost::container::small_vector<std::string_view, 8> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t feed = text.find('\n', start);
    if (feed == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, feed - start));
    start = text.find_first_not_of('\n', feed);
    if (start == std::string_view::npos) {
      lines.emplace_back();
      break;
    }
  }
  // The id right-aligned in three columns (wider when it needs more).
  char digits[8];
  char* first = digits + sizeof digits;
  unsigned rest = id;
  do {
    *--first = static_cast<char>('0' + rest % 10);
    rest /= 10;
  } while (rest != 0);
  const auto width = static_cast<std::size_t>(digits + sizeof digits - first);
  std::string result;
  result.reserve(3 + text.size() + lines.size() + 1);
  if (width < 3) result.append(3 - width, ' ');
  result.append(first, width);
  result += ' ';
  result += lines.back();
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    result += ' ';
    result += lines[i];
  }
  return result;
}

// The tables of line tags and format names, as every set holds them, for
// the look-ups while a definition is parsed (they need no lock).
bool tagCode(std::string_view text, std::uint32_t& code) {
  static constexpr std::pair<std::string_view, std::uint32_t> kTags[] = {
      {"PTH", TagPTH}, {"GRP", TagGRP}, {"FRM", TagFRM},           {"MOD", TagMOD},
      {"REF", TagREF}, {"QRY", TagQRY}, {"DELTAREF", TagDELTAREF}};
  for (const auto& [name, tag] : kTags) {
    if (name == text) {
      code = tag;
      return true;
    }
  }
  return false;
}

bool formatCode(std::string_view name, std::uint32_t& code) {
  static const std::unordered_map<std::string_view, std::uint32_t> formats = [] {
    std::unordered_map<std::string_view, std::uint32_t> made;
    for (const FormatInfo& info : kFormats) made[info.name] = info.format;
    return made;
  }();
  const auto found = formats.find(name);
  if (found == formats.end()) return false;
  code = found->second;
  return true;
}

}  // namespace

// One definition while its lines are read. It is listed under its paths as
// PTH lines come, and entered by id only when every line is read; a
// definition that is dropped (or whose text throws) is taken out of the
// path lists again.
class ZmlDescriptor::Definition {
 public:
  Definition(ZmlDescriptor& set, std::uint16_t id)
      : mSet(set), mDefinition(std::make_unique<PathDescriptor>(id)) {}
  ~Definition() {
    if (mDefinition) mSet.unindexPaths(*mDefinition);
  }
  Definition(const Definition&) = delete;
  Definition& operator=(const Definition&) = delete;

  PathDescriptor& get() { return *mDefinition; }
  Owned release() { return std::move(mDefinition); }

  // One line without its terminator. False when the definition is dropped.
  bool line(const std::string& text);

 private:
  bool path(const std::string& attribute);
  bool isRecursiveArray(const std::string& arrayPath, const std::string& elementPath) const;
  void group(const std::string& attribute);
  void format(const std::string& attribute);
  void enumeration(const std::string& list);
  void extras(const std::string& attribute, std::size_t start);
  void reference(const std::string& attribute, PathDescriptor::ReferenceType type);

  ZmlDescriptor& mSet;
  Owned mDefinition;
};

bool ZmlDescriptor::Definition::line(const std::string& text) {
  if (text[0] != '<') {
    HLOG_INFO("ZmlDescriptor::parseDescriptor: missing '<'");
    throw VexaException("missing '<', corrupted descriptor data?");
  }
  const std::size_t close = text.find('>', 1);
  const std::string tag =
      text.substr(1, close == std::string::npos ? std::string::npos : close - 1);
  // The attribute text, in memory kept for the next line.
  thread_local std::string attribute;
  if (close == std::string::npos)
    attribute.clear();
  else
    attribute.assign(text, close + 1, std::string::npos);
  if (tag.empty()) {
    HLOG_INFO("ZmlDescriptor::parseDescriptor: empty tag");
    return true;
  }
  std::uint32_t code = 0;
  if (!tagCode(tag, code)) {
    HLOG_INFO("ZmlDescriptor::parseDescriptor: skipping unknown tag <%s>", tag.c_str());
    return true;
  }
  if (attribute.empty() && code != TagQRY) {
    HLOG_INFO("ZmlDescriptor::parseDescriptor: empty attribute for <%s>", tag.c_str());
    return true;
  }
  switch (code) {
    case TagPTH:
      return path(attribute);
    case TagGRP:
      group(attribute);
      break;
    case TagFRM:
      format(attribute);
      break;
    case TagMOD:
      mDefinition->setModifiers(attribute);
      break;
    case TagREF:
      reference(attribute, PathDescriptor::Reference);
      break;
    case TagDELTAREF:
      reference(attribute, PathDescriptor::DeltaReference);
      break;
    case TagQRY:
      mDefinition->kind = KindQuery;
      if (!attribute.empty()) format(attribute);
      break;
    default:
      break;
  }
  return true;
}

bool ZmlDescriptor::Definition::path(const std::string& attribute) {
  PathDescriptor& d = *mDefinition;
  d.kind = KindValue;
  std::string path = attribute;

  const std::size_t plus = path.find('+');
  if (plus != std::string::npos) {
    if (path.find('+', plus + 1) != std::string::npos) {
      HLOG_ERROR("More than one '+' sign in descriptor path (id:%d)", d.id);
      return false;
    }
    d.hasPlus = true;
    d.plusPosition = plus;
    if (plus == 0)
      path.erase(0, 1);
    else
      path[plus] = '.';
  }

  const std::size_t brace = path.find('{');
  if (brace != std::string::npos) {
    d.format = FormatNone;
    d.kind = KindAliasOpener;
    d.aliasName = path.substr(brace + 1);
    path.resize(brace);
    if (d.plusPosition >= path.size()) {
      d.hasPlus = false;
      d.plusPosition = 0;
    }
  } else if (path.find('[') == std::string::npos) {
    if (path.find('}') != std::string::npos)
      d.kind = KindAliasCloser;
    else if (path.find(']') != std::string::npos)
      d.kind = KindArrayCloser;
    else if (path.find(',') != std::string::npos)
      d.kind = KindArraySeparator;
  }

  const std::size_t bracket = path.find('[');
  if (bracket != std::string::npos) {
    if (d.format == FormatUnset) {
      d.format = FormatNone;
    } else if (!isArrayCountFormat(d.format)) {
      HLOG_ERROR("Invalid format for array descriptor (id:%d)", d.id);
      d.format = FormatNone;
    }
    const std::uint32_t version = mSet.getVersion();
    if (path.size() < 2) {
      d.kind = KindArrayOpener;
      if (version < kVersion0112)
        HLOG_ERROR(
            "Vexa 1.12 specification array descriptor introduced but not supported according to "
            "version info");
    } else {
      d.kind = KindCountedArray;
      if (version < kVersion0113)
        HLOG_ERROR(
            "Vexa 1.13 specification array descriptor introduced but not supported according to "
            "version info");
      const std::string element = path.substr(bracket + 1);
      path.resize(bracket);
      if (!element.empty() && element[0] == '&') {
        const auto elementId = static_cast<std::uint16_t>(leadingNumber(element.substr(1)));
        const PathDescriptor* elementDefinition = mSet.getDescriptor(elementId);
        if (!elementDefinition) {
          HLOG_ERROR("Descriptor ID (%d) specified in the array descriptor (id:%d) does not exist",
                     elementId, d.id);
          return false;
        }
        d.elementId = elementId;
        d.elementPath = elementDefinition->kind == KindGroup ? "" : elementDefinition->path;
      } else {
        d.elementPath = element;
      }
      if (isRecursiveArray(path, d.elementPath)) {
        HLOG_ERROR("Recursive array descriptors (id:%d)", d.id);
        return false;
      }
    }
  }

  if (!path.empty() && path.back() == '.') path += ZML_EXPLICIT_TAG;
  mSet.settlePath(d);
  d.path = std::move(path);
  mSet.indexPath(d);
  return true;
}

// An array is recursive when its element path is its own path, or when a
// chain of counted arrays leads from its element path back to its path.
// Paths already looked at are not walked again, so the test always ends.
bool ZmlDescriptor::Definition::isRecursiveArray(const std::string& arrayPath,
                                                 const std::string& elementPath) const {
  if (!elementPath.empty() && elementPath == arrayPath) return true;
  std::set<std::string> visited;
  std::vector<std::string> paths{elementPath};
  std::size_t looked = 0;
  while (!paths.empty()) {
    std::vector<std::string> next;
    for (const std::string& path : paths) {
      if (!visited.insert(path).second) continue;
      for (const PathDescriptor* array : mSet.countedArraysUnder(path)) {
        if (array->elementPath == arrayPath || ++looked > kRecursionTestLimit) return true;
        next.push_back(array->elementPath);
      }
    }
    paths.swap(next);
  }
  return false;
}

void ZmlDescriptor::Definition::group(const std::string& attribute) {
  PathDescriptor& d = *mDefinition;
  d.groupIds.clear();
  for (const std::string& item : splitAt(attribute, ',')) {
    const auto id = static_cast<std::uint16_t>(leadingNumber(item));
    if (!mSet.getDescriptor(id)) {
      HLOG_INFO("ZmlDescriptor::parseGroups: unidentified id %d in group", id);
      return;
    }
    d.groupIds.push_back(id);
  }
  d.kind = KindGroup;
}

void ZmlDescriptor::Definition::format(const std::string& attribute) {
  PathDescriptor& d = *mDefinition;
  const std::size_t colon = attribute.find(':');
  const std::size_t comma = attribute.find(',');
  const std::string name = attribute.substr(0, colon != std::string::npos ? colon : comma);
  std::uint32_t format = FormatUnset;
  if (!formatCode(name, format)) {
    HLOG_INFO("ZmlDescriptor::parseFormat: unidentified format '%s'", name.c_str());
    return;
  }
  d.format = format;
  if (format == FormatEnum) {
    if (colon != std::string::npos)
      enumeration(attribute.substr(colon + 1));
    else if (comma != std::string::npos)
      enumeration(attribute.substr(comma + 1));
    else
      enumeration(attribute);
  }
  if (colon == std::string::npos && comma != std::string::npos) extras(attribute, comma + 1);
}

void ZmlDescriptor::Definition::enumeration(const std::string& list) {
  PathDescriptor& d = *mDefinition;
  for (const std::string& item : splitAt(list, ',')) {
    if (item.empty()) continue;
    const std::size_t equals = item.find('=');
    if (equals == std::string::npos) {
      HLOG_INFO("ZmlDescriptor::parseFormatEnum: invalid enumeration '%s'", item.c_str());
      return;
    }
    const auto value = static_cast<std::uint8_t>(leadingNumber(item.substr(0, equals)));
    const std::string name = item.substr(equals + 1);
    d.enumByValue[value] = name;
    d.enumByName[name] = value;
  }
}

// The extras after the format name, each up to the next ','.
void ZmlDescriptor::Definition::extras(const std::string& attribute, std::size_t start) {
  PathDescriptor& d = *mDefinition;
  std::size_t position = start;
  for (;;) {
    const std::string rest = attribute.substr(position);
    if (rest.size() < 6) {
      HLOG_INFO("ZmlDescriptor::parseFormat: unidentified additional '%s'", rest.c_str());
      return;
    }
    const std::size_t next = attribute.find(',', position);
    const std::string item =
        attribute.substr(position, next == std::string::npos ? std::string::npos : next - position);
    const std::size_t equals = item.find('=');
    if (startsWith(item, "nill")) {
      d.nillable = true;
      if (equals != std::string::npos) d.nilValue = item.substr(equals + 1);
    } else if (startsWith(item, "prec")) {
      if (equals != std::string::npos)
        d.precision = static_cast<std::uint8_t>(leadingNumber(item.substr(equals + 1)));
    } else if (startsWith(item, "baseonly")) {
      d.baseOnly = true;
    }
    if (next == std::string::npos) return;
    position = next + 1;
  }
}

void ZmlDescriptor::Definition::reference(const std::string& attribute,
                                          PathDescriptor::ReferenceType type) {
  PathDescriptor& d = *mDefinition;
  const auto targetId = static_cast<std::uint16_t>(leadingNumber(attribute));
  const PathDescriptor* target = mSet.getDescriptor(targetId);
  if (!target) {
    HLOG_INFO("ZmlDescriptor::parseReference: reference to unknown id %d", targetId);
    return;
  }
  if (target->referenceType != PathDescriptor::NoReference) {
    HLOG_INFO("ZmlDescriptor::parseReference: illegal reference to reference");
    return;
  }
  if (type == PathDescriptor::DeltaReference &&
      (d.hasDecodeModifier() || d.hasEncodeModifier() || d.precision != 255)) {
    HLOG_INFO(
        "ZmlDescriptor::parseReference: delta reference should not have modifier or precision "
        "defined");
    return;
  }
  d.referenceType = type;
  d.referenceId = targetId;
  d.mReferenceSlot = mSet.slotFor(targetId);
  mSet.settlePath(d);
  d.path = target->path;
  d.kind = target->kind;
}

ZmlDescriptor::ZmlDescriptor() : mNextListing(0) {
  mTags = {{"PTH", TagPTH}, {"GRP", TagGRP},           {"FRM", TagFRM}, {"MOD", TagMOD},
           {"REF", TagREF}, {"DELTAREF", TagDELTAREF}, {"QRY", TagQRY}};
  for (const FormatInfo& info : kFormats) mFormats[info.name] = info.format;
}

ZmlDescriptor::~ZmlDescriptor() { clear(); }

void ZmlDescriptor::setVersion(std::uint32_t version) {
  std::lock_guard<std::mutex> lock(mMutex);
  if (version > mVersion.load(std::memory_order_relaxed))
    mVersion.store(version, std::memory_order_release);
}

std::uint32_t ZmlDescriptor::getVersion() const {
  return mVersion.load(std::memory_order_acquire);
}

bool ZmlDescriptor::parseDescriptor(const std::uint8_t* data, std::size_t size) {
  if (!data || size < 2) {
    HLOG_ERROR("ZmlDescriptor::parseDescriptor: definition of %zu bytes has no id, skipped", size);
    return false;
  }
  const auto id = static_cast<std::uint16_t>(data[0] | (data[1] << 8));
  removeDefinition(id);

  Definition definition(*this, id);
  const char* text = reinterpret_cast<const char*>(data);
  definition.get().debugText = createDebugData(id, std::string_view(text + 2, size - 2));
  if (size >= 4) {
    // Each line's text, in memory kept for the next one.
    thread_local std::string line;
    std::size_t offset = 2;
    for (;;) {
      std::size_t end = offset;
      while (end < size && data[end] != '\n' && data[end] != 0) ++end;
      if (end == size) throw VexaException("Description attribute with no end, log corrupted?");
      if (end > offset) {
        line.assign(text + offset, end - offset);
        if (!definition.line(line)) return false;
      }
      offset = end + 1;
      if (size - offset < 2) break;
    }
  }
  enterDefinition(definition.release());
  return true;
}

void ZmlDescriptor::removeDefinition(std::uint16_t id) {
  std::lock_guard<std::mutex> lock(mMutex);
  if (id >= mById.size() || !mById[id]) return;
  PathDescriptor& old = *mById[id];
  mGeneration.fetch_add(1, std::memory_order_release);
  unindexLocked(old);
  if (tracksKind(old.kind)) mIdsByKind[old.kind].erase(id);
  noteOpenersLocked();
  auto slot = mSlots.find(id);
  if (slot != mSlots.end()) slot->second->current.store(nullptr, std::memory_order_release);
  mById[id].reset();
  --mCount;
}

void ZmlDescriptor::enterDefinition(Owned definition) {
  std::lock_guard<std::mutex> lock(mMutex);
  mGeneration.fetch_add(1, std::memory_order_release);
  const std::uint16_t id = definition->id;
  if (tracksKind(definition->kind)) mIdsByKind[definition->kind].insert(id);
  noteOpenersLocked();
  auto slot = mSlots.find(id);
  if (slot != mSlots.end()) slot->second->current.store(definition.get(), std::memory_order_release);
  if (id >= mById.size()) mById.resize(id + std::size_t{1});
  if (!mById[id]) ++mCount;
  mById[id] = std::move(definition);
}

void ZmlDescriptor::indexPath(PathDescriptor& definition) {
  std::lock_guard<std::mutex> lock(mMutex);
  if (definition.mQueuedPath != PathDescriptor::kNotQueued) listQueuedLocked();
  definition.mQueuedPath = mQueuedPaths.size();
  mQueuedPaths.emplace_back(&definition, mNextListing++);
}

void ZmlDescriptor::settlePath(PathDescriptor& definition) {
  std::lock_guard<std::mutex> lock(mMutex);
  if (definition.mQueuedPath != PathDescriptor::kNotQueued) listQueuedLocked();
}

void ZmlDescriptor::listQueuedLocked() const {
  for (const auto& [definition, listing] : mQueuedPaths) {
    if (!definition) continue;
    // The path's list stays once made (also when it goes empty), so that
    // a definition parsed again finds it in one look-up and its entries
    // can point at it.
    std::map<std::uint64_t, PathDescriptor*>& list = mByPath[definition->path];
    std::map<std::uint64_t, PathDescriptor*>::iterator entry;
    if (mSpareListing) {
      mSpareListing.key() = listing;
      mSpareListing.mapped() = definition;
      entry = list.insert(list.end(), std::move(mSpareListing));
    } else {
      entry = list.emplace_hint(list.end(), listing, definition);
    }
    definition->mIndexedPaths.push_back({&list, entry});
    definition->mQueuedPath = PathDescriptor::kNotQueued;
  }
  mQueuedPaths.clear();
  mQueuedDropped = 0;
}

void ZmlDescriptor::unindexPaths(PathDescriptor& definition) {
  std::lock_guard<std::mutex> lock(mMutex);
  unindexLocked(definition);
}

void ZmlDescriptor::unindexLocked(PathDescriptor& definition) {
  // The last entry taken out is kept for the next one put in (a
  // definition is mostly parsed again at once).
  for (const auto& indexed : definition.mIndexedPaths)
    mSpareListing = indexed.list->extract(indexed.entry);
  definition.mIndexedPaths.clear();
  if (definition.mQueuedPath == PathDescriptor::kNotQueued) return;
  mQueuedPaths[definition.mQueuedPath].first = nullptr;
  definition.mQueuedPath = PathDescriptor::kNotQueued;
  // Definitions parsed again and again leave holes: the queue is closed
  // up when they are half of it, so it stays as long as what it holds.
  if (++mQueuedDropped * 2 < mQueuedPaths.size() + 16) return;
  std::size_t kept = 0;
  for (const auto& queued : mQueuedPaths) {
    if (!queued.first) continue;
    queued.first->mQueuedPath = kept;
    mQueuedPaths[kept++] = queued;
  }
  mQueuedPaths.resize(kept);
  mQueuedDropped = 0;
}

std::shared_ptr<DefinitionSlot> ZmlDescriptor::slotFor(std::uint16_t id) {
  std::lock_guard<std::mutex> lock(mMutex);
  std::shared_ptr<DefinitionSlot>& slot = mSlots[id];
  if (!slot) {
    slot = std::make_shared<DefinitionSlot>();
    if (id < mById.size() && mById[id])
      slot->current.store(mById[id].get(), std::memory_order_release);
  }
  return slot;
}

const PathDescriptor* ZmlDescriptor::getDescriptor(std::uint16_t id) const {
  std::lock_guard<std::mutex> lock(mMutex);
  return id < mById.size() ? mById[id].get() : nullptr;
}

void ZmlDescriptor::getDescriptors(const std::vector<std::uint16_t>& ids,
                                   std::vector<const PathDescriptor*>& definitions) const {
  definitions.clear();
  std::lock_guard<std::mutex> lock(mMutex);
  for (std::uint16_t id : ids) definitions.push_back(id < mById.size() ? mById[id].get() : nullptr);
}

const PathDescriptor* ZmlDescriptor::getDescriptor(const std::string& path) const {
  std::lock_guard<std::mutex> lock(mMutex);
  listQueuedLocked();
  auto list = mByPath.find(path);
  if (list == mByPath.end() || list->second.empty()) return nullptr;
  return list->second.begin()->second;
}

std::vector<const PathDescriptor*> ZmlDescriptor::getDescriptors(const std::string& path) const {
  std::lock_guard<std::mutex> lock(mMutex);
  listQueuedLocked();
  std::vector<const PathDescriptor*> result;
  auto list = mByPath.find(path);
  if (list != mByPath.end())
    for (const auto& entry : list->second) result.push_back(entry.second);
  return result;
}

std::vector<const PathDescriptor*> ZmlDescriptor::getDescriptors() const {
  std::lock_guard<std::mutex> lock(mMutex);
  std::vector<const PathDescriptor*> result;
  result.reserve(mCount);
  for (const Owned& entry : mById)
    if (entry) result.push_back(entry.get());
  return result;
}

std::vector<std::string> ZmlDescriptor::getRawPathDescriptors() const {
  std::lock_guard<std::mutex> lock(mMutex);
  std::vector<std::string> result;
  for (const Owned& entry : mById)
    if (entry) result.push_back(entry->debugText);
  return result;
}

std::size_t ZmlDescriptor::size() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mCount;
}

std::vector<const PathDescriptor*> ZmlDescriptor::countedArraysUnder(
    const std::string& path) const {
  std::lock_guard<std::mutex> lock(mMutex);
  listQueuedLocked();
  std::vector<const PathDescriptor*> result;
  auto list = mByPath.find(path);
  if (list != mByPath.end())
    for (const auto& entry : list->second)
      if (entry.second->kind == KindCountedArray) result.push_back(entry.second);
  return result;
}

std::uint8_t ZmlDescriptor::arraySupport() const {
  const std::uint32_t version = getVersion();
  if (version < kVersion0112) return kArraysNone;
  const bool opener = mHasOpener.load(std::memory_order_acquire);
  if (version < kVersion0113)
    return version == kVersion0112 && opener ? kArraysMarkers : kArraysNone;
  return opener ? kArraysCounted | kArraysMarkers : kArraysCounted;
}

void ZmlDescriptor::noteOpenersLocked() {
  mHasOpener.store(!mIdsByKind[KindArrayOpener].empty(), std::memory_order_release);
}

const PathDescriptor* ZmlDescriptor::firstOfKind(std::uint32_t kind) const {
  std::lock_guard<std::mutex> lock(mMutex);
  const std::set<std::uint16_t>& ids = mIdsByKind[kind];
  if (ids.empty()) return nullptr;
  return mById[*ids.begin()].get();
}

const PathDescriptor* ZmlDescriptor::getArrayOpener() const { return firstOfKind(KindArrayOpener); }
const PathDescriptor* ZmlDescriptor::getArraySeparator() const {
  return firstOfKind(KindArraySeparator);
}
const PathDescriptor* ZmlDescriptor::getArrayCloser() const { return firstOfKind(KindArrayCloser); }
const PathDescriptor* ZmlDescriptor::getAliasCloser() const { return firstOfKind(KindAliasCloser); }

bool ZmlDescriptor::findIn(const std::map<std::string, std::uint32_t>& table,
                           const std::string& key, std::uint32_t& code) const {
  std::lock_guard<std::mutex> lock(mMutex);
  auto found = table.find(key);
  if (found == table.end()) return false;
  code = found->second;
  return true;
}

bool ZmlDescriptor::findFormat(const std::string& name, std::uint32_t& format) const {
  return findIn(mFormats, name, format);
}

bool ZmlDescriptor::findTag(const std::string& text, std::uint32_t& tag) const {
  return findIn(mTags, text, tag);
}

void ZmlDescriptor::clear() {
  std::lock_guard<std::mutex> lock(mMutex);
  clearLocked();
}

void ZmlDescriptor::clearLocked() {
  mGeneration.fetch_add(1, std::memory_order_release);
  for (auto& entry : mSlots) entry.second->current.store(nullptr, std::memory_order_release);
  mSlots.clear();
  mByPath.clear();
  mQueuedPaths.clear();
  mQueuedDropped = 0;
  for (std::set<std::uint16_t>& ids : mIdsByKind) ids.clear();
  mById.clear();
  mCount = 0;
  noteOpenersLocked();
}

void ZmlDescriptor::copy(const ZmlDescriptor& other) {
  if (&other == this) return;
  std::scoped_lock lock(mMutex, other.mMutex);
  clearLocked();
  other.listQueuedLocked();
  mTags = other.mTags;
  mFormats = other.mFormats;
  auto slotLocked = [this](std::uint16_t id) {
    std::shared_ptr<DefinitionSlot>& slot = mSlots[id];
    if (!slot) slot = std::make_shared<DefinitionSlot>();
    return slot;
  };
  mById.resize(other.mById.size());
  for (const Owned& source : other.mById) {
    if (!source) continue;
    const std::uint16_t id = source->id;
    auto definition = std::make_unique<PathDescriptor>(*source);
    if (definition->mReferenceSlot)
      definition->mReferenceSlot = slotLocked(definition->referenceId);
    if (tracksKind(definition->kind)) mIdsByKind[definition->kind].insert(id);
    mById[id] = std::move(definition);
    ++mCount;
  }
  noteOpenersLocked();
  for (auto& [id, slot] : mSlots)
    if (id < mById.size() && mById[id])
      slot->current.store(mById[id].get(), std::memory_order_release);
  for (const auto& [path, list] : other.mByPath) {
    for (const auto& [listing, source] : list) {
      const std::uint16_t id = source->id;
      // A definition still being parsed in the other set has no copy.
      if (id >= mById.size() || !mById[id] || other.mById[id].get() != source) continue;
      std::map<std::uint64_t, PathDescriptor*>& own = mByPath[path];
      const auto entry = own.emplace(listing, mById[id].get()).first;
      mById[id]->mIndexedPaths.push_back({&own, entry});
    }
  }
  mNextListing = other.mNextListing;
}

}  // namespace BZML
