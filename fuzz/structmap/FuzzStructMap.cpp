// Structure maps over device memory and host JSON: a block of device bytes
// (exactly as large as the map says) is read into a tree and a JSON
// object and written back; the input parsed as JSON fills a block. No
// input may crash or touch a byte beyond the block.
#include <cstring>
#include <vector>

#include "core/Log.h"
#include "device/StructMap.h"

namespace {

using namespace Tessarine::Serialization;

// Every field type, units with conversions, nested and repeated paths,
// overlapping rows and an unaligned word.
const StructMap kMap[] = {
    {"header.version", 0, TYPE_UINT8, 1, Unit::None},
    {"header.flags", 1, TYPE_INT8, 1, Unit::None},
    {"depth", 2, TYPE_UINT16, 2, Unit::Centimeter},
    {"temperature", 4, TYPE_INT16, 2, Unit::CelsiusTenths},
    {"duration", 6, TYPE_UINT32, 4, Unit::Millisecond},
    {"offset", 10, TYPE_INT32, 4, Unit::None},
    {"ratio", 14, TYPE_FLOAT, 4, Unit::Percent},
    {"name", 18, TYPE_STRING, 12, Unit::None},
    {"header.word", 0, TYPE_UINT16, 2, Unit::None},
    {"odd", 31, TYPE_UINT16, 2, Unit::Bpm},
    {"header", 30, TYPE_UINT8, 1, Unit::None},
    {nullptr, 0, TYPE_END, 0, Unit::None},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = [] {
    Holvine::setDebugLevel(5);
    return true;
  }();
  (void)quiet;
  const std::size_t blockSize = StructSize(kMap);
  std::vector<std::uint8_t> block(blockSize, 0);
  std::memcpy(block.data(), data, size < blockSize ? size : blockSize);

  const boost::property_tree::ptree tree = StructToTree(kMap, block.data());
  const nlohmann::json object = StructToJson(kMap, block.data());
  std::vector<std::uint8_t> copy(blockSize, 0);
  TreeToStruct(kMap, copy.data(), tree);
  JsonToStruct(kMap, copy.data(), object);

  const nlohmann::json host = nlohmann::json::parse(data, data + size, nullptr, false);
  if (!host.is_discarded()) JsonToStruct(kMap, copy.data(), host);
  return 0;
}
