// Feeds one answer text to the binary areas' answer handling over a tree of
// areas with awkward names, and the same text to the content store as
// Base64: neither may throw, and every file written lies in the data
// directory.
#include <boost/property_tree/ptree.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "cloud/ParvelService.h"
#include "core/Log.h"
#include "scratch/ScratchDir.h"
#include "storage/LogLibrary.h"

namespace {

namespace fs = std::filesystem;
namespace pt = boost::property_tree;

class FuzzLibrary : public Holvine::LogLibrary {
 public:
  FuzzLibrary() = default;
};

struct Setting {
  Scratch::ScratchDir root{"holvine-fuzz"};
  FuzzLibrary library;
  std::unique_ptr<Ombrel::ParvelService> service;
  Setting() {
    Holvine::setDebugLevel(LOG_LEVEL_ERROR + 1);
    fs::create_directories(root.path() / "data");
    library.load(root.path() / "data");
    service = std::make_unique<Ombrel::ParvelService>("k", std::string("http://127.0.0.1:9"),
                                                      Ombrel::WebSettings{},
                                                      Ombrel::WebServiceStores{&library, nullptr});
  }
};

pt::ptree areas() {
  pt::ptree tree;
  const char* names[][2] = {{"Apps", "1"}, {"../up", "2"}, {"", "0x10"}, {"a/b", "3"}};
  pt::ptree& list = tree.put_child("zml.BinaryDataAreas", pt::ptree());
  for (const auto& [name, address] : names) {
    pt::ptree area;
    area.put("Name", name);
    area.put("Address", address);
    area.put("Checksum", "c");
    list.add_child("Area", area);
  }
  tree.put("zml.DeviceSettings.Rules.Id", "r");
  return tree;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Setting setting;
  const std::string text(reinterpret_cast<const char*>(data), size);
  pt::ptree tree = areas();
  (void)setting.service->handleBinaryAreaResponse(tree, text);
  (void)setting.service->storeBinaryData(setting.root.path() / "data" / "direct.bin", text);
  for (const auto& entry : fs::directory_iterator(setting.root.path()))
    if (entry.path().filename() != "data") std::abort();
  return 0;
}
