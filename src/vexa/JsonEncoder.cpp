// Encoding JSON documents: paths from members, arrays by the set's array
// model, aliases, and group members routed into competing group encoders.
#include "vexa/JsonEncoder.h"

#include <algorithm>

#include "core/Log.h"
#include "vexa/TimelineJsonFormatter.h"
#include "vexa/ZmlDescriptor.h"
#include "vexa/ArrayPaths.h"

namespace BZML {

namespace Json = Util::Json;

namespace {

constexpr unsigned kMaxGroupNesting = 32;

bool isCountFormat(std::uint32_t format) {
  return isArrayCountFormat(format) || isTimeFormat(format);
}

// The counts of alias openers add up modulo 256.
std::uint8_t plus(std::uint8_t a, std::uint8_t b) { return static_cast<std::uint8_t>(a + b); }

}  // namespace

JsonEncoder::JsonEncoder(std::weak_ptr<ZmlDescriptor> descriptor)
    : EncoderBase(std::move(descriptor)),
      mSizeLimit(0),
      mGroupInProgress(false),
      mOpenerPending(false),
      mPendingArraySize(0) {}

JsonEncoder::~JsonEncoder() = default;

std::uint64_t JsonEncoder::encode(const std::string& text, std::uint64_t limit) {
  mSizeLimit = limit;
  init(limit);
  Json::Value document;
  if (!Json::read(text, document)) {
    HLOG_ERROR("JsonEncoder::encode: Failed to parse %s", text.c_str());
    return 0;
  }
  TimelineJsonFormatter::expandEmbeddedNodes(mDescriptor, document);
  return encode(document);
}

std::uint64_t JsonEncoder::encode(const Json::Value& document) {
  mSet = mDescriptor.lock();
  findArrays();
  std::uint8_t open = encodeValue(document, "", "");
  finalizeGroup();
  closeAlias(open);
  mSet.reset();
  return getDataSize();
}

void JsonEncoder::findArrays() {
  mArrayNames.clear();
  if (mSet && (mSet->arraySupport() & kArraysCounted) == 0)
    BZML::findArrays(mDescriptor, mArrayNames);
}

void JsonEncoder::write(const PathDescriptor* descriptor, const Json::Value& value) {
  if (descriptor) mBuilder.add(descriptor, value);
}

// --- The walk -----------------------------------------------------------------

std::uint8_t JsonEncoder::encodeValue(const Json::Value& value, const std::string& parent,
                                      const std::string& key) {
  std::string path;
  if (!parent.empty() && !key.empty())
    path = parent + "." + key;
  else if (!key.empty())
    path = key;
  else
    path = parent;
  const std::uint8_t opened = openTag(path);

  if (value.type() == Json::Value::obj_type)
    return plus(opened, encodeObj(value.get_obj(), pathFromDescriptor(path)));
  if (value.type() != Json::Value::array_type) return plus(opened, addData(path, value));

  const Json::Array& array = value.get_array();
  if (mSet && (mSet->arraySupport() & kArraysCounted)) {
    const PathDescriptor* d = mSet->getDescriptor(path);
    if (!d) return opened;
    const Json::Value head =
        isCountFormat(d->format) ? Json::Value(std::uint64_t{array.size()}) : Json::Value();
    bool toGroup = false;
    const std::uint8_t r1 = addData(path, head, toGroup);
    const std::uint8_t r2 = encodeArr(array, d->elementPath, "");
    if (!toGroup) {
      finalizeGroup();
      write(mSet->getArrayCloser(), Json::Value());
    }
    return plus(opened, plus(r1, r2));
  }

  // Earlier dialects: the opener waits for the array's first chunk.
  if (mSet && mSet->getArrayOpener()) {
    mOpenerPending = true;
    mPendingArraySize = array.size();
  }
  std::string elementKey;
  if (!path.empty()) {
    auto named = mArrayNames.find(path);
    if (named != mArrayNames.end()) elementKey = named->second;
  }
  const std::uint8_t r = encodeArr(array, pathFromDescriptor(path), elementKey);
  mOpenerPending = false;
  if (mSet) {
    if (const PathDescriptor* closer = mSet->getArrayCloser()) {
      if (isToGroup(closer->id))
        addToGroup(closer, Json::Value());
      else
        write(closer, Json::Value());  // a group in progress is not flushed first
    }
  }
  return plus(opened, r);
}

std::uint8_t JsonEncoder::encodeObj(const Json::Object& object, const std::string& path) {
  if (object.empty()) return addData(path, Json::Value());
  std::uint8_t count = 0;
  auto leading = mArrayLeaves.find(path);
  bool leadingWritten = false;
  bool first = true;
  for (const auto& [key, member] : object) {
    closeAlias(count);
    if (first) {
      first = false;
      if (leading != mArrayLeaves.end() && leading->second != key) {
        auto lead = object.find(leading->second);
        if (lead != object.end()) {
          count = plus(count, encodeValue(lead->second, path, lead->first));
          leadingWritten = true;
        }
      }
    }
    if (leadingWritten && key == leading->second) continue;
    count = plus(count, encodeValue(member, path, key));
  }
  return count;
}

std::uint8_t JsonEncoder::encodeArr(const Json::Array& array, const std::string& path,
                                    const std::string& elementKey) {
  if (array.empty()) {
    if (mSet && (mSet->arraySupport() & kArraysCounted) == 0) return addData(path, Json::Value());
    return 0;
  }
  std::uint8_t count = 0;
  for (std::size_t i = 0; i < array.size(); ++i) {
    closeAlias(count);
    if (mSet && i > 0 && !mGroupInProgress) write(mSet->getArraySeparator(), Json::Value());
    count = plus(count, encodeValue(array[i], path, elementKey));
  }
  return count;
}

std::uint8_t JsonEncoder::openTag(const std::string& path) {
  if (!mSet) return 0;
  for (const PathDescriptor* d : mSet->getDescriptors(path)) {
    if (d->kind == KindAliasOpener) {
      write(d, Json::Value());
      return 1;
    }
  }
  return 0;
}

std::uint8_t JsonEncoder::addData(const std::string& path, const Json::Value& value) {
  bool toGroup = false;
  return addData(path, value, toGroup);
}

void JsonEncoder::writeArrayOpener() {
  mOpenerPending = false;
  const PathDescriptor* opener = mSet ? mSet->getArrayOpener() : nullptr;
  if (!opener) return;
  write(opener, isCountFormat(opener->format) ? Json::Value(mPendingArraySize) : Json::Value());
}

std::uint8_t JsonEncoder::addData(const std::string& path, const Json::Value& value,
                                  bool& toGroup) {
  if (!mSet) return 0;
  const Definitions candidates = mSet->getDescriptors(path);
  if (candidates.empty()) return 0;
  const PathDescriptor* d = getDescriptorToUse(candidates, value.is_null());
  if (d) {
    toGroup = isToGroup(d->id);
    if (!toGroup) {
      finalizeGroup();
      if (mOpenerPending) writeArrayOpener();
      write(d, value);
      return d->kind == KindAliasOpener ? 1 : 0;
    }
  } else {
    toGroup = true;
  }
  addToGroup(candidates, value);
  return 0;
}

void JsonEncoder::closeAlias(std::uint8_t& count) {
  if (count != 0 && mSet) write(mSet->getAliasCloser(), Json::Value(static_cast<int>(count)));
  count = 0;
}

// --- Groups -------------------------------------------------------------------

const PathDescriptor* JsonEncoder::getDescriptorToUse(const Definitions& candidates,
                                                      bool isNull) const {
  for (const PathDescriptor* c : candidates)
    if (groupsOfMember().count(c->id) != 0) return nullptr;  // the value belongs to a group
  for (const PathDescriptor* c : candidates)
    if (c->nillable == isNull) return c;
  return candidates.empty() ? nullptr : candidates.front();
}

bool JsonEncoder::isToGroup(std::uint16_t id) const {
  for (const GroupEncoder& g : mGroups)
    if (std::find(g.queue().begin(), g.queue().end(), id) != g.queue().end()) return true;
  return false;
}

void JsonEncoder::addToGroup(const PathDescriptor* descriptor, const Json::Value& value) {
  addToGroup(Definitions{descriptor}, value);
}

void JsonEncoder::addToGroup(const Definitions& candidates, const Json::Value& value) {
  if (!mSet) return;
  if (filterGroups(candidates) == 0) {
    finalizeGroup();
    std::vector<std::uint16_t> groupIds;
    for (const PathDescriptor* c : candidates)
      if (c) setupGroupEncoders(c->id, groupIds);
  }
  const PathDescriptor* opener = mSet->getArrayOpener();
  const PathDescriptor* closer = mSet->getArrayCloser();
  bool openerWritten = false;
  for (std::size_t i = 0; i < mGroups.size();) {
    GroupEncoder& group = mGroups[i];
    mGroupInProgress = true;
    if (mOpenerPending && opener && closer) {
      // The opener goes inside the record when the record holds it before
      // this value and the closer after it.
      const auto& queue = group.queue();
      const PathDescriptor* picked = group.getDescriptorToUse(candidates);
      const auto at = [&queue](std::uint16_t id) {
        return static_cast<std::size_t>(std::find(queue.begin(), queue.end(), id) - queue.begin());
      };
      const std::size_t openerAt = at(opener->id);
      const std::size_t closerAt = at(closer->id);
      const std::size_t pickedAt = picked ? at(picked->id) : queue.size();
      const Json::Value head =
          isCountFormat(opener->format) ? Json::Value(mPendingArraySize) : Json::Value();
      if (openerAt < queue.size() && closerAt < queue.size() && pickedAt < queue.size() &&
          openerAt < pickedAt && pickedAt < closerAt) {
        if (!group.add(Definitions{opener}, head, getDataSize() - kMessageHeaderSize)) {
          mGroups.erase(mGroups.begin() + static_cast<std::ptrdiff_t>(i));
          continue;
        }
      } else if (!openerWritten) {
        write(opener, head);
        openerWritten = true;
      }
    }
    if (group.add(candidates, value, getDataSize() - kMessageHeaderSize))
      ++i;
    else
      mGroups.erase(mGroups.begin() + static_cast<std::ptrdiff_t>(i));
  }
  mOpenerPending = false;
  checkCompleteGroups();
}

std::size_t JsonEncoder::filterGroups(const Definitions& candidates) {
  if (candidates.empty() || mGroups.empty()) return 0;
  std::vector<std::uint16_t> ids;
  for (const PathDescriptor* c : candidates)
    if (c) ids.push_back(c->id);
  std::sort(ids.begin(), ids.end());
  mGroups.erase(std::remove_if(mGroups.begin(), mGroups.end(),
                               [&ids](const GroupEncoder& g) {
                                 if (g.state() == GroupEncoder::Complete) return false;
                                 std::vector<std::uint16_t> queue(g.queue().begin(),
                                                                  g.queue().end());
                                 std::sort(queue.begin(), queue.end());
                                 std::vector<std::uint16_t> shared;
                                 std::set_intersection(queue.begin(), queue.end(), ids.begin(),
                                                       ids.end(), std::back_inserter(shared));
                                 return shared.empty();
                               }),
                mGroups.end());
  return mGroups.size();
}

void JsonEncoder::setupGroupEncoders(std::uint16_t id, std::vector<std::uint16_t>& groupIds) {
  setupGroupEncoders(id, groupIds, 0);
}

void JsonEncoder::setupGroupEncoders(std::uint16_t id, std::vector<std::uint16_t>& groupIds,
                                     unsigned depth) {
  auto listed = groupsOfMember().find(id);
  if (listed == groupsOfMember().end() || depth > kMaxGroupNesting) return;
  for (std::uint16_t groupId : listed->second) {
    if (groupsOfMember().count(groupId) != 0) {
      setupGroupEncoders(groupId, groupIds, depth + 1);  // a group inside other groups
    } else if (const PathDescriptor* group = mSet->getDescriptor(groupId)) {
      if (std::find(groupIds.begin(), groupIds.end(), groupId) != groupIds.end()) continue;
      mGroups.emplace_back(mDescriptor, group, mSizeLimit, true);
      groupIds.push_back(groupId);
    }
  }
}

GroupEncoder* JsonEncoder::choosePreferred(const std::vector<GroupEncoder*>& encoders) {
  if (encoders.empty()) return nullptr;
  if (encoders.size() == 1) return encoders.front();
  for (GroupEncoder* g : encoders)
    if (g->exactMatch()) return g;
  return encoders.front();
}

void JsonEncoder::finalizeGroup() {
  mGroupInProgress = false;
  if (mGroups.empty()) return;
  std::vector<GroupEncoder*> ready;
  for (GroupEncoder& g : mGroups)
    if (g.isReady()) ready.push_back(&g);
  if (GroupEncoder* chosen = choosePreferred(ready)) mBuilder.addData(chosen->getData());
  mGroups.clear();
}

void JsonEncoder::checkCompleteGroups() {
  std::vector<GroupEncoder*> complete;
  for (GroupEncoder& g : mGroups)
    if (g.isComplete() && g.group() && g.group()->groupIds.size() >= 2) complete.push_back(&g);
  if (complete.empty()) return;
  if (GroupEncoder* chosen = choosePreferred(complete)) {
    mBuilder.addData(chosen->getData());
    mGroups.clear();
    mGroupInProgress = false;
  }
}

}  // namespace BZML
