// selka-image-download IMAGE DATA SERIAL: the file-system dive computer's
// event and dive logs read from the FAT image file IMAGE (setImageFile)
// into the log library of the data directory DATA, the loads the host's
// log download runs on the device. No export of libHolvineWrapper.so
// reaches setImageFile, so the end-to-end tests run this program, built
// from the archives the library is made of, beside the library's own
// download. The class queries an emulated device of that serial in
// process; its files come from the image alone. Prints the two results;
// exits 0 when the image was mounted and both loads succeeded.
#include <cstdio>
#include <memory>

#include "EmulatedConnection.h"
#include "platformdevices/selka/SelkaDevice.h"
#include "storage/LogLibrary.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: selka-image-download IMAGE DATA SERIAL\n");
    return 2;
  }
  NspEmu::DeviceModel model;
  model.identity.name = "SELKA";
  model.identity.serial = argv[3];
  NspEmu::EmulatedConnection connection(NspEmu::Framing::None, model);
  Holvine::LogLibrary library;
  library.load(argv[2]);
  DeviceInfoCache cache;
  const auto device = std::make_shared<SelkaDevice>(connection.sharedHost(), cache);
  device->setLogLibrary(&library);
  if (!device->setImageFile(argv[1])) {
    std::fprintf(stderr, "selka-image-download: %s is no FAT image\n", argv[1]);
    return 1;
  }
  const DeviceResult events = device->loadEventLogs();
  const DeviceResult dives = device->loadDiveLogs();
  std::printf("events %d dives %d\n", static_cast<int>(events), static_cast<int>(dives));
  return events == DeviceResult::OK && dives == DeviceResult::OK ? 0 : 1;
}
