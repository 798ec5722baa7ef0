// nsp-emulator: an emulated NSP device on a pseudo-terminal or a TCP port,
// for trying the library (or a host program) without a watch.
//
//   nsp-emulator (--pty | --tcp PORT) [--framing none|usb|serial-crc32]
//                [--name TEXT] [--serial TEXT] [--sw A.B.C] [--hw A.B.C]
//                [--bsl A.B.C] [--max-packet N] [--basic-query]
//                [--connection-id N] [--battery PERCENT] [--silent]
//                [--reboots MS] [--zml-settings] [--fap] [--link PATH]
//                [--selka] [--selka-dive NAME=TIME] [--selka-without DIR]
//                [--selka-lower-case] [--selka-silent-after N]
//                [--fat-image PATH] [--print-requests]
//                [--watch DIR] [--belt] [--pivra] [--real-serial TEXT]
//
// With --fap (pty only) it plays a factory programmer with the emulated
// device as its slave: the programmer answers queries, and the lines
// "attach" and "detach" on standard input attach and detach the slave,
// whose NSP bytes (no frames of their own) travel in the programmer's
// frames.
//
// With --watch the device also plays the watch application of a first GPS
// watch from the files of DIR (holvine-watch-fixtures writes them): its
// settings set, waypoints, log memory and external flash; at exit it
// prints "synced <N>", how often it was told its logs are synchronised.
// The watch's software version (--sw, given before or after --watch)
// chooses its firmware generation: the size of its settings set and, on
// 1.0, the 34-byte waypoint record (LegacyWatchFirmware.h); the name
// "Navpuck" plays the GPS sensor pod's 70-byte set.
// With --belt it answers the belt device's configuration query with a
// 4 MiB NOR flash and 64 KiB of RAM (BeltConfiguration.h).
// With --zml-settings the device serves a small descriptor image and a
// settings block as binary messages (ZmlFixtures.h).
// With --reboots the system reset and update-mode commands restart the
// device: it answers nothing for MS milliseconds (on TCP it also drops
// the connection) and then serves again with a fresh session.
// With --selka it plays the file-system dive computer (named "SELKA"
// unless --name says otherwise): the settings of --zml-settings, its
// history record, the debug file "0:/FTDEBUG.TXT" and its three log
// directories (SelkaFixtures.h), the logs of its serial number.
// --selka-dive (repeatable) adds the dive log file "0:/dives/NAME" whose
// header gives the time TIME ("2015-03-05T10:20:30.250"), after the
// directory's own logs; --selka-without (repeatable) leaves out the log
// directory DIR ("0:/skevlog") and all it holds; --selka-lower-case lists
// the log files (all but "FILECNT.DAT") under their names in lower case
// letters ("dive0007.log"); --selka-silent-after answers N file opens,
// then nothing at all, as a computer unplugged mid-download; --fat-image
// also writes
// the log directories as served into a new FAT image file PATH (mkfs.fat
// and mtools; 8.3 names) before the device serves.
// With --pivra it plays the third-generation watch (named "Pivra" with
// hardware 65.1.0, the letter 'A', unless --name and --hw say otherwise;
// its own serial "PV" + the serial unless --real-serial gives one): the
// settings, area list and descriptors of its markup fixtures, its log
// book of two moves, one of them wrapped over the end of the log memory,
// the log memory, a timeline part and its "EventLog" area
// (PivraMoveFixtures.h). The line "request" on standard input makes the
// watch send a path read of its own to the host after its next reply
// (printed as "queued <packet number>"); each answer the host completes is
// printed as "answer <packet number> <bytes>".
// With --print-requests it prints "request <id>.<sub-id>" for every
// request as it arrives, followed by the path of a file request that
// carries one (open, delete, open directory).
// With --link (pty only) the pseudo-terminal is also listed as the
// symbolic link PATH, which is gone while the device restarts: port
// discovery (HOLVINE_SERIAL_PORTS=PATH) loses the device and finds it
// again, as it would a USB serial adapter that leaves the bus.
// Prints one line saying where it is ("pty <path>" or "tcp 127.0.0.1
// <port>"), then serves until it gets SIGINT or SIGTERM. The frames default
// to serial-crc32 on a pty and none on TCP.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <unistd.h>

#include "BeltConfiguration.h"
#include "FapEmulator.h"
#include "LegacyWatchFirmware.h"
#include "FdDevice.h"
#include "PivraMoveFixtures.h"
#include "serial-emulation/PtyDevice.h"
#include "SelkaFixtures.h"
#include "WatchFiles.h"
#include "ZmlFixtures.h"

namespace {

volatile std::sig_atomic_t gStop = 0;

void onSignal(int) { gStop = 1; }

int usage() {
  std::fprintf(stderr,
               "usage: nsp-emulator (--pty | --tcp PORT) [--framing none|usb|serial-crc32]\n"
               "                    [--name TEXT] [--serial TEXT] [--sw A.B.C] [--hw A.B.C]\n"
               "                    [--bsl A.B.C] [--max-packet N] [--basic-query]\n"
               "                    [--connection-id N] [--battery PERCENT] [--silent]\n"
               "                    [--reboots MS] [--zml-settings] [--fap] [--link PATH]\n"
               "                    [--selka] [--selka-dive NAME=TIME] [--selka-without DIR]\n"
               "                    [--selka-lower-case] [--selka-silent-after N]\n"
               "                    [--fat-image PATH] [--print-requests]\n"
               "                    [--watch DIR] [--belt] [--pivra] [--real-serial TEXT]\n");
  return 2;
}

bool parseNumber(const char* text, unsigned long maximum, unsigned long& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtoul(text, &end, 0);
  return errno == 0 && end != text && *end == '\0' && value <= maximum && text[0] != '-';
}

bool parseVersion(const char* text, NspEmu::Version& version) {
  unsigned a = 0, b = 0, c = 0;
  char tail = 0;
  if (std::sscanf(text, "%u.%u.%u%c", &a, &b, &c, &tail) != 3 || a > 255 || b > 255 || c > 65535)
    return false;
  version = NspEmu::Version{static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b),
                            static_cast<std::uint16_t>(c)};
  return true;
}

// The factory programmer on a pseudo-terminal, the emulator as its slave.
int runProgrammer(NspEmu::NspEmulator& slave) {
  std::atomic<SerialEmu::PtyDevice*> served{nullptr};
  NspEmu::FapEmulator programmer(slave, [&served](const NspEmu::Bytes& b) {
    if (SerialEmu::PtyDevice* p = served.load()) p->send(b);
  });
  auto pty = std::make_unique<SerialEmu::PtyDevice>(
      [&programmer](const std::uint8_t* b, std::size_t n) { programmer.receive(b, n); });
  served = pty.get();
  std::printf("pty %s\n", pty->slavePath().c_str());
  std::fflush(stdout);
  std::string line;
  while (!gStop) {
    pollfd in{STDIN_FILENO, POLLIN, 0};
    if (::poll(&in, 1, 50) <= 0 || !(in.revents & POLLIN)) continue;
    char c = 0;
    if (::read(STDIN_FILENO, &c, 1) != 1) {
      while (!gStop) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      break;
    }
    if (c != '\n') {
      line += c;
      continue;
    }
    if (line == "attach") programmer.attach();
    if (line == "detach") programmer.detach();
    line.clear();
  }
  served = nullptr;
  return 0;
}

// What the options say of the file-system dive computer's log files.
struct SelkaPlay {
  std::vector<NspEmu::Selka::Node> extraDives;
  std::vector<std::string> leftOut;
  bool lowerCase = false;
  std::string imagePath;
};

// The file's name (after the last "/") in lower case letters.
void lowerName(std::string& path) {
  for (std::size_t i = path.rfind('/') + 1; i < path.size(); ++i)
    path[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(path[i])));
}

// "NAME=TIME" of --selka-dive: the dive log file of that name and time.
bool parseDive(const std::string& text, const std::string& serial, NspEmu::Selka::Node& node) {
  const std::size_t equals = text.find('=');
  if (equals == 0 || equals == std::string::npos || equals + 1 == text.size() ||
      text.find('/') < equals)
    return false;
  NspEmu::Selka::LogContent content;
  content.dateTime = text.substr(equals + 1);
  content.serial = serial;
  node = {"0:/dives/" + text.substr(0, equals), false, NspEmu::Selka::logFile(content)};
  return true;
}

// The file-system dive computer of --selka; false when the image file
// cannot be written.
bool playSelka(NspEmu::DeviceModel& model, const SelkaPlay& play) {
  if (model.identity.name == NspEmu::Identity{}.name) model.identity.name = "SELKA";
  NspEmu::addZmlSettings(model);
  model.blocks.otherPathAnswer = NspEmu::zmlHistoryAnswer();
  std::vector<NspEmu::Selka::Node> nodes = NspEmu::Selka::logTree(model.identity.serial);
  nodes.insert(nodes.end(), play.extraDives.begin(), play.extraDives.end());
  for (const std::string& directory : play.leftOut)
    nodes = NspEmu::Selka::without(std::move(nodes), directory);
  if (play.lowerCase)
    for (NspEmu::Selka::Node& node : nodes)
      if (!node.directory && node.path.substr(node.path.rfind('/') + 1) != "FILECNT.DAT")
        lowerName(node.path);
  if (!play.imagePath.empty()) {
    const std::string errors = NspEmu::Selka::writeFatImage(nodes, play.imagePath);
    if (!errors.empty()) {
      std::fprintf(stderr, "nsp-emulator: %s: %s\n", play.imagePath.c_str(), errors.c_str());
      return false;
    }
  }
  NspEmu::Selka::addNodes(model, nodes);
  NspEmu::Selka::addNodes(model, {{"0:/FTDEBUG.TXT", false, {'d', 'e', 'b', 'u', 'g'}}});
  return true;
}

// The third-generation watch of --pivra.
void playPivra(NspEmu::DeviceModel& model, bool named, bool hardwareGiven,
               const std::string& realSerial) {
  if (!named) model.identity.name = "Pivra";
  if (!hardwareGiven) model.identity.hardware = {'A', 1, 0};
  model.watch.enabled = true;
  model.watch.realSerial = realSerial.empty() ? "PV" + model.identity.serial : realSerial;
  NspEmu::addPivraMoves(model);
}

// The watch's side of --pivra while it serves: "request" lines of standard
// input become the watch's own path reads, and the answers the host
// completes are printed. Returns when told to stop.
void servePivra(NspEmu::NspEmulator& emulator) {
  std::string line;
  bool input = true;
  std::uint16_t number = 0x0700;
  std::set<std::uint16_t> printed;
  while (!gStop) {
    pollfd in{STDIN_FILENO, POLLIN, 0};
    if (!input || ::poll(&in, 1, 50) <= 0 || !(in.revents & (POLLIN | POLLHUP))) {
      if (!input) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } else {
      char c = 0;
      if (::read(STDIN_FILENO, &c, 1) != 1) {
        input = false;
      } else if (c != '\n') {
        line += c;
      } else {
        if (line == "request") {
          const std::uint16_t own = number;
          number = static_cast<std::uint16_t>(number + 0x100);
          emulator.update([own](NspEmu::DeviceModel& m) {
            m.queuedRequests.push_back(NspEmu::pivraWatchRequest(own));
          });
          std::printf("queued %u\n", static_cast<unsigned>(own));
          std::fflush(stdout);
        }
        line.clear();
      }
    }
    for (const auto& [packet, own] : emulator.state().deviceRequests) {
      if (!own.complete || !printed.insert(packet).second) continue;
      std::printf("answer %u %zu\n", static_cast<unsigned>(packet), own.answer.size());
      std::fflush(stdout);
    }
  }
}

// The line of --print-requests.
void printRequest(const NspEmu::ReceivedRequest& request) {
  std::string line = "request " + std::to_string(request.id) + "." + std::to_string(request.subId);
  const bool withPath = request.id == 16 &&
                        (request.subId == 0 || request.subId == 4 || request.subId == 8);
  if (withPath && request.data.size() > 4) {
    const auto begin = request.data.begin() + 4;
    line += " " + std::string(begin, std::find(begin, request.data.end(), 0));
  }
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  NspEmu::DeviceModel model;
  NspEmu::Behaviour behaviour;
  bool pty = false, tcp = false, framingGiven = false, fap = false;
  bool selka = false, printRequests = false;
  bool pivra = false, named = false, hardwareGiven = false;
  std::string linkPath, realSerial;
  std::vector<std::string> diveTexts;
  SelkaPlay play;
  unsigned long tcpPort = 0, number = 0;
  NspEmu::Framing framing = NspEmu::Framing::None;

  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    const auto take = [&] { return value ? (++i, true) : false; };
    if (arg == "--pty") {
      pty = true;
    } else if (arg == "--tcp" && take() && parseNumber(value, 65535, tcpPort)) {
      tcp = true;
    } else if (arg == "--framing" && take() && NspEmu::parseFraming(value, framing)) {
      framingGiven = true;
    } else if (arg == "--name" && take()) {
      model.identity.name = value;
      named = true;
    } else if (arg == "--serial" && take()) {
      model.identity.serial = value;
    } else if (arg == "--sw" && take() && parseVersion(value, model.identity.software)) {
    } else if (arg == "--hw" && take() && parseVersion(value, model.identity.hardware)) {
      hardwareGiven = true;
    } else if (arg == "--bsl" && take() && parseVersion(value, model.identity.bootLoader)) {
    } else if (arg == "--max-packet" && take() && parseNumber(value, 0xFFFFFFFFul, number)) {
      model.identity.maxPacketSize = static_cast<std::uint32_t>(number);
    } else if (arg == "--basic-query") {
      model.identity.extendedQuery = false;
    } else if (arg == "--connection-id" && take() && parseNumber(value, 65535, number)) {
      model.assignedConnectionId = static_cast<std::uint16_t>(number);
    } else if (arg == "--battery" && take() && parseNumber(value, 255, number)) {
      model.batteryLevel = static_cast<std::uint8_t>(number);
    } else if (arg == "--reboots" && take() && parseNumber(value, 3600000, number)) {
      behaviour.reboots = true;
      behaviour.rebootTime = std::chrono::milliseconds(number);
    } else if (arg == "--zml-settings") {
      NspEmu::addZmlSettings(model);
    } else if (arg == "--fap") {
      fap = true;
    } else if (arg == "--link" && take() && *value) {
      linkPath = value;
    } else if (arg == "--selka") {
      selka = true;
    } else if (arg == "--pivra") {
      pivra = true;
    } else if (arg == "--real-serial" && take()) {
      realSerial = value;
    } else if (arg == "--selka-dive" && take()) {
      diveTexts.push_back(value);
    } else if (arg == "--selka-without" && take() && *value) {
      play.leftOut.push_back(value);
    } else if (arg == "--selka-silent-after" && take() &&
               parseNumber(value, 0xFFFFFFFFul, number)) {
      behaviour.fileOpensLeft = static_cast<unsigned int>(number);
    } else if (arg == "--selka-lower-case") {
      play.lowerCase = true;
    } else if (arg == "--fat-image" && take() && *value) {
      play.imagePath = value;
    } else if (arg == "--print-requests") {
      printRequests = true;
    } else if (arg == "--watch" && take()) {
      std::string error;
      if (!NspEmu::loadWatchFiles(model, value, &error)) {
        std::fprintf(stderr, "nsp-emulator: %s\n", error.c_str());
        return 1;
      }
    } else if (arg == "--belt") {
      NspEmu::addBeltConfiguration(model);
    } else if (arg == "--silent") {
      behaviour.silent = true;
    } else {
      return usage();
    }
  }
  if (pty == tcp || (fap && !pty) || (!linkPath.empty() && (!pty || fap))) return usage();
  if (!framingGiven) framing = pty ? NspEmu::Framing::SerialCrc32 : NspEmu::Framing::None;
  const bool selkaOptions = !diveTexts.empty() || !play.leftOut.empty() || play.lowerCase ||
                            !play.imagePath.empty();
  if (selkaOptions && !selka) return usage();
  for (const std::string& text : diveTexts) {
    NspEmu::Selka::Node node;
    if (!parseDive(text, model.identity.serial, node)) return usage();
    play.extraDives.push_back(std::move(node));
  }
  if (selka && !playSelka(model, play)) return 1;
  if (model.watch.enabled) NspEmu::playWatchFirmware(model);
  if (pivra && (selka || fap)) return usage();
  if (!realSerial.empty() && !pivra) return usage();
  if (pivra) playPivra(model, named, hardwareGiven, realSerial);

  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  // The restart thread reaches the device only while it is served; both
  // outlive the emulator, which ends that thread.
  std::mutex servedMutex;
  NspEmu::FdDevice* served = nullptr;  // guarded by servedMutex
  try {
    NspEmu::NspEmulator emulator(model);
    emulator.setBehaviour(behaviour);
    if (printRequests) emulator.setRequestListener(&printRequest);
    if (fap) return runProgrammer(emulator);
    std::unique_ptr<NspEmu::FdDevice> device;
    emulator.setRebootListener([&servedMutex, &served](bool back) {
      std::lock_guard<std::mutex> lock(servedMutex);
      if (served) served->setPresent(back);
    });
    if (pty) {
      device = NspEmu::FdDevice::openPty(emulator, framing);
      if (!linkPath.empty()) device->linkAs(linkPath);
      std::printf("pty %s\n", device->slavePath().c_str());
    } else {
      device = NspEmu::FdDevice::listenTcp(emulator, framing, static_cast<std::uint16_t>(tcpPort));
      std::printf("tcp 127.0.0.1 %u\n", static_cast<unsigned>(device->port()));
    }
    {
      std::lock_guard<std::mutex> lock(servedMutex);
      served = device.get();
    }
    std::fflush(stdout);
    if (pivra) servePivra(emulator);
    while (!gStop) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::lock_guard<std::mutex> lock(servedMutex);
    served = nullptr;
    const NspEmu::DeviceModel last = emulator.state();
    if (last.watch.enabled) {
      const auto synced = last.watch.commands.find(27);
      std::printf("synced %u\n", synced == last.watch.commands.end() ? 0u : synced->second);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "nsp-emulator: %s\n", e.what());
    return 1;
  }
  return 0;
}
