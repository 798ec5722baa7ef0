// The table of device classes registered with the device factory.
//
// Each device family adds its rows here when its class exists (its header
// to the includes and its library to the DEPS of this folder), keeping
// this order, which is the order of the factory's class list:
//
//   #  class name                  creation function of        host
//   1  "Ornboot"                   WendleDevice                NSP
//   2  "Ornbelt"                   WendleDevice                NSP
//   3  "VantorDevice"              VantorDevice                CSP
//   4  "Kalder2Device"             Kalder2Device               CSP
//   5  "Tesmo2Device"              Tesmo2Device                CSP
//   6  "Lumar2Device"              Lumar2Device                CSP
//   7  "NerioProd"                 Lumar2Device                CSP
//   8  "TulloZenkRental"           Lumar2Device                CSP
//   9  "TulloZenk"                 Lumar2Device                CSP
//  10  "LumarFDevice"              LumarFDevice                CSP
//  11  "BriscaZenk"                Tesmo2Device                CSP
//  12  "Lumar"                     Lumar                       CSP
//  13  "Tesmo"                     Tesmo                       CSP
//  14  "Kalder"                    Kalder                      CSP
//  15  "Tralox"                    Tralox                      CSP
//  16  "Ravik3"                    Ravik3                      CSP
//  17  "ACWDevice"                 ACWDevice                   ACW
//  18  "Pivra"                     PivraDevice                 NSP
//  19  "Wendle"                    WendleDevice                NSP
//  20  "Quarnel"                   QuarnelDevice               NSP
//  21  "QuarnelDevice_Legacy_2_0"  QuarnelDevice_Legacy_2_0    NSP
//  22  "QuarnelDevice_Legacy_1_0"  QuarnelDevice_Legacy_1_0    NSP
//  23  "QuarnelDevice_Legacy_1_5"  QuarnelDevice_Legacy_1_5    NSP
//  24  "QuarnelDevice_Legacy_1_8"  QuarnelDevice_Legacy_1_8    NSP
//  25  "Navpuck"                   NavpuckDevice               NSP
//  26  "DummyBridge"               DummyBridgeDevice           NSP
//  27  "Selka"                     SelkaDevice                 NSP
//  28  "FAP"                       FactoryProgrammer           plain ProtocolHost
//
// A row is {"<class name>", &createDevice<Class>} (device/DeviceCreation.h)
// or the class's own creation function; the creation function
// takes the host the matcher made for the catalogue row (of the host type
// above) and the port's DeviceInfoCache. Catalogue rows whose class is
// not registered yet are tried and rejected by the matcher with a log
// line.
#include "registry/DeviceClasses.h"

#include <mutex>

#include "devicebase/DummyBridgeDevice.h"
#include "devicebase/FactoryProgrammer.h"
#include "dive/acw/AcwDevice.h"
#include "dive/upgraded/Kalder2Device.h"
#include "dive/upgraded/Lumar2Device.h"
#include "dive/compact/FirstGenNerio.h"
#include "dive/compact/SecondGenBig.h"
#include "dive/upgraded/Tesmo2Device.h"
#include "dive/compact/Tralox.h"
#include "dive/upgraded/VantorDevice.h"
#include "platformdevices/selka/SelkaDevice.h"
#include "platformdevices/pivra/PivraDevice.h"
#include "platformdevices/sorvel/NavpuckDevice.h"
#include "platformdevices/sorvel/QuarnelDevice.h"
#include "platformdevices/sorvel/QuarnelLegacyDevice.h"
#include "platformdevices/sorvel/WendleDevice.h"

namespace Registry {

using Discovery::DeviceClassRow;

std::vector<DeviceClassRow> beltDeviceClasses() {
  return {
      // Rows 1 and 2.
      {"Ornboot", &createDevice<WendleDevice>},
      {"Ornbelt", &createDevice<WendleDevice>},
  };
}

std::vector<DeviceClassRow> deviceClasses() {
  return {
      // Rows 3 to 28.
      {"VantorDevice", &createDevice<VantorDevice>},
      {"Kalder2Device", &createDevice<Kalder2Device>},
      {"Tesmo2Device", &createDevice<Tesmo2Device>},
      {"Lumar2Device", &createDevice<Lumar2Device>},
      {"NerioProd", &createDevice<Lumar2Device>},
      {"TulloZenkRental", &createDevice<Lumar2Device>},
      {"TulloZenk", &createDevice<Lumar2Device>},
      {"LumarFDevice", &createDevice<LumarFDevice>},
      {"BriscaZenk", &createDevice<Tesmo2Device>},
      {"Lumar", &createDevice<Lumar>},
      {"Tesmo", &createDevice<Tesmo>},
      {"Kalder", &createDevice<Kalder>},
      {"Tralox", &createDevice<Tralox>},
      {"Ravik3", &createDevice<Ravik3>},
      {"ACWDevice", &createDevice<ACWDevice>},
      {"Pivra", &createDevice<PivraDevice>},
      {"Wendle", &createDevice<WendleDevice>},
      {"Quarnel", &createDevice<QuarnelDevice>},
      {"QuarnelDevice_Legacy_2_0", &createDevice<QuarnelDevice_Legacy_2_0>},
      {"QuarnelDevice_Legacy_1_0", &createDevice<QuarnelDevice_Legacy_1_0>},
      {"QuarnelDevice_Legacy_1_5", &createDevice<QuarnelDevice_Legacy_1_5>},
      {"QuarnelDevice_Legacy_1_8", &createDevice<QuarnelDevice_Legacy_1_8>},
      {"Navpuck", &createDevice<NavpuckDevice>},
      {"DummyBridge", &DummyBridgeDevice::create},
      {"Selka", &createDevice<SelkaDevice>},
      {"FAP", &FactoryProgrammer::create},
  };
}

namespace {

std::mutex gAddedMutex;
std::vector<Discovery::DeviceClassRow>& added() {
  static std::vector<Discovery::DeviceClassRow> rows;  // guarded by gAddedMutex
  return rows;
}

}  // namespace

Discovery::DeviceClassTable deviceClassTable() {
  Discovery::DeviceClassTable table{beltDeviceClasses(), deviceClasses()};
  std::lock_guard<std::mutex> lock(gAddedMutex);
  table.others.insert(table.others.end(), added().begin(), added().end());
  return table;
}

void addDeviceClass(const Discovery::DeviceClassRow& row) {
  std::lock_guard<std::mutex> lock(gAddedMutex);
  added().push_back(row);
}

}  // namespace Registry
