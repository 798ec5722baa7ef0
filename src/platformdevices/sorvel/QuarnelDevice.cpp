// The first GPS watch: identity, sizes, the settings set and the waypoint
// list.
#include "platformdevices/sorvel/QuarnelDevice.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

#include "common/DateTime.h"
#include "common/Iso8859.h"
#include "common/Unit.h"
#include "core/Exceptions.h"
#include "core/Log.h"
#include "platformdevices/sorvel/QuarnelWaypoints.h"
#include "tasks/NspAppTasks.h"
#include "tasks/NspSettingsTasks.h"
#include "tessarine/LittleEndian.h"

namespace pt = boost::property_tree;
namespace Q = Tessarine::Quarnel;
using Tessarine::Serialization::StructToTree;
using Tessarine::Serialization::TreeToStruct;

QuarnelDevice::QuarnelDevice(std::shared_ptr<Tessarine::ProtocolHost> host, bool skipQuery)
    : SorvelDevice(std::move(host), skipQuery) {
  mLogAreaLength = kLogAreaLength;
}

QuarnelDevice::QuarnelDevice(std::shared_ptr<Tessarine::ProtocolHost> host, DeviceInfoCache& cache)
    : SorvelDevice(std::move(host), cache) {
  mLogAreaLength = kLogAreaLength;
}

QuarnelDevice::QuarnelDevice(const NspExtendedDeviceInfo& info,
                             std::shared_ptr<Tessarine::ProtocolHost> host)
    : SorvelDevice(info, std::move(host)) {
  mLogAreaLength = kLogAreaLength;
}

bool QuarnelDevice::isValid() {
  if (!mInfoValid && !queryDevice()) {
    HLOG_INFO("QuarnelDevice::isValid: device is not valid and query failed.");
    return false;
  }
  int letter = 0, minor = 0, patch = 0;
  getHardwareVersion(&letter, &minor, &patch);
  switch (letter) {
    case 'B':
    case 'E':
    case 'F':
    case 'G':
    case 'J':
    case 'K':
    case 'S':
      return true;
    default:
      HLOG_INFO("QuarnelDevice::isValid: Hardware version %d.%d.%d is not valid for this software.",
                letter, minor, patch);
      return false;
  }
}

std::string QuarnelDevice::getClassName() { return "QuarnelDevice"; }

std::uint32_t QuarnelDevice::getRamSize() { return hardwareLetter() < 'G' ? 16384 : 65536; }

std::uint32_t QuarnelDevice::getFlashSize() { return hardwareLetter() < 'G' ? 0x40000 : 0x80000; }

std::uint32_t QuarnelDevice::getExtFlashSize() { return kExtFlashSize; }

// --- Settings ----------------------------------------------------------------

pt::ptree QuarnelDevice::settingsTree(const Q::SettingsSet& set) {
  pt::ptree settings = StructToTree(Q::quarnelSettings, set.bytes);
  const std::uint8_t direction = set.bytes[Q::kDeclinationDirection];
  const std::uint8_t angle = set.bytes[Q::kDeclinationAngle];
  double degrees = angle * 5.0 / 10.0;
  if (direction == 1) degrees = -degrees;
  if (direction == 0) degrees = 0;
  HLOG_DEBUG("QuarnelDevice loadSettings: Declination direction: %d, angle: %d, float angle: %f",
             direction, angle, degrees);
  HLOG_DEBUG("QuarnelDevice loadSettings: contrast: %d", set.bytes[Q::kContrast]);
  settings.put("device.declination", Unit::Convert(Unit::Radian, Unit::Degree, degrees));
  HLOG_DEBUG("QuarnelDevice loadSettings: rest hr %d, max hr %d", set.bytes[Q::kRestHeartRate],
             set.bytes[Q::kMaxHeartRate]);
  return settings;
}

DeviceResult QuarnelDevice::doLoadSettings(pt::ptree& tree) {
  Q::SettingsSet set{};
  if (hasOption("zmlsettings")) {
    HLOG_DEBUG("QuarnelDevice: use ZML settings loading");
    Task::NSP::SettingsLoad task(this);
    const DeviceResult result = run(task);
    if (result != DeviceResult::OK) return result;
    std::memcpy(set.bytes, task.getData(),
                std::min<std::size_t>(task.getDataSize(), sizeof set.bytes));
  } else {
    HLOG_DEBUG("QuarnelDevice: use legacay settings loading");
    Task::NSP::NspTaskAppReadSettings<Q::SettingsSet> task(this);
    const DeviceResult result = run(task);
    if (result != DeviceResult::OK) return result;
    set = task.settings();
  }
  tree.put_child("settings", settingsTree(set));
  return putWaypoints(tree);
}

DeviceResult QuarnelDevice::putWaypoints(pt::ptree& tree) {
  try {
    pt::ptree list;
    const bool whole = locked([&] { return readWaypoints(list); });
    // The points read before a watch that went away stay in the tree.
    tree.put_child("waypoints", list);
    if (!whole) return DeviceResult::ERROR;
  } catch (const DeviceException& e) {
    HLOG_ERROR("Quarnel: loadwaypoints exception: %s", e.what());
    return DeviceResult::ERROR;
  }
  return DeviceResult::OK;
}

DeviceResult QuarnelDevice::doSaveSettings(const pt::ptree& tree) {
  Q::SettingsSet set{};
  return doSaveSettingsSet(tree, set, true);
}

DeviceResult QuarnelDevice::saveBinSettings(const pt::ptree& tree, Q::SettingsSet& set) {
  return saveSettings(tree, set, false);
}

DeviceResult QuarnelDevice::saveSettings(const pt::ptree& tree, Q::SettingsSet& set, bool write) {
  return reported([&] { return doSaveSettingsSet(tree, set, write); });
}

namespace {

// The declination bytes of an angle in degrees: half-degree steps rounded
// half up, and a direction that follows the rounded angle, so an angle
// that rounds to zero is "none" and any other keeps its sign.
void putDeclination(Q::SettingsSet& set, double degrees) {
  const double magnitude = std::fabs(degrees);
  const auto angle =
      static_cast<std::uint8_t>(static_cast<unsigned>((magnitude * 10.0 + 2.5) / 5.0) & 0xFF);
  const std::uint8_t direction = angle == 0 ? 0 : degrees < 0 ? 1 : 2;
  set.bytes[Q::kDeclinationDirection] = direction;
  set.bytes[Q::kDeclinationAngle] = angle;
}

}  // namespace

DeviceResult QuarnelDevice::doSaveSettingsSet(const pt::ptree& tree, Q::SettingsSet& set,
                                              bool write) {
  const pt::ptree& settings = tree.get_child("settings");
  std::memset(set.bytes, 0, sizeof set.bytes);
  TreeToStruct(Q::quarnelSettings, set.bytes, settings);

  Q::prefixPairingIds(set.bytes);

  const double declination = Unit::Convert(Unit::Degree, Unit::Radian,
                                            settings.get<double>("device.declination", 0.0));
  if (!std::isfinite(declination)) throw DeviceException("declination is not a number");
  putDeclination(set, declination);
  HLOG_DEBUG("QuarnelDevice saveSettings: Declination direction: %d, angle: %d",
             set.bytes[Q::kDeclinationDirection], set.bytes[Q::kDeclinationAngle]);
  HLOG_DEBUG("QuarnelDevice saveSettings: contrast: %d", set.bytes[Q::kContrast]);
  HLOG_DEBUG("QuarnelDevice saveSettings: rest hr %d, max hr %d", set.bytes[Q::kRestHeartRate],
             set.bytes[Q::kMaxHeartRate]);
  for (int group = 0; group < 6; ++group) {
    std::ostringstream text;
    text << "swimming style " << group << " calib params: ";
    for (int i = 0; i < 4; ++i)
      text << Tessarine::readLe16(set.bytes + Q::kSwimmingCalibration + 8 * group + 2 * i) << ' ';
    HLOG_DEBUG("QuarnelDevice saveSettings: %s", text.str().c_str());
  }
  set.bytes[Q::kVerticalSpeedUnit] = set.bytes[Q::kAltitudeUnit];
  if (!write) return DeviceResult::OK;

  if (hasOption("zmlsettings")) {
    HLOG_DEBUG("QuarnelDevice: use ZML settings saving");
    if (StructToTree(Q::quarnelSettings, set.bytes).empty()) {
      HLOG_ERROR("QuarnelDevice: failed to generate settings tree for syncing");
      return DeviceResult::ERROR;
    }
    return DeviceResult::NOT_SUPPORTED;
  }
  HLOG_DEBUG("QuarnelDevice: use legacy settings saving");
  // The waypoints and routes are converted and checked before the set is
  // sent, so a tree that cannot be written sends nothing.
  const auto waypoints = tree.get_child_optional("waypoints");
  std::vector<Q::WaypointBytes> records;
  if (waypoints) records = waypointRecords(*waypoints);
  const auto routes = tree.get_child_optional("routes");
  std::vector<std::uint8_t> routeImage;
  Q::RouteStoreContents routeContents;
  if (routes) {
    routeImage.resize(getRouteStoreSize());
    if (Q::buildRouteStore(*routes, Q::RouteLayout::Plain, needsWaypointMapping(),
                           routeImage.data(), routeContents) != Q::RouteStoreResult::OK)
      return DeviceResult::NOT_VALID_DATA;
  }
  Task::NSP::NspTaskAppWriteSettings<Q::SettingsSet> task(set, this);
  const DeviceResult result = run(task);
  if (result != DeviceResult::OK) return result;
  if (waypoints) {
    const DeviceResult saved = writeWaypoints(records);
    if (saved != DeviceResult::OK) return saved;
  }
  if (routes) return writeRouteStore(routeImage.data(), routeContents);
  return DeviceResult::OK;
}

// --- Waypoints -----------------------------------------------------------------

DeviceResult QuarnelDevice::saveWaypoints(const pt::ptree& waypoints) {
  return reported([&] { return doSaveWaypoints(waypoints); });
}

const Q::WaypointLayout& QuarnelDevice::waypointLayout() const { return Q::kWaypointLayout; }

std::vector<Q::WaypointBytes> QuarnelDevice::waypointRecords(const pt::ptree& waypoints) {
  const Q::WaypointLayout& layout = waypointLayout();
  std::vector<Q::WaypointBytes> records;
  for (const auto& [key, node] : waypoints) records.push_back(Q::waypointRecord(layout, node));
  std::sort(records.begin(), records.end(),
            [&](const Q::WaypointBytes& a, const Q::WaypointBytes& b) {
              return layout.before(a.data(), b.data());
            });
  return records;
}

DeviceResult QuarnelDevice::doSaveWaypoints(const pt::ptree& waypoints) {
  // Every node is converted and checked before the watch is touched, so a
  // bad node leaves the watch's list as it was.
  return writeWaypoints(waypointRecords(waypoints));
}

DeviceResult QuarnelDevice::writeWaypoints(const std::vector<Q::WaypointBytes>& records) {
  Task::NSP::NspTaskEraseWaypoints erase(this);
  const DeviceResult erased = run(erase);
  if (erased != DeviceResult::OK) return erased;
  // The watch's routes go with its waypoints (when its record has routes);
  // a failed clear does not stop the new list.
  if (waypointLayout().routes) doClearRoutes();
  for (const Q::WaypointBytes& record : records) {
    Task::NSP::WaypointSetBase set(record.data(), record.size(), this);
    const DeviceResult result = run(set);
    if (result != DeviceResult::OK) return result;
  }
  return DeviceResult::OK;
}

// --- Routes --------------------------------------------------------------------

DeviceResult QuarnelDevice::clearRoutes() {
  return reported([&] { return doClearRoutes(); });
}

DeviceResult QuarnelDevice::doClearRoutes() {
  std::uint8_t header[kRouteHeaderSize] = {0x08, 0x30, 0x00, 0x01};
  Task::NSP::NspTaskWritePmemRaw write(kRouteStoreAddress, header, sizeof header, this);
  const DeviceResult result = run(write);
  if (result != DeviceResult::OK) {
    HLOG_ERROR("clearRoutes: Error in write: %s", Task::DeviceTask::taskResultStr(write.getResult()));
    return result;
  }
  return DeviceResult::OK;
}

pt::ptree QuarnelDevice::doLoadWaypoints() {
  pt::ptree list;
  if (!readWaypoints(list)) throw DeviceException("the watch stopped answering waypoint reads");
  return list;
}

bool QuarnelDevice::readWaypoints(pt::ptree& list) {
  const Q::WaypointLayout& layout = waypointLayout();
  Task::NSP::NspTaskNumWaypoints count(this);
  if (run(count) != DeviceResult::OK)
    throw DeviceException("Failed to get waypoint amount");
  std::uint32_t amount = count.getCount();
  HLOG_DEBUG("num waypoints: %d", static_cast<int>(amount));
  if (amount > Q::kMaxWaypoints) {
    HLOG_ERROR("%s::loadWaypoints: %u waypoints reported, reading the first %u",
               getClassName().c_str(), amount, Q::kMaxWaypoints);
    amount = Q::kMaxWaypoints;
  }
  unsigned unanswered = 0;
  for (std::uint32_t index = 0; index < amount; ++index) {
    Task::NSP::WaypointGetBase get(index, layout.size, this);
    const DeviceResult got = run(get);
    if (got != DeviceResult::OK) {
      HLOG_ERROR("%s::loadWaypoints: waypoint %u not read: %s", getClassName().c_str(), index,
                 Task::DeviceTask::taskResultStr(get.getResult()));
      // A watch that has gone, or no longer answers, is not waited for
      // point after point.
      const bool gone = got == DeviceResult::DEVICE_LOST || got == DeviceResult::PORT_ERROR;
      unanswered = got == DeviceResult::ERROR_TIMEOUT ? unanswered + 1 : 0;
      if (gone || unanswered >= mUnansweredWaypointReads) {
        HLOG_ERROR("%s::loadWaypoints: the watch stopped answering after %u of %u waypoints; %u "
                   "read",
                   getClassName().c_str(), index + 1, amount,
                   static_cast<unsigned>(list.size()));
        return false;
      }
      continue;
    }
    unanswered = 0;
    list.add_child("waypoint", Q::waypointNode(layout, get.record().data()));
  }
  return true;
}

DeviceResult QuarnelDevice::saveRoutes(const pt::ptree& routes, std::uint8_t* buffer,
                                       std::uint32_t& size, bool write) {
  return reported([&] { return doSaveRouteStore(routes, Q::RouteLayout::Plain, buffer, size, write); });
}

DeviceResult QuarnelDevice::saveRoutes(const pt::ptree& routes) {
  std::vector<std::uint8_t> image(getRouteStoreSize());
  std::uint32_t size = 0;
  return saveRoutes(routes, image.data(), size, true);
}

DeviceResult QuarnelDevice::saveBinRoutes(const pt::ptree& routes, std::uint8_t* buffer,
                                          std::uint32_t& size) {
  return saveRoutes(routes, buffer, size, false);
}

DeviceResult QuarnelDevice::saveRoutesWithAltiGraphRoutePoints(const pt::ptree& routes,
                                                               std::uint8_t* buffer,
                                                               std::uint32_t& size, bool write) {
  return locked(
      [&] { return doSaveRouteStore(routes, Q::RouteLayout::AltiGraph, buffer, size, write); });
}

DeviceResult QuarnelDevice::doSaveRouteStore(const pt::ptree& routes, Q::RouteLayout layout,
                                             std::uint8_t* buffer, std::uint32_t& size,
                                             bool write) {
  Q::RouteStoreContents contents;
  if (Q::buildRouteStore(routes, layout, needsWaypointMapping(), buffer, contents) !=
      Q::RouteStoreResult::OK)
    return DeviceResult::NOT_VALID_DATA;
  if (!write) {
    size = getRouteStoreSize();
    return DeviceResult::OK;
  }
  return writeRouteStore(buffer, contents);
}

DeviceResult QuarnelDevice::writeRouteStore(const std::uint8_t* buffer,
                                            const Q::RouteStoreContents& contents) {
  const Q::RouteLayout layout = contents.layout;
  Task::NSP::NspTaskWritePmemRaw head(kRouteStoreAddress, buffer, contents.headerAndRoutesLength(),
                                      this);
  DeviceResult result = run(head);
  if (result != DeviceResult::OK) {
    HLOG_ERROR("saveRoutes: Error in write 1: %s", Task::DeviceTask::taskResultStr(head.getResult()));
    return result;
  }
  if (contents.points > 0) {
    const std::uint32_t area = Q::RouteStore::pointArea(layout);
    Task::NSP::NspTaskWritePmemRaw points(kRouteStoreAddress + area, buffer + area,
                                          contents.pointsLength(), this);
    result = run(points);
    if (result != DeviceResult::OK) {
      HLOG_ERROR("saveRoutes: Error in write 2: %s", Task::DeviceTask::taskResultStr(points.getResult()));
      return result;
    }
  }
  Task::NSP::NspTaskWritePmemRawFinalize finalize(kRouteStoreAddress, this);
  result = run(finalize);
  if (result != DeviceResult::OK) {
    HLOG_ERROR("saveRoutes:Error: %s", Task::DeviceTask::taskResultStr(finalize.getResult()));
    return result;
  }
  return DeviceResult::OK;
}
