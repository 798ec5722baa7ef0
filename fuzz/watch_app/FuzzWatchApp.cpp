// The watch application's replies and log memory from outside: mutated
// message-11 replies go to the reply checks of the application tasks, and
// the rest of the input becomes an emulated watch's slices (data blocks of
// any bytes), waypoint records and reply faults, which the first GPS
// watch's hasNewLogs and loadWaypoints walk, and whose loaded waypoints
// are saved back. No input may crash, hang or read beyond a reply or a
// block; every kept chunk fits the chunk limit and the waypoint list
// holds at most what the watch has.
//
// Input: byte 0 the faults (bit 0 short waypoint replies, bit 1 short
// slice replies, bit 2 chunks of 100 bytes, bit 3 the 1.0 firmware with
// its 34-byte waypoint record, bit 4 a "next slice" that never ends, bit 5
// empty blocks for ever, bit 6 cursor statuses and counts of the input),
// byte 1 the length n of the reply part, then n bytes of NSP messages as a
// device sends them, then the watch: with bit 6 four bytes first (the
// status of "next slice" and of "next block", the slice count and the
// block count the watch claims), then a slice count, per slice a block
// count and per block a 16-bit length and its bytes, then a waypoint count
// and 51 (34) bytes each. Every walk ends, at the latest at the counts the
// watch claimed.
#include <boost/property_tree/ptree.hpp>
#include <cstdint>
#include <memory>

#include "../NspFuzzSupport.h"
#include "../TessarineFuzzSupport.h"
#include "EmulatedConnection.h"
#include "core/Exceptions.h"
#include "core/Log.h"
#include "devlogs/LogContainer.h"
#include "platformdevices/sorvel/QuarnelDevice.h"
#include "platformdevices/sorvel/QuarnelLegacyDevice.h"
#include "platformdevices/sorvel/QuarnelWaypoints.h"
#include "storage/LogLibrary.h"
#include "tasks/NspAppTasks.h"
#include "tessarine/NspHost.h"
#include "tessarine/NspProtocol.h"

using namespace TessarineFuzz;
using NspFuzz::FuzzDevice;
namespace NSP = Task::NSP;

namespace {

class Library : public Holvine::LogLibrary {
 public:
  Library() = default;
};

void checked(NspPacket packet, Task::NspTask& task) {
  task.startTask();
  task.processResponsePacket(packet);
  task.endTask();
}

void replyChecks(const std::uint8_t* data, std::size_t size) {
  FuzzStack<Tessarine::NspProtocol> stack(new Tessarine::NspProtocol());
  stack.feed(data, size);
  static auto host = std::make_shared<Tessarine::NspHost>();
  FuzzDevice device(host);
  NspPacket packet;
  while (stack.layer->getReceivedPacket(packet)) {
    NSP::PMemSliceCount slices(&device);
    checked(packet, slices);
    NSP::PMemSliceBeginTask begin(&device);
    checked(packet, begin);
    NSP::PMemDataNextTask next(&device);
    checked(packet, next);
    std::uint32_t total = 0;
    for (const auto& chunk : next.chunks()) {
      check(chunk.size() <= NSP::kMaxPmemChunk);
      total += static_cast<std::uint32_t>(chunk.size());
    }
    check(total == next.totalSize());
    NSP::NspTaskAppGetSgeeAge age(&device);
    checked(packet, age);
    NSP::NspTaskAppReadSettings<Tessarine::Quarnel::SettingsSet> settings(&device);
    checked(packet, settings);
    NSP::NspTaskNumWaypoints count(&device);
    checked(packet, count);
    NSP::NspTaskGetWaypoint<Tessarine::Quarnel::WaypointData> waypoint(0, &device);
    checked(packet, waypoint);
    check(waypoint.record().size() == sizeof(Tessarine::Quarnel::WaypointData));
    NSP::NspTaskGetWaypoint<Tessarine::Quarnel::LegacyWaypointData> legacy(0, &device);
    checked(packet, legacy);
    check(legacy.record().size() == sizeof(Tessarine::Quarnel::LegacyWaypointData));
  }
}

// The watch of the input's last part.
NspEmu::WatchApp watchFrom(std::uint8_t faults, const std::uint8_t* data, std::size_t size) {
  NspEmu::WatchApp app;
  app.enabled = true;
  std::size_t at = 0;
  const auto byte = [&]() -> int { return at < size ? data[at++] : -1; };
  if (faults & 64) {
    const int sliceStatus = byte(), blockStatus = byte(), slices = byte(), blocks = byte();
    if (sliceStatus >= 0) app.faults.status[8] = static_cast<std::uint8_t>(sliceStatus);
    if (blockStatus >= 0) app.faults.status[11] = static_cast<std::uint8_t>(blockStatus);
    if (slices >= 0) app.faults.counts[6] = static_cast<std::uint16_t>(slices);
    if (blocks >= 0) app.faults.counts[9] = static_cast<std::uint16_t>(blocks);
  }
  const int slices = byte();
  for (int s = 0; s < slices && at < size; ++s) {
    std::vector<NspEmu::Bytes> blocks;
    const int count = byte();
    for (int b = 0; b < count && at + 2 <= size; ++b) {
      const std::size_t length = data[at] | data[at + 1] << 8;
      at += 2;
      const std::size_t n = std::min(length, size - at);
      blocks.emplace_back(data + at, data + at + n);
      at += n;
    }
    app.slices.push_back(std::move(blocks));
  }
  const int waypoints = byte();
  const std::size_t recordSize = faults & 8 ? Tessarine::Quarnel::LegacyWaypointRecord::kSize
                                            : Tessarine::Quarnel::WaypointRecord::kSize;
  for (int w = 0; w < waypoints && at < size; ++w) {
    const std::size_t n = std::min<std::size_t>(recordSize, size - at);
    NspEmu::Bytes record(data + at, data + at + n);
    record.resize(recordSize, 0);
    app.waypoints.push_back(record);
    at += n;
  }
  if (faults & 1) app.faults.shortReply.insert({2, 3});
  if (faults & 2) app.faults.shortReply.insert({6, 7, 10, 11});
  if (faults & 4) app.chunkSize = 100;
  app.faults.slicesNeverEnd = (faults & 16) != 0;
  app.faults.emptyBlocksNeverEnd = (faults & 32) != 0;
  return app;
}

void watchChecks(std::uint8_t faults, const std::uint8_t* data, std::size_t size) {
  static NspEmu::EmulatedConnection connection;
  static Library library;
  const NspEmu::WatchApp app = watchFrom(faults, data, size);
  connection.emulator().update([&](NspEmu::DeviceModel& model) { model.watch = app; });
  std::shared_ptr<QuarnelDevice> device;
  if (faults & 8)
    device = std::make_shared<QuarnelDevice_Legacy_1_0>(connection.sharedHost(), true);
  else
    device = std::make_shared<QuarnelDevice>(connection.sharedHost(), true);
  boost::property_tree::ptree options;
  options.put("log.<xmlattr>.version", "2.0");
  options.put_child("log.training.periodic", {});
  device->setOptions(options);
  device->setLogLibrary(&library);
  try {
    device->hasNewLogs();
  } catch (const std::exception&) {
    // Log options the parser refuses, or a unit without a conversion.
  }
  try {
    const auto list = device->loadWaypoints();
    check(list.size() <= app.waypoints.size());
    // What was loaded converts back: the save gets as far as the watch.
    device->saveWaypoints(list);
  } catch (const DeviceException&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  Holvine::setDebugLevel(LOG_LEVEL_ERROR + 1);
  const std::size_t replies = std::min<std::size_t>(data[1], size - 2);
  replyChecks(data + 2, replies);
  watchChecks(data[0], data + 2 + replies, size - 2 - replies);
  return 0;
}
