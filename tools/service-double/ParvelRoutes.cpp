// The gateway service's resources on the double: status, moves, the state
// of accepted uploads, binary areas, settings and points of interest, the
// firmware service, device records, rules, the timeline and log uploads.
#include "ParvelRoutes.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <nlohmann/json.hpp>

namespace ServiceDouble {

using json = nlohmann::json;

namespace {

// The answered tree: the request's, with a mark in the object at the path.
Reply changedTree(const std::string& body, const char* first, const char* second) {
  // Parsing without exceptions turns malformed text into a discarded value, which is answered with
  // 400 like any body that is no object.
  json tree = json::parse(body, nullptr, false);
  if (tree.is_discarded() || !tree.is_object())
    return Reply::json(400, "{\"Message\":\"bad body\"}");
  // Example: {"zml":{"WayPoints":{"a":1}}} comes back with "ChangedBy":"gateway" beside "a". When
  // either level is missing or no object, the tree is returned unmarked. The contains tests come
  // first because operator[] on this non-const tree would insert a null member for a missing name.
  if (tree.contains(first) && tree[first].is_object() && tree[first].contains(second) &&
      tree[first][second].is_object())
    tree[first][second]["ChangedBy"] = "gateway";
  return Reply::json(200, tree.dump());
}

}  // namespace

// The base path is moved into the member first, so the body reads mBasePath and not the emptied
// parameter. The handlers hold this, so the object has to outlive the server's calls to them.
ParvelRoutes::ParvelRoutes(Server& server, std::string basePath)
    : mServer(server), mBasePath(std::move(basePath)) {
  mServer.setBasePath(mBasePath);
  mServer.route("GET", "/status", Reply::json(200, "{\"Status\":\"up\"}"));
  mServer.route("POST", "/MovesBinary", [this](const JournalEntry& request) {
    {
      // The lock lasts for this block alone because moveAnswer locks mMutex again. Here the body
      // is kept as it arrived, unlike on /Moves.
      std::lock_guard<std::mutex> lock(mMutex);
      mKept.push_back(request.body);
    }
    return moveAnswer();
  });
  mServer.route("POST", "/Moves", [this](const JournalEntry& request) {
    // The move is kept unpacked: Base64 is undone first, then gzip. If a member is missing or a
    // step fails, content stays empty and is still kept, so keptMoves() has one entry per upload,
    // and the answer does not depend on it.
    std::string content;
    const json body = json::parse(request.body, nullptr, false);
    if (!body.is_discarded() && body.is_object() && body.contains("Data") &&
        body["Data"].is_object() && body["Data"].contains("move") &&
        body["Data"]["move"].is_object() && body["Data"]["move"].contains("bin") &&
        body["Data"]["move"]["bin"].is_string()) {
      const auto compressed = unbase64(body["Data"]["move"]["bin"].get<std::string>());
      if (compressed) content = gunzip(*compressed).value_or(std::string());
    }
    {
      std::lock_guard<std::mutex> lock(mMutex);
      mKept.push_back(content);
    }
    return moveAnswer();
  });
  mServer.route("GET", "/MoveState", [this](const JournalEntry&) { return stateAnswer(); });
  mServer.route("SEARCH", "/Area", [this](const JournalEntry&) { return areaAnswer(); });
  mServer.route("PUT", "/ZmlSettings", [this](const JournalEntry& request) {
    {
      std::lock_guard<std::mutex> lock(mMutex);
      // A reply that has been set wins before the body is looked at, so even a malformed body gets
      // it.
      if (mSettingsReply) return *mSettingsReply;
    }
    return changedTree(request.body, "zml", "DeviceSettings");
  });
  mServer.route("PUT", "/ZmlPois", [this](const JournalEntry& request) {
    {
      std::lock_guard<std::mutex> lock(mMutex);
      if (mPoisReply) return *mPoisReply;
    }
    return changedTree(request.body, "zml", "WayPoints");
  });
  mServer.route("SEARCH", "/fwservice",
                [this](const JournalEntry& request) { return firmwareAnswer(request.body); });
  mServer.route("GET", "/rules/private", [this](const JournalEntry&) {
    // The member is passed by reference and read inside stored() under the lock, so reading it
    // here first would bypass mMutex.
    return stored(mRulesReply, Reply::json(200, defaultRules()));
  });
  mServer.route("POST", "/Rules", [this](const JournalEntry&) {
    // The rule's address starts with the base path and carries no host.
    return stored(mRulePostReply,
                  Reply::json(200, "{\"RuleID\":42,\"RuleURI\":\"" + mBasePath + "/Rules/42\"}"));
  });
  mServer.route("DELETE", "/Rules/", Reply::json(200, "{}"));
  mServer.route("POST", "/timeline/", [this](const JournalEntry&) {
    return stored(mTimelinePostReply, Reply::json(201, "{}"));
  });
  mServer.route("GET", "/timeline/private", [this](const JournalEntry&) {
    return stored(mTimelineReply,
                  Reply::json(200, "{\"Samples\":[{\"TimeISO8601\":\"2026-01-01T10:00:00\"},"
                                   "{\"TimeISO8601\":\"2026-01-01T11:00:00\"}]}"));
  });
  // Each handler copies the pointer to its own name, which stays valid after the loop because
  // string literals live as long as the program.
  for (const char* name : {"FileUpload", "AutonomicFileUpload"})
    mServer.route("POST", std::string("/") + name, [this, name](const JournalEntry& request) {
      return uploadAnswer(name, request.body);
    });
}

// A service has at most one entry, since a second reply for it replaces the first in place; the
// search in firmwareAnswer can therefore stop at its first match.
void ParvelRoutes::setFirmwareReply(const std::string& service, Reply reply) {
  std::lock_guard<std::mutex> lock(mMutex);
  for (auto& [name, kept] : mFirmwareReplies)
    if (name == service) {
      kept = std::move(reply);
      return;
    }
  mFirmwareReplies.emplace_back(service, std::move(reply));
}

void ParvelRoutes::setUserDevice(const std::string& serial, Reply reply) {
  mServer.route("GET", "/userdevices/" + serial, std::move(reply));
}

void ParvelRoutes::setRulesReply(Reply reply) {
  std::lock_guard<std::mutex> lock(mMutex);
  mRulesReply = std::move(reply);
}

// A json object holds one value per name, so building this through json would lose one of the two
// "Rule" members. The identifiers are strings here, and the second rule has no "Source".
std::string ParvelRoutes::defaultRules() {
  // Members of one name twice: written as text, as the gateway sends it.
  return "{\"Rules\":{\"Rule\":{\"RuleID\":\"1\",\"Name\":\"first\",\"Source\":\"" +
         base64("rule one") + "\"},\"Rule\":{\"RuleID\":\"2\",\"Name\":\"second\"}}}";
}

void ParvelRoutes::setRulePostReply(Reply reply) {
  std::lock_guard<std::mutex> lock(mMutex);
  mRulePostReply = std::move(reply);
}

// The segment is appended unchanged, so it has to be given as it appears in the request path.
void ParvelRoutes::acceptRuleDelete(const std::string& segment) {
  mServer.route("DELETE", "/Rules/" + segment, Reply::json(200, "{}"));
}

void ParvelRoutes::setTimelinePostReply(Reply reply) {
  std::lock_guard<std::mutex> lock(mMutex);
  mTimelinePostReply = std::move(reply);
}

void ParvelRoutes::setTimelineReply(Reply reply) {
  std::lock_guard<std::mutex> lock(mMutex);
  mTimelineReply = std::move(reply);
}

// The new answers replace whatever was left of an earlier list.
void ParvelRoutes::setUploadAnswers(std::vector<Reply> replies) {
  std::lock_guard<std::mutex> lock(mMutex);
  mUploadAnswers.assign(replies.begin(), replies.end());
}

std::vector<std::pair<std::string, std::string>> ParvelRoutes::keptUploads() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mUploads;
}

// An unset reply gives way to the fallback, which the caller has already built. This locks mMutex,
// so it must not be called with the lock held.
Reply ParvelRoutes::stored(const std::optional<Reply>& reply, Reply fallback) const {
  std::lock_guard<std::mutex> lock(mMutex);
  return reply ? *reply : fallback;
}

Reply ParvelRoutes::firmwareAnswer(const std::string& body) const {
  const json request = json::parse(body, nullptr, false);
  if (request.is_discarded() || !request.is_object() || !request.contains("service") ||
      !request["service"].is_string())
    return Reply::json(400, "{\"Message\":\"bad body\"}");
  // Replies that were set are searched before the built-in ones, so they can override "version",
  // "info" and "image" or add a service that is otherwise answered with 400.
  const std::string service = request["service"].get<std::string>();
  {
    std::lock_guard<std::mutex> lock(mMutex);
    for (const auto& [name, reply] : mFirmwareReplies)
      if (name == service) return reply;
  }
  if (service == "version")
    return Reply::json(200, json{{"firmware", {{"version", "2.1.0"},
                                               {"uri", "https://files.service.test/fw-2.1.0.bin"}}}}
                                .dump());
  if (service == "info")
    return Reply::json(200, json{{"firmware", {{"version", "2.1.0"}, {"size", 20}}}}.dump());
  if (service == "image") {
    // The reply is made through the JSON helper and then relabelled, so the bytes go out as binary
    // data.
    Reply image = Reply::json(200, kImage);
    image.contentType = "application/octet-stream";
    return image;
  }
  return Reply::json(400, "{\"Message\":\"unknown service\"}");
}

Reply ParvelRoutes::uploadAnswer(const std::string& name, const std::string& bytes) {
  std::lock_guard<std::mutex> lock(mMutex);
  // The upload is recorded before an answer is chosen, so refused ones are kept too. Both upload
  // paths draw on the same queue: with 503 and 200 queued, the first two uploads get those and the
  // third gets 200 with an empty object, whichever path each one used.
  mUploads.emplace_back(name, bytes);
  if (mUploadAnswers.empty()) return Reply::json(200, "{}");
  Reply reply = mUploadAnswers.front();
  mUploadAnswers.pop_front();
  return reply;
}

// /MovesBinary and /Moves take their answers from this one queue in order of arrival, and get 200
// once it is empty.
void ParvelRoutes::setMoveAnswers(std::vector<Reply> replies) {
  std::lock_guard<std::mutex> lock(mMutex);
  mMoveAnswers.assign(replies.begin(), replies.end());
}

Reply ParvelRoutes::accepted(int etc) const {
  std::string base;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    base = mStateBase;
  }
  // Without an address base the double points to itself, with the base path added. A base that was
  // set is used as it is, so it has to include any base path it needs; "/MoveState" is appended in
  // both cases.
  if (base.empty()) base = mServer.url() + mBasePath;
  return Reply::json(202, json{{"URL", base + "/MoveState"}, {"ETC", etc}}.dump());
}

void ParvelRoutes::setStateAnswers(std::vector<Reply> replies) {
  std::lock_guard<std::mutex> lock(mMutex);
  mStateAnswers.assign(replies.begin(), replies.end());
}

// The flag matters once the queued state answers are used up; until then they are returned in
// order.
void ParvelRoutes::setEndlessProcessing(bool endless) {
  std::lock_guard<std::mutex> lock(mMutex);
  mEndless = endless;
}

// The processing status travels inside the body; the HTTP status stays 200 even for a state of
// 202.
Reply ParvelRoutes::state(int status) {
  return Reply::json(200, json{{"KV_HTTP_Status", status}}.dump());
}

void ParvelRoutes::setStateAddressBase(std::string address) {
  std::lock_guard<std::mutex> lock(mMutex);
  mStateBase = std::move(address);
}

std::vector<std::string> ParvelRoutes::keptMoves() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mKept;
}

void ParvelRoutes::setAreas(std::vector<std::pair<std::string, Area>> areas) {
  std::lock_guard<std::mutex> lock(mMutex);
  mAreas = std::move(areas);
}

void ParvelRoutes::setAreaReply(std::optional<Reply> reply) {
  std::lock_guard<std::mutex> lock(mMutex);
  mAreaReply = std::move(reply);
}

void ParvelRoutes::setSettingsReply(std::optional<Reply> reply) {
  std::lock_guard<std::mutex> lock(mMutex);
  mSettingsReply = std::move(reply);
}

void ParvelRoutes::setPoisReply(std::optional<Reply> reply) {
  std::lock_guard<std::mutex> lock(mMutex);
  mPoisReply = std::move(reply);
}

Reply ParvelRoutes::moveAnswer() {
  std::lock_guard<std::mutex> lock(mMutex);
  if (mMoveAnswers.empty()) return Reply::json(200, "{}");
  Reply reply = mMoveAnswers.front();
  mMoveAnswers.pop_front();
  return reply;
}

Reply ParvelRoutes::stateAnswer() {
  std::lock_guard<std::mutex> lock(mMutex);
  // With two state(202) answers queued, the first two requests get 202 and later ones 200, or 202
  // without end when mEndless is set.
  if (mStateAnswers.empty()) return state(mEndless ? 202 : 200);
  Reply reply = mStateAnswers.front();
  mStateAnswers.pop_front();
  return reply;
}

Reply ParvelRoutes::areaAnswer() const {
  std::lock_guard<std::mutex> lock(mMutex);
  // A reply that was set replaces the composed answer completely; setting std::nullopt brings the
  // composed one back.
  if (mAreaReply) return *mAreaReply;
  json answer = json::object();
  for (const auto& [name, area] : mAreas) {
    // The checksum is passed on as given and not computed, so it can be made to disagree with the
    // content. A rawBin is sent unchanged in place of the compressed content, which allows a "bin"
    // that does not decode.
    json member{{"loc", area.loc},
                {"Checksum", area.checksum},
                {"bin", area.rawBin ? *area.rawBin : base64(gzip(area.content))}};
    if (!area.udids.empty()) member["udids"] = area.udids;
    // Areas become members by name, so of two with the same name the later one remains.
    answer[name] = member;
  }
  return Reply::json(200, answer.dump());
}

std::string ParvelRoutes::gzip(const std::string& bytes) {
  z_stream stream{};
  // 15 is the largest window size, and adding 16 makes zlib write a gzip header and trailer in
  // place of its own format. gunzip uses the same sum and so accepts gzip streams alone.
  deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  // The room is at least deflateBound, so the single deflate call with Z_FINISH below can complete
  // the stream. The string is cut to total_out afterwards.
  std::string out(deflateBound(&stream, bytes.size()) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

std::optional<std::string> ParvelRoutes::gunzip(const std::string& input) {
  z_stream stream{};
  if (inflateInit2(&stream, 15 + 16) != Z_OK) return std::nullopt;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  stream.avail_in = static_cast<uInt>(input.size());
  std::string out;
  char buffer[65536];
  int result = Z_OK;
  // Each pass refills the buffer: 70000 unpacked bytes take one pass of 65536 and one of 4464. The
  // size appended is what inflate used of the buffer, not its full length.
  while (result == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    result = inflate(&stream, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - stream.avail_out);
    if (result == Z_BUF_ERROR && stream.avail_in == 0) break;
  }
  inflateEnd(&stream);
  // Output counts once the end of the stream was reached and its trailer checked. Empty, cut or
  // damaged input gives no result, and what had been unpacked until then is dropped.
  if (result != Z_STREAM_END) return std::nullopt;
  return out;
}

std::string ParvelRoutes::base64(const std::string& bytes) {
  // Every started group of 3 bytes gives 4 characters, and EVP_EncodeBlock adds a closing NUL that
  // needs the extra byte. For 5 bytes that is 8 + 1 = 9; n is 8 without the NUL, and the resize
  // removes it.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::optional<std::string> ParvelRoutes::unbase64(const std::string& text) {
  std::string plain;
  // Line breaks are removed first, so wrapped text is accepted and the length test below counts
  // Base64 characters alone.
  for (const char c : text)
    if (c != '\n' && c != '\r') plain += c;
  if (plain.size() % 4 != 0) return std::nullopt;
  std::string out(plain.size() / 4 * 3 + 1, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(plain.data()),
                                static_cast<int>(plain.size()));
  if (n < 0) return std::nullopt;
  // EVP_DecodeBlock counts 3 bytes for every 4 characters, padding included, so one byte is taken
  // off per closing "=". "QUI=" gives 3 - 1 = 2 bytes, "AB", and "QQ==" gives 3 - 2 = 1, "A".
  // Without this the result would end in zero bytes and differ from what was encoded.
  std::size_t size = static_cast<std::size_t>(n);
  if (!plain.empty() && plain.back() == '=') --size;
  if (plain.size() > 1 && plain[plain.size() - 2] == '=') --size;
  out.resize(size);
  return out;
}

}  // namespace ServiceDouble
