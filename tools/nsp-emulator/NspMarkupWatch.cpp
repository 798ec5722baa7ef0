// The emulated third-generation watch's own share of the application
// requests (message 11): its points of interest live in the markup block
// (2 answers their count as 16 bits, 4 erases them all, journalled), and
// the raw writes (22) it receives are kept as one image per area.
#include "NspEmulator.h"

namespace NspEmu {

std::optional<std::vector<Bytes>> NspEmulator::markupPoiRequest(const ReceivedRequest& request) {
  WatchApp& app = mModel.watch;
  Blocks& blocks = mModel.blocks;
  switch (request.subId) {
    case 2: {
      Bytes data;
      put16(data, blocks.waypointAmount);
      return std::vector<Bytes>{ack(request, data)};
    }
    case 4:
      blocks.pois.clear();
      blocks.waypointAmount = 0;
      app.journal.push_back({request.subId, 0, {}});
      return std::vector<Bytes>{ack(request)};
    default:
      return std::nullopt;
  }
}

void NspEmulator::keepAreaImage(std::uint32_t address, const Bytes& bytes) {
  auto& images = mModel.watch.areaImages;
  for (auto& [start, image] : images) {
    if (static_cast<std::uint64_t>(start) + image.size() != address) continue;
    image.insert(image.end(), bytes.begin(), bytes.end());
    return;
  }
  images[address] = bytes;
}

}  // namespace NspEmu
