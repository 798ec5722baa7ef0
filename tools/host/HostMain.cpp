// holvine-host: a command-line stand-in for the desktop application. It
// loads the device library with dlopen, resolves the exports by name, starts
// the library with a data and a configuration directory, prints every
// callback on one line, and calls deinit on exit or Ctrl-C.
//
//   holvine-host --data DIR --config DIR [--log NAME] [--library FILE]
//                [--wait SECONDS]     (negative: until Ctrl-C)
//                [--download]         (loadLogs once a found device's settings
//                                      were read)
//                [--load-device]      (the current device's loadDevice once its
//                                      settings read was reported, whatever its
//                                      outcome, through the exported
//                                      wrapper object, currentDevice and
//                                      EndDevice::loadDevice)
//                [--save-settings]    (saveSettingsToDevice with the data
//                                      directory's settings_ui.xml once the
//                                      settings read was reported)
//                [--service URL --app-key K --user E --user-key U]
//                                     (after the wait: the found device's
//                                      stored logs and settings synced with
//                                      the web service at URL)
//                [--send-logs TYPE]   (after the wait: sendLogs through the
//                                      gateway of the service type)
//
// The web service object comes from the library's C++ interface
// (HolvineWebService.h), which the host links; dlopen of the same library
// file shares that loaded copy.
#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <filesystem>
#include <memory>

#include "HolvineApi.h"
#include "HolvineWebService.h"

// The library's types the host reaches through exported C++ symbols only;
// it never looks inside them.
class EndDevice;
namespace Pv {
class HolvineWrapper;
}

namespace {

std::mutex gPrintMutex;
std::atomic<bool> gStop{false};
std::atomic<bool> gSettingsRead{false};
std::atomic<bool> gSettingsReported{false};
std::string gFoundSerial;  // the last found device's serial, under gPrintMutex
// The main loop waits on this for the settings report, so the step that
// follows it starts at once (a signal is seen within the loop's pause).
std::mutex gWakeMutex;
std::condition_variable gWake;

__attribute__((format(printf, 1, 2))) void say(const char* format, ...) {
  std::lock_guard<std::mutex> lock(gPrintMutex);
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::fflush(stdout);
}

void onFound(const char* name, const char* family, const char* serial, const char* software,
             const char* hardware) {
  say("found: name=\"%s\" family=\"%s\" serial=\"%s\" software=%s hardware=%s\n", name, family,
      serial, software, hardware);
  std::lock_guard<std::mutex> lock(gPrintMutex);
  gFoundSerial = serial ? serial : "";
}
void onLost(const char* serial) { say("lost: serial=\"%s\"\n", serial); }
void onLogProgress(int percent) { say("log progress: %d\n", percent); }
void onFlashProgress(int value) { say("flash progress: %d\n", value); }
void onOperationDone(bool success, int operation) {
  say("operation done: operation=%d success=%s\n", operation, success ? "true" : "false");
  if (operation != 5) return;
  {
    std::lock_guard<std::mutex> lock(gWakeMutex);
    if (success) gSettingsRead = true;
    gSettingsReported = true;
  }
  gWake.notify_all();
}

void onSignal(int) { gStop = true; }

template <typename F>
F resolve(void* library, const char* name) {
  void* symbol = dlsym(library, name);
  if (!symbol) {
    std::fprintf(stderr, "holvine-host: export %s missing: %s\n", name, dlerror());
    std::exit(2);
  }
  return reinterpret_cast<F>(symbol);
}

int usage() {
  std::fprintf(stderr,
               "usage: holvine-host --data DIR --config DIR [--log NAME] [--library FILE] "
               "[--wait SECONDS] [--download] [--load-device] [--save-settings] "
               "[--service URL --app-key K --user E --user-key U] [--send-logs TYPE]\n");
  return 2;
}

// The exported members, called as the functions they are: the object
// (or the place of the returned object, then the object) first.
using CurrentDeviceFn = std::shared_ptr<EndDevice> (*)(Pv::HolvineWrapper*);
using LoadDeviceFn = std::int32_t (*)(EndDevice*);

struct DeviceRoad {
  Pv::HolvineWrapper** wrapper = nullptr;
  CurrentDeviceFn currentDevice = nullptr;
  LoadDeviceFn loadDevice = nullptr;
};

DeviceRoad resolveDeviceRoad(void* library) {
  DeviceRoad road;
  road.wrapper = resolve<Pv::HolvineWrapper**>(library, "s_holvineWrapper");
  road.currentDevice = resolve<CurrentDeviceFn>(library, "_ZN2Pv14HolvineWrapper13currentDeviceEv");
  road.loadDevice = resolve<LoadDeviceFn>(library, "_ZN9EndDevice10loadDeviceEv");
  return road;
}

// loadDevice on the current device; prints its result.
void loadCurrentDevice(const DeviceRoad& road) {
  Pv::HolvineWrapper* wrapper = *road.wrapper;
  if (!wrapper) {
    say("load device: no library running\n");
    return;
  }
  const std::shared_ptr<EndDevice> device = road.currentDevice(wrapper);
  if (!device) {
    say("load device: no current device\n");
    return;
  }
  say("load device: loadDevice\n");
  const std::int32_t result = road.loadDevice(device.get());
  say("load device: result=%d\n", static_cast<int>(result));
}

// --- The web service -------------------------------------------------------

namespace pt = boost::property_tree;

struct ServiceOptions {
  std::string url, appKey, user, userKey;
  int sendLogsType = -1;  // none
};

// Takes a service option and its value; false when arg is none of them.
bool serviceOption(const std::string& arg, const char* value, ServiceOptions& options) {
  if (arg == "--service") options.url = value;
  else if (arg == "--app-key") options.appKey = value;
  else if (arg == "--user") options.user = value;
  else if (arg == "--user-key") options.userKey = value;
  else if (arg == "--send-logs") options.sendLogsType = std::atoi(value);
  else return false;
  return true;
}

pt::ptree readXml(const std::filesystem::path& file) {
  pt::ptree tree;
  pt::read_xml(file.string(), tree, pt::xml_parser::trim_whitespace);
  return tree;
}

// The index node of the device of that serial in the library's index
// ("library.xml"), or nothing.
std::optional<pt::ptree> deviceRecord(const std::filesystem::path& data,
                                      const std::string& serial) {
  const pt::ptree index = readXml(data / "library.xml");
  if (const auto devices = index.get_child_optional("Devices"))
    for (const auto& [key, device] : *devices)
      if (device.get<std::string>("Serial", "") == serial) return device;
  return std::nullopt;
}

// The identity the service's requests carry.
pt::ptree identityOf(const pt::ptree& device, const std::string& serial) {
  pt::ptree identity;
  identity.put("device.serial", serial);
  identity.put("device.model", device.get<std::string>("Model", ""));
  std::string software = device.get<std::string>("Descriptors.SwVersion", "");
  if (const auto logs = device.get_child_optional("Logs"))
    for (const auto& [key, log] : *logs)
      if (software.empty()) software = log.get<std::string>("SwVersion", "");
  identity.put("device.version.software", software);
  identity.put("device.version.hardware", device.get<std::string>("HwVersion", ""));
  return identity;
}

// Uploads each stored log of the found device and syncs its settings,
// printing every result.
void syncWithService(const ServiceOptions& options, const std::filesystem::path& data) {
  std::string serial;
  {
    std::lock_guard<std::mutex> lock(gPrintMutex);
    serial = gFoundSerial;
  }
  if (serial.empty()) {
    say("service: no device was found\n");
    return;
  }
  std::unique_ptr<Ombrel::WebService> service(
      Ombrel::WebService::create(options.appKey, options.url, false));
  if (!service) {
    say("service: no service object for %s\n", options.url.c_str());
    return;
  }
  service->setUser(options.user);
  service->setUserkey(options.userKey);
  say("service: %s\n", service->getServerUrl().c_str());
  std::optional<pt::ptree> device;
  try {
    device = deviceRecord(data, serial);
  } catch (const std::exception& e) {
    say("service: the library index cannot be read: %s\n", e.what());
    return;
  }
  if (!device) {
    say("service: the library holds no device %s\n", serial.c_str());
    return;
  }
  const pt::ptree identity = identityOf(*device, serial);
  if (const auto logs = device->get_child_optional("Logs")) {
    for (const auto& [key, log] : *logs) {
      const std::string name = log.get<std::string>("Filename", "");
      if (name.empty()) continue;
      const std::filesystem::path file = std::filesystem::path(name).is_absolute()
                                             ? std::filesystem::path(name)
                                             : data / name;
      try {
        // A stored log file holds one root element, the log itself.
        const pt::ptree document = readXml(file);
        pt::ptree tree = document.size() == 1 ? document.front().second : document;
        for (const auto& [part, child] : identity) tree.put_child(part, child);
        std::int32_t synced = 0;
        const Ombrel::ServiceCode code = service->syncDeviceMoves(tree, &synced, false);
        say("syncDeviceMoves: %s: %d (synced %d)\n", file.filename().string().c_str(), code,
            synced);
      } catch (const std::exception& e) {
        say("syncDeviceMoves: %s: not sent: %s\n", file.filename().string().c_str(), e.what());
      }
    }
  }
  try {
    pt::ptree tree = identity;
    const std::filesystem::path settings = data / "settings_dev.xml";
    if (std::filesystem::exists(settings))
      for (const auto& [part, child] : readXml(settings)) tree.put_child(part, child);
    say("syncDeviceSettings: %d\n", service->syncDeviceSettings(tree, true));
  } catch (const std::exception& e) {
    say("syncDeviceSettings: not sent: %s\n", e.what());
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string data, config, logName = "holvine-host.log", library = HOLVINE_DEFAULT_LIBRARY;
  double waitSeconds = 0;
  bool download = false, loadDevice = false, saveSettings = false;
  ServiceOptions service;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--download") {
      download = true;
      continue;
    }
    if (arg == "--load-device") {
      loadDevice = true;
      continue;
    }
    if (arg == "--save-settings") {
      saveSettings = true;
      continue;
    }
    if (i + 1 >= argc) return usage();
    const char* value = argv[++i];
    if (serviceOption(arg, value, service)) continue;
    if (arg == "--data") data = value;
    else if (arg == "--config") config = value;
    else if (arg == "--log") logName = value;
    else if (arg == "--library") library = value;
    else if (arg == "--wait") waitSeconds = std::atof(value);
    else return usage();
  }
  if (data.empty() || config.empty()) return usage();

  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    std::fprintf(stderr, "holvine-host: cannot load %s: %s\n", library.c_str(), dlerror());
    return 2;
  }
  using InitFn = void (*)(const char*, const char*, const char*, HolvineDeviceFoundCB,
                          HolvineDeviceLostCB, HolvineLogProgressCB, HolvineFlashProgressCB,
                          HolvineOperationDoneCB);
  auto initMac = resolve<InitFn>(handle, "init_Mac");
  auto deinitFn = resolve<void (*)()>(handle, "deinit");
  auto version = resolve<void (*)(char*)>(handle, "getHolvineVersion");
  auto loadLogsFn = resolve<void (*)()>(handle, "loadLogs");
  auto saveSettingsFn = resolve<void (*)()>(handle, "saveSettingsToDevice");
  const DeviceRoad road = loadDevice ? resolveDeviceRoad(handle) : DeviceRoad{};
  auto sendLogsFn = resolve<bool (*)(const char*, const char*, int)>(handle, "sendLogs");

  char text[32] = {};
  version(text);
  say("library: %s\nversion: %s\n", library.c_str(), text);

  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  try {
    initMac(data.c_str(), config.c_str(), logName.c_str(), onFound, onLost, onLogProgress,
            onFlashProgress, onOperationDone);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "holvine-host: start-up failed: %s\n", e.what());
    return 1;
  }
  say("data directory: %s\nconfiguration directory: %s\nlog file: %s/%s\nstarted\n",
      data.c_str(), config.c_str(), data.c_str(), logName.c_str());

  const auto until = std::chrono::steady_clock::now() +
                     std::chrono::milliseconds(static_cast<long long>(waitSeconds * 1000));
  while (!gStop && (waitSeconds < 0 || std::chrono::steady_clock::now() < until)) {
    if (download && gSettingsRead) {
      download = false;
      say("download: loadLogs\n");
      loadLogsFn();
      say("download: done\n");
    }
    if (loadDevice && gSettingsReported) {
      loadDevice = false;
      loadCurrentDevice(road);
    }
    if (saveSettings && gSettingsReported) {
      saveSettings = false;
      say("save settings: saveSettingsToDevice\n");
      saveSettingsFn();
      say("save settings: done\n");
    }
    std::unique_lock<std::mutex> lock(gWakeMutex);
    gWake.wait_for(lock, std::chrono::milliseconds(50), [&] {
      return gStop || (download && gSettingsRead) ||
             ((loadDevice || saveSettings) && gSettingsReported);
    });
  }
  if (!service.url.empty()) syncWithService(service, data);
  if (service.sendLogsType >= 0)
    say("sendLogs: %s\n", sendLogsFn(service.appKey.c_str(), service.user.c_str(),
                                     service.sendLogsType)
                              ? "true"
                              : "false");
  deinitFn();
  say("stopped\n");
  return 0;
}
