// Encode and decode throughput of each frame layer (bytes of message
// content per second), next to a plain memcpy of the same bytes. Each
// layer runs between two sinks that only count, so the figures are the
// layer's own cost.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "core/Log.h"
#include "tessarine/BleFrameProtocol.h"
#include "tessarine/CRC32Protocol.h"
#include "tessarine/FixedFrameProtocol.h"
#include "tessarine/ProtocolPacket.h"
#include "tessarine/SerialFrameProtocol.h"
#include "tessarine/UsbFrameProtocol.h"

using namespace Tessarine;

namespace {

// Counts what reaches it and keeps the last unit (for the decode input).
class Sink : public ProtocolBase {
 public:
  Sink() : ProtocolBase("Sink") {}
  std::uint32_t transmitPacket(ProtocolPacket* packet) override {
    keep(packet);
    return kProtocolSuccess;
  }
  std::uint32_t receivePacket(ProtocolPacket* packet) override {
    keep(packet);
    return kProtocolSuccess;
  }
  void setLowerLayer(Ptr) override {}
  std::vector<std::uint8_t> wire;
  bool record = false;
  std::size_t bytes = 0;

 private:
  void keep(ProtocolPacket* packet) {
    bytes += packet->getByteCount();
    if (record) wire.insert(wire.end(), packet->bytes().begin(), packet->bytes().end());
  }
};

std::vector<std::uint8_t> message(std::size_t size) {
  std::vector<std::uint8_t> m(size);
  for (std::size_t i = 0; i < size; ++i) m[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return m;
}

struct Bench {
  std::shared_ptr<Sink> below = std::make_shared<Sink>();
  std::shared_ptr<ProtocolBase> layer;
  std::shared_ptr<Sink> above = std::make_shared<Sink>();
  explicit Bench(ProtocolBase* l) : layer(l) {
    Holvine::setDebugLevel(5);
    linkLayers(below, layer);
    linkLayers(layer, above);
  }
  ~Bench() { unlinkLayersAbove(below); }
};

using Make = ProtocolBase* (*)();

void encode(benchmark::State& state, Make make) {
  Bench bench(make());
  const auto content = message(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    ProtocolPacket packet(content.data(), static_cast<unsigned int>(content.size()));
    benchmark::DoNotOptimize(bench.layer->transmitPacket(&packet));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * content.size()));
}

void decode(benchmark::State& state, Make make) {
  Bench bench(make());
  const auto content = message(static_cast<std::size_t>(state.range(0)));
  bench.below->record = true;
  ProtocolPacket original(content.data(), static_cast<unsigned int>(content.size()));
  bench.layer->transmitPacket(&original);
  const std::vector<std::uint8_t> wire = bench.below->wire;
  for (auto _ : state) {
    ProtocolPacket packet(wire.data(), static_cast<unsigned int>(wire.size()));
    benchmark::DoNotOptimize(bench.layer->receivePacket(&packet));
  }
  if (bench.above->bytes == 0) state.SkipWithError("nothing was decoded");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * content.size()));
}

// The BLE layer passes packets up whole, so its decode is the cost of a
// call; the fixed layer's frames hold 60 bytes each.
ProtocolBase* makeUsb() { return UsbFrameProtocol::create(); }
ProtocolBase* makeSerial() { return SerialFrameProtocol::create(); }
ProtocolBase* makeFixed() { return FixedFrameProtocol::create(); }
ProtocolBase* makeBle() { return BleFrameProtocol::create(); }
ProtocolBase* makeCrc32() { return CRC32Protocol::create(); }

void memcpyBaseline(benchmark::State& state) {
  const auto content = message(static_cast<std::size_t>(state.range(0)));
  std::vector<std::uint8_t> target(content.size());
  for (auto _ : state) {
    std::memcpy(target.data(), content.data(), content.size());
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * content.size()));
}

}  // namespace

// 1056 bytes: the largest device message; 64 KiB: a long stream.
#define FRAME_SIZES Arg(1056)->Arg(65536)

BENCHMARK(memcpyBaseline)->FRAME_SIZES;
BENCHMARK_CAPTURE(encode, UsbFrame, &makeUsb)->FRAME_SIZES;
BENCHMARK_CAPTURE(decode, UsbFrame, &makeUsb)->FRAME_SIZES;
BENCHMARK_CAPTURE(encode, SerialFrame, &makeSerial)->FRAME_SIZES;
BENCHMARK_CAPTURE(decode, SerialFrame, &makeSerial)->FRAME_SIZES;
BENCHMARK_CAPTURE(encode, FixedFrame, &makeFixed)->FRAME_SIZES;
BENCHMARK_CAPTURE(decode, FixedFrame, &makeFixed)->FRAME_SIZES;
BENCHMARK_CAPTURE(encode, BleFrame, &makeBle)->FRAME_SIZES;
BENCHMARK_CAPTURE(decode, BleFrame, &makeBle)->FRAME_SIZES;
BENCHMARK_CAPTURE(encode, CRC32Protocol, &makeCrc32)->FRAME_SIZES;
BENCHMARK_CAPTURE(decode, CRC32Protocol, &makeCrc32)->FRAME_SIZES;
