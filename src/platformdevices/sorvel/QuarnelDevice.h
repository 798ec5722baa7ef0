// QuarnelDevice: the first GPS watch family over NSP. Valid by its
// hardware letter, sized by it, with the 188-byte settings set (read into
// the host's "settings" tree with the declination, written back with the
// pairing prefixes and the declination bytes), the waypoint list read
// with the settings and written with them, and the log download: the device tree, every new log
// of the watch's log memory stored by the log library, then the mark that
// the logs are synchronised (QuarnelDeviceLogs.cpp).
//
// Threads and results as SorvelDevice.
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <memory>
#include <vector>

#include "device/DeviceCreation.h"
#include "platformdevices/sorvel/QuarnelRouteStore.h"
#include "platformdevices/sorvel/QuarnelSettings.h"
#include "platformdevices/sorvel/QuarnelWaypoints.h"
#include "platformdevices/sorvel/SorvelDevice.h"

class QuarnelDevice : public SorvelDevice, public DeviceCreation<QuarnelDevice> {
 public:
  static constexpr std::uint32_t kLogAreaLength = 0x3C0000;
  static constexpr std::uint32_t kExtFlashSize = 0x400000;
  // Where the route store begins in the watch's persistent memory, and
  // the size of its header.
  static constexpr std::uint32_t kRouteStoreAddress = 270000;
  static constexpr std::uint32_t kRouteHeaderSize = 32;
  // The persistent memory areas of the sport modes and of the satellite
  // prediction data, with the most each may hold.
  static constexpr std::uint32_t kCustomModeAddress = 0x2000;
  static constexpr std::uint32_t kCustomModeLimit = 10240;
  static constexpr std::uint32_t kSgeeAddress = 460000;
  static constexpr std::uint32_t kSgeeLimit = 160000;

  QuarnelDevice(std::shared_ptr<Tessarine::ProtocolHost> host, bool skipQuery);
  QuarnelDevice(std::shared_ptr<Tessarine::ProtocolHost> host, DeviceInfoCache& cache);
  QuarnelDevice(const NspExtendedDeviceInfo& info, std::shared_ptr<Tessarine::ProtocolHost> host);

  // Queries first when the identity is not known yet; then the hardware
  // letters B, E, F, G, J, K and S are valid.
  bool isValid() override;
  std::string getClassName() override;
  // 16,384 and 0x40000 below hardware letter 'G', else 65,536 and 0x80000.
  std::uint32_t getRamSize() override;
  std::uint32_t getFlashSize() override;
  std::uint32_t getExtFlashSize() override;

  // Fills the set from the tree's "settings" (a missing "settings" throws
  // the tree's bad-path error) without talking to the watch.
  DeviceResult saveBinSettings(const boost::property_tree::ptree& tree,
                               Tessarine::Quarnel::SettingsSet& set);
  // Converts the tree's "settings" into set and, when write is set, writes
  // it: with the option "zmlsettings" nothing is sent (NOT_SUPPORTED, or
  // ERROR when the set gives no tree). Under the operation lock.
  DeviceResult saveSettings(const boost::property_tree::ptree& tree,
                            Tessarine::Quarnel::SettingsSet& set, bool write);
  using EndDevice::saveSettings;

  // Replaces the watch's waypoint list with the nodes of the tree (any
  // key): converts and checks every node first, then erases every
  // waypoint, clears the route store (its result not looked at) and writes
  // the records in the watch's order. OK, or the mapped result of the
  // first request that failed (the records written before it stay). A node
  // without "name" or "timestamp" throws the tree's bad-path error, a node
  // that cannot be converted (a "timestamp" that does not parse included)
  // DeviceException "Failed to convert waypoints"; either way before
  // anything is sent.
  DeviceResult saveWaypoints(const boost::property_tree::ptree& waypoints);

  // How many unanswered waypoint reads in a row end a waypoint load.
  static constexpr unsigned kDefaultUnansweredWaypointReads = 3;
  void setUnansweredWaypointReads(unsigned count) { mUnansweredWaypointReads = count ? count : 1; }

  // Empties the route store: writes the 32-byte header of an empty plain
  // store at its address, with no finalize. OK or the mapped result of the
  // write (with an ERROR line). Under the operation lock.
  DeviceResult clearRoutes();

  // The route store image's size (QuarnelRouteStore.h).
  std::uint32_t getRouteStoreSize() const { return Tessarine::Quarnel::RouteStore::kSize; }
  // Builds the plain route store image of the tree's routes into buffer
  // (getRouteStoreSize() bytes). Without write: size receives the image
  // size and nothing is sent. With write: sends the header and the route
  // records at the store's address, the point records at its point area
  // and the finalize (size left alone). A limit exceeded gives
  // NOT_VALID_DATA with nothing sent; a failed request its mapped result
  // (parts written before it stay). The tree's errors and DeviceException
  // "Failed to convert routepoint" are thrown before anything is sent.
  // Under the operation lock.
  DeviceResult saveRoutes(const boost::property_tree::ptree& routes, std::uint8_t* buffer,
                          std::uint32_t& size, bool write);
  // The same into a buffer of its own, written.
  DeviceResult saveRoutes(const boost::property_tree::ptree& routes);
  // The plain image, not written.
  DeviceResult saveBinRoutes(const boost::property_tree::ptree& routes, std::uint8_t* buffer,
                             std::uint32_t& size);
  // As saveRoutes with the altitude-graph layout.
  DeviceResult saveRoutesWithAltiGraphRoutePoints(const boost::property_tree::ptree& routes,
                                                  std::uint8_t* buffer, std::uint32_t& size,
                                                  bool write);

  // Writes the parts of the tree that are given (filled by the host before
  // the call: EndDevice::saveDevice), in this order: "settings" (with its
  // waypoints and routes), "custom_modes", "rules", and "zml.Plans" with
  // the option "trainingprogram". Every image is built and checked before
  // anything is sent; the watch's waypoints are only touched when the
  // settings carry "waypoints". Stops at the first failure (what was
  // written before stays).

  // Sport modes from the device tree: the converter's image (ERROR when it
  // cannot be built or is over 10,240 bytes), written at 0x2000 and
  // finalized.
  DeviceResult saveCustomModes(const boost::property_tree::ptree& tree);
  // The rule store of the "rules" tree, built and written at the
  // catalogue's place: NOT_VALID_DATA when it cannot be built or written.
  DeviceResult saveRules(const boost::property_tree::ptree& rules);
  // The training program of the tree's "zml.Plans" (the header alone for
  // a plan without items) at the image's place: NOT_VALID_DATA when the
  // image is not valid.
  DeviceResult saveTrainingProgram(const boost::property_tree::ptree& tree);
  // Satellite prediction data at 460,000, finalized: NOT_VALID_DATA with
  // nothing sent for more than 160,000 bytes (a cut file is corrupt).
  DeviceResult updateSgee(const std::uint8_t* data, std::uint32_t length) override;

  // The "settings" tree of a set (declination included).
  static boost::property_tree::ptree settingsTree(const Tessarine::Quarnel::SettingsSet& set);

 protected:
  // Reads the set (and the waypoints) into the tree's "settings" and
  // "waypoints".
  DeviceResult doLoadSettings(boost::property_tree::ptree& tree) override;
  DeviceResult doSaveSettings(const boost::property_tree::ptree& tree) override;
  // The last step of a settings load: the watch's waypoints into the
  // tree's "waypoints"; ERROR, logged, when they cannot be read (the points
  // read before a watch that stopped answering stay in the tree).
  DeviceResult putWaypoints(boost::property_tree::ptree& tree);
  DeviceResult doLoadDevice() override;
  // Throws DeviceException when the count cannot be read or the watch
  // stopped answering (readWaypoints).
  boost::property_tree::ptree doLoadWaypoints() override;
  // Reads the watch's waypoints into list: a record the watch refuses is
  // skipped; the read ends at a port that has gone, or after
  // unansweredWaypointReads unanswered reads in a row (false, ERROR line,
  // list keeps the points read). Throws DeviceException when the count
  // cannot be read.
  bool readWaypoints(boost::property_tree::ptree& list);
  virtual DeviceResult doSaveWaypoints(const boost::property_tree::ptree& waypoints);
  virtual DeviceResult doClearRoutes();
  // The waypoint record of this firmware: loading, converting and writing
  // follow it.
  virtual const Tessarine::Quarnel::WaypointLayout& waypointLayout() const;
  // The records of a waypoint tree in the watch's order (the conversion
  // errors of saveWaypoints), and their write: erase, route clear (when
  // the record has routes), records.
  std::vector<Tessarine::Quarnel::WaypointBytes> waypointRecords(
      const boost::property_tree::ptree& waypoints);
  DeviceResult writeWaypoints(const std::vector<Tessarine::Quarnel::WaypointBytes>& records);
  // Sends a built route store: header and routes, points, finalize.
  DeviceResult writeRouteStore(const std::uint8_t* buffer,
                               const Tessarine::Quarnel::RouteStoreContents& contents);
  DeviceResult doSaveDevice() override;
  // Runs the raw write of an area and its finalize, with the operation's
  // ERROR lines; the DEBUG success line when succeeded is set.
  DeviceResult writePmemArea(const char* operation, std::uint32_t address,
                             const std::uint8_t* data, std::uint32_t length, bool succeeded);
  // The one road of every public route save (saveRoutes,
  // saveBinRoutes, saveRoutesWithAltiGraphRoutePoints): builds the image
  // and, with write, sends it. A firmware without routes overrides it.
  virtual DeviceResult doSaveRouteStore(const boost::property_tree::ptree& routes,
                                        Tessarine::Quarnel::RouteLayout layout,
                                        std::uint8_t* buffer, std::uint32_t& size, bool write);

  // Firmware-specific steps of the writes above: the sport mode image's
  // write, whether the watch keeps a rule store (when not, the rules are
  // skipped with skipRules and nothing is sent), and the satellite data
  // update under the operation lock.
  virtual DeviceResult writeCustomModeImage(const std::uint8_t* image, std::uint32_t length);
  virtual bool hasRuleStore() const;
  virtual DeviceResult skipRules();
  virtual DeviceResult doUpdateSgee(const std::uint8_t* data, std::uint32_t length);

  DeviceResult doSaveSettingsSet(const boost::property_tree::ptree& tree,
                                 Tessarine::Quarnel::SettingsSet& set, bool write);

 private:
  unsigned mUnansweredWaypointReads = kDefaultUnansweredWaypointReads;
};
