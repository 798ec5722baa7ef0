// The few operations of the dive value records: the personal text from
// device bytes, sample series lookups by index and time, and the facade's
// forwarding to its model object.
#include "dive/DiveValues.h"

#include <cstring>
#include <exception>

namespace Varkel {

// --- DiveParameter ------------------------------------------------------------

double DiveParameter::at(std::size_t index) const {
  if (index >= mSamples.size()) return 0.0;
  return mSamples[index] * mFactor;
}

// With a rate of 20 and values 1.0, 2.0, 4.0, second 25 gives i = 1 and k = 5, so the result is
// (2.0 * 15 + 4.0 * 5) / 20 = 2.5.
double DiveParameter::atTime(std::uint32_t seconds) const {
  const std::size_t n = mSamples.size();
  if (n == 0) return 0.0;
  // The rate is a divisor below, so a stored 0 must not get through.
  const std::uint32_t rate = mRate == 0 ? 1 : mRate;
  std::size_t i = seconds / rate;
  if (i >= n) i = n - 1;
  const double v = mSamples[i] * mFactor;
  const std::uint32_t k = seconds % rate;
  // On a sample's exact time there is nothing to interpolate. The second test keeps mSamples[i +
  // 1] inside the series, and n - 1 cannot wrap because n is at least 1 here.
  if (k == 0 || i >= n - 1) return v;
  const double w = mSamples[i + 1] * mFactor;
  return (v * (rate - k) + w * k) / rate;
}

// --- PersonalInfo ---------------------------------------------------------------

DiveComputer::PersonalInfo::PersonalInfo(const char* source) {
  if (source == nullptr) return;
  // Stopping at 39 leaves room for the terminator, and a shorter source is not read beyond its
  // own.
  std::size_t length = 0;
  while (length < kSize - 1 && source[length] != '\0') ++length;
  std::memcpy(text, source, length);
  text[length] = '\0';
  // The cast matters where plain char is signed: there the byte 0xFF reads as -1 and would not
  // equal 0xFF. Bytes behind the first 0xFF stay in the array, so readers must stop at the
  // terminator, as str() does.
  for (char& c : text) {
    if (static_cast<unsigned char>(c) == 0xFF) {
      c = '\0';
      break;
    }
  }
}

// Reads exactly 40 bytes, which need no terminator. The last one is overwritten by it, so a device
// text that fills all 40 loses its final character.
DiveComputer::PersonalInfo DiveComputer::PersonalInfo::fromDevice(const std::uint8_t* bytes) {
  char copy[kSize];
  std::memcpy(copy, bytes, kSize);
  copy[kSize - 1] = '\0';
  return PersonalInfo(copy);
}

// text is a public array that callers may fill themselves, so the length is bounded by its size
// and not by a terminator.
std::string DiveComputer::PersonalInfo::str() const {
  return std::string(text, strnlen(text, kSize));
}

// --- The facade -------------------------------------------------------------------

DiveComputer::Model::~Model() = default;

// All bool operations of the facade end here. Without a model the error code keeps its value,
// since it is cleared only when a call is really made. Any exception type becomes false.
template <typename Call>
bool DiveComputer::forward(Call&& call) {
  if (!mModel) return false;
  mError = 0;
  try {
    return call(*mModel);
  } catch (...) {
    return false;
  }
}

// The model is checked before the record is cleared, so without a model the caller's record stays
// as it was. With one, a failed call leaves an empty text or whatever the model had filled in.
bool DiveComputer::getPersonalInfo(PersonalInfo& info) {
  if (!mModel) return false;
  info = PersonalInfo();
  return forward([&](Model& m) { return m.getPersonalInfo(info); });
}
bool DiveComputer::writePersonalInfo(const PersonalInfo& info) {
  return forward([&](Model& m) { return m.writePersonalInfo(info); });
}
bool DiveComputer::getDiveHistory(DiveHistory& history) {
  if (!mModel) return false;
  history = DiveHistory();
  return forward([&](Model& m) { return m.getDiveHistory(history); });
}
// Unlike getDiveHistory this does not clear the record first, so after false its fields may hold
// the caller's earlier values.
bool DiveComputer::getFreeDiveHistory(FreeDiveHistory& history) {
  return forward([&](Model& m) { return m.getFreeDiveHistory(history); });
}
bool DiveComputer::resetDiveHistory() {
  return forward([](Model& m) { return m.resetDiveHistory(); });
}
bool DiveComputer::resetFreeDiveHistory() {
  return forward([](Model& m) { return m.resetFreeDiveHistory(); });
}
bool DiveComputer::resetDiveHistoryMaxDepth() {
  return forward([](Model& m) { return m.resetDiveHistoryMaxDepth(); });
}
bool DiveComputer::setDiveMode(std::uint32_t mode) {
  return forward([&](Model& m) { return m.setDiveMode(mode); });
}
bool DiveComputer::sleep() {
  return forward([](Model& m) { return m.sleep(); });
}
bool DiveComputer::getMixtures(DiveProfile::MixtureSet& set) {
  return forward([&](Model& m) { return m.getMixtures(set); });
}
bool DiveComputer::setMixtures(const DiveProfile::MixtureSet& set) {
  return forward([&](Model& m) { return m.setMixtures(set); });
}
bool DiveComputer::getAlarmData(std::uint32_t alarm, AlarmData& data) {
  return forward([&](Model& m) { return m.getAlarmData(alarm, data); });
}
bool DiveComputer::setAlarmData(std::uint32_t alarm, const AlarmData& data) {
  return forward([&](Model& m) { return m.setAlarmData(alarm, data); });
}
bool DiveComputer::getTissueCalcSetting(TissueCalcSetting& setting) {
  return forward([&](Model& m) { return m.getTissueCalcSetting(setting); });
}
bool DiveComputer::setTissueCalcSetting(const TissueCalcSetting& setting) {
  return forward([&](Model& m) { return m.setTissueCalcSetting(setting); });
}
bool DiveComputer::getSetPoint(SetPoint& setPoint) {
  return forward([&](Model& m) { return m.getSetPoint(setPoint); });
}
bool DiveComputer::setSetPoint(const SetPoint& setPoint) {
  return forward([&](Model& m) { return m.setSetPoint(setPoint); });
}
// Address and length go to the model unchanged. The caller must provide a buffer of at least
// length bytes.
bool DiveComputer::readMemory(std::uint32_t address, std::uint8_t* buffer, std::uint32_t length) {
  return forward([&](Model& m) { return m.readMemory(address, buffer, length); });
}
bool DiveComputer::writeMemory(std::uint32_t address, const std::uint8_t* data,
                               std::uint32_t length) {
  return forward([&](Model& m) { return m.writeMemory(address, data, length); });
}
bool DiveComputer::getProfile(std::uint32_t index, DiveProfile::ProfileHeader& header) {
  return forward([&](Model& m) { return m.getProfile(index, header); });
}
bool DiveComputer::getProfileInfo(std::uint32_t& count) {
  return forward([&](Model& m) { return m.getProfileInfo(count); });
}
bool DiveComputer::getProfileTime(std::uint32_t index, std::uint32_t& time) {
  return forward([&](Model& m) { return m.getProfileTime(index, time); });
}
bool DiveComputer::getDeviceInfo(std::string& info) {
  return forward([&](Model& m) { return m.getDeviceInfo(info); });
}

// Does not use forward, because the answer is a string. The error code is therefore left alone,
// and an exception gives an empty name.
std::string DiveComputer::deviceName() {
  if (!mModel) return std::string();
  try {
    return mModel->deviceName();
  } catch (...) {
    return std::string();
  }
}

}  // namespace Varkel
