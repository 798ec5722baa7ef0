// The point list of a third-generation watch's settings save made ready to
// send: 300 host points completed field by field for the watch (names cut,
// types mapped, timestamps rewritten) and encoded in pieces of one packet.
// Goal: at most 10 ms.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "EmulatedConnection.h"
#include "PivraFixtures.h"
#include "core/Log.h"
#include "platformdevices/pivra/PivraDevice.h"
#include "scratch/ScratchDir.h"
#include "storage/LogLibrary.h"
#include "vexa/ZmlParser.h"

namespace {

const bool kQuiet = (Holvine::setDebugLevel(LOG_LEVEL_ERROR), true);

constexpr int kPoints = 300;

void BM_PoiMarkupEncode(benchmark::State& state) {
  NspEmu::DeviceModel model;
  model.identity.name = "Pivra";
  model.identity.software = {2, 0, 0};
  NspEmu::addPivraSettings(model, {}, {});
  NspEmu::EmulatedConnection connection(NspEmu::Framing::None, model);
  Scratch::ScratchDir dir("poi-markup-bench");
  Holvine::LogLibrary library;
  library.load(dir.path());
  PivraDevice watch(connection.sharedHost(), false);
  watch.setLogLibrary(&library);
  if (watch.loadDescriptor(false) != DeviceResult::OK) {
    state.SkipWithError("no descriptors");
    return;
  }
  boost::property_tree::ptree tree;
  for (int i = 0; i < kPoints; ++i) {
    boost::property_tree::ptree point;
    point.put("Name", "Point of interest " + std::to_string(i));
    point.put("Timestamp", "2026-03-01T10:" + std::to_string(10 + i % 50) + ":00");
    point.put("Type", std::to_string(i % 32));
    point.put("SubType", "0");
    point.put("Altitude", std::to_string(i * 3));
    point.put("Flags", "0");
    tree.add_child("zml.WayPoint", point);
  }
  const auto descriptors = watch.getDescriptors();
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    const boost::property_tree::ptree completed = watch.addMissingTags("zml.WayPoint", tree);
    BZML::ZmlParser parser(descriptors);
    bytes = parser.encode(completed, "", watch.getMaxPacketSize() - 14);
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["points"] = kPoints;
}

}  // namespace

BENCHMARK(BM_PoiMarkupEncode)->Unit(benchmark::kMillisecond);
