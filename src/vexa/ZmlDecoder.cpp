// Decoding messages into markup trees: records in stream order, then the
// tree built from them and its XML text.
#include "vexa/ZmlDecoder.h"

#include <algorithm>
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

constexpr const char* kNilAttribute = "<xmlattr>.xsi:nil";
// Longest full path a record may have.
constexpr std::size_t kMaxPathLength = 1024;

bool startsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// "%.17g", or fixed notation with that many decimals.
std::string numberText(double value, std::uint8_t decimals) {
  char text[640];  // fixed notation of a double: at most 309 digits, 255 decimals
  if (decimals == 255)
    std::snprintf(text, sizeof text, "%.*g", 17, value);
  else
    std::snprintf(text, sizeof text, "%.*f", static_cast<int>(decimals), value);
  return text;
}

// The count of an alias closer: its value as a number of aliases (0 for
// values that are no non-negative number).
std::uint64_t aliasCount(const Value& value) {
  std::uint64_t n = 0;
  switch (value.type()) {
    case Value::StringType:
      try {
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
      return d >= 1.0 ? (d < 1e18 ? static_cast<std::uint64_t>(d) : 1000000000000000000ull) : 0;
    }
    case Value::Int8Type:
    case Value::Int16Type:
    case Value::Int32Type:
    case Value::Int64Type: {
      const long long v = value.cast_value<long long>();
      return v > 0 ? static_cast<std::uint64_t>(v) : 0;
    }
    default:
      return value.cast_value<unsigned long long>();
  }
}

std::string removeExplicitTags(std::string text) {
  const std::string& tag = ZmlDescriptor::ZML_EXPLICIT_TAG;
  boost::algorithm::replace_all(text, "<" + tag + ">", "");
  boost::algorithm::replace_all(text, "</" + tag + ">", "");
  boost::algorithm::replace_all(text, "<" + tag + "/>", "");
  return text;
}

}  // namespace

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

ZmlDecoder::ZmlDecoder(std::weak_ptr<ZmlDescriptor> descriptor)
    : DecoderBase(std::move(descriptor)) {}

ZmlDecoder::~ZmlDecoder() = default;

// --- Records ----------------------------------------------------------------

std::size_t ZmlDecoder::addChunk(const PathDescriptor* descriptor, const std::uint8_t* data,
                                 std::size_t size, Placement placement) {
  if (!descriptor) return 0;
  const PathDescriptor& d = *descriptor;
  ChunkData record(descriptor);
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
    if (!mOpenAliases.empty()) resolveAliases(record);
    if (record.kind == KindValue)
      resolveArrays(d, record);
    else if (record.kind == KindCountedArray)
      opened = openArray(d, record);
    else if (record.kind == KindAliasOpener)
      openAlias(d);
  }

  std::size_t consumed = 0;
  const Value value = getValueFromChunk(descriptor, data, size, placement, consumed);
  if (d.baseOnly) return consumed;

  if (record.kind == KindValue || record.kind == KindAliasCloser || record.kind == KindCountedArray)
    valueToText(d, value, record);

  const PathDescriptor* element = nullptr;
  std::uint64_t count = 0;
  if (record.kind == KindCountedArray && placement == Placement::InGroup) {
    element = getDescriptor(d.elementId);
    // A count that cannot be read or whose elements cannot fit into the
    // rest of the chunk ends the record.
    if (element && (!opened || !elementsFit(*element, value, size - consumed) ||
                    !elementCount(value, count))) {
      if (opened) mOpenArrays.pop_back();
      return 0;
    }
  }

  const bool closesAliases = record.kind == KindAliasCloser;
  if (!pathTooDeep(record)) mRecords.push_back(std::move(record));
  if (closesAliases) closeAliases(value);
  if (element) {
    const std::size_t left = size - consumed;
    consumed +=
        handleArrayInGroup(*element, data && left > 0 ? data + consumed : nullptr, left, count);
    if (opened && !mOpenArrays.empty()) {
      // The array ends with its elements: an implied closer.
      std::shared_ptr<ZmlDescriptor> set = lockDescriptor();
      ChunkData closer(set ? set->getArrayCloser() : nullptr);
      closer.kind = KindArrayCloser;
      closeArray(closer);
    }
  }
  return consumed;
}

bool ZmlDecoder::pathTooDeep(const ChunkData& record) {
  const bool tooLong = record.path.size() > kMaxPathLength ||
                       static_cast<std::size_t>(std::count(record.path.begin(), record.path.end(),
                                                           '.')) >= kMaxPathDepth;
  if (tooLong && !mDeepPathLogged) {
    HLOG_ERROR("ZmlDecoder: a path longer than %zu characters or %zu levels is skipped",
               kMaxPathLength, kMaxPathDepth);
    mDeepPathLogged = true;
  }
  return tooLong;
}

void ZmlDecoder::resolveAliases(ChunkData& record) const {
  for (auto alias = mOpenAliases.rbegin(); alias != mOpenAliases.rend(); ++alias) {
    const std::string& aliasPath = alias->first;
    const std::string& name = alias->second;
    if (record.path.size() <= name.size() || record.path[name.size()] != '.' ||
        !startsWith(record.path, name))
      break;
    record.path = aliasPath + record.path.substr(name.size());
    if (record.hasPlus) {
      if (record.plusPosition < name.size())
        record.plusPosition = 0;
      else
        record.plusPosition = record.plusPosition - name.size() + aliasPath.size();
    }
    if (record.path.size() > kMaxPathLength) break;
  }
  if (record.hasPlus && record.plusPosition != 0 &&
      (record.plusPosition >= record.path.size() || record.path[record.plusPosition] != '.')) {
    record.hasPlus = false;
    record.plusPosition = 0;
  }
}

void ZmlDecoder::resolveArrays(const PathDescriptor& descriptor, ChunkData& record) const {
  if ((arraySupport() & kArraysCounted) == 0) return;
  for (auto array = mOpenArrays.rbegin(); array != mOpenArrays.rend(); ++array) {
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

bool ZmlDecoder::openArray(const PathDescriptor& descriptor, ChunkData& record) {
  const std::string raw = record.path;
  resolveArrays(descriptor, record);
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

void ZmlDecoder::closeAliases(const Value& count) {
  std::uint64_t n = aliasCount(count);
  while (n-- > 0 && !mOpenAliases.empty()) mOpenAliases.pop_back();
}

void ZmlDecoder::closeArray(ChunkData& record) {
  if (mOpenArrays.empty()) return;
  record.path = mOpenArrays.back().resolvedPath;
  record.value = mOpenArrays.back().rawPath;
  mOpenArrays.pop_back();
  mRecords.push_back(std::move(record));
}

void ZmlDecoder::separateArray(ChunkData& record) {
  if (mOpenArrays.empty()) return;
  const OpenArrayData& array = mOpenArrays.back();
  record.path = array.resolvedPath + "." + array.elementPath;
  record.value = array.elementPath;
  mRecords.push_back(std::move(record));
}

std::size_t ZmlDecoder::handleArrayInGroup(const PathDescriptor& element, const std::uint8_t* data,
                                           std::size_t size, std::uint64_t count) {
  return readElementsInGroup(element, data, size, count);
}

void ZmlDecoder::valueToText(const PathDescriptor& descriptor, const Value& value,
                             ChunkData& record) const {
  switch (value.type()) {
    case Value::StringType:
      record.value = value.get_str();
      return;
    case Value::BoolType:
      record.value = value.get_bool() ? "true" : "false";
      return;
    case Value::FloatType:
    case Value::DoubleType: {
      std::uint8_t precision = descriptor.precision;
      if (precision == 255) precision = descriptor.target().precision;
      const double number = value.cast_value<double>();
      record.value = numberText(number, precision);
      return;
    }
    case Value::NullType:
      if (descriptor.nillable ||
          (descriptor.format >= FormatBool && record.kind != KindCountedArray)) {
        record.attributeKey = kNilAttribute;
        record.attributeValue = "true";
        record.value.clear();
      } else {
        record.value.clear();
      }
      return;
    default:
      record.value = value.cast_value<std::string>();
      return;
  }
}

// --- The tree ---------------------------------------------------------------

void ZmlDecoder::forgetBelow(const std::string& prefix) {
  if (prefix.empty()) {
    mNodes.clear();
    return;
  }
  auto first = mNodes.lower_bound(prefix);
  auto last = first;
  while (last != mNodes.end() && startsWith(last->first, prefix)) ++last;
  mNodes.erase(first, last);
}

pt::ptree* ZmlDecoder::createPath(const std::string& relative, pt::ptree& node, std::string& base) {
  pt::ptree* current = &node;
  std::size_t start = 0;
  while (start <= relative.size()) {
    std::size_t end = relative.find('.', start);
    if (end == std::string::npos) end = relative.size();
    if (end > start) {
      const std::string part = relative.substr(start, end - start);
      current = &current->push_back(pt::ptree::value_type(part, pt::ptree()))->second;
      base = base.empty() ? part : base + "." + part;
      mNodes[base] = current;
    }
    start = end + 1;
  }
  forgetBelow(base + ".");
  return current;
}

void ZmlDecoder::storeValue(pt::ptree& node, const std::string& nodePath, const std::string& leaf,
                            const ChunkData& record) {
  const bool newChild = record.hasPlus || leaf == ZmlDescriptor::ZML_EXPLICIT_TAG;
  const std::string childPath = nodePath.empty() ? leaf : nodePath + "." + leaf;
  if (record.attributeKey.empty()) {
    if (leaf.empty()) return;
    if (newChild) {
      node.push_back(pt::ptree::value_type(leaf, pt::ptree(record.value)));
      return;
    }
    auto found = node.find(leaf);
    if (found != node.not_found())
      found->second.data() = record.value;
    else
      node.push_back(pt::ptree::value_type(leaf, pt::ptree(record.value)));
    return;
  }

  pt::ptree attribute;
  attribute.put(pt::ptree::path_type(record.attributeKey, '.'), record.attributeValue);
  if (leaf.empty()) {
    // The node's own content goes, with every node made below it.
    node = attribute;
    forgetBelow(nodePath.empty() ? std::string() : nodePath + ".");
    return;
  }
  if (newChild) {
    node.push_back(pt::ptree::value_type(leaf, attribute));
    return;
  }
  auto found = node.find(leaf);
  if (found != node.not_found()) {
    found->second = attribute;
    forgetBelow(childPath + ".");
  } else {
    node.push_back(pt::ptree::value_type(leaf, attribute));
  }
}

pt::ptree ZmlDecoder::getData() {
  mTree.clear();
  mNodes.clear();
  std::vector<std::string> aliasPaths;

  for (const ChunkData& record : mRecords) {
    const std::string& path = record.path;
    if (record.kind == KindArrayCloser || record.kind == KindArraySeparator) {
      if (mNodes.empty()) continue;
      const std::string prefix = record.value.size() < path.size()
                                     ? path.substr(0, path.size() - record.value.size())
                                     : std::string();
      forgetBelow(prefix);
      continue;
    }
    if (record.kind == KindAliasCloser) {
      int n = boost::lexical_cast<int>(record.value);
      while (n-- > 0 && !aliasPaths.empty()) {
        mNodes.erase(aliasPaths.back());
        aliasPaths.pop_back();
      }
      continue;
    }

    const bool container = record.kind == KindCountedArray || record.kind == KindAliasOpener;
    const std::size_t lastDot = path.rfind('.');
    std::string leaf;
    if (!container) leaf = lastDot == std::string::npos ? path : path.substr(lastDot + 1);
    std::string lookup;
    if (container)
      lookup = path;
    else if (lastDot != std::string::npos)
      lookup = record.hasPlus
                   ? path.substr(0, std::min<std::uint64_t>(record.plusPosition, path.size()))
                   : path.substr(0, lastDot);
    if (record.kind == KindAliasOpener) aliasPaths.push_back(lookup);

    // The deepest node known for the lookup path.
    pt::ptree* known = nullptr;
    while (true) {
      auto found = mNodes.find(lookup);
      if (found != mNodes.end()) {
        known = found->second;
        break;
      }
      const std::size_t dot = lookup.rfind('.');
      if (dot == std::string::npos) break;
      lookup.resize(dot);
    }

    pt::ptree* target = nullptr;
    std::string targetPath;
    if (known) {
      const std::string rest =
          lookup.size() >= path.size() ? std::string() : path.substr(lookup.size() + 1);
      targetPath = lookup;
      if (rest.find('.') == std::string::npos && !container) {
        target = known;
      } else {
        const std::size_t dot = rest.rfind('.');
        target =
            createPath(dot == std::string::npos ? rest : rest.substr(0, dot), *known, targetPath);
      }
    } else {
      std::string relative;
      if (container)
        relative = path;
      else if (lastDot != std::string::npos)
        relative = path.substr(0, lastDot);
      target = createPath(relative, mTree, targetPath);
    }
    storeValue(*target, targetPath, leaf, record);
  }
  return mTree;
}

const pt::ptree* ZmlDecoder::getNodeForPath(const std::string& path) const {
  auto found = mNodes.find(path);
  return found == mNodes.end() ? nullptr : found->second;
}

ChunkData ZmlDecoder::getChunkData(unsigned index) const { return mRecords.at(index); }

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
    text = removeExplicitTags(out.str());
    return true;
  } catch (const std::exception&) {
    HLOG_ERROR("ZmlDecoder::treeToStr: Failed to generate string from the decoded tree");
    return false;
  }
}

}  // namespace

std::string ZmlDecoder::treeToStr(const pt::ptree& tree) {
  std::string text;
  return writeTree(tree, text) ? text : std::string();
}

void ZmlDecoder::get(std::ostream& out) {
  std::string text;
  try {
    const pt::ptree tree = getData();
    if (!writeTree(tree, text)) return;
  } catch (const std::exception&) {
    HLOG_ERROR("ZmlDecoder::treeToStr: Failed to generate string from the decoded tree");
    return;
  }
  out << text;
}

}  // namespace BZML
