// The encoder of JSON documents into binary messages. An object member is
// a path component, a leaf one chunk of the definition registered for its
// dotted path, an array the set's array markers (counted arrays from
// "0113" on, else opener, separators and closer), and values of group
// members go through competing group encoders until one completes. Before
// encoding, the timeline conventions (embedded attributes, R-R text) are
// expanded back.
//
// An encoder serves one message on one thread: construct, encode, read
// getData.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/Json.h"
#include "vexa/EncoderBase.h"
#include "vexa/GroupEncoder.h"

namespace BZML {

class JsonEncoder : public EncoderBase {
 public:
  using Definitions = std::vector<const PathDescriptor*>;

  explicit JsonEncoder(std::weak_ptr<ZmlDescriptor> descriptor);
  ~JsonEncoder() override;

  // The message size, or 0 (logged; the message is the header only) for
  // text that is no JSON. Raises what the chunk writer raises (time texts
  // that are no time).
  std::uint64_t encode(const std::string& text, std::uint64_t limit) override;
  // Encodes a parsed document into the message begun by init.
  std::uint64_t encode(const Util::Json::Value& document);

  void findArrays();
  // Each returns the number of alias openers written and still open
  // (modulo 256).
  std::uint8_t encodeValue(const Util::Json::Value& value, const std::string& parent,
                           const std::string& key);
  std::uint8_t encodeObj(const Util::Json::Object& object, const std::string& path);
  std::uint8_t encodeArr(const Util::Json::Array& array, const std::string& path,
                         const std::string& elementKey);
  std::uint8_t openTag(const std::string& path);
  std::uint8_t addData(const std::string& path, const Util::Json::Value& value);
  std::uint8_t addData(const std::string& path, const Util::Json::Value& value, bool& toGroup);
  void closeAlias(std::uint8_t& count);

  void finalizeGroup();
  bool isToGroup(std::uint16_t id) const;
  void addToGroup(const PathDescriptor* descriptor, const Util::Json::Value& value);
  void addToGroup(const Definitions& candidates, const Util::Json::Value& value);
  const PathDescriptor* getDescriptorToUse(const Definitions& candidates, bool isNull) const;
  void setupGroupEncoders(std::uint16_t id, std::vector<std::uint16_t>& groupIds);
  std::size_t filterGroups(const Definitions& candidates);
  void checkCompleteGroups();
  static GroupEncoder* choosePreferred(const std::vector<GroupEncoder*>& encoders);

  const std::map<std::string, std::string>& arrayElementNames() const { return mArrayNames; }
  const std::vector<GroupEncoder>& candidateGroups() const { return mGroups; }

 private:
  void setupGroupEncoders(std::uint16_t id, std::vector<std::uint16_t>& groupIds, unsigned depth);
  void writeArrayOpener();
  void write(const PathDescriptor* descriptor, const Util::Json::Value& value);

  std::shared_ptr<ZmlDescriptor> mSet;  // held while encoding
  std::uint64_t mSizeLimit;
  std::map<std::string, std::string> mArrayNames;
  std::vector<GroupEncoder> mGroups;
  bool mGroupInProgress;
  bool mOpenerPending;
  std::uint64_t mPendingArraySize;
};

}  // namespace BZML
