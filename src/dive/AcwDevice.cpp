// The ACW dive computer class: naming by model code, the settings and
// history trees from the EEPROM, the settings write, the history reset,
// and the download of the profiles one by one into dive trees stored in
// the log library.
#include "dive/AcwDevice.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>

#include "common/XmlNamespaces.h"
#include "core/Exceptions.h"
#include "core/Log.h"
#include "core/Version.h"
#include "dive/DiveLogStore.h"
#include "dive/ErrorLog.h"
#include "storage/LogLibrary.h"

namespace {

// One row of the model table. The code is compared with the hardware version's major number in
// start(), and both names must outlive the program's use of them, which string literals do.
struct ModelName {
  std::uint8_t code;
  const char* name;
  const char* friendlyName;
};

// The codes are unique, so at most one row matches in start(). The numbering has gaps (6 to 9 and
// 14 to 21), so the table is searched by code and must not be indexed by it.
constexpr ModelName kModels[] = {
    {1, "Wexo", "Varkel VWEXO"},     {2, "Pallan", "Varkel Pallan"},
    {3, "Quillo", "Varkel QUILLO 2"}, {4, "Midgel", "Varkel MIDGEL"},
    {5, "Brevo", "Varkel Brevo"},    {10, "Brisca", "Varkel Brisca"},
    {11, "Osprel", "Varkel OSPREL"}, {12, "Ravik", "Varkel RAVIK"},
    {13, "Fennix", "Varkel FENNIX"}, {22, "Tullo", "Varkel TULLO"},
};

// The configuration record; only the name and memory size are read.
constexpr DiveAbs::Config configM = {"ACW", 8192, 37, 113, 32366, 27, 0};

// The attributes of a "zml" node. The schema namespace is ours to choose
// (the wrapper writes the same one).
constexpr const char* kModified = "2013-11-26T10:39:51";
constexpr const char* kXsiNamespace = Util::kXsiNamespaceUri;
constexpr const char* kXsdNamespace = Util::kXsdNamespaceUri;
constexpr const char* kZmlNamespace = Util::kZmlNamespaceUri;

// Shortens the checks below. Every result other than OK counts as a failure and is normally handed
// on unchanged.
bool ok(DeviceResult result) { return result == DeviceResult::OK; }

}  // namespace

// --- DiveAcwAbs ------------------------------------------------------------------

DiveAcwAbs::DiveAcwAbs(std::shared_ptr<Tessarine::ProtocolHost> host, DeviceInfoCache& cache)
    : AcwEndDevice(std::move(host), cache), mSerialNumber(kUnknownSerial) {}
DiveAcwAbs::DiveAcwAbs(std::shared_ptr<Tessarine::ProtocolHost> host, bool flag)
    : AcwEndDevice(std::move(host), flag), mSerialNumber(kUnknownSerial) {}
DiveAcwAbs::DiveAcwAbs(const NspExtendedDeviceInfo& info,
                       std::shared_ptr<Tessarine::ProtocolHost> host)
    : AcwEndDevice(info, std::move(host)) {}
DiveAcwAbs::~DiveAcwAbs() = default;

// The number of bytes copied follows this object's configuration, not the other's, and is capped
// at the array size. The AcwEndDevice part (host, cache, names) is not assigned, so the target
// stays bound to its own device.
DiveAcwAbs& DiveAcwAbs::operator=(const DiveAcwAbs& other) {
  if (this == &other) return *this;
  const std::size_t size = std::min<std::size_t>(GetDeviceConfig().memorySize, kMemorySize);
  std::copy_n(other.mMemory.begin(), size, mMemory.begin());
  mReserved = other.mReserved;
  mSerialNumber = other.mSerialNumber;
  mVersion = other.mVersion;
  mValues = other.mValues;
  return *this;
}

std::string DiveAcwAbs::GetDeviceSerialNumber() const { return mSerialNumber; }

std::string DiveAcwAbs::GetDeviceVersion() const {
  // The longest text, "255.255.255", takes 11 characters and the terminator, so 16 bytes are
  // enough.
  char text[16];
  std::snprintf(text, sizeof text, "%d.%d.%d", mVersion[0], mVersion[1], mVersion[2]);
  return text;
}

// The pointer goes straight into the object's own array of kMemorySize bytes. It is valid only as
// long as the object lives.
std::uint8_t* DiveAcwAbs::GetMemoryPointer() { return mMemory.data(); }

void DiveAcwAbs::SetVersion(std::uint8_t major, std::uint8_t minor, std::uint8_t patch) {
  mVersion = {major, minor, patch};
}

// --- ACWDevice: construction and identity ------------------------------------------

std::shared_ptr<EndDevice> ACWDevice::create(const std::shared_ptr<Tessarine::ProtocolHost>& host,
                                             DeviceInfoCache& cache) {
  return std::make_shared<ACWDevice>(host, cache);
}

ACWDevice::ACWDevice(std::shared_ptr<Tessarine::ProtocolHost> host, DeviceInfoCache& cache)
    : DiveAcwAbs(std::move(host), cache) {}
ACWDevice::ACWDevice(std::shared_ptr<Tessarine::ProtocolHost> host, bool flag)
    : DiveAcwAbs(std::move(host), flag) {}
ACWDevice::ACWDevice(const NspExtendedDeviceInfo& info,
                     std::shared_ptr<Tessarine::ProtocolHost> host)
    : DiveAcwAbs(info, std::move(host)) {}
ACWDevice::~ACWDevice() = default;

// Needs the hardware version as the base supplied it, because the model code travels in its major
// number. A code without a table row leaves the names as they were.
void ACWDevice::start() {
  // Must come before the version is cleared at the end. The code is kept in a member because
  // fillProfile needs it for each profile, long after the version is gone.
  mModelCode = mInfo.hwVersion.major;
  for (const ModelName& model : kModels)
    if (model.code == mModelCode) {
      setName(model.name);
      setFriendlyName(model.friendlyName);
    }
  mInfo.hwVersion = NspVersion{};
}

std::string ACWDevice::getClassName() { return "ACWDevice"; }
std::string ACWDevice::getDeviceFamily() { return "ACWDevice"; }
std::uint32_t ACWDevice::getRamSize() { return 32768; }
std::uint32_t ACWDevice::getFlashSize() { return 0; }
std::uint32_t ACWDevice::getExtFlashSize() { return 0; }
std::uint32_t ACWDevice::getEepromSize() { return 8192; }

const DiveAbs::Config& ACWDevice::GetDeviceConfig() const { return configM; }

// Only the library's address is kept, while the files object is shared. A null files pointer is
// allowed: doLoadDevice then falls back to the system one.
void ACWDevice::setLogLibrary(Holvine::LogLibrary& library,
                              std::shared_ptr<Util::DurableFiles> files) {
  mContext.logLibrary = &library;
  mFiles = std::move(files);
}

// Does nothing without a callback, so the download code can report without checking first.
void ACWDevice::progress(float value) {
  if (mProgressCB) mProgressCB(mProgressContext, nullptr, value);
}

// --- Memory records ----------------------------------------------------------------

bool ACWDevice::readSysData(AcwDive::SysData& sysData) {
  std::uint8_t bytes[AcwDive::SysData::kSize] = {};
  if (!ok(readEeprom(AcwDive::SysData::kAddress, bytes, sizeof bytes))) return false;
  sysData = AcwDive::SysData::fromBytes(bytes);
  return true;
}

// Both blocks must be readable, although the values come from the first alone. Words are
// big-endian: bytes 0x32 0x00 are 12800, which is 100 ft or 30.48 m, and a time of 0x01 0x2C is
// 300 minutes, returned as 18000 seconds. On failure history is not touched.
DeviceResult ACWDevice::getDiveHistory(Varkel::DiveComputer::DiveHistory& history) {
  std::uint8_t bytes[kHistorySize] = {};
  std::uint8_t more[kMoreHistorySize] = {};
  DeviceResult result = readEeprom(kHistoryAddress, bytes, sizeof bytes);
  if (!ok(result)) return result;
  result = readEeprom(kMoreHistoryAddress, more, sizeof more);
  if (!ok(result)) return result;
  history.maxDepth = (bytes[0] * 256 + bytes[1]) * 0.3048 * 0.0078125;
  history.totalDiveTime = static_cast<std::uint32_t>(bytes[2] * 256 + bytes[3]) * 60u;
  history.numberOfDives = static_cast<std::uint32_t>(bytes[4] * 256 + bytes[5]);
  return DeviceResult::OK;
}

DeviceResult ACWDevice::getPersonalInfo(Varkel::DiveComputer::PersonalInfo& info) {
  // The device's 30 bytes, the rest of the record's room as terminators.
  std::uint8_t bytes[Varkel::DiveComputer::PersonalInfo::kSize] = {};
  // Only kPersonalSize bytes are read into the larger zeroed buffer. The size given here must not
  // grow beyond that buffer.
  const DeviceResult result = readEeprom(kPersonalAddress, bytes, kPersonalSize);
  if (!ok(result)) return result;
  info = Varkel::DiveComputer::PersonalInfo::fromDevice(bytes);
  return result;
}

// Copies a fixed 30 bytes and does not stop at a terminator, so whatever follows a short text in
// info.text is written to the device too.
DeviceResult ACWDevice::setPersonalInfo(const Varkel::DiveComputer::PersonalInfo& info) {
  std::uint8_t bytes[kPersonalSize];
  std::memcpy(bytes, info.text, kPersonalSize);
  return writeEeprom(kPersonalAddress, bytes, kPersonalSize);
}

DeviceResult ACWDevice::getRecordingInterval(std::uint8_t& interval) {
  return readEeprom(kIntervalAddress, &interval, 1);
}

// Address 0x53 lies inside the 11-byte system record that starts at 0x51, so this write also
// changes what readSysData returns afterwards.
DeviceResult ACWDevice::setRecordingInterval(std::uint8_t interval) {
  return writeEeprom(kIntervalAddress, &interval, 1);
}

// Clears the two history blocks one after the other. If the second write fails, the first block is
// already zero. The profiles kept in memory are not affected.
DeviceResult ACWDevice::doResetHistory() {
  // One zero buffer serves both writes, which works because the second block (4 bytes) is no
  // longer than the first (6 bytes).
  const std::uint8_t zeros[kHistorySize] = {};
  const DeviceResult result = writeEeprom(kHistoryAddress, zeros, kHistorySize);
  if (!ok(result)) return result;
  return writeEeprom(kMoreHistoryAddress, zeros, kMoreHistorySize);
}

// --- Settings ------------------------------------------------------------------

DeviceResult ACWDevice::doLoadSettings(ptree& settings) {
  ptree& zml = settings.add_child("zml", ptree());
  ptree tree;
  const std::string software = mInfo.swVersion.toString();
  tree.put("DeviceSettings.Device.Name", getName());
  tree.put("DeviceSettings.Device.SerialNumber", getSerialNumber());
  tree.put("DeviceSettings.Device.Info.SW", software);

  Varkel::DiveComputer::PersonalInfo personal;
  DeviceResult result = getPersonalInfo(personal);
  if (!ok(result)) return result;
  tree.add("DeviceSettings.PersonalInfo", personal.str());

  std::uint8_t interval = 0;
  result = getRecordingInterval(interval);
  if (!ok(result)) return result;
  tree.add("DeviceSettings.Customizations.Mode.RecordingInterval", static_cast<int>(interval));
  // The assignment replaces the whole content of the node. The history and the attributes
  // therefore have to be added after it, or they would be lost.
  zml = tree;

  ptree history;
  history.put("Device.Name", getName());
  history.put("Device.SerialNumber", getSerialNumber());
  history.put("Device.Info.SW", software);
  Varkel::DiveComputer::DiveHistory dives;
  getDiveHistory(dives);
  result = getDiveHistory(dives);  // the second read counts
  if (!ok(result)) return result;
  ptree scuba;
  scuba.put("Type", "Scuba");
  scuba.put("TotalTime", dives.totalDiveTime);
  scuba.put("Logs", dives.numberOfDives);
  scuba.put("MaxDepth", dives.maxDepth);
  // add_child appends a further "History" beside an existing one, so the scuba and the free entry
  // both survive. put_child would replace the first by the second.
  history.add_child("Histories.History", scuba);
  // The free diving entry is a fixed set of zeros; nothing is read from the device for it.
  ptree free;
  free.put("Type", "Free");
  for (const char* key : {"TotalTime", "Logs", "LongestDive.Time", "LongestDive.Depth",
                          "DeepestDive.Time", "DeepestDive.Depth"})
    free.put(key, 0);
  history.add_child("Histories.History", free);
  zml.add_child("DeviceHistory", history);

  // Property tree's XML writer turns the children of "<xmlattr>" into attributes of the enclosing
  // element.
  zml.put("<xmlattr>.Version", Holvine::getVersionString());
  zml.put("<xmlattr>.Modified", kModified);
  zml.put("<xmlattr>.xmlns:xsi", kXsiNamespace);
  zml.put("<xmlattr>.xmlns:xsd", kXsdNamespace);
  zml.put("<xmlattr>.xmlns", kZmlNamespace);
  return DeviceResult::OK;
}

// Writes the text first, then the interval, so a failing interval write leaves the new text on the
// device.
DeviceResult ACWDevice::doSaveSettings(const ptree& settings) {
  const auto found = settings.get_child_optional("zml.DeviceSettings");
  // Takes either a whole document or the "DeviceSettings" subtree itself. Both branches are
  // references, so no tree is copied.
  const ptree& tree = found ? *found : settings;
  const std::string text = tree.get<std::string>("PersonalInfo", "");
  // A missing and an empty text look the same here and leave the device's text alone, so it cannot
  // be blanked this way.
  if (!text.empty()) {
    const DeviceResult result = setPersonalInfo(Varkel::DiveComputer::PersonalInfo(text.c_str()));
    if (!ok(result)) return result;
  }
  const auto interval = tree.get_optional<int>("Customizations.Mode.RecordingInterval");
  // The device holds one byte. A value of 0, 300 or one that is no number is skipped, and the
  // result is still OK.
  if (interval && *interval > 0 && *interval <= 255)
    return setRecordingInterval(static_cast<std::uint8_t>(*interval));
  return DeviceResult::OK;
}

// --- Profiles --------------------------------------------------------------------

std::size_t ACWDevice::getProfileCount(ptree& logs) {
  if (!mProfilesRead) {
    mProfilesRead = readProfiles(logs);
    if (!mProfilesRead) mProfiles.clear();
  }
  return mProfiles.size();
}

bool ACWDevice::readProfiles(ptree& logs) {
  // Read once before the loop, since the decoding of each profile needs it.
  AcwDive::SysData sysData;
  if (!readSysData(sysData))
    return Varkel::ErrorLogger::assert_failed("readSysData(sysData)", __FILE__, __LINE__);
  progress(0.02f);

  const std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[kProfileSize]());
  std::uint32_t number = 0;
  std::uint32_t length = readFirstProfile(buffer.get(), number);
  while (length != 0) {
    // A length beyond the buffer counts as a failed read.
    if (length > kProfileSize) {
      HLOG_ERROR("ACWDevice: a profile of %u bytes does not fit the %u-byte buffer",
                 static_cast<unsigned>(length), static_cast<unsigned>(kProfileSize));
      // Leaves the loop with a length other than 0, so the final progress(1.0f) is skipped. The
      // profiles decoded so far are kept and the method still returns true.
      break;
    }
    // The bytes arrive last to first; the decoder wants them in forward order. Only the length
    // just read is turned, as the rest of the buffer may hold bytes of an earlier profile.
    std::reverse(buffer.get(), buffer.get() + length);
    auto profile = std::make_shared<Varkel::DiveProfile::AcwProfile>();
    ptree log;
    // A profile that cannot be decoded is left out of both lists, so their counts agree, and the
    // loop goes on to the next one.
    if (fillProfile(*profile, sysData, buffer.get(), length, log)) {
      mProfiles.push_back(std::move(profile));
      logs.add_child("log", std::move(log));
    }
    // The total is not known in advance, so progress counts a hundredth per kept profile: 35 give
    // 0.35, and from 90 on it stays at 0.9.
    progress(std::min(0.9f, static_cast<float>(mProfiles.size()) / 100.0f));
    length = readNextProfile(buffer.get(), number);
  }
  if (length == 0) progress(1.0f);
  // Only the profile list is turned to oldest first. The logs tree keeps the order of the
  // download, so the same index means different dives in the two when there are several.
  std::reverse(mProfiles.begin(), mProfiles.end());
  return true;
}

bool ACWDevice::fillProfile(Varkel::DiveProfile::AcwProfile& profile,
                            const AcwDive::SysData& sysData, const std::uint8_t* data,
                            std::uint32_t length, ptree& log) {
  return AcwDive::fillProfile(mModelCode, sysData, data, length, getDeviceInfoTree(), profile,
                              log);
}

int ACWDevice::ParseLogHeader(const Varkel::DiveProfile::AcwHeader& header, ptree& log) {
  AcwDive::headerTree(header, getDeviceInfoTree(), log);
  return 0;
}

int ACWDevice::ParseAlarm(std::uint32_t, std::uint32_t, ptree&) { return 0; }

std::shared_ptr<const Varkel::DiveProfile::AcwProfile> ACWDevice::getProfile(
    std::size_t profileNumber) {
  if (profileNumber >= mProfiles.size()) {
    Varkel::ErrorLogger::assert_failed("profileNumber < m_profiles.size()", __FILE__, __LINE__);
    return nullptr;
  }
  return mProfiles[profileNumber];
}

bool ACWDevice::getProfileTime(Varkel::DiveTime& time, std::size_t profileNumber) {
  const auto profile = getProfile(profileNumber);
  if (!profile) return false;
  const auto& h = profile->header;
  time = {h.year, h.month, h.day, h.hour, h.minute, h.second};
  return true;
}

bool ACWDevice::getProfileInfo(Varkel::ProfileInfo& info, std::size_t profileNumber) {
  if (!getProfileTime(info.time, profileNumber)) return false;
  // Indexing without a check is allowed here because getProfileTime has just refused any index
  // beyond the list.
  info.numberInSeries = mProfiles[profileNumber]->header.numberInSeries;
  return true;
}

// --- Download --------------------------------------------------------------------

DeviceResult ACWDevice::doLoadDevice() {
  try {
    mDeviceTree.clear();
    mDeviceTree.put_child("device", getDeviceInfoTree());
    getSerialNumber();
    ptree logs;
    getProfileCount(logs);
    Holvine::LogLibrary* library = getContext().logLibrary;
    if (!library) throw DeviceException("no log library to store the dives in");
    const auto files = mFiles ? mFiles : Util::DurableFiles::system();
    DiveLogStore::store(logs, getDeviceInfoTree(), *library, *files,
                        [this](std::size_t number, std::size_t total) {
                          // Storing is the second half of a scale from 0 to 2, after the 0 to 1 of
                          // the profile reads. With four dives, number 0 reports 1.25 and number 3
                          // reports 2.0.
                          progress(1.0f + static_cast<float>(number + 1) /
                                              static_cast<float>(total));
                        });
    return DeviceResult::OK;
  } catch (const DeviceException& e) {
    HLOG_ERROR("loadExerciseLogs: failed with exception: %s", e.what());
    return DeviceResult::ERROR;
  }
}

DeviceResult ACWDevice::doLoadDiveLogs() { return doLoadDevice(); }
