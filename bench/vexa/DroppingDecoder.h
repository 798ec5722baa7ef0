// The decoder beside the decoder benchmarks: it finishes every value
// through the base's pipeline and drops it, so what it costs is the
// message loop, the descriptor set and the value reading alone.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <utility>

#include "vexa/DecoderBase.h"

namespace VexaBench {

class DroppingDecoder : public BZML::DecoderBase {
 public:
  // With prePass the parser reads the descriptor chunks first, as the
  // JSON decoder has it.
  DroppingDecoder(std::weak_ptr<BZML::ZmlDescriptor> descriptor, bool prePass)
      : DecoderBase(std::move(descriptor)), mPrePass(prePass) {}
  void get(std::ostream&) override {}
  bool descriptorPreParsing() override { return mPrePass; }
  std::size_t addChunk(const BZML::PathDescriptor* d, const std::uint8_t* data, std::size_t size,
                       Placement placement) override {
    std::size_t used = 0;
    benchmark::DoNotOptimize(getValueFromChunk(d, data, size, placement, used));
    ++values;
    return used;
  }
  std::uint64_t values = 0;

 private:
  bool mPrePass;
};

}  // namespace VexaBench
