// Encoding markup trees: explicit tags, the copy of what the descriptor set
// knows, and the walk that writes chunks and group records.
#include "vexa/ZmlEncoder.h"

#include <set>
#include <sstream>

#include <boost/property_tree/xml_parser.hpp>

#include "core/Log.h"
#include "core/XmlFile.h"
#include "vexa/ZmlDescriptor.h"

namespace BZML {

namespace pt = boost::property_tree;

namespace {

constexpr const char* kAttributes = "<xmlattr>";
// Deepest tree level the encoder walks; deeper nodes are left out.
constexpr unsigned kMaxTreeDepth = 512;

// Formats whose counted arrays are written with their element count.
bool isCountFormat(std::uint32_t format) {
  return isArrayCountFormat(format) || isTimeFormat(format);
}

std::string childPath(const std::string& path, const std::string& key) {
  return path.empty() ? key : path + "." + key;
}

bool isNilMarked(const pt::ptree& attributes, const char* key) {
  return attributes.get<std::string>(pt::ptree::path_type(key, '.'), "") == "true";
}

// The number of child elements (attributes are no elements).
std::size_t elementCount(const pt::ptree& node) {
  std::size_t n = 0;
  for (const auto& child : node)
    if (child.first != kAttributes) ++n;
  return n;
}

}  // namespace

ZmlEncoder::ZmlEncoder(std::weak_ptr<ZmlDescriptor> descriptor)
    : EncoderBase(descriptor), mGroupEncoder(descriptor) {}

ZmlEncoder::~ZmlEncoder() = default;

std::string ZmlEncoder::pathFromDescriptor(const std::string& path) const {
  std::shared_ptr<ZmlDescriptor> set = mDescriptor.lock();
  if (set)
    for (const PathDescriptor* d : set->getDescriptors(path))
      if (d->kind == KindCountedArray) return "";
  return EncoderBase::pathFromDescriptor(path);
}

// --- Explicit tags ------------------------------------------------------------

std::string ZmlEncoder::addExplicitTags(const std::string& xml) {
  try {
    pt::ptree check;
    Holvine::readXmlText(xml, check);
  } catch (const std::exception&) {
    return xml;
  }
  enum TagType { None = 0, Opening = 1, Closing = 2 };
  const std::string open = "<" + ZmlDescriptor::ZML_EXPLICIT_TAG + ">";
  const std::string close = "</" + ZmlDescriptor::ZML_EXPLICIT_TAG + ">";
  std::string out;
  out.reserve(xml.size());
  std::size_t insertion = 0;
  bool text = false;
  bool inTag = false;
  TagType current = None;
  TagType last = None;
  for (std::size_t i = 0; i + 1 < xml.size(); ++i) {
    const char c = xml[i];
    if (c == '<') {
      const TagType type = xml[i + 1] == '/' ? Closing : Opening;
      if (text && (last == Closing || last == type)) {
        // Text after a child element, or before one: it becomes an element.
        out.insert(insertion, open);
        out += close;
      }
      inTag = true;
      current = type;
    } else if (inTag && c == '/' && xml[i + 1] == '>') {
      current = Closing;
    } else if (inTag && c == '>') {
      out += c;
      inTag = false;
      insertion = out.size();
      text = false;
      last = current;
      continue;
    } else if (!inTag && c != ' ' && c != '\t' && c != '\n' && c != '\r') {
      text = true;
    }
    out += c;
  }
  if (!xml.empty()) out += xml.back();
  return out;
}

// --- Encoding -----------------------------------------------------------------

std::uint64_t ZmlEncoder::encode(const std::string& xml, std::uint64_t limit) {
  return encode(xml, "", limit);
}

std::uint64_t ZmlEncoder::encode(const std::string& xml, const std::string& path,
                                 std::uint64_t limit) {
  pt::ptree tree;
  try {
    Holvine::readXmlText(addExplicitTags(xml), tree, pt::xml_parser::trim_whitespace);
  } catch (const std::exception&) {
    HLOG_ERROR("ZmlEncoder::encode: Failed to parse %s as xml", xml.c_str());
    mBuilder.reset();
    return 0;
  }
  return encode(tree, path, limit);
}

std::uint64_t ZmlEncoder::encode(const pt::ptree& tree, const std::string& path,
                                 std::uint64_t limit) {
  init(limit);
  mSet = mDescriptor.lock();
  mGroupEncoder.reset();
  mGroupEncoder.setMaxChunkSize(limit);

  pt::ptree copy;
  if (path.empty()) {
    copyTree(tree, copy, "", 0);
  } else if (const auto node = tree.get_child_optional(path)) {
    pt::ptree only;
    only.put_child(path, *node);
    copyTree(only, copy, "", 0);
  }

  const std::uint64_t open = walk(copy, "", false, 0);
  flushGroup(true);
  closeAliases(open);
  mSet.reset();
  return getDataSize();
}

ZmlEncoder::Definitions ZmlEncoder::definitionsOf(const std::string& path) const {
  return mSet ? mSet->getDescriptors(path) : Definitions();
}

void ZmlEncoder::copyTree(const pt::ptree& source, pt::ptree& copy, const std::string& path,
                          unsigned depth) {
  if (depth > kMaxTreeDepth) return;
  auto leading = mArrayLeaves.find(path);
  pt::ptree::iterator placeholder = copy.end();
  bool first = true;
  bool placeholderUsed = false;
  for (const auto& [key, child] : source) {
    if (first) {
      first = false;
      if (leading != mArrayLeaves.end() && key != leading->second)
        placeholder =
            copy.push_back(pt::ptree::value_type(leading->second, pt::ptree(PLACEHOLDER)));
    }
    if (key == kAttributes) {
      copy.push_back(pt::ptree::value_type(key, child));
      continue;
    }
    const std::string q = childPath(path, key);
    if (!child.empty()) {
      pt::ptree& inner = copy.push_back(pt::ptree::value_type(key, pt::ptree()))->second;
      copyTree(child, inner, pathFromDescriptor(q), depth + 1);
      continue;
    }
    if (mSet && mSet->getDescriptors(q).empty()) continue;
    auto named = copy.find(key);
    if (named != copy.not_found() && named->second.data() == PLACEHOLDER) {
      named->second.data() = child.data();
      placeholderUsed = true;
    } else {
      copy.push_back(pt::ptree::value_type(key, pt::ptree(child.data())));
    }
  }
  if (placeholder != copy.end() && !placeholderUsed) copy.erase(placeholder);
}

std::uint64_t ZmlEncoder::walk(const pt::ptree& node, const std::string& path, bool inArray,
                               unsigned depth) {
  std::uint64_t open = 0;
  if (depth > kMaxTreeDepth) return open;
  std::size_t index = 0;
  for (const auto& [key, child] : node) {
    ++index;
    if (open != 0) closeAliases(open);
    open = 0;

    pt::ptree value;
    bool leaf = false;
    Definitions definitions;
    std::string q;
    if (key == kAttributes) {
      definitions = definitionsOf(path);
      if (!(isNilMarked(child, "xsi:nil") && !definitions.empty() && definitions[0]->nillable))
        continue;
      value.data() = NILVALUE;
      leaf = true;
      q = path;
    } else {
      q = childPath(path, key);
      definitions = definitionsOf(q);
      if (!definitions.empty() && definitions[0]->kind == KindCountedArray) {
        if (isNilMarked(child, "<xmlattr>.xsi:nil") && definitions[0]->nillable) {
          value.data() = NILVALUE;
          leaf = true;
        }
      } else if (child.empty()) {
        if (definitions.empty()) continue;
        if (child.data().empty() && definitions[0]->nillable)
          value.data() = NILVALUE;
        else
          value = child;
        leaf = true;
      }
    }

    const PathDescriptor* first = definitions.empty() ? nullptr : definitions[0];
    const bool inGroup = first && (groupsOfMember().count(first->id) != 0 ||
                                   first->id == mGroupEncoder.expectedNext());
    if (inArray && index > 1 && !inGroup && mSet && mSet->getArraySeparator() &&
        mGroupEncoder.state() != GroupEncoder::Filling) {
      flushGroup(false);
      write(mSet->getArraySeparator(), pt::ptree());
    }

    if (!leaf) {
      if (first && first->kind == KindCountedArray) {
        pt::ptree count;
        if (isCountFormat(first->format)) count.data() = std::to_string(elementCount(child));
        if (inGroup)
          addToGroup({first}, count);
        else
          write(first, count);
        open += walk(child, "", true, depth + 1);
        if (!inGroup) {
          flushGroup(false);
          write(mSet ? mSet->getArrayCloser() : nullptr, pt::ptree());
        }
      } else if (first && first->kind == KindAliasOpener) {
        write(first, pt::ptree());
        open += 1;
        open += walk(child, first->aliasName, false, depth + 1);
      } else {
        open += walk(child, q, false, depth + 1);
      }
      continue;
    }

    if (groupsOfMember().count(first->id) != 0) {
      addToGroup(definitions, value);
    } else {
      flushGroup(true);
      write(first, value);
      if (first->kind == KindAliasOpener) open += 1;
    }
  }
  return open;
}

void ZmlEncoder::write(const PathDescriptor* descriptor, const pt::ptree& value) {
  if (descriptor) mBuilder.add(descriptor, value);
}

void ZmlEncoder::closeAliases(std::uint64_t count) {
  if (count == 0 || !mSet) return;
  write(mSet->getAliasCloser(), pt::ptree(std::to_string(count)));
}

void ZmlEncoder::flushGroup(bool forced) {
  if (mGroupEncoder.isReady()) {
    mBuilder.addData(mGroupEncoder.getData());
    mGroupEncoder.reset();
  } else if (forced) {
    mGroupEncoder.reset();
  }
}

bool ZmlEncoder::containedIn(std::uint16_t id, std::uint16_t group) const {
  // Follows the containers of the id (counted arrays whose element it is,
  // groups that list it) up to the group; each container is visited once.
  std::set<std::uint16_t> seen;
  const Definitions all = mSet->getDescriptors();
  while (seen.insert(id).second) {
    const PathDescriptor* container = nullptr;
    for (const PathDescriptor* d : all) {
      if ((d->kind == KindCountedArray && d->elementId == id) ||
          (d->kind == KindGroup &&
           std::find(d->groupIds.begin(), d->groupIds.end(), id) != d->groupIds.end())) {
        container = d;
        break;
      }
    }
    if (!container) return false;
    if (container->kind == KindGroup && container->id == group) return true;
    id = container->id;
  }
  return false;
}

void ZmlEncoder::addToGroup(const Definitions& definitions, const pt::ptree& value) {
  if (!mSet || definitions.empty()) return;
  const std::uint16_t id = definitions[0]->id;
  std::uint16_t group = 0;
  if (id != mGroupEncoder.expectedNext() || mGroupEncoder.state() == GroupEncoder::Idle) {
    auto listed = groupsOfMember().find(id);
    if (listed == groupsOfMember().end() || listed->second.empty()) return;
    group = listed->second.back();
    // The outermost group: the last group listed for each group in turn.
    std::set<std::uint16_t> seen{group};
    for (auto outer = groupsOfMember().find(group);
         outer != groupsOfMember().end() && !outer->second.empty();
         outer = groupsOfMember().find(group)) {
      if (!seen.insert(outer->second.back()).second) break;
      group = outer->second.back();
    }
  } else {
    if (!mGroupEncoder.group()) return;
    group = mGroupEncoder.group()->id;
  }
  if (group == 0) return;

  if (mGroupEncoder.state() == GroupEncoder::Idle) {
    mGroupEncoder.setGroup(mSet->getDescriptor(group));
  } else if (!mGroupEncoder.group() || mGroupEncoder.group()->id != group) {
    const std::uint16_t current = mGroupEncoder.group() ? mGroupEncoder.group()->id : 0;
    if (!containedIn(group, current)) {
      flushGroup(true);
      mGroupEncoder.setGroup(mSet->getDescriptor(group));
    }
  }
  if (!mGroupEncoder.add(definitions, value, getDataSize() - kMessageHeaderSize)) flushGroup(true);
}

}  // namespace BZML
