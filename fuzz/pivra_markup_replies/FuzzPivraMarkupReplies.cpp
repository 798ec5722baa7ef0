// The area list and point list blocks of the watch are outside input. The
// first byte chooses what the rest is read as: bit 0 the area list (else
// the point list), bit 1 the model's type mapping, bit 2 UTF-8 names. A
// block that does not decode leaves the tree as it was; a decoded point
// list holds only points with a readable timestamp and no name the
// watches cannot show.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "../VexaFuzzSupport.h"
#include "PivraFixtures.h"
#include "common/PoiName.h"
#include "platformdevices/pivra/PivraDevice.h"
#include "vexa/ZmlDescriptor.h"
#include "vexa/ZmlParser.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

std::shared_ptr<BZML::ZmlDescriptor> descriptors() {
  auto set = std::make_shared<BZML::ZmlDescriptor>();
  const NspEmu::Bytes image = NspEmu::pivraDescriptorImage();
  BZML::ZmlParser(set).decode(image.data(), image.size());
  return set;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const VexaFuzz::ExactInput input(data + 1, size - 1);
  static const auto set = descriptors();
  const std::uint8_t mode = data[0];
  boost::property_tree::ptree tree;
  tree.put("zml.Mark", "kept");
  const auto length = static_cast<std::uint32_t>(input.size());
  DeviceResult result;
  if (mode & 1) {
    result = PivraDevice::decodeZmlBinaryAreas(set, input.data(), length, tree);
  } else {
    result = PivraDevice::decodeZmlPOIs(set, input.data(), length, mode & 2, mode & 4, tree);
    if (result == DeviceResult::OK)
      for (const auto& [key, point] : tree.get_child(PivraDevice::kWayPointsKey)) {
        check(key == "WayPoint");
        check(point.get_optional<std::string>("Timestamp").has_value());
        check(Kestrova::isValidPOIName(point.get<std::string>("Name", "")));
        check(point.get<std::string>("Flags") == "0");
      }
  }
  check(result == DeviceResult::OK || result == DeviceResult::NOT_VALID_DATA);
  check(tree.get<std::string>("zml.Mark", "") == "kept");
  if (result != DeviceResult::OK) check(tree.size() == 1 && tree.get_child("zml").size() == 1);
  return 0;
}
