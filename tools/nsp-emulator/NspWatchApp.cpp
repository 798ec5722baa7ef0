// The emulated watch application, answered from the device's side of the
// application request table (message 11):
//   0 settings set (the whole set back), 1 write it (any size)
//   2 waypoint count (32 bits), 3 a record by index (index word, record),
//     4 erase all, 5 add one (zero word, record)
//   6 slice count, 7 first slice, 8 next slice, 9 block count of the slice,
//     10 first block, 11 the next block in chunks
//   15 erase, 16 write, 17 validate the sport mode image
//   18 write satellite data, 20 activate it, 21 its age, 41 GLONASS age
//   22 PMEM raw write, 23 PMEM raw read, 24 finalize, 27 logs synchronised
// PMEM replies: byte 0 zero, byte 1 the status (0x02 done, 0x09 failed or
// nothing more), bytes 2-3 a count; the data chunks carry their size in
// bytes 4-7 and the bytes from 8, with the data-continues flag (0x20) on
// every chunk but the block's last, each chunk numbered after the one
// before. Writes carry address and count words before their bytes. Every
// request that changes the watch also goes into the model's journal, in
// the order it came.
#include <algorithm>

#include "NspEmulator.h"

namespace NspEmu {

namespace {

constexpr std::uint8_t kStatusDone = 0x02;
constexpr std::uint8_t kStatusFailed = 0x09;
constexpr std::uint8_t kFlagDataContinues = 0x20;
constexpr std::size_t kRecordWord = 4;
constexpr std::uint32_t kMaxRead = Wire::kMaxData - 8;

}  // namespace

std::optional<std::vector<Bytes>> NspEmulator::watchRequest(const ReceivedRequest& request) {
  WatchApp& app = mModel.watch;
  if (!app.enabled) return std::nullopt;
  const std::uint8_t sub = request.subId;
  if (app.faults.silent.count(sub)) return std::vector<Bytes>{};
  if (app.markupPois)
    if (auto replies = markupPoiRequest(request)) return replies;
  const Bytes& d = request.data;
  const auto status = [&](std::uint8_t normal) {
    const auto it = app.faults.status.find(sub);
    return it != app.faults.status.end() ? it->second : normal;
  };
  const auto answer = [&](Bytes data) -> std::vector<Bytes> {
    if (app.faults.shortReply.count(sub)) data.resize(std::min<std::size_t>(data.size(), 1));
    return {ack(request, data)};
  };
  const auto pmemReply = [&](std::uint8_t normal, std::uint16_t count) {
    Bytes data{0, status(normal)};
    const auto claimed = app.faults.counts.find(sub);
    put16(data, claimed != app.faults.counts.end() ? claimed->second : count);
    return answer(data);
  };
  const auto journalWrite = [&]() -> std::optional<Bytes> {
    if (d.size() < 8) return error(request, Wire::kErrorFailed);
    const std::uint32_t address = le32(d.data());
    const std::uint32_t count = le32(d.data() + 4);
    if (d.size() < 8ull + count) return error(request, Wire::kErrorFailed);
    app.writes.push_back({sub, address, Bytes(d.begin() + 8, d.begin() + 8 + count)});
    app.journal.push_back({sub, address, app.writes.back().bytes});
    return std::nullopt;
  };

  switch (sub) {
    case 0:
      return answer(app.settings);
    case 1:
      if (app.fixedSettingsSize && d.size() != app.settings.size())
        return {{error(request, Wire::kErrorFailed)}};
      app.settings = d;
      app.settingsWrites.push_back(d);
      app.journal.push_back({sub, 0, d});
      return answer({});
    case 2: {
      Bytes data;
      put32(data, static_cast<std::uint32_t>(app.waypoints.size()));
      return answer(data);
    }
    case 3: {
      if (app.faults.waypointRepliesLeft) {
        if (*app.faults.waypointRepliesLeft == 0) return std::vector<Bytes>{};
        --*app.faults.waypointRepliesLeft;
      }
      if (d.size() < kRecordWord) return {{error(request, Wire::kErrorFailed)}};
      const std::uint32_t index = le32(d.data());
      if (index >= app.waypoints.size()) return {{error(request, Wire::kErrorFailed)}};
      Bytes data;
      put32(data, index);
      data.insert(data.end(), app.waypoints[index].begin(), app.waypoints[index].end());
      return answer(data);
    }
    case 4:
      app.waypoints.clear();
      app.journal.push_back({sub, 0, {}});
      return answer({});
    case 5:
      if (d.size() < kRecordWord) return {{error(request, Wire::kErrorFailed)}};
      if (app.waypointRecordSize && d.size() != kRecordWord + app.waypointRecordSize)
        return {{error(request, Wire::kErrorFailed)}};
      app.waypoints.emplace_back(d.begin() + kRecordWord, d.end());
      app.journal.push_back({sub, 0, app.waypoints.back()});
      return answer({});
    case 6:
      return pmemReply(kStatusDone, static_cast<std::uint16_t>(app.slices.size()));
    case 7:
      app.slice = 0;
      app.sliceValid = !app.slices.empty();
      app.blockValid = false;
      return pmemReply(app.sliceValid ? kStatusDone : kStatusFailed, 0);
    case 8:
      if (app.sliceValid) ++app.slice;
      app.sliceValid = app.sliceValid && app.slice < app.slices.size();
      if (app.faults.slicesNeverEnd && !app.slices.empty()) {
        app.slice = std::min<std::size_t>(app.slice, app.slices.size() - 1);
        app.sliceValid = true;
      }
      app.blockValid = false;
      return pmemReply(app.sliceValid ? kStatusDone : kStatusFailed, 0);
    case 9:
      return pmemReply(kStatusDone, app.sliceValid
                                        ? static_cast<std::uint16_t>(app.slices[app.slice].size())
                                        : 0);
    case 10:
      app.block = 0;
      app.blockValid = app.sliceValid && !app.slices[app.slice].empty();
      return pmemReply(app.blockValid ? kStatusDone : kStatusFailed, 0);
    case 11: {
      if (app.faults.dataRepliesLeft) {
        if (*app.faults.dataRepliesLeft == 0) return std::vector<Bytes>{};
        --*app.faults.dataRepliesLeft;
      }
      const bool have = app.blockValid && app.block < app.slices[app.slice].size();
      if (!have) {
        Bytes data{0, status(app.faults.emptyBlocksNeverEnd && app.blockValid ? kStatusDone
                                                                                : kStatusFailed),
                   0, 0};
        put32(data, 0);
        return answer(data);
      }
      Bytes block = app.slices[app.slice][app.block++];
      if (app.faults.continueUntil > block.size()) block.resize(app.faults.continueUntil, 0);
      const std::uint32_t piece = app.faults.chunkSize ? app.faults.chunkSize
                                                       : std::max<std::uint32_t>(1, app.chunkSize);
      std::vector<Bytes> replies;
      std::size_t at = 0;
      std::uint16_t number = request.packetNumber;
      do {
        const std::size_t n = std::min<std::size_t>(piece, block.size() - at);
        const bool more = at + n < block.size();
        Bytes data{0, status(kStatusDone), 0, 0};
        put32(data, app.faults.chunkSize ? app.faults.chunkSize : static_cast<std::uint32_t>(n));
        data.insert(data.end(), block.begin() + at, block.begin() + at + n);
        if (app.faults.chunkSize) data.resize(8 + app.faults.chunkSize, 0);
        if (app.faults.shortReply.count(sub)) data.resize(1);
        WireMessage message;
        message.id = request.id;
        message.subId = request.subId;
        message.flags = static_cast<std::uint8_t>(Wire::kFlagDevice | Wire::kFlagAck |
                                                  (more ? kFlagDataContinues : 0));
        message.connectionId = mModel.connectionId;
        message.packetNumber = number++;
        message.data = data;
        replies.push_back(message.bytes());
        at += n;
      } while (at < block.size());
      return replies;
    }
    case 15:
    case 17:
    case 20:
    case 27:
      ++app.commands[sub];
      return answer({});
    case 16:
    case 18:
      if (auto refused = journalWrite()) return {{*refused}};
      return answer({});
    case 21:
      return answer(Bytes(app.sgeeAge.begin(), app.sgeeAge.end()));
    case 41:
      return answer(Bytes(app.glonassAge.begin(), app.glonassAge.end()));
    case 22: {
      if (auto refused = journalWrite()) return {{*refused}};
      const WatchApp::RawWrite& write = app.writes.back();
      keepAreaImage(write.address, write.bytes);
      if (write.address + write.bytes.size() <= app.pmem.size())
        std::copy(write.bytes.begin(), write.bytes.end(), app.pmem.begin() + write.address);
      return answer({});
    }
    case 23: {
      if (d.size() < 8) return {{error(request, Wire::kErrorFailed)}};
      const std::uint32_t address = le32(d.data());
      const std::uint32_t n = std::min(le32(d.data() + 4), kMaxRead);
      if (static_cast<std::uint64_t>(address) + n > app.pmem.size())
        return {{error(request, Wire::kErrorFailed)}};
      Bytes data;
      put32(data, address);
      put32(data, n);
      data.insert(data.end(), app.pmem.begin() + address, app.pmem.begin() + address + n);
      return answer(data);
    }
    case 24:
      if (d.size() < 8) return {{error(request, Wire::kErrorFailed)}};
      app.finalizes.push_back(le32(d.data()));
      app.journal.push_back({sub, le32(d.data()), {}});
      app.checksumFinalizes.emplace_back(le32(d.data()), std::string(d.begin() + 8, d.end()));
      return answer({});
    case 39: {  // count, then items of address and 32-byte digest
      if (!app.finalizeArraySupported) return {{error(request, Wire::kErrorNotSupported)}};
      if (d.size() < 4) return {{error(request, Wire::kErrorFailed)}};
      const std::uint32_t count = le32(d.data());
      if (count > 28 || d.size() < 4 + 36ull * count) return {{error(request, Wire::kErrorFailed)}};
      std::vector<std::pair<std::uint32_t, Bytes>> items;
      Bytes listed;
      std::uint32_t failed = 0;
      for (std::uint32_t i = 0; i < count; ++i) {
        const auto at = d.begin() + 4 + 36 * i;
        items.emplace_back(le32(&*at), Bytes(at + 4, at + 36));
        if (!app.unverified.count(items.back().first)) continue;
        listed.insert(listed.end(), at, at + 36);
        ++failed;
      }
      app.finalizeArrays.push_back(items);
      Bytes reply;
      put32(reply, app.claimedUnverifiedCount ? app.claimedUnverifiedCount : failed);
      reply.insert(reply.end(), listed.begin(), listed.end());
      return answer(reply);
    }
    case 30: {  // 17 bytes, byte 8 set; the serial at reply bytes 9 to 23
      if (d.size() < 17 || d[8] != 1) return {{error(request, Wire::kErrorFailed)}};
      Bytes data(24, 0);
      const std::size_t n = std::min<std::size_t>(app.realSerial.size(), 15);
      std::copy(app.realSerial.begin(), app.realSerial.begin() + n, data.begin() + 9);
      return answer(data);
    }
    default:
      return std::nullopt;
  }
}

}  // namespace NspEmu
