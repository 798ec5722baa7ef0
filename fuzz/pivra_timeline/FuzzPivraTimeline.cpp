// A timeline part is outside input: the whole input is the emulated
// watch's answer to the part's path read, which loadTimeline reads and
// cleans. A part that decodes keeps only samples with a time, none
// earlier than the since time (compared as instants); one that does not
// decode is refused.
#include <boost/property_tree/ptree.hpp>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "EmulatedConnection.h"
#include "PivraMoveFixtures.h"
#include "common/DateTime.h"
#include "platformdevices/pivra/PivraDevice.h"
#include "scratch/ScratchDir.h"
#include "storage/LogLibrary.h"

namespace pt = boost::property_tree;

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

constexpr const char* kSince = "2015-03-01T12:00:00";

struct Setting {
  // The descriptors' cache, in a scratch directory of its own.
  Scratch::ScratchDir directory{"pivra-timeline"};
  std::unique_ptr<Holvine::LogLibrary> library = std::make_unique<Holvine::LogLibrary>();
  std::unique_ptr<NspEmu::EmulatedConnection> connection;
  std::unique_ptr<PivraDevice> watch;

  Setting() {
    library->load(directory.path());
    NspEmu::DeviceModel model;
    model.identity.name = "Pivra";
    model.identity.serial = "1234";
    model.identity.hardware = {'A', 1, 0};
    NspEmu::addPivraMoves(model);
    connection = std::make_unique<NspEmu::EmulatedConnection>(NspEmu::Framing::None, model);
    watch = std::make_unique<PivraDevice>(connection->sharedHost(), false);
    watch->setLogLibrary(library.get());
    watch->loadDescriptor(false);
  }
  ~Setting() {
    watch.reset();
    connection.reset();
    library.reset();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1 << 16) return 0;
  static Setting setting;
  const NspEmu::Bytes query = NspEmu::timelineQuery();
  setting.connection->emulator().update([&](NspEmu::DeviceModel& m) {
    m.blocks.pathItems[std::string(query.begin(), query.end())] = NspEmu::Bytes(data, data + size);
  });
  const bool withSince = size > 0 && (data[size - 1] & 1);
  pt::ptree tree;
  if (setting.watch->loadTimeline(tree, withSince ? kSince : "") != DeviceResult::OK) return 0;
  const auto samples = tree.get_child_optional("zml.TimelinePart.Samples");
  if (!samples) return 0;
  for (const auto& [key, sample] : *samples) {
    const std::string time = sample.get<std::string>("TimeISO8601", "");
    check(!time.empty());
    // A kept time is no earlier than since, as the instants they name (a
    // text that names no time cannot be compared and stays).
    if (withSince) {
      const auto at = Util::ISO8601ToUtc(time);
      check(!at || *at >= *Util::ISO8601ToUtc(kSince));
    }
  }
  return 0;
}
