// A decoder that records every value the decoder base hands out, in
// order, for tests, the fuzz target and benchmarks. Counted arrays inside
// group data read their elements through the base's bounded helpers.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "vexa/DecoderBase.h"
#include "vexa/ZmlDescriptor.h"

namespace VexaTestKit {

class RecordingDecoder : public BZML::DecoderBase {
 public:
  struct Record {
    std::uint16_t id;
    std::uint32_t kind;
    std::string path;
    BZML::Value value;
    bool inGroup;
  };

  explicit RecordingDecoder(std::weak_ptr<BZML::ZmlDescriptor> descriptor, bool prePass = false,
                            bool keep = true)
      : DecoderBase(std::move(descriptor)), mPrePass(prePass), mKeep(keep) {}

  // One line per record: "path=value" ("null" for nil), "[", "," and "]"
  // for array markers, "path[count" for counted arrays.
  void get(std::ostream& out) override;
  bool descriptorPreParsing() override { return mPrePass; }
  std::size_t addChunk(const BZML::PathDescriptor* descriptor, const std::uint8_t* data,
                       std::size_t size, Placement placement) override;

  std::string text() const;
  const std::vector<Record>& records() const { return mRecords; }
  std::uint64_t count() const { return mCount; }
  const BZML::BaseTable& validBases() const { return mValidBases; }
  const BZML::BaseTable& lastBases() const { return mLastBases; }

  using DecoderBase::elementsFit;
  using DecoderBase::minimumWidth;

 private:
  void record(const BZML::PathDescriptor& d, const BZML::Value& value, Placement placement);

  bool mPrePass;
  bool mKeep;  // false: only count the values
  std::uint64_t mCount = 0;
  std::vector<Record> mRecords;
};

// The text form of a value in records.
std::string valueText(const BZML::Value& value);

}  // namespace VexaTestKit
