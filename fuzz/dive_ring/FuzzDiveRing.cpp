// Mutated dive-log rings fed to DiveAbs's walk and block decoders: every
// walk must end by itself, within the bounds the ring's size sets, never
// read outside the memory image and never change it.
//
// Input: the log area (ring header and data area) of a ring of 1024 bytes
// at address 64, as tools/dive-ring writes it; shorter input is padded with
// zeros, longer input cut.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "TestDiveModel.h"
#include "core/Log.h"

namespace {

constexpr std::uint16_t kAreaStart = 64;
constexpr std::uint16_t kAreaSize = 1024;
constexpr std::uint32_t kDataLength = kAreaSize - DiveAbs::kRingHeaderSize;

std::size_t samplesIn(const boost::property_tree::ptree& logs) {
  std::size_t n = 0;
  for (const auto& [key, dive] : logs) {
    const auto samples = dive.get_child_optional("Samples");
    if (samples) n += samples->size();
  }
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = [] {
    Holvine::setDebugLevel(LOG_LEVEL_ERROR + 1);
    return true;
  }();
  (void)quiet;
  DiveAbs::Config config = DiveRing::TestDiveModel::defaultConfig();
  config.logAreaStart = kAreaStart;
  config.logAreaSize = kAreaSize;
  static DiveRing::TestDiveModel model(config);
  std::memset(model.GetMemoryPointer(), 0, DiveAbs::kMemorySize);
  model.loadLogArea(data, size < kAreaSize ? size : kAreaSize);
  const std::uint8_t* area = model.GetMemoryPointer() + kAreaStart;
  const std::vector<std::uint8_t> before(area, area + kAreaSize);

  boost::property_tree::ptree logs;
  model.ParseLogs(logs);

  // Slices are at least 4 bytes and cover the ring at most once; a walk adds
  // at most one sample row per data byte, and every event block (at least 3
  // bytes) at most one sample more; each header places one.
  if (logs.size() > kDataLength / DiveAbs::kSliceHeaderSize) std::abort();
  if (samplesIn(logs) > 2 * kDataLength) std::abort();
  if (std::memcmp(before.data(), area, before.size()) != 0) std::abort();
  for (const auto& [key, dive] : logs) {
    const auto text = dive.get_optional<std::string>("header.DateTime");
    if (text) (void)DiveAbs::readLogTime(*text);
  }
  return 0;
}
