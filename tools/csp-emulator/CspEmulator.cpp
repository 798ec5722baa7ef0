// The emulated CSP dive computer: framing from the device's side and the
// answers of the command table.
#include "CspEmulator.h"

#include <algorithm>

namespace CspEmu {

namespace {

// The serial number's bytes, at EEPROM address 36 onward.
constexpr std::uint8_t kSerialBytes[] = {12, 34, 5, 67};

Frame statusReply(const Frame& request, std::uint8_t status) {
  return Frame{request.id, 0, {status}};
}

// Every element of the target is overwritten: missing payload bytes become 0 and surplus ones are
// ignored, so nothing of an earlier, longer request stays behind.
template <std::size_t N>
void copyPayload(std::array<std::uint8_t, N>& to, const Bytes& payload, std::size_t from = 0) {
  for (std::size_t i = 0; i < N; ++i) to[i] = from + i < payload.size() ? payload[from + i] : 0;
}

}  // namespace

Bytes patternImage(std::size_t size, std::uint8_t seed) {
  Bytes image(size);
  for (std::size_t i = 0; i < size; ++i)
    image[i] = static_cast<std::uint8_t>((i * 31 + (i >> 8) * 7 + seed) & 0xFF);
  // Only an image of exactly the EEPROM size carries the serial number; any other size keeps the
  // plain pattern, which also keeps the copy inside small images.
  if (size == CspDeviceModel::kEepromSize)
    std::copy(std::begin(kSerialBytes), std::end(kSerialBytes), image.begin() + 36);
  return image;
}

CspEmulator::CspEmulator(CspDeviceModel model) : EmulatorBase(std::move(model)) {}

std::vector<Frame> CspEmulator::takeRequests(Bytes& stream, std::size_t* dropped) {
  return Frame::take(stream, dropped);
}

std::vector<Bytes> CspEmulator::handle(const Frame& request) {
  // Checked before the request is carried out, so an unanswered id changes nothing in the model
  // and is not recorded as a write.
  if (mBehaviour.unansweredIds.count(request.id) != 0) return {};
  std::optional<Frame> reply = carryOut(request);
  if (!reply) return {};
  // Spoils only the reply; by now the request has taken effect.
  reply->badChecksum = mBehaviour.badChecksums;
  return {reply->bytes()};
}

// Reads three payload bytes unchecked, so the caller must have made sure they are there.
Frame CspEmulator::memoryRead(const Frame& request, const Bytes& memory) const {
  const std::size_t address = (request.payload[0] << 8) | request.payload[1];
  const int asked = request.payload[2];
  // The three echoed bytes and 252 data bytes make 255, the largest payload built here.
  const int count = std::clamp(asked + mBehaviour.extraReadBytes, 1, 252);
  // The echo keeps the count asked for, even when extraReadBytes changes the number sent: asked
  // for 10 with 2 extra, the reply says 10 and carries 12.
  Frame reply{request.id, 0, {request.payload[0], request.payload[1], request.payload[2]}};
  for (int i = 0; i < count; ++i)
    reply.payload.push_back(memory.empty() ? 0 : memory[(address + i) % memory.size()]);
  return reply;
}

std::optional<Frame> CspEmulator::carryOut(const Frame& request) {
  static const std::set<std::uint8_t> kWrites = {6, 16, 32, 49, 51, 53, 55, 57, 58, 64};
  // Recording comes before the payload checks, so a write too short to be answered is still
  // listed. The hook runs before the switch and therefore sees the model as it was before this
  // write.
  if (kWrites.count(request.id) != 0) {
    mModel.writes.push_back(request);
    if (mBehaviour.onWrite) mBehaviour.onWrite(request);
  }
  const Bytes& p = request.payload;
  // The override reaches only commands 16, 32 and 58, and changes just the answer: the clock,
  // counter or dive mode is updated whatever the status says. The other status replies are a
  // constant 1.
  const std::uint8_t status = mBehaviour.status.value_or(1);
  // Replies of a set size, which extraFixedBytes can lengthen with 0xEE filler: four values and 2
  // extra give six bytes, the last two 0xEE.
  const auto fixed = [this, &request](const std::uint8_t* data, std::size_t size) {
    Frame reply{request.id, 0, Bytes(data, data + size)};
    reply.payload.resize(std::min<std::size_t>(size + mBehaviour.extraFixedBytes, 255), 0xEE);
    return reply;
  };
  switch (request.id) {
    case 2:
    case 5:
      if (p.size() < 3) return std::nullopt;
      return memoryRead(request, request.id == 2 ? mModel.ram : mModel.eeprom);
    case 6: {
      if (p.size() < 3) return std::nullopt;
      const std::size_t address = (p[0] << 8) | p[1];
      // Limited to the data that really arrived, so a count of 10 with 4 data bytes stores 4 and
      // reads nothing beyond the payload.
      const std::size_t count = std::min<std::size_t>(p[2], p.size() - 3);
      for (std::size_t i = 0; i < count && !mModel.eeprom.empty(); ++i)
        mModel.eeprom[(address + i) % mModel.eeprom.size()] = p[3 + i];
      return Frame{request.id, 0, {p[0], p[1], p[2]}};
    }
    case 15:
      return Frame{
          request.id, 0, {mModel.modelCode, mModel.swMajor, mModel.swMinor, mModel.swBuild}};
    case 16:
      // A shorter payload leaves the clock alone but still gets the status reply.
      if (p.size() >= 7)
        mModel.clock =
            Clock{static_cast<std::uint16_t>((p[0] << 8) | p[1]), p[2], p[3], p[4], p[5], p[6]};
      return statusReply(request, status);
    case 32:
      ++mModel.maxDepthClears;
      return statusReply(request, status);
    case 48:
      return fixed(mModel.ocMixtures.data(), mModel.ocMixtures.size());
    case 56:
      return fixed(mModel.ccMixtures.data(), mModel.ccMixtures.size());
    case 49:
    // The table is replaced whole, at the length received, and the next 48 or 56 answers with that
    // length.
    case 57:
      (request.id == 49 ? mModel.ocMixtures : mModel.ccMixtures) = p;
      return statusReply(request, 1);
    case 50: {
      const std::uint8_t group = p.empty() ? 0 : p[0];
      // The count test avoids operator[] on a missing key, which would add a zeroed entry. A group
      // that was not set up answers with its own number first: group 2 gives 2, 1, 2, 3.
      const std::array<std::uint8_t, 4> values = mModel.alarms.count(group)
                                                     ? mModel.alarms[group]
                                                     : std::array<std::uint8_t, 4>{group, 1, 2, 3};
      return fixed(values.data(), values.size());
    }
    case 51:
      // Kept apart from the alarms map that command 50 answers from, so this case does not change
      // what 50 reads.
      copyPayload(mModel.lastWrittenAlarms, p);
      return statusReply(request, 1);
    case 52: {
      const std::uint8_t index = p.empty() ? 0 : p[0];
      const std::array<std::uint8_t, 3> values = mModel.tissueSettings.count(index)
                                                     ? mModel.tissueSettings[index]
                                                     : std::array<std::uint8_t, 3>{index, 30, 85};
      return fixed(values.data(), values.size());
    }
    case 53:
      copyPayload(mModel.lastWrittenTissueSetting, p);
      // Echoes the stored bytes, not the payload: a one-byte request comes back as three bytes,
      // the last two 0.
      return Frame{
          request.id, 0,
          Bytes(mModel.lastWrittenTissueSetting.begin(), mModel.lastWrittenTissueSetting.end())};
    case 54:
      return fixed(mModel.setPoint.data(), mModel.setPoint.size());
    case 55:
      // Command 54 reads this same array back.
      copyPayload(mModel.setPoint, p);
      return statusReply(request, 1);
    case 58:
      if (!p.empty()) mModel.diveMode = p[0];
      return statusReply(request, status);
    case 64:
      ++mModel.freeDiveClears;
      mModel.lastFreeDiveRequest = p;
      return statusReply(request, 1);
    default:
      return std::nullopt;
  }
}

}  // namespace CspEmu
