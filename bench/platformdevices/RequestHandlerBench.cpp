// Turnaround of a path request the watch sends on its own: the packet
// decoded to markup text with the watch's descriptors, a stub callback
// that answers with the request's text, the answer encoded and its one
// piece handed to the in-process link (the emulated watch drops it). This
// is what the poll thread spends per request. Goal: at most 1 ms.
// Beside it, the binary area images of a settings save: three images
// (130 KB, 16 KB, 10 KB) checked against the watch's checksums and
// written to the data directory. Goal: at most 10 ms for all three.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "EmulatedConnection.h"
#include "ZmlFixtures.h"
#include "core/Log.h"
#include "devicebase/NspEndDevice.h"
#include "platformdevices/pivra/NspRequestHandler.h"
#include "platformdevices/pivra/PivraDevice.h"
#include "scratch/ScratchDir.h"
#include "storage/LogLibrary.h"

namespace {

const bool kQuiet = (Holvine::setDebugLevel(LOG_LEVEL_INFO), true);

class BenchWatch : public NspEndDevice {
 public:
  using NspEndDevice::NspEndDevice;
  std::string getDeviceFamily() override { return "bench"; }
};

class BenchLibrary : public Holvine::LogLibrary {
 public:
  BenchLibrary() = default;
};

bool echo(void*, bool, const std::string& request, std::string& response) {
  response = request;
  return true;
}

void BM_RequestTurnaround(benchmark::State& state) {
  NspEmu::DeviceModel model;
  NspEmu::addZmlSettings(model);
  NspEmu::EmulatedConnection connection(NspEmu::Framing::None, model);
  Scratch::ScratchDir dir("request-handler-bench");
  BenchLibrary library;
  library.load(dir.path());
  BenchWatch watch(connection.sharedHost(), true);
  watch.setLogLibrary(&library);
  NspRequestHandler handler;
  handler.mRequestCallback = &echo;
  if (!handler.startListening(&watch)) {
    state.SkipWithError("not listening");
    return;
  }
  const NspEmu::Bytes message = NspEmu::zmlHistoryAnswer();
  NspPacket packet{};
  packet.header.id = 18;
  packet.header.flags = NSP_FLAG_DEVICE | NSP_FLAG_REQUIRE_ACK;
  packet.header.packetNumber = 0x0400;
  packet.header.dataSize = static_cast<std::uint32_t>(6 + message.size());
  packet.data[4] = 1;
  packet.data[5] = 1;
  std::copy(message.begin(), message.end(), packet.data + 6);
  for (auto _ : state) {
    NspPacket copy = packet;
    benchmark::DoNotOptimize(handler.processPacket(copy));
  }
  handler.stopListening();
}

void BM_AreaImagesChecked(benchmark::State& state) {
  NspEmu::EmulatedConnection connection(NspEmu::Framing::None, NspEmu::DeviceModel{});
  Scratch::ScratchDir dir("area-images-bench");
  PivraDevice watch(connection.sharedHost(), true);
  DeviceContext context;
  context.dataDirectory = dir.path();
  watch.setContext(context);
  struct Image {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<Image> images = {{"CustomModes", std::vector<std::uint8_t>(130 * 1024, 0x11)},
                               {"Rules", std::vector<std::uint8_t>(16 * 1024, 0x22)},
                               {"Routes", std::vector<std::uint8_t>(10 * 1024, 0x33)}};
  boost::property_tree::ptree areas;
  for (const Image& image : images) {
    boost::property_tree::ptree area;
    area.put("Name", image.name);
    area.put("Size", image.bytes.size());
    area.put("Checksum", "0");
    areas.add_child("zml.BinaryDataAreas.BinaryDataArea", area);
  }
  for (auto _ : state) {
    boost::property_tree::ptree work = areas;
    for (const Image& image : images)
      watch.handleBinArea(work, image.name, image.bytes.data(),
                          static_cast<std::uint32_t>(image.bytes.size()));
    benchmark::DoNotOptimize(work);
  }
}

}  // namespace

BENCHMARK(BM_RequestTurnaround)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AreaImagesChecked)->Unit(benchmark::kMillisecond);
