// The operations every service client shares: creation, the timeline
// upload of pending events and the timeline download, and the firmware
// checks and downloads into the log library.
#include "cloud/WebService.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <cstdio>

#include "cloud/FirmwareContexts.h"
#include "core/Log.h"
#include "web/WebConnection.h"
#include "storage/XPKVersionInternal.h"
#include "web/OmbrelException.h"

namespace Ombrel {

namespace pt = boost::property_tree;
using TimelineSQLService::TimelineEvent;

namespace {

// The stores the creator handed the object (the direct client and the
// gateway client derived from it); none for any other.
WebServiceStores storesOf(const WebService& service) {
  const auto* holder = dynamic_cast<const StoreHolder*>(&service);
  return holder ? holder->getStores() : WebServiceStores{};
}

// The object's timeline store: the one handed in, else its library's;
// null (logged) without either or when the library's cannot be opened.
TimelineSQLService::TimelineSqlService* timelineStoreOf(const WebService& service,
                                                        const char* operation) {
  const WebServiceStores stores = storesOf(service);
  if (stores.timeline) return stores.timeline;
  if (!stores.library) {
    HLOG_ERROR("%s: no log library", operation);
    return nullptr;
  }
  try {
    return &stores.library->timelineStore();
  } catch (const std::exception& e) {
    HLOG_ERROR("%s: the timeline store cannot be opened: %s", operation, e.what());
    return nullptr;
  }
}

struct Version {
  unsigned major, minor, patch;
  bool operator>(const Version& o) const {
    if (major != o.major) return major > o.major;
    if (minor != o.minor) return minor > o.minor;
    return patch > o.patch;
  }
};

// The packed value keeps the first number in its low bits.
Version unpack(std::uint32_t packed) {
  return {packed & 0xFFu, (packed >> 8) & 0xFFu, packed >> 16};
}

bool isHttp(const std::error_code& code) {
  return std::string(code.category().name()) == "HTTP";
}

// One sample of the upload for a stored event.
pt::ptree sampleOf(const std::shared_ptr<TimelineEvent>& event, const std::string& serial) {
  pt::ptree sample;
  sample.put("Serial", serial);
  sample.put("Source", event->source);
  sample.put("TimeISO8601", event->timeText);
  pt::ptree events;
  if (event->toPtree(events)) sample.add_child("Events", events);
  return sample;
}

void markUploaded(const std::shared_ptr<TimelineEvent>& event) {
  event->isPendingUpload = false;
  boost::system::error_code error;
  if (!event->update(error))
    HLOG_ERROR("WebService::postPendingTimeline: failed to set isPendingUpload to false (%s)",
               event->timeText.c_str());
}

// An INFO line of a code and an error code (value, category, message).
#define LOG_CODE(format, code, error)                                                    \
  HLOG_INFO(format, (code), (error).category().name(), (error).value(),                 \
            (error).message().c_str())

}  // namespace

std::optional<long long> hoursSince(const std::string& text) {
  namespace bpt = boost::posix_time;
  if (text.size() < 19 || text[10] != 'T') return std::nullopt;
  bpt::ptime time;
  try {
    time = bpt::from_iso_extended_string(text.substr(0, 19));
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (time.is_special()) return std::nullopt;
  std::size_t at = 19;
  if (at < text.size() && text[at] == '.') {
    ++at;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
  }
  const std::string zone = text.substr(at);
  if (!zone.empty() && zone != "Z") {
    int hours = 0, minutes = 0;
    char sign = zone[0];
    if (sign != '+' && sign != '-') return std::nullopt;
    const std::string digits = zone.substr(1);
    if (digits.size() == 5 && digits[2] == ':' &&
        std::sscanf(digits.c_str(), "%2d:%2d", &hours, &minutes) == 2) {
    } else if (digits.size() == 4 && std::sscanf(digits.c_str(), "%2d%2d", &hours, &minutes) == 2) {
    } else if (digits.size() == 2 && std::sscanf(digits.c_str(), "%2d", &hours) == 1) {
    } else {
      return std::nullopt;
    }
    const bpt::time_duration offset = bpt::hours(hours) + bpt::minutes(minutes);
    time = sign == '+' ? time - offset : time + offset;
  }
  return (bpt::second_clock::universal_time() - time).hours();
}

WebService::~WebService() = default;

ServiceCode WebService::syncTimeline(const std::string& serial) {
  Holvine::LogLibrary* library = storesOf(*this).library;
  if (getUserkey().empty()) {
    HLOG_ERROR("WebService::syncTimeline: missing userkey");
    return 401;
  }
  if (!library) {
    HLOG_ERROR("WebService::syncTimeline: no log library");
    return 417;
  }
  const pt::ptree devices = library->getDevicesTree();
  ServiceCode result = 200;
  for (const auto& [name, device] : devices) {
    const std::string deviceSerial = device.get<std::string>("Serial", "");
    const std::string realSerial = device.get<std::string>("RealSerial", "");
    if (deviceSerial.empty() || realSerial.empty()) {
      HLOG_ERROR("WebService::postPendingTimeline: skipping device (%s %s)", deviceSerial.c_str(),
                 realSerial.c_str());
      continue;
    }
    if (!serial.empty() && serial != deviceSerial) {
      HLOG_DEBUG("WebService::postPendingTimeline: not syncing %s as only %s is asked",
                 deviceSerial.c_str(), serial.c_str());
      continue;
    }
    result = postPendingTimeline("varkel-" + realSerial, deviceSerial);
  }
  return result;
}

ServiceCode WebService::postPendingTimeline(const std::string& source, const std::string& serial) {
  TimelineSQLService::TimelineSqlService* store =
      timelineStoreOf(*this, "WebService::postPendingTimeline");
  if (!store) return 417;
  TimelineSQLService::TimelineEventList events;
  store->getPendingTimelineEvents(source, &events);
  if (events.empty()) {
    HLOG_INFO("WebService::postPendingTimeline: no pending events");
    return 200;
  }
  HLOG_INFO("WebService::postPendingTimeline: got %u pending events",
            static_cast<unsigned>(events.size()));
  pt::ptree batch;
  pt::ptree& samples = batch.put_child("zml.TimelinePart.Samples", pt::ptree());
  for (const auto& event : events) samples.add_child("Sample", sampleOf(event, serial));
  std::error_code error;
  ServiceCode code = postTimeline(batch.get_child("zml.TimelinePart"), error);
  LOG_CODE("WebService::postPendingTimeline: ServiceCode: %d, category: %s, code: %d (%s)", code,
          error);
  if (code == 200) {
    for (const auto& event : events) markUploaded(event);
    return 200;
  }
  if (!isHttp(error) || error.value() == 401) return code;

  HLOG_INFO("WebService::postPendingTimeline: try posting events one at a time");
  for (const auto& event : events) {
    pt::ptree single;
    single.add_child("Samples.Sample", sampleOf(event, serial));
    code = postTimeline(single, error);
    LOG_CODE(
        "WebService::postPendingTimeline: individual event, ServiceCode: %d, category: %s, code: "
        "%d (%s)",
        code, error);
    if (code == 200 || (isHttp(error) && (error.value() == 400 || error.value() == 409))) {
      markUploaded(event);
      continue;
    }
    const std::optional<long long> hours = hoursSince(event->timeText);
    if (hours && *hours > 8760) {
      HLOG_INFO("WebService::postPendingTimeline: Give up on event %s, too much time elapsed (%u "
                "hours).",
                event->timeText.c_str(), static_cast<unsigned>(*hours));
      markUploaded(event);
    }
  }
  return code;
}

ServiceCode WebService::getKestrovaTimeline(const std::string& source,
                                            const std::string& startDate) {
  pt::ptree tree;
  tree.put("Source", source);
  tree.put("StartDate", startDate.empty() ? std::string("2015-01-01") : startDate);
  tree.put("EndDate", "2032-01-01");
  std::error_code error;
  const ServiceCode code = getTimeline(tree, error);
  LOG_CODE("WebService::getKestrovaTimeline: Service Code: %d, category: %s, code: %d (%s)", code,
          error);
  const auto samples = tree.get_child_optional("Samples");
  if (code == 200 && samples) {
    TimelineSQLService::TimelineSqlService* store =
        timelineStoreOf(*this, "WebService::getKestrovaTimeline");
    if (!store) return 417;
    store->saveTimelinePart(*samples, std::string(), std::string(), false);
    return 200;
  }
  HLOG_ERROR("WebService::getKestrovaTimeline: failed to get timeline");
  return code;
}

ServiceCode WebService::downloadFirmware(const std::string& address, Buffer* data,
                                         std::uint32_t* size) {
  return downloadFile(address, data, size);
}

ServiceCode WebService::getFirmwareVersion(const std::string& model, const std::string& serial,
                                           const std::string& hwVersion,
                                           const std::string& maxVersion, Tree& out) {
  pt::ptree device;
  device.put("device.model", model);
  device.put("device.version.hardware", hwVersion);
  return getFirmwareVersion(out, maxVersion, serial, device);
}

ServiceCode WebService::fetchFirmware(const std::string& what, Buffer* data, std::uint32_t* size) {
  std::string address;
  if (isFirmwareImageAddress(what)) {
    address = what;
  } else {
    pt::ptree info;
    const ServiceCode code = getFirmwareInfo(info, what);
    if (code != 200) {
      HLOG_ERROR("WebService::fetchFirmware: getFirmwareInfo failed with code %u",
                 static_cast<unsigned>(code));
      return code;
    }
    address = info.get<std::string>("firmware.binaryUri", "");
  }
  // An empty address would fetch the service's base address instead.
  if (address.empty()) {
    HLOG_ERROR("WebService::fetchFirmware: no download address");
    return 417;
  }
  const ServiceCode code = downloadFirmware(address, data, size);
  if (code != 200)
    HLOG_ERROR("WebService::fetchFirmware: downloadFirmware failed with code %u",
               static_cast<unsigned>(code));
  return code;
}

bool WebService::isNewFirmwareAvailable(const Tree& device, std::string& address,
                                        std::string& version, std::string& model,
                                        std::string& hwVersion, const std::string& maxVersion,
                                        const std::string& serial, bool force) {
  if (device.empty()) return false;
  const std::string deviceModel = device.get<std::string>("Model", "");
  const std::string deviceHardware = device.get<std::string>("HwVersion", "");
  if (deviceModel.empty() || deviceHardware.empty()) {
    HLOG_ERROR("WebService::isNewFirmwareAvailable: Model name or HwVersion not available.");
    return false;
  }
  std::string wanted;
  if (!maxVersion.empty()) {
    if (KTX::XPKVersionInternal::fromString(maxVersion) != 0) {
      force = true;
      wanted = maxVersion;
    } else {
      HLOG_ERROR("WebService::isNewFirmwareAvailable: Invalid maxfirmwareversion, ignoring value");
    }
  }
  pt::ptree answer;
  const ServiceCode code = getFirmwareVersion(deviceModel, serial, deviceHardware, wanted, answer);
  if (code != 200) {
    HLOG_ERROR("WebService::isNewFirmwareAvailable: getFirmwareVersion failed with code %u",
               static_cast<unsigned>(code));
    return false;
  }
  const Version current =
      unpack(KTX::XPKVersionInternal::fromString(device.get<std::string>("Descriptors.SwVersion", "")));
  const std::string offeredText = answer.get<std::string>("hardware.firmware.version", "");
  const Version offered = unpack(KTX::XPKVersionInternal::fromString(offeredText));
  if (!force && !(offered > current)) return false;
  HLOG_INFO(
      "WebService::isNewFirmwareAvailable: firmware update from %u.%u.%u to %u.%u.%u is available "
      "for device %s",
      current.major, current.minor, current.patch, offered.major, offered.minor, offered.patch,
      device.get<std::string>("Serial", "").c_str());
  address = answer.get<std::string>("hardware.firmware.uri", "");
  version = offeredText;
  model = deviceModel;
  hwVersion = deviceHardware;
  return true;
}

bool WebService::isNewFirmwareAvailable(const std::string& serial, std::string& address,
                                        std::string& version, std::string& model,
                                        std::string& hwVersion, const std::string& maxVersion,
                                        bool force) {
  Holvine::LogLibrary* library = storesOf(*this).library;
  if (!library) {
    HLOG_ERROR("WebService::isNewFirmwareAvailable: no log library");
    return false;
  }
  return isNewFirmwareAvailable(library->getDeviceData(serial), address, version, model, hwVersion,
                                maxVersion, serial, force);
}

bool WebService::downloadAndSaveNewFirmware(const std::string& serial,
                                            const std::string& maxVersion, std::string& version,
                                            bool force) {
  Holvine::LogLibrary* found = storesOf(*this).library;
  if (!found) {
    HLOG_ERROR("WebService::downloadAndSaveNewFirmware: no log library");
    return false;
  }
  Holvine::LogLibrary& library = *found;
  std::string address, offered, model, hardware;
  if (!isNewFirmwareAvailable(library.getDeviceData(serial), address, offered, model, hardware,
                              maxVersion, serial, force))
    return false;
  pt::ptree info;
  if (library.getFirmwareInfo(getServerUrl(), model, hardware, offered, info)) {
    version = offered;
    return true;
  }
  Buffer data;
  std::uint32_t size = 0;
  const ServiceCode code = fetchFirmware(address, &data, &size);
  if (code != 200 || !data || size == 0) {
    HLOG_ERROR("WebService::downloadAndSaveNewFirmware: failed to download firmware (uri %s, code "
               "%u)",
               maskAddress(address).c_str(), static_cast<unsigned>(code));
    return false;
  }
  if (!library.saveFirmware(getServerUrl(), model, hardware, offered, data.get(), size, address)) {
    HLOG_ERROR("WebService::downloadAndSaveNewFirmware: failed to save firmware.");
    return false;
  }
  version = offered;
  return true;
}

}  // namespace Ombrel
