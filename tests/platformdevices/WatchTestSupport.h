// What the watch tests share: an emulated first GPS watch (the watch
// application enabled with fixture logs, settings and waypoints) and the
// requests it received of one application sub-id.
#pragma once

#include <cstdint>
#include <vector>

#include "EmulatedConnection.h"
#include "NspWire.h"
#include "WatchFixtures.h"
#include "storage/LogLibrary.h"
#include "tasks/TaskTestSupport.h"

namespace WatchTest {

constexpr std::uint8_t kApp = 11;

// A watch with hardware letter 'G', serial "QW0001", the name its
// catalogue row matches, and count fixture logs.
inline NspEmu::DeviceModel watchModel(unsigned logs = 2) {
  NspEmu::DeviceModel model;
  model.identity.name = "Plenn";
  model.identity.serial = "QW0001";
  model.identity.hardware = {'G', 1, 0};
  model.identity.software = {1, 6, 0};
  NspEmu::WatchApp& app = model.watch;
  app.enabled = true;
  app.settings = WatchFixtures::settingsSet();
  const auto exercises = WatchFixtures::exerciseLogs(logs);
  app.slices.assign(exercises.begin(), exercises.end());
  app.pmem = WatchFixtures::pmemImage(exercises);
  model.memories[7] = NspEmu::Bytes(WatchFixtures::kExtFlashSize, 0xFF);
  return model;
}

inline std::vector<NspEmu::WireMessage> appRequests(NspEmu::NspEmulator& emulator, int subId) {
  std::vector<NspEmu::WireMessage> found;
  for (const auto& request : emulator.requests())
    if (request.id == kApp && (subId < 0 || request.subId == subId)) found.push_back(request);
  return found;
}

// A log library of the test's own (load it with a scratch directory).
class Library : public Holvine::LogLibrary {
 public:
  Library() = default;
};

// Waits of a tenth of a second, so silence is given up quickly.
struct ShortWaits : TaskTest::SettingScope {
  explicit ShortWaits(Tessarine::NspHost& host)
      : TaskTest::SettingScope(host, "NSPTasks.defaultTimeout", "100") {}
};

}  // namespace WatchTest
