// The collector of one group's member values for the encoders. A group
// chunk holds the group's id in its header and one or more records back to
// back, each the values of all members in member order without headers of
// their own. The encoder hands the group encoder the values it meets (the
// markup encoder in member order, the JSON encoder in any order with
// multi-group mode on); the group encoder assembles complete records and
// packs them into as few chunks as the chunk limit allows. The encoder asks
// isReady, appends getData to its message and calls reset.
//
// Member groups are flattened into their members (at most kMaxNesting
// levels, at most kMaxQueue expected values per record); a counted array
// member with an element descriptor expects its count of element values
// (a count above kMaxRepeat rejects the value).
//
// A group encoder belongs to one encoder and its thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

#include <boost/property_tree/ptree.hpp>

#include "common/Json.h"
#include "vexa/BZmlBuilder.h"
#include "vexa/PathDescriptor.h"

namespace BZML {

class ZmlDescriptor;

class GroupEncoder {
 public:
  enum State : std::uint32_t {
    Idle = 0,      // no group
    GroupSet = 1,  // a group, no value yet
    Filling = 2,   // the current record has values
    Complete = 3,  // the last value completed a record
    Rejected = 4,  // a value did not belong, or a record cannot fit a chunk
  };
  static constexpr unsigned kMaxNesting = 32;
  static constexpr std::size_t kMaxQueue = 1 << 16;
  static constexpr std::uint64_t kMaxRepeat = 1 << 20;

  explicit GroupEncoder(std::weak_ptr<ZmlDescriptor> descriptor);
  GroupEncoder(std::weak_ptr<ZmlDescriptor> descriptor, const PathDescriptor* group,
               std::uint64_t maxChunkSize, bool multiGroup);
  GroupEncoder(const GroupEncoder&) = default;
  GroupEncoder& operator=(const GroupEncoder&) = default;
  virtual ~GroupEncoder();

  // Empties the current record and its slots and queues the group's
  // flattened member ids once more.
  void init();
  void setupQueue(const std::vector<std::uint16_t>& ids);
  // Idle, everything but the ids added to the current record emptied.
  void reset();
  void setGroup(const PathDescriptor* group);
  void setMaxChunkSize(std::uint64_t limit) { mMaxChunkSize = limit; }

  // The first candidate expected now: any id still queued in multi-group
  // mode, else the id at the front of the queue. Null when none is.
  const PathDescriptor* getDescriptorToUse(
      const std::vector<const PathDescriptor*>& candidates) const;
  // Adds one member value; offset is where the message's chunk data ends
  // now (after the 8-byte header). False when the value is rejected.
  bool add(const std::vector<const PathDescriptor*>& candidates,
           const boost::property_tree::ptree& value, std::uint64_t offset);
  bool add(const std::vector<const PathDescriptor*>& candidates, const Util::Json::Value& value,
           std::uint64_t offset);

  // An incomplete record that may still be written: only repetitions of a
  // member already given are missing.
  bool isValid() const;
  bool isReady() const;
  bool isComplete() const;
  // The ids added to the current record are exactly the group's members.
  bool exactMatch() const;
  // Closes the chunk of the completed records.
  void splitMultiGroup();
  // The finished chunks, the completed records as a chunk, and a valid
  // incomplete record as a chunk.
  std::vector<std::uint8_t> getData() const;

  State state() const { return mState; }
  const PathDescriptor* group() const { return mGroup; }
  bool multiGroup() const { return mMultiGroup; }
  const std::deque<std::uint16_t>& queue() const { return mQueue; }
  // The id expected next in member order; 0 when none.
  std::uint16_t expectedNext() const { return mQueue.empty() ? 0 : mQueue.front(); }

 private:
  template <typename V>
  bool addValue(const std::vector<const PathDescriptor*>& candidates, const V& value,
                std::uint64_t offset);
  void queueMembers(const std::vector<std::uint16_t>& ids, const ZmlDescriptor& set, unsigned depth,
                    std::vector<std::uint16_t>& out) const;

  std::weak_ptr<ZmlDescriptor> mDescriptor;
  State mState;
  std::uint64_t mMaxChunkSize;
  bool mMultiGroup;
  const PathDescriptor* mGroup;
  BZmlBuilder mCompleted;
  BZmlBuilder mCurrent;
  std::deque<std::uint16_t> mQueue;
  std::vector<std::uint16_t> mAddedIds;
  BZmlBuilder mOutput;
  std::vector<std::pair<std::uint16_t, std::uint64_t>> mSlots;
};

}  // namespace BZML
