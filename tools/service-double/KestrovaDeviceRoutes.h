// Routes of the service double that play the web service's device records
// and what they lead to: records kept by serial (created by a post, read
// whole or as the settings marked changed, updated with the marks reset),
// rules and rule lists at the addresses records name, the planned
// training moves, the member record, and the user's private rules with
// their posting and deleting. Every route can be scripted to fail.
// Answers are written here from the service's documented forms, never by
// the client's own builders.
#pragma once

#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ServiceDouble.h"

namespace ServiceDouble {

class KestrovaDeviceRoutes {
 public:
  // What a scripted route answers instead of its kept state.
  enum class Script {
    Normal,          // from the kept state
    Unauthorized,    // 401
    NotFound,        // 404, whatever is kept (also after a post)
    Unavailable,     // 503
    NotJson,         // 200 with text that is no JSON
    ObjectForArray,  // 200 with an object where an array belongs (arrays only)
  };

  // Installs POST /userdevices/, the training plan, /members/private,
  // /rules/private and POST /rules/.
  explicit KestrovaDeviceRoutes(Server& server);

  // The serial as it appears in a request path: letters, digits and
  // "-._~" as they are, every other byte as %XX.
  static std::string pathSerial(const std::string& serial);

  // Serves GET and PUT /userdevices/<serial>, 404 until the record exists.
  void serveSerial(const std::string& serial);
  // Keeps a record (a JSON object) under its serial, with the names of the
  // "Settings" members the service marks as changed; serves the serial.
  void putRecord(const std::string& serial, const nlohmann::json& record,
                 const std::set<std::string>& changed = {});
  // What the service holds for a serial before the device is created (the
  // user's sport modes, rules): a post of that serial keeps these members
  // with the posted ones over them.
  void prepareRecord(const std::string& serial, const nlohmann::json& members);
  // The kept record (null when none) and its changed marks.
  nlohmann::json record(const std::string& serial) const;
  std::set<std::string> changedSettings(const std::string& serial) const;

  // GET path answers the JSON value (a rule object, or a rule list).
  void serve(const std::string& path, const nlohmann::json& value);
  // How a route's points are answered: as "RoutePoints", as
  // "CompressedRoutePoints" (the Base64 text of a gzip stream of the
  // array's JSON text, made here with zlib), or as a compressed text that
  // is no Base64 or whose bytes are no gzip stream.
  enum class PointsForm { Plain, Compressed, NotBase64, NotGzip };
  // GET path answers the route points (a JSON array) in that form; the
  // route's scripts apply.
  void serveRoutePoints(const std::string& path, const nlohmann::json& points, PointsForm form);

  // The planned training moves (an array) and the member record.
  void setPlans(const nlohmann::json& plans);
  void setMember(const nlohmann::json& member);

  // A private rule of the user, given its "RuleID" (the next free one
  // when it has none) and a "RuleURI" at /rules/<id>, where it is served
  // and can be deleted. A rule posted with the "Name" of a kept one is
  // refused with 409. Returns the identifier.
  std::int64_t addPrivateRule(nlohmann::json rule);
  std::vector<nlohmann::json> privateRules() const;

  // Scripts one route (method and path as routed, without query).
  void setScript(const std::string& method, const std::string& path, Script script);

 private:
  struct Record {
    nlohmann::json value;
    std::set<std::string> changed;
  };
  // The scripted answer of a route, if it has one; array routes take
  // ObjectForArray.
  std::optional<Reply> scripted(const JournalEntry& request, bool array) const;
  Reply readRecord(const JournalEntry& request, const std::string& serial) const;
  Reply updateRecord(const JournalEntry& request, const std::string& serial);
  Reply createRecord(const JournalEntry& request);
  Reply postRule(const JournalEntry& request);
  void servePrivateRule(std::int64_t id);

  Server& mServer;
  mutable std::mutex mMutex;
  std::map<std::string, Record> mRecords;
  std::map<std::string, nlohmann::json> mPrepared;
  std::map<std::pair<std::string, std::string>, Script> mScripts;
  std::map<std::int64_t, nlohmann::json> mRules;
  std::int64_t mNextRuleId = 1;
  nlohmann::json mPlans = nlohmann::json::array();
  nlohmann::json mMember = nlohmann::json::object();
};

}  // namespace ServiceDouble
