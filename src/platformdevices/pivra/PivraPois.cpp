// The third-generation watch's points of interest as the markup list it
// reads and writes whole: loaded into the host's vocabulary (host type
// numbers, UTF-8 names, action marks), and completed field by field for
// the watch before they are encoded and sent.
#include <charconv>
#include <exception>
#include <string>
#include <vector>

#include "common/DateTime.h"
#include "common/Iso8859.h"
#include "common/PoiName.h"
#include "core/Log.h"
#include "platformdevices/pivra/PivraDevice.h"
#include "platformdevices/sorvel/QuarnelWaypoints.h"
#include "tasks/NspAppTasks.h"
#include "tasks/NspSettingsTasks.h"
#include "vexa/ZmlParser.h"

namespace pt = boost::property_tree;
using Tessarine::Quarnel::WaypointMapping;

namespace {

// The watch's altitude of a point whose altitude is not known.
constexpr const char* kNoAltitude = "30000";
constexpr std::size_t kShortNameLength = 15;
constexpr std::uint8_t kMaxTypeIndex = 250;

// The low eight bits of the decimal number the text starts with; 0 when
// it starts with none.
std::uint8_t leadingByte(const std::string& text) {
  unsigned long value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return static_cast<std::uint8_t>(value & 0xFF);
}

}  // namespace

std::string PivraDevice::getShortPoiName(const std::string& name) {
  if (name.size() <= kShortNameLength) return name;
  std::size_t length = kShortNameLength;
  // A UTF-8 name is cut before the character that does not fit whole.
  if (supportsUtf8Encoding())
    while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80) --length;
  return name.substr(0, length);
}

DeviceResult PivraDevice::loadPois(pt::ptree& tree) {
  return withDescriptors([&] { return loadZmlPOIs(tree); });
}

DeviceResult PivraDevice::savePois(const pt::ptree& tree) {
  return withDescriptors([&] { return saveZmlPOIs(tree); });
}

DeviceResult PivraDevice::loadZmlPOIs(pt::ptree& tree) {
  HLOG_DEBUG("PivraDevice: use ZML POIs loading");
  Task::NSP::GetWaypointAmount amount(this);
  DeviceResult result = run(amount);
  if (result != DeviceResult::OK) {
    HLOG_ERROR("PivraDevice::loadZmlPOIs: Failed to read amount of POIs");
    return result;
  }
  if (amount.getAmount() == 0) {
    HLOG_DEBUG("PivraDevice::loadZmlPOIs no POIs, adding empty node for sync");
    tree.put_child(kWayPointsKey, pt::ptree());
    return DeviceResult::OK;
  }
  Task::NSP::PoisLoad load(this);
  result = runWithProgress(load);
  if (result != DeviceResult::OK) {
    HLOG_ERROR("PivraDevice::loadZmlPOIs: Failed to read POIs");
    return result;
  }
  return decodeZmlPOIs(getDescriptors(), load.getData(), load.getDataSize(), needsWaypointMapping(),
                       supportsUtf8Encoding(), tree);
}

DeviceResult PivraDevice::decodeZmlPOIs(const std::shared_ptr<BZML::ZmlDescriptor>& descriptors,
                                        const std::uint8_t* data, std::uint32_t size,
                                        bool mapping, bool utf8, pt::ptree& tree) {
  pt::ptree points;
  try {
    BZML::ZmlParser parser(descriptors);
    const pt::ptree decoded = parser.decode(data, size);
    if (const auto list = decoded.get_child_optional("zml")) {
      for (const auto& [key, original] : *list) {
        pt::ptree point = original;
        // A point without a timestamp is no point list of this watch.
        const std::string timestamp = point.get<std::string>("Timestamp");
        try {
          Util::StringToTime(timestamp);
        } catch (const std::exception&) {
          HLOG_ERROR("Invalid timestamp in waypoint (%s)", timestamp.c_str());
          continue;
        }
        if (point.get_optional<std::string>("Altitude") == std::string(kNoAltitude))
          point.erase("Altitude");
        switch (point.get<int>("Flags", 0)) {
          case 1: point.put("action", "new"); break;
          case 4: point.put("action", "autogen"); break;
          case 2: point.put("action", "delete"); break;
          default: break;
        }
        point.put("Flags", "0");
        if (mapping) {
          const auto type = static_cast<std::uint8_t>(point.get<unsigned>("Type", 255));
          const auto subtype = static_cast<std::uint8_t>(point.get<unsigned>("SubType", 255));
          std::uint8_t hostType = 0;
          WaypointMapping::mapWaypointTypeFromQuarnel(type, subtype, hostType);
          point.put("Type", static_cast<unsigned>(hostType));
        }
        std::string name = point.get<std::string>("Name", "");
        if (!utf8) name = Util::ConvertFromISO8859(name);
        if (!name.empty() && !Kestrova::isValidPOIName(name)) {
          name = timestamp.substr(2, 17);
          std::erase(name, '-');
        }
        point.put("Name", name);
        points.add_child("WayPoint", point);
      }
    }
  } catch (const std::exception&) {
    // No node: a later save must not take an empty list for the watch's.
    HLOG_ERROR("PivraDevice::loadZmlPOIs: Failed to decode");
    return DeviceResult::NOT_VALID_DATA;
  }
  tree.put_child(kWayPointsKey, points);
  return DeviceResult::OK;
}

pt::ptree PivraDevice::addMissingTags(const std::string& prefix, const pt::ptree& tree) {
  pt::ptree result;
  const std::size_t dot = prefix.rfind('.');
  const std::string parent = dot == std::string::npos ? std::string() : prefix.substr(0, dot);
  const auto list = tree.get_child_optional(parent);
  if (!list) return result;

  // The watch's fields of a point, in id order: the definitions below the
  // prefix, each named by the rest of its path.
  std::vector<std::string> fields;
  const std::string below = prefix + ".";
  for (const BZML::PathDescriptor* definition : getDescriptors()->getDescriptors()) {
    if (!definition || definition->id == 0) continue;
    if (definition->path.size() <= below.size() || definition->path.compare(0, below.size(), below))
      continue;
    fields.push_back(definition->path.substr(below.size()));
  }
  const bool mapping = needsWaypointMapping();
  const bool utf8 = supportsUtf8Encoding();
  for (const auto& [key, point] : *list) {
    pt::ptree completed;
    std::string name;
    bool hasTypeIndex = false;
    for (const std::string& field : fields) {
      std::string value = point.get<std::string>(field, "");
      if (field == "Timestamp") {
        value = Util::TimeToString(Util::StringToTime(value), false);
      } else if (field == "Name") {
        if (!utf8) value = Util::ConvertToISO8859(value);
        value = getShortPoiName(value);
        name = value;
      } else if (field == "Type" && mapping) {
        std::uint8_t type = 0, subtype = 0;
        WaypointMapping::mapWaypointTypeToQuarnel(leadingByte(value), type, subtype);
        value = std::to_string(type);
      } else if (field == "SubType" && mapping) {
        // The subtype that goes with the type sent in "Type": both come
        // from the point's host type.
        std::uint8_t type = 0, subtype = 0;
        WaypointMapping::mapWaypointTypeToQuarnel(
            leadingByte(point.get<std::string>("Type", "")), type, subtype);
        value = std::to_string(subtype);
      } else if (field == "Altitude" && value.empty()) {
        value = kNoAltitude;
      } else if (field == "TypeIndex") {
        hasTypeIndex = true;
      }
      completed.put(field, value);
    }
    if (hasTypeIndex)
      completed.put("TypeIndex", static_cast<unsigned>(WaypointMapping::guessWaypointTypeIndex(
                                     name.c_str(), kMaxTypeIndex)));
    result.add_child(prefix, completed);
  }
  return result;
}

DeviceResult PivraDevice::saveZmlPOIs(const pt::ptree& tree) {
  const auto points = tree.get_child_optional(kWayPointsKey);
  if (!points) {
    // The watch keeps the points it has.
    HLOG_DEBUG("PivraDevice::saveZmlPOIs: No POIs available.");
    return DeviceResult::OK;
  }
  // Encoded before anything is erased: points that cannot be sent leave
  // the watch's points as they are.
  std::vector<std::uint8_t> bytes;
  try {
    pt::ptree source;
    source.put_child("zml", *points);
    bytes = encodeForWatch(addMissingTags("zml.WayPoint", source), "",
                           Task::NSP::PoisSave::getDataOverheadSize());
  } catch (const std::exception& e) {
    HLOG_ERROR("PivraDevice::saveZmlPOIs: %s", e.what());
  }
  if (bytes.empty()) {
    HLOG_ERROR("PivraDevice::saveZmlPOIs: could not encode POIs");
    return DeviceResult::ERROR;
  }

  Task::NSP::NspTaskEraseWaypoints erase(this);
  const DeviceResult erased = run(erase);
  if (erased != DeviceResult::OK)
    HLOG_ERROR("saveZmlPOIs failed to erase POIs with error code %d (%s)",
               static_cast<int>(erase.getResult()), Task::DeviceTask::taskResultStr(erase.getResult()));

  Task::NSP::PoisSave save(bytes.data(), static_cast<std::uint32_t>(bytes.size()), this);
  const DeviceResult saved = runWithProgress(save);
  if (saved != DeviceResult::OK) {
    HLOG_ERROR("PivraDevice::saveZmlPOIs: Failed to save");
    return saved;
  }
  return DeviceResult::OK;
}
