// Watch images are outside input: convertDeviceToTree answers true or
// false for any image, never throws and reads nothing outside the
// 10,240-byte buffer it is given, on the watch with every custom-mode
// option (UTF-8 text) and on the one without options (ISO 8859-1).
#include <algorithm>
#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <vector>

#include "customformats/QuarnelCustomModeConverter.h"
#include "devicebase/NspEndDevice.h"

namespace {

class FuzzWatch : public NspEndDevice {
 public:
  using NspEndDevice::NspEndDevice;
  std::string getDeviceFamily() override { return "FuzzFamily"; }
};

std::unique_ptr<FuzzWatch> makeWatch(const char* model, NspVersion version, const char* options) {
  NspExtendedDeviceInfo info;
  std::memcpy(info.name, model, std::strlen(model));
  info.swVersion = version;
  auto watch = std::make_unique<FuzzWatch>(info, nullptr);
  watch->setModel(model);
  if (*options) {
    std::istringstream in(std::string("<options>") + options + "</options>");
    boost::property_tree::ptree tree;
    boost::property_tree::read_xml(in, tree);
    watch->setOptions(tree.get_child("options"));
  }
  return watch;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto full = makeWatch(
      "Gorvi", {2, 0, 0},
      "<custommodeconfig><intervaltimer/><ruleconfig/><custommodeid/><usehrlimits/>"
      "<autoscrolling/><displaymode/><navigationselection/><autostart/><autopause/><guidance/>"
      "</custommodeconfig>");
  static const auto plain = makeWatch("Plenn", {1, 0, 0}, "");
  // The converter reads up to the full image size: exactly that much heap.
  constexpr std::size_t kSize = Tessarine::Quarnel::QuarnelCustomModeConverter::kImageSize;
  std::vector<std::uint8_t> image(kSize, 0);
  std::copy(data, data + std::min(size, kSize), image.begin());
  for (FuzzWatch* watch : {full.get(), plain.get()}) {
    Tessarine::Quarnel::QuarnelCustomModeConverter converter(watch, "fuzz");
    boost::property_tree::ptree host;
    try {
      converter.convertDeviceToTree(image.data(), host);
    } catch (...) {
      std::abort();
    }
  }
  return 0;
}
