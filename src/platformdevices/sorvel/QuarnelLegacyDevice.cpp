/*
 * Loads and saves settings for watches with older software, whose settings records differ in size
 * and field positions. The classes form a chain from 2.0 down to 1.0, each deriving from the next
 * newer one and replacing just the steps where its watch differs. The 2.0 class holds the common
 * load and save; they ask layout() for the record's size, field map and byte offsets, so a
 * subclass changes the format without repeating the logic. A save converts and checks settings and
 * waypoints first, then sends settings, waypoints and routes in that order. isValid() ties a class
 * to its software versions through acceptsSoftware().
 */
#include "platformdevices/sorvel/QuarnelLegacyDevice.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "common/Unit.h"
#include "core/Exceptions.h"
#include "core/Log.h"
#include "platformdevices/sorvel/SorvelSgee.h"
#include "tasks/NspAppTasks.h"
#include "tessarine/LittleEndian.h"

namespace pt = boost::property_tree;
namespace Q = Tessarine::Quarnel;
using Tessarine::Serialization::StructToTree;
using Tessarine::Serialization::TreeToStruct;

namespace {

// Used for the constructors' log lines alone; the transfers take their size from layout().
constexpr std::size_t kNewestSize = sizeof(Q::SettingsSet);

// A settings set of any layout as the byte record the tasks move.
template <std::size_t N>
struct Bytes {
  std::uint8_t bytes[N];
};

// The size is a template argument because the task is typed by the record it moves. On failure out
// is left as it was; on success it holds exactly N bytes.
template <std::size_t N>
DeviceResult readSet(NspEndDevice* device, std::vector<std::uint8_t>& out) {
  Task::NSP::NspTaskAppReadSettings<Bytes<N>> task(device);
  const DeviceResult result = device->run(task);
  if (result != DeviceResult::OK) return result;
  const Bytes<N> set = task.settings();
  out.assign(set.bytes, set.bytes + N);
  return DeviceResult::OK;
}

// Copies N bytes without checking the vector, so the caller must pass at least N. doSaveSettings
// meets this by sizing its buffer from the same layout that picks N.
template <std::size_t N>
DeviceResult writeSet(NspEndDevice* device, const std::vector<std::uint8_t>& in) {
  Bytes<N> set;
  std::memcpy(set.bytes, in.data(), N);
  Task::NSP::NspTaskAppWriteSettings<Bytes<N>> task(set, device);
  return device->run(task);
}

// Turns the layout's run-time size into the compile-time size that the task needs. Any size other
// than 132 and 70 is read as 69 bytes, so a layout of another size needs its own case here and in
// writeLayout.
DeviceResult readLayout(NspEndDevice* device, const Q::LegacyLayout& layout,
                        std::vector<std::uint8_t>& out) {
  switch (layout.size) {
    case 132: return readSet<132>(device, out);
    case 70: return readSet<70>(device, out);
    default: return readSet<69>(device, out);
  }
}

// The cases must match those of readLayout, or a record would be written with another size than it
// was read with.
DeviceResult writeLayout(NspEndDevice* device, const Q::LegacyLayout& layout,
                         const std::vector<std::uint8_t>& in) {
  switch (layout.size) {
    case 132: return writeSet<132>(device, in);
    case 70: return writeSet<70>(device, in);
    default: return writeSet<69>(device, in);
  }
}

// Both limits are valid values. Loading and saving share this check but react differently: loading
// drops a bad contrast, saving replaces it.
bool contrastValid(std::uint8_t contrast) {
  return contrast >= Q::kMinContrast && contrast <= Q::kMaxContrast;
}

}  // namespace

// --- 2.0 ----------------------------------------------------------------------

QuarnelDevice_Legacy_2_0::QuarnelDevice_Legacy_2_0(std::shared_ptr<Tessarine::ProtocolHost> host,
                                                   bool skipQuery)
    : QuarnelDevice(std::move(host), skipQuery) {
  // The base constructors run first, so a 1.5 object logs three sizes, those of 2.0, 1.8 and 1.5;
  // the last line is the one that applies to it.
  HLOG_DEBUG("QuarnelDevice_Legacy_2_0: settings struct size %d (newest one %d)",
             static_cast<int>(sizeof(Q::Legacy_2_0_SettingsSet)), static_cast<int>(kNewestSize));
}

QuarnelDevice_Legacy_2_0::QuarnelDevice_Legacy_2_0(std::shared_ptr<Tessarine::ProtocolHost> host,
                                                   DeviceInfoCache& cache)
    : QuarnelDevice(std::move(host), cache) {
  HLOG_DEBUG("QuarnelDevice_Legacy_2_0: settings struct size %d (newest one %d)",
             static_cast<int>(sizeof(Q::Legacy_2_0_SettingsSet)), static_cast<int>(kNewestSize));
}

QuarnelDevice_Legacy_2_0::~QuarnelDevice_Legacy_2_0() = default;

// Overridden in each subclass, so the log lines of the inherited methods carry the name of the
// actual class.
std::string QuarnelDevice_Legacy_2_0::getClassName() { return "QuarnelDevice_Legacy_2_0"; }

// The load and save below take their offsets from here, so a subclass with another record format
// overrides this and keeps both methods.
const Q::LegacyLayout& QuarnelDevice_Legacy_2_0::layout() const { return Q::kLegacy_2_0_Layout; }

// The ranges in the chain do not overlap: 2.0 to 2.5 here, 1.6 to 1.8, 1.1 to 1.5, and 1.0 alone.
// Version 2.5 is accepted and 2.6 is not.
bool QuarnelDevice_Legacy_2_0::acceptsSoftware(int major, int minor) const {
  return major == 2 && minor >= 0 && minor <= 5;
}

bool QuarnelDevice_Legacy_2_0::isValid() {
  const std::string name = getClassName();
  int major = 0, minor = 0, patch = 0;
  // The order matters: the watch is queried only when no valid info is held yet, and the version
  // is read only after one of the two has succeeded. A failed query or an unreadable version
  // therefore ends as "not correct class", not as an error of its own.
  if ((mInfoValid || queryDevice()) && getSoftwareVersion(&major, &minor, &patch) &&
      acceptsSoftware(major, minor)) {
    HLOG_TRACE("%s::isValid: valid legacy class for device", name.c_str());
    return true;
  }
  HLOG_INFO("%s::isValid: not correct legacy class for device", name.c_str());
  return false;
}

// Reads the raw record, turns it into a tree through the layout's map, then corrects by hand what
// the map alone does not give. If the read fails, the caller's tree is left untouched.
DeviceResult QuarnelDevice_Legacy_2_0::doLoadSettings(pt::ptree& tree) {
  const Q::LegacyLayout& l = layout();
  std::vector<std::uint8_t> set;
  const DeviceResult read = readLayout(this, l, set);
  if (read != DeviceResult::OK) return read;

  pt::ptree settings = StructToTree(l.map, set.data());
  const std::uint8_t direction = set[l.declinationDirection];
  const std::uint8_t angle = set[l.declinationAngle];
  // The angle byte counts half steps and the sign sits in the direction byte: angle 5 gives 2.5,
  // which direction 1 turns into -2.5. With direction 0 the angle byte is ignored and the result
  // is 0.
  double degrees = direction == 0 ? 0.0 : angle * 5.0 / 10.0;
  if (direction == 1) degrees = -degrees;
  HLOG_DEBUG("QuarnelDevice loadSettings: Declination direction: %d, angle: %d, float angle: %f",
             direction, angle, degrees);
  const std::uint8_t contrast = set[l.contrast];
  HLOG_DEBUG("QuarnelDevice loadSettings: contrast: %d", contrast);
  if (!contrastValid(contrast)) {
    HLOG_ERROR("QuarnelDevice loadSetting: Got invalid contrast %d from device", contrast);
    // A contrast out of range does not fail the load. The entry is taken out of the tree, so that
    // the bad value is not passed on.
    if (auto display = settings.get_child_optional("device.display")) display->erase("contrast");
  }
  // Set after the map has filled the tree, so this signed value replaces whatever the map may have
  // put under the same key.
  settings.put("device.declination", Unit::Convert(Unit::Radian, Unit::Degree, degrees));
  if (l.logsHeartRates)
    HLOG_DEBUG("QuarnelDevice loadSettings: rest hr %d, max hr %d", set[l.restHeartRate],
               set[l.maxHeartRate]);
  tree.put_child("settings", settings);
  // The waypoints come last, and their result becomes the result of the load; the settings are in
  // the tree by then even if this step fails.
  return putWaypoints(tree);
}

DeviceResult QuarnelDevice_Legacy_2_0::doSaveSettings(const pt::ptree& tree) {
  const Q::LegacyLayout& l = layout();
  // Throws when the tree has no settings child; doSaveDevice checks for it before calling.
  const pt::ptree settings = tree.get_child("settings");
  // The record is built from zeros and not from the one on the watch, so a byte that nothing below
  // fills is sent as 0.
  std::vector<std::uint8_t> set(l.size, 0);
  if (!TreeToStruct(l.map, set.data(), settings)) return DeviceResult::ERROR;

  // The size test keeps the prefixing inside the buffer: a record that ends before
  // kPairingSlotsEnd is left alone even if its layout asks for prefixes.
  if (l.prefixesPairingIds && set.size() >= Q::kPairingSlotsEnd) Q::prefixPairingIds(set.data());

  // A missing or unreadable declination throws here, before anything has been sent.
  const double degrees = Unit::Convert(Unit::Degree, Unit::Radian,
                                       settings.get<double>("device.declination"));
  // Has to come before the cast below, since converting NaN or infinity to an integer is undefined
  // in C++.
  if (!std::isfinite(degrees)) throw DeviceException("declination is not a number");
  // Half-degree steps rounded half up; the direction follows the rounded
  // angle, so a small positive angle keeps its direction.
  const auto angle = static_cast<std::uint8_t>(
      static_cast<unsigned>((std::fabs(degrees) * 10.0 + 2.5) / 5.0) & 0xFF);
  // For -2.3 the sum is 23 + 2.5 = 25.5, which divided by 5 and cut gives angle 5 and direction 1,
  // read back as -2.5. For -0.2 it is 4.5, which gives angle 0, so the direction becomes 0 as well
  // and no sign is stored for a zero angle.
  set[l.declinationDirection] = angle == 0 ? 0 : degrees < 0 ? 1 : 2;
  set[l.declinationAngle] = angle;
  HLOG_DEBUG("QuarnelDevice saveSettings: Declination direction: %d, angle: %d",
             set[l.declinationDirection], set[l.declinationAngle]);
  HLOG_DEBUG("QuarnelDevice saveSettings: contrast: %d", set[l.contrast]);
  if (!contrastValid(set[l.contrast])) {
    // The save goes on with the default instead of failing, although the correction is logged as
    // an error.
    set[l.contrast] = Q::kDefaultContrast;
    HLOG_ERROR("QuarnelDevice saveSettings: contrast corrected to: %d", Q::kDefaultContrast);
  }
  if (l.logsHeartRates)
    HLOG_DEBUG("QuarnelDevice saveSettings: rest hr %d, max hr %d", set[l.restHeartRate],
               set[l.maxHeartRate]);
  // The vertical speed unit follows the altitude unit, whatever the tree held for it; this must
  // stay after TreeToStruct, which would otherwise overwrite it.
  set[l.verticalSpeedUnit] = set[l.altitudeUnit];

  // The waypoints are converted and checked before anything is sent.
  const auto waypoints = tree.get_child_optional("waypoints");
  // Empty records and absent waypoints are different cases: with a waypoints child present,
  // writeWaypoints is called even if the list is empty, while without the child the step is left
  // out.
  std::vector<Q::WaypointBytes> records;
  if (waypoints) records = waypointRecords(*waypoints);
  // The first transfer of the save. If the waypoints or routes fail after it, the new settings are
  // already on the watch.
  const DeviceResult written = writeLayout(this, l, set);
  if (written != DeviceResult::OK) return written;
  if (waypoints) {
    const DeviceResult saved = writeWaypoints(records);
    if (saved != DeviceResult::OK) return saved;
  }
  if (const auto routes = tree.get_child_optional("routes")) return saveLegacyRoutes(*routes);
  return DeviceResult::OK;
}

// A hook for the last step of doSaveSettings, so that the 1.5 class can leave the routes out and
// still use the rest of the save.
DeviceResult QuarnelDevice_Legacy_2_0::saveLegacyRoutes(const pt::ptree& routes) {
  return saveRoutes(routes);
}

// --- 1.8 ----------------------------------------------------------------------

QuarnelDevice_Legacy_1_8::QuarnelDevice_Legacy_1_8(std::shared_ptr<Tessarine::ProtocolHost> host,
                                                   bool skipQuery)
    : QuarnelDevice_Legacy_2_0(std::move(host), skipQuery) {
  HLOG_DEBUG("QuarnelDevice_Legacy_1_8: settings struct size %d (newest one %d)",
             static_cast<int>(sizeof(Q::Legacy_1_8_SettingsSet)), static_cast<int>(kNewestSize));
}

QuarnelDevice_Legacy_1_8::QuarnelDevice_Legacy_1_8(std::shared_ptr<Tessarine::ProtocolHost> host,
                                                   DeviceInfoCache& cache)
    : QuarnelDevice_Legacy_2_0(std::move(host), cache) {
  HLOG_DEBUG("QuarnelDevice_Legacy_1_8: settings struct size %d (newest one %d)",
             static_cast<int>(sizeof(Q::Legacy_1_8_SettingsSet)), static_cast<int>(kNewestSize));
}

QuarnelDevice_Legacy_1_8::~QuarnelDevice_Legacy_1_8() = default;

std::string QuarnelDevice_Legacy_1_8::getClassName() { return "QuarnelDevice_Legacy_1_8"; }

const Q::LegacyLayout& QuarnelDevice_Legacy_1_8::layout() const { return Q::kLegacy_1_8_Layout; }

bool QuarnelDevice_Legacy_1_8::acceptsSoftware(int major, int minor) const {
  return major == 1 && minor >= 6 && minor <= 8;
}

// Replaces the base class's raw write and finalize by three tasks that must run in this order:
// erase, write, validate. The first failure ends the sequence, so after a successful erase a
// failed write is not made good by restoring the old modes.
DeviceResult QuarnelDevice_Legacy_1_8::writeCustomModeImage(const std::uint8_t* image,
                                                           std::uint32_t length) {
  const std::string name = getClassName();
  HLOG_DEBUG("%s::saveCustomModes: Erasing old custom modes", name.c_str());
  Task::NSP::NspTaskEraseCustomModes erase(this);
  DeviceResult result = run(erase);
  if (result != DeviceResult::OK) {
    HLOG_ERROR("%s::saveCustomModes: EraseCustomModes::Error: %s", name.c_str(),
               Task::DeviceTask::taskResultStr(erase.getResult()));
    return result;
  }
  HLOG_DEBUG("%s::saveCustomModes: Erasing done, writing new modes.", name.c_str());
  Task::NSP::NspTaskWriteCustomModes write(image, length, this);
  result = run(write);
  if (result != DeviceResult::OK) {
    HLOG_ERROR("WriteCustomModes::Error: %s", Task::DeviceTask::taskResultStr(write.getResult()));
    return result;
  }
  HLOG_DEBUG("%s::saveCustomModes: Writing done. Validating custom modes.", name.c_str());
  Task::NSP::NspTaskValidateCustomModes validate(this);
  result = run(validate);
  if (result != DeviceResult::OK) {
    HLOG_ERROR("ValidateCustomModes::Error: %s", Task::DeviceTask::taskResultStr(validate.getResult()));
    // A failed validation is reported as NOT_VALID_DATA whatever the task returned, while failed
    // erase and write tasks pass on their own result.
    return DeviceResult::NOT_VALID_DATA;
  }
  HLOG_DEBUG("%s::saveCustomModes: Validation ok, saving custom modes done.", name.c_str());
  return DeviceResult::OK;
}

// This is what sends saveRules and doSaveDevice to skipRules below, for this class and for the
// older ones that derive from it.
bool QuarnelDevice_Legacy_1_8::hasRuleStore() const { return false; }

// Returns OK, so rules in the tree do not make a save fail on a watch that cannot take them.
DeviceResult QuarnelDevice_Legacy_1_8::skipRules() {
  HLOG_DEBUG("%s::saveRules: not saving rules because they are not supported by this device "
             "version.", getClassName().c_str());
  return DeviceResult::OK;
}

// Takes the place of the base class's write to kSgeeAddress; updateSgee still comes through here,
// and the result is passed on as it is.
DeviceResult QuarnelDevice_Legacy_1_8::doUpdateSgee(const std::uint8_t* data, std::uint32_t length) {
  return Sorvel::writeAndActivateSgee(*this, data, length);
}

// --- 1.5 ----------------------------------------------------------------------

QuarnelDevice_Legacy_1_5::QuarnelDevice_Legacy_1_5(std::shared_ptr<Tessarine::ProtocolHost> host,
                                                   bool skipQuery)
    : QuarnelDevice_Legacy_1_8(std::move(host), skipQuery) {
  HLOG_DEBUG("QuarnelDevice_Legacy_1_5: settings struct size %d (newest one %d)",
             static_cast<int>(sizeof(Q::Legacy_1_5_SettingsSet)), static_cast<int>(kNewestSize));
}

QuarnelDevice_Legacy_1_5::QuarnelDevice_Legacy_1_5(std::shared_ptr<Tessarine::ProtocolHost> host,
                                                   DeviceInfoCache& cache)
    : QuarnelDevice_Legacy_1_8(std::move(host), cache) {
  HLOG_DEBUG("QuarnelDevice_Legacy_1_5: settings struct size %d (newest one %d)",
             static_cast<int>(sizeof(Q::Legacy_1_5_SettingsSet)), static_cast<int>(kNewestSize));
}

QuarnelDevice_Legacy_1_5::~QuarnelDevice_Legacy_1_5() = default;

std::string QuarnelDevice_Legacy_1_5::getClassName() { return "QuarnelDevice_Legacy_1_5"; }

const Q::LegacyLayout& QuarnelDevice_Legacy_1_5::layout() const { return Q::kLegacy_1_5_Layout; }

bool QuarnelDevice_Legacy_1_5::acceptsSoftware(int major, int minor) const {
  return major == 1 && minor >= 1 && minor <= 5;
}

// Reports OK because a watch without routes has nothing to clear, so callers need no special case
// for it.
DeviceResult QuarnelDevice_Legacy_1_5::doClearRoutes() {
  HLOG_DEBUG("QuarnelDevice_Legacy_1_5::clearRoutes: not clearing because routes not available in 1.5");
  return DeviceResult::OK;
}

// Called at the end of doSaveSettings when the tree has routes; the OK lets settings and waypoints
// count as saved although the routes are dropped.
DeviceResult QuarnelDevice_Legacy_1_5::saveLegacyRoutes(const pt::ptree&) {
  HLOG_DEBUG("QuarnelDevice_Legacy_1_5::saveRoutes: not saving because routes not available in 1.5");
  return DeviceResult::OK;
}

DeviceResult QuarnelDevice_Legacy_1_5::doSaveRouteStore(const pt::ptree& routes,
                                                        Tessarine::Quarnel::RouteLayout layout,
                                                        std::uint8_t* buffer, std::uint32_t& size,
                                                        bool write) {
  // Without write, the base class still works on the buffer and size as usual. With write, the
  // call ends in the override above, which sends nothing, leaves buffer and size untouched and
  // returns OK. The qualified name is needed, as a plain call would come back to this method.
  if (!write) return QuarnelDevice::doSaveRouteStore(routes, layout, buffer, size, false);
  return saveLegacyRoutes(routes);
}

// --- 1.0 ----------------------------------------------------------------------

QuarnelDevice_Legacy_1_0::QuarnelDevice_Legacy_1_0(std::shared_ptr<Tessarine::ProtocolHost> host,
                                                   bool skipQuery)
    : QuarnelDevice_Legacy_1_5(std::move(host), skipQuery) {}

// Neither constructor of this class logs a size: layout() is not overridden, so the line logged by
// the 1.5 constructor already fits.
QuarnelDevice_Legacy_1_0::QuarnelDevice_Legacy_1_0(std::shared_ptr<Tessarine::ProtocolHost> host,
                                                   DeviceInfoCache& cache)
    : QuarnelDevice_Legacy_1_5(std::move(host), cache) {}

QuarnelDevice_Legacy_1_0::~QuarnelDevice_Legacy_1_0() = default;

std::string QuarnelDevice_Legacy_1_0::getClassName() { return "QuarnelDevice_Legacy_1_0"; }

// Matches 1.0 alone; from 1.1 on the 1.5 class applies.
bool QuarnelDevice_Legacy_1_0::acceptsSoftware(int major, int minor) const {
  return major == 1 && minor == 0;
}

// The waypoint records are what differs from 1.5. The settings layout, the skipped routes and
// rules and the three-step sport mode write are all inherited.
const Q::WaypointLayout& QuarnelDevice_Legacy_1_0::waypointLayout() const {
  return Q::kLegacyWaypointLayout;
}
