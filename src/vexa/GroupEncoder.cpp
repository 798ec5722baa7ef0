// Collecting group records and packing them into chunks within the chunk
// limit.
#include "vexa/GroupEncoder.h"

#include <algorithm>

#include <boost/lexical_cast.hpp>

#include "core/Log.h"
#include "vexa/ZmlDescriptor.h"

namespace BZML {

namespace pt = boost::property_tree;

namespace {

// The repetitions a counted array's value asks for. A tree value is its
// text read as a number (0 when it is none, negatives 0); a JSON value an
// integer's low 32 bits read as signed (no repetition for anything else
// and for negative counts).
std::int64_t repeatCount(const pt::ptree& value) {
  try {
    const double n = boost::lexical_cast<double>(value.data());
    if (!(n > 0.0)) return 0;
    return n >= 9.0e18 ? static_cast<std::int64_t>(9.0e18) : static_cast<std::int64_t>(n);
  } catch (const boost::bad_lexical_cast&) {
    return 0;
  }
}

std::int64_t repeatCount(const Util::Json::Value& value) {
  if (!value.isInteger()) return 0;
  const auto low = static_cast<std::int32_t>(static_cast<std::uint32_t>(value.get_uint64()));
  return low > 0 ? low : 0;
}

BZmlBuilder rawBuilder() {
  BZmlBuilder builder;
  builder.setHeaders(false);
  return builder;
}

}  // namespace

GroupEncoder::GroupEncoder(std::weak_ptr<ZmlDescriptor> descriptor)
    : mDescriptor(std::move(descriptor)),
      mState(Idle),
      mMaxChunkSize(0),
      mMultiGroup(false),
      mGroup(nullptr),
      mCompleted(rawBuilder()),
      mCurrent(rawBuilder()) {}

GroupEncoder::GroupEncoder(std::weak_ptr<ZmlDescriptor> descriptor, const PathDescriptor* group,
                           std::uint64_t maxChunkSize, bool multiGroup)
    : mDescriptor(std::move(descriptor)),
      mState(GroupSet),
      mMaxChunkSize(maxChunkSize),
      mMultiGroup(multiGroup),
      mGroup(group),
      mCompleted(rawBuilder()),
      mCurrent(rawBuilder()) {
  init();
}

GroupEncoder::~GroupEncoder() = default;

void GroupEncoder::init() {
  mCurrent.reset();
  mSlots.clear();
  if (mGroup) setupQueue(mGroup->groupIds);
  for (std::uint16_t id : mQueue) mSlots.emplace_back(id, 0);
}

void GroupEncoder::setupQueue(const std::vector<std::uint16_t>& ids) {
  std::shared_ptr<ZmlDescriptor> set = mDescriptor.lock();
  if (!set) return;
  std::vector<std::uint16_t> flat;
  queueMembers(ids, *set, 0, flat);
  mQueue.insert(mQueue.end(), flat.begin(), flat.end());
}

void GroupEncoder::queueMembers(const std::vector<std::uint16_t>& ids, const ZmlDescriptor& set,
                                unsigned depth, std::vector<std::uint16_t>& out) const {
  for (std::uint16_t id : ids) {
    if (out.size() >= kMaxQueue) return;
    const PathDescriptor* member = set.getDescriptor(id);
    if (member && member->kind == KindGroup && depth < kMaxNesting)
      queueMembers(member->groupIds, set, depth + 1, out);
    else
      out.push_back(id);
  }
}

void GroupEncoder::reset() {
  mGroup = nullptr;
  mState = Idle;
  mQueue.clear();
  mCompleted.reset();
  mCurrent.reset();
  mOutput.reset();
  mSlots.clear();
}

void GroupEncoder::setGroup(const PathDescriptor* group) {
  reset();
  mGroup = group;
  mState = GroupSet;
  init();
}

const PathDescriptor* GroupEncoder::getDescriptorToUse(
    const std::vector<const PathDescriptor*>& candidates) const {
  for (const PathDescriptor* candidate : candidates) {
    if (!candidate) continue;
    if (mMultiGroup) {
      if (std::find(mQueue.begin(), mQueue.end(), candidate->id) != mQueue.end()) return candidate;
    } else if (candidate->id == expectedNext()) {
      return candidate;
    }
  }
  return nullptr;
}

bool GroupEncoder::add(const std::vector<const PathDescriptor*>& candidates, const pt::ptree& value,
                       std::uint64_t offset) {
  return addValue(candidates, value, offset);
}

bool GroupEncoder::add(const std::vector<const PathDescriptor*>& candidates,
                       const Util::Json::Value& value, std::uint64_t offset) {
  return addValue(candidates, value, offset);
}

template <typename V>
bool GroupEncoder::addValue(const std::vector<const PathDescriptor*>& candidates, const V& value,
                            std::uint64_t offset) {
  if (!mGroup) return false;
  const PathDescriptor* d = getDescriptorToUse(candidates);
  if (!d) {
    if (mState != Complete) mState = Rejected;
    return false;
  }
  // The limit of the chunk being filled: the first group chunk ends at a
  // multiple of the limit from the start of the chunk data.
  std::uint64_t limit = 0;
  if (mMaxChunkSize != 0)
    limit = mMaxChunkSize - (mOutput.size() == 0 ? offset % mMaxChunkSize : 0);

  if (mState == Complete) mAddedIds.clear();
  mState = Filling;

  std::size_t slot = mSlots.size();
  if (mMultiGroup) {
    std::uint64_t position = 0;
    for (std::size_t i = 0; i < mSlots.size(); ++i) {
      if (mSlots[i].first == d->id && mSlots[i].second == 0) {
        slot = i;
        break;
      }
      position += mSlots[i].second;
    }
    const std::size_t at = slot < mSlots.size() ? position : BZmlBuilder::kAppend;
    const std::size_t written = mCurrent.add(d, value, at);
    if (slot < mSlots.size()) mSlots[slot].second = written;
  } else {
    mCurrent.add(d, value);
  }
  mAddedIds.push_back(d->id);

  const std::uint16_t id = mGroup->id;
  if (limit != 0 && BZmlBuilder::calcChunkSize(id, mCompleted.size() + mCurrent.size()) > limit) {
    if (BZmlBuilder::calcChunkSize(id, mCurrent.size()) > mMaxChunkSize) {
      mState = Rejected;  // the record can never fit
      return false;
    }
    if (mCompleted.size() != 0 && BZmlBuilder::calcChunkSize(id, mCompleted.size()) <= limit)
      splitMultiGroup();
  }

  if (mMultiGroup) {
    auto first = std::find(mQueue.begin(), mQueue.end(), d->id);
    if (first != mQueue.end()) mQueue.erase(first);
  } else if (!mQueue.empty()) {
    mQueue.pop_front();
  }

  // A counted array member with an element descriptor expects its count
  // of elements next.
  const PathDescriptor* first = candidates.empty() ? nullptr : candidates.front();
  if (first && first->kind == KindCountedArray && first->elementId != 0) {
    std::shared_ptr<ZmlDescriptor> set = mDescriptor.lock();
    const PathDescriptor* element = set ? set->getDescriptor(first->elementId) : nullptr;
    if (element) {
      const std::int64_t n = repeatCount(value);
      std::vector<std::uint16_t> members;
      if (element->kind == KindGroup)
        queueMembers(element->groupIds, *set, 1, members);
      else
        members.push_back(element->id);
      if (static_cast<std::uint64_t>(n) > kMaxRepeat ||
          static_cast<std::uint64_t>(n) * members.size() + mQueue.size() > kMaxQueue) {
        HLOG_ERROR("GroupEncoder::add: array of %lld elements does not fit a group record",
                   static_cast<long long>(n));
        mState = Rejected;
        return false;
      }
      std::vector<std::uint16_t> expected;
      expected.reserve(static_cast<std::size_t>(n) * members.size());
      for (std::int64_t i = 0; i < n; ++i)
        expected.insert(expected.end(), members.begin(), members.end());
      mQueue.insert(mQueue.begin(), expected.begin(), expected.end());
      if (mMultiGroup) {
        const std::size_t after = slot < mSlots.size() ? slot + 1 : mSlots.size();
        std::vector<std::pair<std::uint16_t, std::uint64_t>> slots;
        slots.reserve(expected.size());
        for (std::uint16_t member : expected) slots.emplace_back(member, 0);
        mSlots.insert(mSlots.begin() + static_cast<std::ptrdiff_t>(after), slots.begin(),
                      slots.end());
      }
    }
  }

  if (!mQueue.empty()) return true;

  // The record is complete.
  if (mMaxChunkSize != 0 && mCompleted.size() != 0 &&
      BZmlBuilder::calcChunkSize(id, mCompleted.size() + mCurrent.size()) > mMaxChunkSize)
    splitMultiGroup();
  mCompleted.addData(mCurrent.data());
  mState = Complete;
  init();
  return true;
}

bool GroupEncoder::isValid() const {
  if (!mGroup || mGroup->groupIds.size() < 2 || mAddedIds.empty()) return false;
  const std::uint16_t front = expectedNext();
  if (mMultiGroup) {
    if (std::find(mAddedIds.begin(), mAddedIds.end(), front) == mAddedIds.end()) return false;
  } else if (front != mAddedIds.back()) {
    return false;
  }
  return std::all_of(mQueue.begin(), mQueue.end(),
                     [front](std::uint16_t id) { return id == front; });
}

bool GroupEncoder::isReady() const {
  return mState == Complete || isValid() || mCompleted.size() != 0;
}

bool GroupEncoder::isComplete() const { return mState == Complete || mCompleted.size() != 0; }

bool GroupEncoder::exactMatch() const {
  if (!mGroup) return false;
  return mAddedIds == mGroup->groupIds;
}

void GroupEncoder::splitMultiGroup() {
  if (!mGroup) return;
  mOutput.addChunkHeader(mGroup->id, mCompleted.size());
  mOutput.addData(mCompleted.data());
  mCompleted.reset();
}

std::vector<std::uint8_t> GroupEncoder::getData() const {
  BZmlBuilder out = mOutput;
  if (mGroup) {
    if (mCompleted.size() != 0) {
      out.addChunkHeader(mGroup->id, mCompleted.size());
      out.addData(mCompleted.data());
    }
    if (mState == Filling && isValid()) {
      out.addChunkHeader(mGroup->id, mCurrent.size());
      out.addData(mCurrent.data());
    }
  }
  return out.data();
}

}  // namespace BZML
