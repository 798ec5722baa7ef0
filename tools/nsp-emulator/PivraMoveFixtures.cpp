// The emulated third-generation watch's log book, timeline part, binary
// area list, log memory and event-log area.
#include "PivraMoveFixtures.h"

#include <tuple>

#include "MessageWriter.h"
#include "ZmlFixtures.h"
#include "devlogs/EventLogFixture.h"

namespace NspEmu {

namespace {

using VexaTestKit::MessageWriter;
namespace kit = VexaTestKit;

constexpr std::uint16_t kLogBook = 20;
constexpr std::uint16_t kTimeline = 30;
constexpr std::uint16_t kAreaName = 40;

MessageWriter& definitions(MessageWriter& m) {
  const std::string entry = "<PTH>zml.DeviceLogBook.Summary.Entries.Entry.";
  const std::string sample = "<PTH>zml.TimelinePart.Samples.Sample.";
  return m.definition(kLogBook, {"<PTH>zml.DeviceLogBook", "<FRM>utf8"})
      .definition(21, {"<PTH>zml.DeviceLogBook.Summary.Count", "<FRM>uint16"})
      .definition(22, {"<PTH>zml.DeviceLogBook.Summary.UnsyncedKvLogCount", "<FRM>uint16"})
      .definition(23, {"<PTH>zml.DeviceLogBook.Summary.Entries+Entry.Time", "<FRM>utf8"})
      .definition(24, {entry + "IsKvSynced", "<FRM>bool"})
      .definition(25, {entry + "MemArea.StartAddress1", "<FRM>uint32"})
      .definition(26, {entry + "MemArea.EndAddress1", "<FRM>uint32"})
      .definition(27, {entry + "MemArea.StartAddress2", "<FRM>uint32"})
      .definition(28, {entry + "MemArea.EndAddress2", "<FRM>uint32"})
      .definition(kTimeline, {"<PTH>zml.TimelinePart", "<FRM>utf8"})
      .definition(31, {"<PTH>zml.TimelinePart.Samples+Sample.Index", "<FRM>uint16"})
      .definition(32, {sample + "TimeISO8601", "<FRM>utf8"})
      .definition(33, {sample + "HR", "<FRM>uint8"})
      .definition(kAreaName, {"<PTH>zml.BinaryDataAreas+Area.Name", "<FRM>utf8"})
      .definition(41, {"<PTH>zml.BinaryDataAreas.Area.Address", "<FRM>uint32"})
      .definition(42, {"<PTH>zml.BinaryDataAreas.Area.Size", "<FRM>uint32"})
      .definition(43, {"<PTH>zml.BinaryDataAreas.Area.Checksum", "<FRM>utf8"});
}

Bytes query(std::uint16_t id) {
  MessageWriter m("0113");
  m.chunk(id, kit::cstr(""));
  return m.bytes();
}

}  // namespace

Bytes pivraDescriptorImage() {
  // The settings fixture's definitions, between its header and end marker.
  const Bytes settings = zmlDescriptorImage();
  MessageWriter m("0113");
  m.raw(Bytes(settings.begin() + 8, settings.end() - 2));
  definitions(m).end();
  return m.bytes();
}

Bytes logBookQuery() { return query(kLogBook); }
Bytes timelineQuery() { return query(kTimeline); }

Bytes logBookAnswer(const PivraLogBook& book) {
  MessageWriter m("0113");
  m.chunk(21, kit::le16(static_cast<std::uint16_t>(book.count)))
      .chunk(22, kit::le16(static_cast<std::uint16_t>(book.unsynced)));
  for (const PivraMove& move : book.moves) {
    m.chunk(23, kit::cstr(move.time));
    if (move.kvSynced) m.chunk(24, kit::u8(*move.kvSynced ? 1 : 0));
    const std::int64_t addresses[] = {move.start1, move.end1, move.start2, move.end2};
    for (int i = 0; i < 4; ++i)
      if (addresses[i] >= 0)
        m.chunk(static_cast<std::uint16_t>(25 + i),
                kit::le32(static_cast<std::uint32_t>(addresses[i])));
  }
  m.end();
  return m.bytes();
}

Bytes timelineAnswer(const std::vector<PivraSample>& samples) {
  MessageWriter m("0113");
  for (const PivraSample& s : samples) {
    m.chunk(31, kit::le16(s.index));
    if (!s.time.empty()) m.chunk(32, kit::cstr(s.time));
    m.chunk(33, kit::u8(s.heartRate));
  }
  m.end();
  return m.bytes();
}

Bytes binaryAreaList(
    const std::vector<std::tuple<std::string, std::uint32_t, std::uint32_t>>& areas) {
  MessageWriter m("0113");
  for (const auto& [name, address, size] : areas)
    m.chunk(kAreaName, kit::cstr(name))
        .chunk(41, kit::le32(address))
        .chunk(42, kit::le32(size))
        .chunk(43, kit::cstr(std::string(64, 'A')));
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

void setPivraLogBook(DeviceModel& model, const PivraLogBook& book) {
  const Bytes key = logBookQuery();
  model.blocks.pathItems[std::string(key.begin(), key.end())] = logBookAnswer(book);
}

void addPivraMoves(DeviceModel& model, bool withEventLog) {
  model.blocks.descriptors = pivraDescriptorImage();
  if (model.blocks.settings.empty()) model.blocks.settings = zmlSettingsBlock();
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
  std::vector<std::tuple<std::string, std::uint32_t, std::uint32_t>> areas = {
      {"Settings", 0x300000, 4096}};
  if (withEventLog) {
    const Bytes area = pivraEventLogArea();
    std::copy(area.begin(), area.end(), pmem.begin() + kPivraEventLogAddress);
    areas.emplace_back("EventLog", kPivraEventLogAddress, kPivraEventLogSize);
  }
  model.blocks.binaryAreas = binaryAreaList(areas);
}

}  // namespace NspEmu
