// holvine-watch-fixtures DIR [--logs N] [--seconds N] [--no-flash]: writes
// the files of an emulated first GPS watch (see WatchFixtures.h) into DIR
// for nsp-emulator --watch DIR. Exit status 0 when every file was written.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "WatchFixtures.h"

// Parses the options, then builds the logs, the PMEM space from them and the flash from that, so
// all files describe the same exercises. Wrong arguments give exit status 2, a failure while
// building or writing gives 1.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: holvine-watch-fixtures DIR [--logs N] [--seconds N] [--no-flash]\n");
    return 2;
  }
  unsigned logs = 3, seconds = 5;
  bool flash = true;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option that needs a value but comes last fails this test and ends up in the unknown
    // argument branch.
    if (arg == "--logs" && i + 1 < argc) {
      logs = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
    } else if (arg == "--seconds" && i + 1 < argc) {
      seconds = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
    } else if (arg == "--no-flash") {
      flash = false;
    } else {
      std::fprintf(stderr, "unknown argument %s\n", argv[i]);
      return 2;
    }
  }
  try {
    const auto exercises = WatchFixtures::exerciseLogs(logs, seconds);
    const auto pmem = WatchFixtures::pmemImage(exercises);
    WatchFixtures::Waypoint home;
    home.name = "Home1";
    // Degrees times 10^7: 60.17 north and 24.94 east.
    home.latitude = 601700000;
    home.longitude = 249400000;
    // Without the flash the empty buffer tells writeFiles() to write no extflash.bin, and mkfs.fat
    // and mcopy are not needed.
    const auto flashImage = flash ? WatchFixtures::extFlashImage(pmem) : WatchFixtures::Bytes{};
    if (!WatchFixtures::writeFiles(argv[1], exercises, WatchFixtures::settingsSet(),
                                   {WatchFixtures::waypointRecord(home)}, pmem, flashImage)) {
      std::fprintf(stderr, "could not write the files into %s\n", argv[1]);
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "holvine-watch-fixtures: %s\n", e.what());
    return 1;
  }
  return 0;
}
