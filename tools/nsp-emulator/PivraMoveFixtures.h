// The third-generation watch's moves side, written from the message
// format's tables with the codec's test writer (never with the library's
// encoder): descriptor definitions of its log book, timeline part and
// binary area list, the answers to their reads, the log memory holding the
// moves, and an "EventLog" area laid out by the event-log fixtures.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "NspDeviceModel.h"
#include "NspWire.h"
#include "PivraFixtures.h"

namespace NspEmu {

// One move of the log book: its "Time", "IsKvSynced" (none: the entry has
// no such key) and its pieces in the log memory (end exclusive).
struct PivraMove {
  std::string time;
  std::optional<bool> kvSynced;
  std::int64_t start1 = -1, end1 = -1;
  std::int64_t start2 = -1, end2 = -1;
};

struct PivraLogBook {
  unsigned count = 0;
  unsigned unsynced = 0;
  std::vector<PivraMove> moves;
};

// A timeline sample; a sample without time has an empty time.
struct PivraSample {
  std::uint16_t index = 0;
  std::string time;
  std::uint8_t heartRate = 0;
};

// The settings fixture's descriptor image (PivraFixtures.h), its log book
// paths shared (6 the query, 7 UnsyncedKvLogCount, 8 Entries+Entry.Time,
// and 9 IsKvSynced, redefined as bool), followed by:
//   30 zml.DeviceLogBook.Summary.Count                    uint16
//   31-34 ...Entries.Entry.MemArea.StartAddress1, EndAddress1,
//         StartAddress2, EndAddress2                      uint32
//   40 zml.TimelinePart (what a timeline query names)     utf8
//   41 zml.TimelinePart.Samples+Sample.Index              uint16 (starts a sample)
//   42 zml.TimelinePart.Samples.Sample.TimeISO8601        utf8
//   43 zml.TimelinePart.Samples.Sample.HR                 uint8
Bytes pivraMovesDescriptorImage();
// The encoded queries of the log book and the timeline part, as the path
// read carries them: the header and the query path's chunk holding an
// empty text (its closing NUL).
Bytes logBookQuery();
Bytes timelineQuery();
// Their answers.
Bytes logBookAnswer(const PivraLogBook& book);
Bytes timelineAnswer(const std::vector<PivraSample>& samples);

// The log memory of the emulated watch (hardware letter 'A': 4 MiB of
// external flash, the log area from 0x40000 to its end).
constexpr std::uint32_t kPivraExtFlash = 0x400000;
constexpr std::uint32_t kPivraLogStart = 0x40000;
// The moves of pivraMoves: one synced at 2015-03-01T08:00:00 in one piece,
// one unsynced at 2015-03-01T10:20:30 wrapped over the end of the log
// memory (its last 300 bytes, then the first 200 bytes).
PivraLogBook pivraLogBook();
// The bytes the log memory holds for a piece (a pattern of its address).
Bytes movePiece(std::uint32_t start, std::uint32_t end);
// The "EventLog" area: its address and size, and its image (one slice: a
// start time 2015-03-01 10:00:00 and an ANT error a second later).
constexpr std::uint32_t kPivraEventLogAddress = 0x3F0000;
constexpr std::uint32_t kPivraEventLogSize = 1024;
Bytes pivraEventLogArea();
// The samples of the timeline part: 1 at 2015-03-01T10:00:00, 2 without a
// time, 3 at 2015-03-02T10:00:00.
std::vector<PivraSample> pivraTimeline();

// The settings fixture's areas, and the "EventLog" area when asked.
std::vector<AreaFixture> pivraMoveAreas(bool withEventLog);
// Makes the model the settings fixture's watch (addPivraSettings, no
// points) with the moves: the descriptors above, the log book and
// timeline answers (as path items), the log memory with the moves'
// pieces, and the area list with the "EventLog" area (withEventLog) or
// without it.
void addPivraMoves(DeviceModel& model, bool withEventLog = true);
// A path read of the watch's own (message 18, sub-id 0, position word 0
// and last flag 1 before the encoded log book query), as the watch sends
// it to the host with its packet number.
WireMessage pivraWatchRequest(std::uint16_t number);
// Replaces the model's log book answer.
void setPivraLogBook(DeviceModel& model, const PivraLogBook& book);

}  // namespace NspEmu
