// The emulated third-generation watch the watch's tests start from: a
// "Pivra" of hardware letter B on firmware 2.0.0 with its real serial and
// the watch application answered. Header only.
#pragma once

#include "NspDeviceModel.h"

namespace PivraTest {

inline NspEmu::DeviceModel pivraWatch() {
  NspEmu::DeviceModel model;
  model.identity.name = "Pivra";
  model.identity.serial = "PW0001";
  model.identity.hardware = {'B', 1, 0};
  model.identity.software = {2, 0, 0};
  model.watch.enabled = true;
  model.watch.realSerial = "PV0000000042";
  return model;
}

}  // namespace PivraTest
