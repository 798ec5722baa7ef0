// The emulated third-generation watch's log book, timeline part, binary
// area list, log memory and event-log area.
#include "PivraMoveFixtures.h"

#include <algorithm>

#include "MessageWriter.h"
#include "NspEmulator.h"
#include "PivraFixtures.h"
#include "devlogs/EventLogFixture.h"

namespace NspEmu {

namespace {

using VexaTestKit::MessageWriter;
namespace kit = VexaTestKit;

// Ids of the settings fixture (PivraFixtures.h) that the moves share.
constexpr std::uint16_t kLogBook = 6;
constexpr std::uint16_t kUnsynced = 7;
constexpr std::uint16_t kEntryTime = 8;
constexpr std::uint16_t kEntrySynced = 9;
// Ids of the moves' own paths.
constexpr std::uint16_t kCount = 30;
constexpr std::uint16_t kMemArea = 31;  // 31 to 34
constexpr std::uint16_t kTimeline = 40;
constexpr std::uint16_t kSampleIndex = 41;
constexpr std::uint16_t kSampleTime = 42;
constexpr std::uint16_t kSampleHeartRate = 43;

MessageWriter& definitions(MessageWriter& m) {
  const std::string entry = "<PTH>zml.DeviceLogBook.Summary.Entries.Entry.";
  const std::string sample = "<PTH>zml.TimelinePart.Samples.Sample.";
  return m.definition(kEntrySynced, {entry + "IsKvSynced", "<FRM>bool"})
      .definition(kCount, {"<PTH>zml.DeviceLogBook.Summary.Count", "<FRM>uint16"})
      .definition(kMemArea, {entry + "MemArea.StartAddress1", "<FRM>uint32"})
      .definition(kMemArea + 1, {entry + "MemArea.EndAddress1", "<FRM>uint32"})
      .definition(kMemArea + 2, {entry + "MemArea.StartAddress2", "<FRM>uint32"})
      .definition(kMemArea + 3, {entry + "MemArea.EndAddress2", "<FRM>uint32"})
      .definition(kTimeline, {"<PTH>zml.TimelinePart", "<FRM>utf8"})
      .definition(kSampleIndex, {"<PTH>zml.TimelinePart.Samples+Sample.Index", "<FRM>uint16"})
      .definition(kSampleTime, {sample + "TimeISO8601", "<FRM>utf8"})
      .definition(kSampleHeartRate, {sample + "HR", "<FRM>uint8"});
}

Bytes query(std::uint16_t id) {
  MessageWriter m("0113");
  m.chunk(id, kit::cstr(""));
  return m.bytes();
}

}  // namespace

Bytes pivraMovesDescriptorImage() {
  // The settings fixture's definitions, between its header and end marker.
  const Bytes settings = pivraDescriptorImage();
  MessageWriter m("0113");
  m.raw(Bytes(settings.begin() + 8, settings.end() - 2));
  definitions(m).end();
  return m.bytes();
}

Bytes logBookQuery() { return query(kLogBook); }
Bytes timelineQuery() { return query(kTimeline); }

Bytes logBookAnswer(const PivraLogBook& book) {
  MessageWriter m("0113");
  m.chunk(kCount, kit::le16(static_cast<std::uint16_t>(book.count)))
      .chunk(kUnsynced, kit::le16(static_cast<std::uint16_t>(book.unsynced)));
  for (const PivraMove& move : book.moves) {
    m.chunk(kEntryTime, kit::cstr(move.time));
    if (move.kvSynced) m.chunk(kEntrySynced, kit::u8(*move.kvSynced ? 1 : 0));
    const std::int64_t addresses[] = {move.start1, move.end1, move.start2, move.end2};
    for (int i = 0; i < 4; ++i)
      if (addresses[i] >= 0)
        m.chunk(static_cast<std::uint16_t>(kMemArea + i),
                kit::le32(static_cast<std::uint32_t>(addresses[i])));
  }
  m.end();
  return m.bytes();
}

Bytes timelineAnswer(const std::vector<PivraSample>& samples) {
  MessageWriter m("0113");
  for (const PivraSample& s : samples) {
    m.chunk(kSampleIndex, kit::le16(s.index));
    if (!s.time.empty()) m.chunk(kSampleTime, kit::cstr(s.time));
    m.chunk(kSampleHeartRate, kit::u8(s.heartRate));
  }
  m.end();
  return m.bytes();
}

PivraLogBook pivraLogBook() {
  PivraLogBook book;
  book.count = 2;
  book.unsynced = 1;
  book.moves.push_back({"2015-03-01T08:00:00", true, kPivraLogStart + 0x1000,
                        kPivraLogStart + 0x1400, -1, -1});
  book.moves.push_back({"2015-03-01T10:20:30", false, kPivraExtFlash - 300, kPivraExtFlash,
                        kPivraLogStart, kPivraLogStart + 200});
  return book;
}

Bytes movePiece(std::uint32_t start, std::uint32_t end) {
  Bytes bytes;
  for (std::uint32_t a = start; a < end; ++a)
    bytes.push_back(static_cast<std::uint8_t>((a * 7) ^ (a >> 8)));
  return bytes;
}

Bytes pivraEventLogArea() {
  namespace ev = EventLogFixture;
  const std::vector<std::vector<Bytes>> slices = {
      {ev::startTime(0, 2015, 3, 1, 10, 0, 0), ev::record(ev::kAntError, 32768)}};
  return ev::areaImage(slices, kPivraEventLogAddress, false, kPivraEventLogSize);
}

std::vector<PivraSample> pivraTimeline() {
  return {{1, "2015-03-01T10:00:00", 60}, {2, "", 61}, {3, "2015-03-02T10:00:00", 62}};
}

WireMessage pivraWatchRequest(std::uint16_t number) {
  WireMessage own;
  own.id = 18;
  own.subId = 0;
  own.flags = Wire::kFlagDevice | Wire::kFlagRequireAck;
  own.packetNumber = number;
  own.data = {0, 0, 0, 0, 1, 1};
  const Bytes query = logBookQuery();
  own.data.insert(own.data.end(), query.begin(), query.end());
  return own;
}

void setPivraLogBook(DeviceModel& model, const PivraLogBook& book) {
  const Bytes key = logBookQuery();
  model.blocks.pathItems[std::string(key.begin(), key.end())] = logBookAnswer(book);
}

std::vector<AreaFixture> pivraMoveAreas(bool withEventLog) {
  std::vector<AreaFixture> areas = pivraAreas();
  if (withEventLog)
    areas.push_back({"EventLog", kPivraEventLogAddress, kPivraEventLogSize, "EVENTLOG-CHECKSUM"});
  return areas;
}

void addPivraMoves(DeviceModel& model, bool withEventLog) {
  addPivraSettings(model, {}, pivraMoveAreas(withEventLog));
  model.blocks.descriptors = pivraMovesDescriptorImage();
  setPivraLogBook(model, pivraLogBook());
  const Bytes timeline = timelineQuery();
  model.blocks.pathItems[std::string(timeline.begin(), timeline.end())] =
      timelineAnswer(pivraTimeline());

  Bytes& pmem = model.watch.pmem;
  if (pmem.size() < kPivraExtFlash) pmem.resize(kPivraExtFlash, 0xFF);
  for (const PivraMove& move : pivraLogBook().moves) {
    const Bytes first = movePiece(static_cast<std::uint32_t>(move.start1),
                                  static_cast<std::uint32_t>(move.end1));
    std::copy(first.begin(), first.end(), pmem.begin() + move.start1);
    if (move.start2 >= 0) {
      const Bytes second = movePiece(static_cast<std::uint32_t>(move.start2),
                                     static_cast<std::uint32_t>(move.end2));
      std::copy(second.begin(), second.end(), pmem.begin() + move.start2);
    }
  }
  if (withEventLog) {
    const Bytes area = pivraEventLogArea();
    std::copy(area.begin(), area.end(), pmem.begin() + kPivraEventLogAddress);
  }
}

}  // namespace NspEmu
