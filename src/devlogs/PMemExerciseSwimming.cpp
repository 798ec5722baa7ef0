// Swimming turns and strokes and multisport activity changes of an
// exercise log. A turn may remove an earlier turn or style change that it
// makes obsolete, so that each run of lengths of one style ends with one
// style change event naming that style.
//
// Turn record (42 bytes): u8 0 delay width selector (below 6: u8 delay at
// 1, else u16 delay at 2; tenths of a second), u32 4 turn distance (cm),
// u16 8 total lengths, 4 x i16 28 classification vector, u8 36 style,
// u32 38 swum distance (cm).
#include <algorithm>
#include <cmath>
#include <cstring>

#include <boost/optional.hpp>

#include "common/SportType.h"
#include "devlogs/PMemExerciseEpisodicSupport.h"
#include "devlogs/PMemExerciseParser.h"

namespace Logging {

using Holvine::LogArrayFactory;
using Holvine::LogContainer;

namespace {

// Turns swimming records into samples that carry an "Events.Swimming" event, and multisport
// changes into "Events.Activity" samples. Each turn is compared with the one before it, kept in
// mPrevSwimmingTurn, to decide whether to store it, remove an older event or both. The records
// must therefore arrive in log order. An activity change sets mSwimmingRestart, which affects how
// a repeated distance is handled, and its sample is also the barrier where the search for older
// swimming events stops.
constexpr unsigned kStrokeSize = 1;
constexpr unsigned kStroke2Size = 2;
constexpr unsigned kActivityChangeSize = 6;

// Built on first use and then shared by the calls that need a style or activity name.
const Sports::SportType& sportTypes() {
  static const Sports::SportType types;
  return types;
}

// Raw centimetres, so two turns can be compared exactly, without rounding.
std::uint32_t turnDistance(const PMEM::LoggedSwimmimgTurnData& turn) {
  return loadLE<std::uint32_t>(turn.bytes.data() + 4);
}
unsigned turnStyle(const PMEM::LoggedSwimmimgTurnData& turn) { return turn.bytes[36]; }

}  // namespace

// Handles the turn event first and the style change second. Both take the same time, and both
// decisions need the previous turn, so it is replaced only at the very end. A record that is too
// short is ignored and leaves the previous turn in place.
void PMemExerciseParser::processSwimmingTurn(std::uint32_t time, const unsigned char* data,
                                             unsigned length) {
  if (length < PMEM::LoggedSwimmimgTurnData::kSize) return;
  PMEM::LoggedSwimmimgTurnData turn;
  std::memcpy(turn.bytes.data(), data, PMEM::LoggedSwimmimgTurnData::kSize);
  const unsigned delay = data[0] < 6 ? data[1] : loadLE<std::uint16_t>(data + 2);
  // The record is written some time after the turn, so the delay is taken off: 30 s with a delay
  // of 25 gives 27.5 s. A delay longer than the elapsed time gives 0.
  const double eventTime = std::max(0.0, episodicTime(time) - delay / 10.0);
  const unsigned style = turnStyle(turn);
  const unsigned previousStyle = turnStyle(mPrevSwimmingTurn);
  if (turnDistance(turn) == turnDistance(mPrevSwimmingTurn)) {
    const double previousDistance =
        Unit::Convert(Unit::Meter, Unit::Centimeter, turnDistance(mPrevSwimmingTurn));
    // At an unchanged distance, a turn with a style removes the earlier turn and stores none
    // itself. Style 0 does so only if the previous style was 0 too and no restart is pending;
    // otherwise the turn is stored.
    if (style != 0 || (!mSwimmingRestart && previousStyle == 0))
      deletePreviousSwimEventAtDistance("Turn", "", previousDistance);
    else
      storeSwimmingData(SWIMMING_TURN, eventTime, turn);
  } else {
    storeSwimmingData(SWIMMING_TURN, eventTime, turn);
  }
  // For turns at new distances with styles 1, 1, 2, the second turn removes the first one's style
  // change before adding its own, and the third leaves it standing. The distance 0.0 switches off
  // the distance test. The restart flag is cleared only when the style differs.
  if (style == previousStyle)
    deletePreviousSwimEventAtDistance(
        "StyleChange", sportTypes().getSwimmingStrById(static_cast<int>(style)), 0.0);
  else
    mSwimmingRestart = false;
  storeSwimmingData(SWIMMING_STYLE_CHANGE, eventTime, turn);
  mPrevSwimmingTurn = turn;
}

// Builds either event from the same record. Only a turn carries a distance and a length count; the
// distance sits on the sample, where the deletion looks for it.
void PMemExerciseParser::storeSwimmingData(SwimmingTurnType type, double eventTime,
                                           const PMEM::LoggedSwimmimgTurnData& turn) {
  const auto sample = newContainer();
  const auto event = newContainer();
  const auto vector = LogArrayFactory::create(mLog->getContainerType());
  if (!sample || !event || !vector) return;
  const unsigned char* bytes = turn.bytes.data();
  if (type == SWIMMING_TURN) {
    event->setString("Type", "Turn");
    sample->setDouble("Distance", Unit::Convert(Unit::Meter, Unit::Centimeter,
                                                loadLE<std::uint32_t>(bytes + 38)));
    event->setUint("TotalLengths", loadLE<std::uint16_t>(bytes + 8));
  } else {
    event->setString("Type", "StyleChange");
    event->setString("PrevPoolLengthStyle",
                     sportTypes().getSwimmingStrById(static_cast<int>(turnStyle(turn))));
  }
  // Four 16-bit values at offsets 28, 30, 32 and 34, ending just before the style byte at 36.
  for (unsigned i = 0; i < 4; ++i)
    vector->push_back(static_cast<int>(loadLE<std::int16_t>(bytes + 28 + 2 * i)), "Item");
  event->setArray("ClassificationVector", vector.get());
  sample->setDouble("Time", eventTime);
  writeUtc(*sample, eventTime);
  sample->setString("SampleType", "swimming");
  sample->setContainer("Events.Swimming", event.get());
  appendSample(sample);
}

// Walks back to the nearest event of the given type, and of the given style if one is named, and
// removes at most that one. In the callback, true means go on to an older sample and false means
// stop.
void PMemExerciseParser::deletePreviousSwimEventAtDistance(const std::string& eventType,
                                                           const std::string& styleName,
                                                           double distance) {
  if (!mLog->hasProperty("Samples")) return;
  const auto samples = mLog->getArray("Samples");
  const std::size_t count = samples->size();
  if (count < 2) return;
  // From the second newest sample back; the newest is never examined.
  boost::optional<std::size_t> removed;
  visitBackwards(*samples, count - 2, [&](std::size_t index, LogContainer& sample) {
    // Events from before the last activity change belong to another activity and must stay.
    if (sample.hasProperty("Events.Activity")) return false;
    const std::string type = sample.hasProperty("Events.Swimming.Type")
                                 ? sample.getString("Events.Swimming.Type")
                                 : std::string();
    if (type != eventType) return true;
    if (!styleName.empty()) {
      const std::string style = sample.hasProperty("Events.Swimming.PrevPoolLengthStyle")
                                    ? sample.getString("Events.Swimming.PrevPoolLengthStyle")
                                    : std::string();
      if (style != styleName) return true;
    }
    const double sampleDistance =
        sample.hasProperty("Distance") ? sample.getDouble("Distance") : 0.0;
    // A distance up to 1.0 means any distance will do. Otherwise the difference must be below 1:
    // for 50, a sample at 50.4 is removed and one at 51 is kept. Either way the search ends here,
    // so an older match is not considered.
    if (distance <= 1.0 || std::fabs(sampleDistance - distance) < 1.0) removed = index;
    return false;
  });
  // Erased only after the walk, so the array does not change while it is being visited.
  if (removed) samples->erase(*removed);
}

// Shared by both stroke records, which differ only in the width of the delay. 15 tenths move the
// stroke back by 1.5 s, but not before 0.
void PMemExerciseParser::processStroke(std::uint32_t time, unsigned delayTenths) {
  const auto sample = newContainer();
  const auto event = newContainer();
  if (!sample || !event) return;
  event->setString("Type", "Stroke");
  sample->setContainer("Events.Swimming", event.get());
  const double t = std::max(0.0, episodicTime(time) - delayTenths / 10.0);
  sample->setDouble("Time", t);
  writeUtc(*sample, t);
  appendSample(sample);
}

void PMemExerciseParser::processSwimmingStroke(std::uint32_t time, const unsigned char* data,
                                               unsigned length) {
  if (!hasLength(mName, "processSwimmingStroke", length, kStrokeSize)) return;
  // One byte limits the delay to 25.5 s.
  processStroke(time, data[0]);
}

void PMemExerciseParser::processSwimmingStroke2(std::uint32_t time, const unsigned char* data,
                                                unsigned length) {
  if (!hasLength(mName, "processSwimmingStroke2", length, kStroke2Size)) return;
  // Two bytes allow a delay of up to 6553.5 s.
  processStroke(time, loadLE<std::uint16_t>(data));
}

// The activity id is in the first two bytes and the custom mode id in the next four.
void PMemExerciseParser::processMultiSportActChange(std::uint32_t time, const unsigned char* data,
                                                    unsigned length) {
  if (!hasLength(mName, "processMultiSportActChange", length, kActivityChangeSize)) return;
  const auto sample = newContainer();
  const auto event = newContainer();
  if (!sample || !event) return;
  event->setUint("CustomModeId", loadLE<std::uint32_t>(data + 2));
  event->setString("Type", sportTypes().getActivityStrById(loadLE<std::uint16_t>(data)));
  // Tells the next turn that a repeated style 0 at the same distance is a new start, to be stored
  // rather than merged.
  mSwimmingRestart = true;
  double t = episodicTime(time);
  // A change within the first second counts as the start: 0.9 becomes 0, while 1.0 stays.
  if (t < 1.0) t = 0.0;
  sample->setDouble("Time", t);
  writeUtc(*sample, t);
  sample->setContainer("Events.Activity", event.get());
  appendSample(sample);
}

}  // namespace Logging
