// The gateway client's JSON form of a 10 MiB move, through syncDeviceMoves:
// with a transport that takes the request and answers 200 at once (the
// client's own work: reading, gzip, Base64 and the body, with the peak of
// the bytes held beside the file size), and against the service double on
// loopback (the whole exchange; the double's own memory counts too, so no
// peak there). Two contents: samples as a move file holds them, and
// random bytes that do not compress (the most memory).
#include <benchmark/benchmark.h>

#include <boost/property_tree/ptree.hpp>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "PeakMemory.h"
#include "ServiceDouble.h"
#include "cloud/ParvelService.h"
#include "core/Log.h"
#include "platform/HttpTransport.h"
#include "scratch/ScratchDir.h"
#include "storage/LogLibrary.h"

namespace {

namespace fs = std::filesystem;
namespace pt = boost::property_tree;

constexpr std::size_t kMoveSize = 10u << 20;

class BenchLibrary : public Holvine::LogLibrary {
 public:
  BenchLibrary() = default;
};

// Takes every request and answers 200 with "{}" (the body is dropped with
// the request).
class AcceptingTransport : public Platform::HttpTransport {
 public:
  Platform::HttpResponse perform(const Platform::HttpRequest&,
                                 Platform::HttpBodySink& sink) override {
    sink.begin(200, 2);
    sink.data("{}", 2);
    Platform::HttpResponse response;
    response.headerReceived = true;
    response.status = 200;
    return response;
  }
};

// Samples as a move file holds them (text, numbers that change a little
// from one to the next), or random bytes.
std::string moveContent(bool compressible) {
  std::mt19937 random(7);
  std::string content;
  content.reserve(kMoveSize + 256);
  if (!compressible) {
    while (content.size() < kMoveSize) content += static_cast<char>(random() & 0xFF);
    return content;
  }
  double lat = 60.1699, lon = 24.9384, altitude = 12.0;
  unsigned heartRate = 120, time = 0;
  while (content.size() < kMoveSize) {
    lat += (static_cast<int>(random() % 21) - 10) * 1e-6;
    lon += (static_cast<int>(random() % 21) - 10) * 1e-6;
    altitude += (static_cast<int>(random() % 5) - 2) * 0.1;
    heartRate = std::min(190u, std::max(60u, heartRate + static_cast<unsigned>(random() % 5) - 2));
    time += 1000;
    char sample[256];
    std::snprintf(sample, sizeof sample,
                  "<Sample><Time>%u</Time><HR>%u</HR><Latitude>%.7f</Latitude><Longitude>%.7f"
                  "</Longitude><Altitude>%.1f</Altitude><Speed>%u</Speed></Sample>\n",
                  time, heartRate, lat, lon, altitude, static_cast<unsigned>(random() % 400));
    content += sample;
  }
  content.resize(kMoveSize);
  return content;
}

struct Setting {
  Scratch::ScratchDir root{"holvine-bench"};
  BenchLibrary library;
  fs::path files[2];
  Setting() {
    Holvine::setDebugLevel(LOG_LEVEL_ERROR + 1);
    library.load(root.path());
    pt::ptree device;
    device.put("Serial", "S1");
    library.updateOrAddDevice(device);
    for (int compressible = 0; compressible < 2; ++compressible) {
      files[compressible] = root.path() / (compressible ? "samples.sml" : "random.bin");
      std::ofstream out(files[compressible], std::ios::binary);
      out << moveContent(compressible != 0);
    }
  }
};

Setting& setting() {
  static Setting s;
  return s;
}

pt::ptree logBook(const fs::path& file) {
  pt::ptree tree;
  tree.put("device.model", "Model");
  tree.put("device.serial", "S1");
  tree.put("device.version.software", "2.1.0");
  tree.put("device.version.hardware", "H1");
  tree.put("zml.DeviceLogBook.Summary.Entries.Entry.IsKvSynced", false);
  tree.put("zml.DeviceLogBook.Summary.Entries.Entry.FileName", file.string());
  return tree;
}

void uploadOnce(benchmark::State& state, Ombrel::ParvelService& service, const fs::path& file) {
  pt::ptree tree = logBook(file);
  if (service.syncDeviceMoves(tree, nullptr, false) != 200) state.SkipWithError("upload failed");
}

void BM_GatewayMoveJsonBody(benchmark::State& state) {
  const bool compressible = state.range(0) != 0;
  const fs::path file = setting().files[compressible];
  AcceptingTransport transport;
  Platform::setHttpTransportForTesting(&transport);
  Ombrel::ParvelService service("k", std::string("http://gateway.invalid/parvel-dev"), {},
                                {&setting().library, nullptr});
  double peak = 0;
  for (auto _ : state) {
    resetPeak();
    const std::size_t before = liveBytes();
    uploadOnce(state, service, file);
    peak = std::max(peak, static_cast<double>(peakBytes() - before));
  }
  Platform::setHttpTransportForTesting(nullptr);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kMoveSize));
  state.counters["peak_extra_x_file"] = peak / static_cast<double>(kMoveSize);
  state.SetLabel(compressible ? "samples" : "random");
}
BENCHMARK(BM_GatewayMoveJsonBody)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GatewayMoveJsonToDouble(benchmark::State& state) {
  const bool compressible = state.range(0) != 0;
  const fs::path file = setting().files[compressible];
  ServiceDouble::Server server;
  server.setJournaling(false);
  server.setBasePath("/parvel-dev");
  server.route("POST", "/Moves", ServiceDouble::Reply::json(200, "{}"));
  server.start();
  Ombrel::ParvelService service("k", server.url() + "/parvel-dev", {},
                                {&setting().library, nullptr});
  for (auto _ : state) uploadOnce(state, service, file);
  server.stop();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kMoveSize));
  state.SetLabel(compressible ? "samples" : "random");
}
BENCHMARK(BM_GatewayMoveJsonToDouble)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
