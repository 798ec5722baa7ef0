// The first GPS watch on older firmware: one class per generation, each
// derived from the next newer one, overriding only what its firmware does
// differently. 2.0 reads and writes the 132-byte settings set, 1.8 the
// 70-byte one and 1.5 (and 1.0) the 69-byte one; 1.5 has no routes (route
// clearing and saving send nothing); 1.0 keeps the 34-byte waypoint
// record without route fields. Each class accepts its own software range in
// isValid (the patch number never matters); the catalogue picks the class
// by the same version.
//
// Threads: the caller's, as QuarnelDevice.
#pragma once

#include "device/DeviceCreation.h"
#include "platformdevices/sorvel/QuarnelDevice.h"
#include "platformdevices/sorvel/QuarnelLegacySettings.h"

class QuarnelDevice_Legacy_2_0 : public QuarnelDevice,
                                 public DeviceCreation<QuarnelDevice_Legacy_2_0> {
 public:
  QuarnelDevice_Legacy_2_0(std::shared_ptr<Tessarine::ProtocolHost> host, bool skipQuery);
  QuarnelDevice_Legacy_2_0(std::shared_ptr<Tessarine::ProtocolHost> host, DeviceInfoCache& cache);
  ~QuarnelDevice_Legacy_2_0() override;
  bool isValid() override;
  std::string getClassName() override;

 protected:
  DeviceResult doLoadSettings(boost::property_tree::ptree& tree) override;
  DeviceResult doSaveSettings(const boost::property_tree::ptree& tree) override;
  // The settings layout of this firmware.
  virtual const Tessarine::Quarnel::LegacyLayout& layout() const;
  // True when software major.minor is this class's.
  virtual bool acceptsSoftware(int major, int minor) const;
  // The "routes" child of a settings save.
  virtual DeviceResult saveLegacyRoutes(const boost::property_tree::ptree& routes);
};

class QuarnelDevice_Legacy_1_8 : public QuarnelDevice_Legacy_2_0,
                                 public DeviceCreation<QuarnelDevice_Legacy_1_8> {
 public:
  using DeviceCreation<QuarnelDevice_Legacy_1_8>::create;
  QuarnelDevice_Legacy_1_8(std::shared_ptr<Tessarine::ProtocolHost> host, bool skipQuery);
  QuarnelDevice_Legacy_1_8(std::shared_ptr<Tessarine::ProtocolHost> host, DeviceInfoCache& cache);
  ~QuarnelDevice_Legacy_1_8() override;
  std::string getClassName() override;

 protected:
  const Tessarine::Quarnel::LegacyLayout& layout() const override;
  bool acceptsSoftware(int major, int minor) const override;
  // Sport modes: erase, write the image, validate (-7 when the watch
  // refuses it). No rule store: rules are skipped, OK. Satellite data:
  // written whole, then activated (-4 when activation fails).
  DeviceResult writeCustomModeImage(const std::uint8_t* image, std::uint32_t length) override;
  bool hasRuleStore() const override;
  DeviceResult skipRules() override;
  DeviceResult doUpdateSgee(const std::uint8_t* data, std::uint32_t length) override;
};

class QuarnelDevice_Legacy_1_5 : public QuarnelDevice_Legacy_1_8,
                                 public DeviceCreation<QuarnelDevice_Legacy_1_5> {
 public:
  using DeviceCreation<QuarnelDevice_Legacy_1_5>::create;
  QuarnelDevice_Legacy_1_5(std::shared_ptr<Tessarine::ProtocolHost> host, bool skipQuery);
  QuarnelDevice_Legacy_1_5(std::shared_ptr<Tessarine::ProtocolHost> host, DeviceInfoCache& cache);
  ~QuarnelDevice_Legacy_1_5() override;
  std::string getClassName() override;

 protected:
  const Tessarine::Quarnel::LegacyLayout& layout() const override;
  bool acceptsSoftware(int major, int minor) const override;
  // No routes on this firmware: nothing is sent, OK, whichever public
  // route entry is called (an image asked without write is still built).
  DeviceResult doClearRoutes() override;
  DeviceResult saveLegacyRoutes(const boost::property_tree::ptree& routes) override;
  DeviceResult doSaveRouteStore(const boost::property_tree::ptree& routes,
                                Tessarine::Quarnel::RouteLayout layout, std::uint8_t* buffer,
                                std::uint32_t& size, bool write) override;
};

class QuarnelDevice_Legacy_1_0 : public QuarnelDevice_Legacy_1_5,
                                 public DeviceCreation<QuarnelDevice_Legacy_1_0> {
 public:
  using DeviceCreation<QuarnelDevice_Legacy_1_0>::create;
  QuarnelDevice_Legacy_1_0(std::shared_ptr<Tessarine::ProtocolHost> host, bool skipQuery);
  QuarnelDevice_Legacy_1_0(std::shared_ptr<Tessarine::ProtocolHost> host, DeviceInfoCache& cache);
  ~QuarnelDevice_Legacy_1_0() override;
  std::string getClassName() override;

 protected:
  bool acceptsSoftware(int major, int minor) const override;
  // The 34-byte record: names of up to 16 bytes with no terminator, no
  // route fields, ordered by time then name; the erase clears no routes.
  const Tessarine::Quarnel::WaypointLayout& waypointLayout() const override;
};
