// The web service's device records, rules, training plans and member
// record on the double.
#include "KestrovaDeviceRoutes.h"

#include <algorithm>
#include <cctype>

#include "ParvelRoutes.h"

namespace ServiceDouble {

using json = nlohmann::json;

namespace {

// This path serves twice: as the address new records are posted to, and as the prefix serveSerial
// appends an escaped serial to, so the closing slash has to stay.
constexpr const char* kRecords = "/userdevices/";
constexpr const char* kPlans = "/training/plannedtrainingprogram/plannedtrainingprogrammoves";

// Whether the query holds the pair key=value.
bool hasPair(const std::string& query, const std::string& key, const std::string& value) {
  // The pair is compared as raw text without percent-decoding, so it has to arrive spelled exactly
  // as here. Comparing whole pieces between ampersands keeps "xkey=true" or "key=trues" from
  // matching "key=true".
  const std::string wanted = key + "=" + value;
  std::size_t start = 0;
  while (start <= query.size()) {
    // For the last piece find gives npos, which min turns into the query's size; start then
    // becomes size + 1 and ends the loop. An empty query is still looked at once, as one empty
    // piece.
    const std::size_t end = std::min(query.find('&', start), query.size());
    if (query.compare(start, end - start, wanted) == 0) return true;
    start = end + 1;
  }
  return false;
}

// The value of key in the query, percent-decoded; empty when absent.
std::string pairValue(const std::string& query, const std::string& key) {
  std::size_t start = 0;
  while (start <= query.size()) {
    const std::size_t end = std::min(query.find('&', start), query.size());
    const std::string piece = query.substr(start, end - start);
    // Looking for the key with its "=" at position 0 keeps a longer key that merely ends in this
    // one from matching. The first matching pair wins, and a key with an empty value gives the
    // same result as an absent key.
    if (piece.rfind(key + "=", 0) == 0) {
      std::string value;
      const std::string raw = piece.substr(key.size() + 1);
      for (std::size_t i = 0; i < raw.size(); ++i) {
        // An escape is decoded when two hex digits follow the percent sign: "a%20b" gives "a b". A
        // cut or malformed one, as in "5%" or "%zz", is copied as it stands, which also keeps
        // std::stoi from throwing on text that is no number.
        if (raw[i] == '%' && i + 2 < raw.size() && std::isxdigit(static_cast<unsigned char>(raw[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(raw[i + 2]))) {
          value += static_cast<char>(std::stoi(raw.substr(i + 1, 2), nullptr, 16));
          // Together with the loop's own step this passes the percent sign and both digits.
          i += 2;
        } else {
          value += raw[i];
        }
      }
      return value;
    }
    start = end + 1;
  }
  return std::string();
}

Reply jsonReply(int status, const json& value) { return Reply::json(status, value.dump()); }

// The body's members replace the record's; its settings member by member.
void mergeInto(json& record, const json& body) {
  // Example: a record with Settings {"A":1,"B":2} and a body with Settings {"B":3} give
  // {"A":1,"B":3}. The merge goes one level deep: a setting that is itself an object is replaced
  // whole, and a null in the body is stored as null and does not remove the member.
  for (const auto& [key, value] : body.items()) {
    if (key == "Settings" && value.is_object() && record.contains("Settings") &&
        record["Settings"].is_object()) {
      for (const auto& [name, setting] : value.items()) record["Settings"][name] = setting;
    } else {
      // Settings also end up here when either side holds no object under that name, so the first
      // Settings a record gets are taken over complete.
      record[key] = value;
    }
  }
}

// The text goes through a json object, so quotes or backslashes in it are escaped by dump.
Reply message(int status, const std::string& text) {
  return jsonReply(status, json{{"Message", text}});
}

}  // namespace

// Each handler asks scripted() first, so a scripted failure leaves the kept state untouched, and
// locks mMutex afterwards because scripted() locks it too. The handlers hold this, so the object
// has to stay in place for as long as the server may call them.
KestrovaDeviceRoutes::KestrovaDeviceRoutes(Server& server) : mServer(server) {
  mServer.route("POST", kRecords, [this](const JournalEntry& request) {
    if (auto reply = scripted(request, false)) return *reply;
    return createRecord(request);
  });
  mServer.route("GET", kPlans, [this](const JournalEntry& request) {
    // The true marks an answer that is normally an array, which lets Script::ObjectForArray take
    // effect on this route.
    if (auto reply = scripted(request, true)) return *reply;
    std::lock_guard<std::mutex> lock(mMutex);
    return jsonReply(200, mPlans);
  });
  mServer.route("GET", "/members/private", [this](const JournalEntry& request) {
    if (auto reply = scripted(request, false)) return *reply;
    std::lock_guard<std::mutex> lock(mMutex);
    return jsonReply(200, mMember);
  });
  mServer.route("GET", "/rules/private", [this](const JournalEntry& request) {
    if (auto reply = scripted(request, true)) return *reply;
    // Without a type, or with an empty one, every private rule is listed. The list runs by
    // ascending RuleID, the order of the map.
    const std::string type = pairValue(request.query, "type");
    std::lock_guard<std::mutex> lock(mMutex);
    json list = json::array();
    for (const auto& [id, rule] : mRules)
      if (type.empty() || rule.value("Type", "") == type) list.push_back(rule);
    return jsonReply(200, list);
  });
  mServer.route("POST", "/rules/", [this](const JournalEntry& request) {
    if (auto reply = scripted(request, false)) return *reply;
    return postRule(request);
  });
}

// Example: "A B/1" becomes "A%20B%2F1". A percent sign in the serial is escaped as well, so text
// that is already escaped must not be passed in again.
std::string KestrovaDeviceRoutes::pathSerial(const std::string& serial) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : serial) {
    // The unsigned value is needed twice: std::isalnum is undefined for negative arguments, and a
    // byte from 0x80 up would give a negative index into kHex where char is signed.
    const unsigned char c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

// The route is registered under the escaped serial, while the handlers carry the raw one, which is
// the key of mRecords. They look the record up at each request, so a serial can be served before
// its record exists and later changes to the record show at once.
void KestrovaDeviceRoutes::serveSerial(const std::string& serial) {
  const std::string path = kRecords + pathSerial(serial);
  mServer.route("GET", path, [this, serial](const JournalEntry& request) {
    if (auto reply = scripted(request, false)) return *reply;
    return readRecord(request, serial);
  });
  mServer.route("PUT", path, [this, serial](const JournalEntry& request) {
    if (auto reply = scripted(request, false)) return *reply;
    return updateRecord(request, serial);
  });
}

// A record already kept under the serial is replaced together with its marks; nothing is merged
// here. The lock covers just the map and is released before serveSerial calls the server.
void KestrovaDeviceRoutes::putRecord(const std::string& serial, const json& record,
                                     const std::set<std::string>& changed) {
  {
    std::lock_guard<std::mutex> lock(mMutex);
    mRecords[serial] = Record{record, changed};
  }
  serveSerial(serial);
}

// Preparing does not create a record: a GET of the serial still answers 404 until it is posted.
// Members prepared for a serial that already has a record have no effect, since createRecord
// refuses that serial.
void KestrovaDeviceRoutes::prepareRecord(const std::string& serial, const json& members) {
  std::lock_guard<std::mutex> lock(mMutex);
  mPrepared[serial] = members;
}

json KestrovaDeviceRoutes::record(const std::string& serial) const {
  std::lock_guard<std::mutex> lock(mMutex);
  const auto it = mRecords.find(serial);
  return it == mRecords.end() ? json() : it->second.value;
}

// An unknown serial and a record without marks both give an empty set; record() tells them apart
// by its null.
std::set<std::string> KestrovaDeviceRoutes::changedSettings(const std::string& serial) const {
  std::lock_guard<std::mutex> lock(mMutex);
  const auto it = mRecords.find(serial);
  return it == mRecords.end() ? std::set<std::string>() : it->second.changed;
}

// The handler keeps its own copy of the value, so later changes to the caller's object do not show
// and no lock is needed to answer. Whether the value is an array decides if Script::ObjectForArray
// applies.
void KestrovaDeviceRoutes::serve(const std::string& path, const json& value) {
  mServer.route("GET", path, [this, value](const JournalEntry& request) {
    if (auto reply = scripted(request, value.is_array())) return *reply;
    return jsonReply(200, value);
  });
}

// The answer is built once, here, and then served unchanged. It is an object in each form, so
// Script::ObjectForArray leaves this route with its normal answer.
void KestrovaDeviceRoutes::serveRoutePoints(const std::string& path, const json& points,
                                            PointsForm form) {
  json answer;
  switch (form) {
    case PointsForm::Plain:
      answer["RoutePoints"] = points;
      break;
    case PointsForm::Compressed:
      answer["CompressedRoutePoints"] = ParvelRoutes::base64(ParvelRoutes::gzip(points.dump()));
      break;
    case PointsForm::NotBase64:
      // The asterisk is outside the Base64 alphabet, so decoding has to fail although a proper
      // gzip stream was encoded behind it.
      answer["CompressedRoutePoints"] = "*" + ParvelRoutes::base64(ParvelRoutes::gzip(points.dump()));
      break;
    case PointsForm::NotGzip:
      // Here the Base64 text is valid, but it decodes to the JSON text itself, which starts with
      // "[" where a gzip stream has its magic bytes.
      answer["CompressedRoutePoints"] = ParvelRoutes::base64(points.dump());
      break;
  }
  serve(path, answer);
}

void KestrovaDeviceRoutes::setPlans(const json& plans) {
  std::lock_guard<std::mutex> lock(mMutex);
  mPlans = plans;
}

void KestrovaDeviceRoutes::setMember(const json& member) {
  std::lock_guard<std::mutex> lock(mMutex);
  mMember = member;
}

// The rule is taken by value, so the identifier and address written into it do not reach the
// caller's object. A rule added under a RuleID already in use replaces the kept one.
std::int64_t KestrovaDeviceRoutes::addPrivateRule(json rule) {
  std::int64_t id = 0;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    // Starting from 1, a rule with RuleID 7 is kept as 7 and moves mNextRuleId to 8; one with
    // RuleID 3 leaves it at 8; one without gets 8. A RuleID that is no integer, such as the string
    // "7", counts as none. The counter does not go back, so deleting a rule does not free its
    // number for the next one.
    id = rule.contains("RuleID") && rule["RuleID"].is_number_integer() ? rule["RuleID"].get<std::int64_t>()
                                                                      : mNextRuleId;
    mNextRuleId = std::max(mNextRuleId, id + 1);
    rule["RuleID"] = id;
    rule["RuleURI"] = "/rules/" + std::to_string(id);
    mRules[id] = rule;
  }
  // This comes after the lock's scope, with the rule already in mRules, so the new address finds
  // it from its first request on.
  servePrivateRule(id);
  return id;
}

std::vector<json> KestrovaDeviceRoutes::privateRules() const {
  std::lock_guard<std::mutex> lock(mMutex);
  std::vector<json> rules;
  for (const auto& [id, rule] : mRules) rules.push_back(rule);
  return rules;
}

// The path has to equal the request's path character for character, with serials in their
// pathSerial form. A second script for the same route replaces the first, and Script::Normal
// brings the kept state back.
void KestrovaDeviceRoutes::setScript(const std::string& method, const std::string& path,
                                     Script script) {
  std::lock_guard<std::mutex> lock(mMutex);
  mScripts[{method, path}] = script;
}

// An empty result tells the handler to answer from its kept state. Callers must not hold mMutex,
// as it is locked here and std::mutex is not recursive.
std::optional<Reply> KestrovaDeviceRoutes::scripted(const JournalEntry& request, bool array) const {
  Script script = Script::Normal;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    const auto it = mScripts.find({request.method, request.path});
    if (it != mScripts.end()) script = it->second;
  }
  switch (script) {
    case Script::Normal:
      return std::nullopt;
    case Script::Unauthorized:
      return message(401, "not authorized");
    case Script::NotFound:
      return message(404, "not found");
    case Script::Unavailable:
      return message(503, "unavailable");
    case Script::NotJson:
      return Reply::json(200, "this is {no JSON");
    case Script::ObjectForArray:
      // Routes that do not answer with an array pass false and go on normally under this script.
      if (array) return jsonReply(200, json{{"Rules", json::array()}});
      return std::nullopt;
  }
  return std::nullopt;
}

Reply KestrovaDeviceRoutes::readRecord(const JournalEntry& request,
                                       const std::string& serial) const {
  std::lock_guard<std::mutex> lock(mMutex);
  const auto it = mRecords.find(serial);
  if (it == mRecords.end()) return message(404, "no such device");
  // Working on a copy keeps the filtering below out of the kept record.
  json record = it->second.value;
  if (hasPair(request.query, "onlychangedsettings", "true")) {
    // Only the members marked changed, and every custom mode when asked.
    const json settings = record.value("Settings", json::object());
    // With Settings A, B and CustomModes and A marked, the answer holds A alone, or A and
    // CustomModes when includeallcustommodes=true is given as well. A marked name the record has
    // no setting for is left out, and Settings is an empty object when nothing fits.
    json changed = json::object();
    for (const auto& [key, value] : settings.items())
      if (it->second.changed.count(key) ||
          (hasPair(request.query, "includeallcustommodes", "true") &&
           (key == "CustomModes" || key == "CustomModeGroups")))
        changed[key] = value;
    record["Settings"] = changed;
  }
  return jsonReply(200, record);
}

Reply KestrovaDeviceRoutes::updateRecord(const JournalEntry& request, const std::string& serial) {
  // With exceptions turned off, a body that cannot be parsed comes back as a discarded value and
  // is answered with 400. This check precedes the lookup, so a bad body gets 400 for an unknown
  // serial too.
  const json body = json::parse(request.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) return message(400, "bad device body");
  std::lock_guard<std::mutex> lock(mMutex);
  const auto it = mRecords.find(serial);
  if (it == mRecords.end()) return message(404, "no such device");
  mergeInto(it->second.value, body);
  // Marks are cleared on request and after the merge. The update itself adds none, so settings
  // written by a PUT do not turn up as changed in a later filtered read.
  if (hasPair(request.query, "resetchangedsettings", "true")) it->second.changed.clear();
  return jsonReply(200, it->second.value);
}

Reply KestrovaDeviceRoutes::createRecord(const JournalEntry& request) {
  const json body = json::parse(request.body, nullptr, false);
  if (body.is_discarded() || !body.is_object() || !body.contains("SerialNumber") ||
      !body["SerialNumber"].is_string())
    return message(400, "bad device body");
  const std::string serial = body["SerialNumber"].get<std::string>();
  {
    std::lock_guard<std::mutex> lock(mMutex);
    // An existing record is neither merged into nor replaced by a post; changes go through
    // updateRecord.
    if (mRecords.count(serial)) return message(409, "device exists");
    const auto prepared = mPrepared.find(serial);
    // The posted members are laid over a copy of the prepared ones, so prepared settings the body
    // does not name survive. The new record starts with no changed marks.
    json record = prepared == mPrepared.end() ? json::object() : prepared->second;
    mergeInto(record, body);
    mRecords[serial] = Record{record, {}};
  }
  serveSerial(serial);
  // The answer repeats the posted body; the merged record with its prepared members is seen by a
  // GET.
  return jsonReply(201, body);
}

Reply KestrovaDeviceRoutes::postRule(const JournalEntry& request) {
  const json body = json::parse(request.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) return message(400, "bad rule body");
  {
    std::lock_guard<std::mutex> lock(mMutex);
    // The differing defaults keep a body without a Name from matching a kept rule without one: the
    // comparison is then "" against "\x01". The lock ends with this block because addPrivateRule
    // locks mMutex itself.
    for (const auto& [id, rule] : mRules)
      if (rule.value("Name", "") == body.value("Name", "\x01")) return message(409, "rule exists");
  }
  json rule = body;
  // A RuleID sent by the client is dropped, so addPrivateRule assigns the next free one and a post
  // cannot overwrite a kept rule.
  rule.erase("RuleID");
  const std::int64_t id = addPrivateRule(rule);
  return jsonReply(201, json{{"RuleID", id}, {"RuleURI", "/rules/" + std::to_string(id)}});
}

// The routes hold the identifier and not the rule, and look it up at each request. They stay
// registered after a delete, from when on both GET and DELETE answer 404.
void KestrovaDeviceRoutes::servePrivateRule(std::int64_t id) {
  const std::string path = "/rules/" + std::to_string(id);
  mServer.route("GET", path, [this, id](const JournalEntry& request) {
    if (auto reply = scripted(request, false)) return *reply;
    std::lock_guard<std::mutex> lock(mMutex);
    const auto it = mRules.find(id);
    return it == mRules.end() ? message(404, "no such rule") : jsonReply(200, it->second);
  });
  mServer.route("DELETE", path, [this, id](const JournalEntry& request) {
    if (auto reply = scripted(request, false)) return *reply;
    std::lock_guard<std::mutex> lock(mMutex);
    // The erase returns the number of rules removed, so 0 means the rule was unknown or already
    // deleted.
    if (!mRules.erase(id)) return message(404, "no such rule");
    return message(200, "deleted");
  });
}

}  // namespace ServiceDouble
