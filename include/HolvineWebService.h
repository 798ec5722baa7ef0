/* The web service object of libHolvineWrapper.so for C++ hosts.
 *
 * The host creates one object with Ombrel::WebService::create, owns it and
 * destroys it through the virtual destructor. Every operation blocks the
 * calling thread for its requests. One object serves one thread at a
 * time; the host may use different objects on different threads.
 *
 * Results are Ombrel::ServiceCode numbers: HTTP status numbers (200
 * success, 401 missing or refused credentials, 501 not available, 503
 * service unavailable, ...), 417 for a generic failure, and 1, which
 * Ombrel::webResultToStatusCode counts as success. Buffers handed out are
 * owned by the caller. */
#ifndef HOLVINE_WEB_SERVICE_H
#define HOLVINE_WEB_SERVICE_H

#include <boost/property_tree/ptree.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <system_error>

namespace Kestrova {
/* The servers of the web service: 0 nightly, 1 testing, 2 production,
 * 3 partner, 4 pre-production, 5 local, 6 external test, 7 development,
 * 8 cloud connectivity, 9 field test, 10 an address the host gives. */
enum ServiceType : std::uint32_t;
}  // namespace Kestrova

namespace Ombrel {

using ServiceCode = std::int32_t;

/* 1 and 200 give 200; 400, 401, 404, 408, 501 and 503 give themselves;
 * every other value gives 500. */
__attribute__((visibility("default"))) int webResultToStatusCode(ServiceCode code);

class __attribute__((visibility("default"))) WebService {
 public:
  using Tree = boost::property_tree::ptree;
  using Buffer = std::unique_ptr<std::uint8_t[]>;

  /* A new service object for the application key and a named server
   * (throughGateway: the client of the maker's gateway service). */
  static WebService* create(const std::string& appKey, Kestrova::ServiceType type,
                            bool throughGateway);
  /* The same for a server address ("http://host:port"). */
  static WebService* create(const std::string& appKey, const std::string& url,
                            bool throughGateway);

  virtual ~WebService();

  virtual Kestrova::ServiceType getServiceType() const = 0;
  virtual std::string getServerUrl() const = 0;
  virtual std::string getServiceTypeStr() const = 0;
  virtual std::string getAppKey() const = 0;
  virtual void setUser(const std::string& user) = 0;
  virtual std::string getUser() const = 0;
  virtual void setUserkey(const std::string& userkey) = 0;
  virtual std::string getUserkey() const = 0;
  /* 14 letters or digits from the system's random source. */
  virtual std::string createUserkey(const std::string& unused) = 0;
  virtual void setAdditionalUserAgent(const std::string& text) = 0;
  virtual ServiceCode syncDeviceMoves(Tree& tree, std::int32_t* syncedMoves, bool unused) = 0;
  virtual ServiceCode syncDeviceSettings(Tree& tree, bool allSettings) = 0;
  virtual ServiceCode syncDeviceSettings(Tree& tree, const std::string& unused,
                                         bool allSettings) = 0;
  virtual ServiceCode syncDeviceWaypoints(Tree& tree, bool first, bool second) = 0;
  virtual ServiceCode getSettingsSyncTimestamp(std::string& timestamp) = 0;
  virtual ServiceCode downloadFile(const std::string& address, Buffer* data,
                                   std::uint32_t* size) = 0;
  virtual ServiceCode getUserDevice(Tree& out, const std::string& serial, const std::string& model,
                                    const std::string& swVersion) = 0;
  virtual ServiceCode getRules(Tree& out, const std::string& query) = 0;
  virtual ServiceCode postRule(Tree& rule) = 0;
  virtual ServiceCode deleteRule(const std::string& address) = 0;
  virtual ServiceCode postTimeline(Tree& tree, std::error_code& error) = 0;
  virtual ServiceCode getTimeline(Tree& tree, std::error_code& error) = 0;
  /* Uploads the pending timeline events of one device (empty: every
   * device of the log library). */
  virtual ServiceCode syncTimeline(const std::string& serial);
  virtual ServiceCode getFirmwareVersion(Tree& out, const std::string& maxVersion,
                                         const std::string& serial, const Tree& device) = 0;
  virtual ServiceCode getFirmwareInfo(Tree& out, const std::string& id) = 0;
  virtual ServiceCode downloadFirmware(const std::string& address, Buffer* data,
                                       std::uint32_t* size);
  virtual ServiceCode getFirmwareVersion(const std::string& model, const std::string& serial,
                                         const std::string& hwVersion,
                                         const std::string& maxVersion, Tree& out);
  virtual ServiceCode downloadFirmware(Tree& tree, Buffer* data, std::uint32_t* size) = 0;
  virtual ServiceCode createDevice(Tree& tree) = 0;
  virtual ServiceCode getDeviceSettings(Tree& tree, bool allSettings) = 0;
  virtual ServiceCode getSgeeFile(std::string& file) = 0;
  virtual bool settingsChangedInServer(const std::string& serial, const std::string& model,
                                       const std::string& swVersion) = 0;
  virtual void setUrl(const std::string& url) = 0;
  virtual void setAppName(const std::string& name) = 0;
  virtual void setAppkey(const std::string& key) = 0;
  virtual std::string getUrl() const = 0;
  virtual std::string createUrl(const std::string& path, bool withKey) const = 0;

  /* The pending timeline events of one source, as one upload (and one
   * upload per event when the service refuses the batch). */
  ServiceCode postPendingTimeline(const std::string& source, const std::string& serial);
  /* Downloads the timeline of a source from the start date (empty: from
   * 2015-01-01) and stores it. */
  ServiceCode getKestrovaTimeline(const std::string& source, const std::string& startDate);
  /* A download address (holding "http" or ".zip") or a firmware identifier
   * whose description names the address. */
  ServiceCode fetchFirmware(const std::string& what, Buffer* data, std::uint32_t* size);
  /* Whether the service offers a newer firmware than the device tree's
   * ("Model", "HwVersion", "Descriptors.SwVersion", "Serial"); a valid
   * maximum version forces the offer. */
  bool isNewFirmwareAvailable(const Tree& device, std::string& address, std::string& version,
                              std::string& model, std::string& hwVersion,
                              const std::string& maxVersion, const std::string& serial,
                              bool force);
  bool isNewFirmwareAvailable(const std::string& serial, std::string& address,
                              std::string& version, std::string& model, std::string& hwVersion,
                              const std::string& maxVersion, bool force);
  /* Downloads the offered firmware into the log library unless it holds
   * it already; version receives the firmware's version. */
  bool downloadAndSaveNewFirmware(const std::string& serial, const std::string& maxVersion,
                                  std::string& version, bool force);

 protected:
  WebService() = default;
  WebService(const WebService&) = delete;
  WebService& operator=(const WebService&) = delete;
};

}  // namespace Ombrel

#endif
