// The web service's device, firmware and timeline resources on the
// double.
#include "KestrovaRoutes.h"

#include <nlohmann/json.hpp>

namespace ServiceDouble {

using json = nlohmann::json;

// The handlers hold this, so the object has to outlive the server's calls to them. The timeline
// body is checked before mMutex is taken, and a malformed one gets 400 whatever the script.
KestrovaRoutes::KestrovaRoutes(Server& server) : mServer(server) {
  installMovesRoute();
  mServer.route("POST", "/timeline/", [this](const JournalEntry& request) {
    const json body = json::parse(request.body, nullptr, false);
    if (body.is_discarded() || !body.is_object() || !body.contains("Samples") ||
        !body["Samples"].is_array())
      return Reply::json(400, "{\"Message\":\"bad timeline body\"}");
    const json& samples = body["Samples"];
    std::lock_guard<std::mutex> lock(mMutex);
    // The cases fall through on purpose. Under ConflictOnSingles one sample gets 409, while three
    // pass on to RefuseBatches and get 400. An empty array passes both tests and is answered 201
    // with nothing kept.
    switch (mScript) {
      case TimelineScript::Unavailable:
        return Reply::json(503, "{\"Message\":\"unavailable\"}");
      case TimelineScript::ConflictOnSingles:
        if (samples.size() == 1) return Reply::json(409, "{\"Message\":\"conflict\"}");
        [[fallthrough]];
      case TimelineScript::RefuseBatches:
        if (samples.size() > 1) return Reply::json(400, "{\"Message\":\"batch refused\"}");
        [[fallthrough]];
      case TimelineScript::Accept:
        break;
    }
    // Refused posts have returned by now. Samples are stored one by one, so a post of three adds
    // three entries.
    for (const json& sample : samples) mKept.push_back(sample.dump());
    return Reply::json(201, "{}");
  });
  // This answers with the reply last given to setTimelineAnswer, not with the samples in mKept.
  mServer.route("GET", "/timeline/private", [this](const JournalEntry&) {
    std::lock_guard<std::mutex> lock(mMutex);
    return mTimelineAnswer;
  });
}

// Model and hardware are put into the path unchanged, so any escaping is up to the caller.
void KestrovaRoutes::firmwareVersion(const std::string& model, const std::string& hardware,
                                     Reply reply) {
  mServer.route("GET", "/devices/" + model + "/" + hardware, std::move(reply));
}

std::string KestrovaRoutes::versionAnswer(const std::string& model, const std::string& hardware,
                                          const std::string& version, const std::string& uri) {
  return json{{"Model", model},
              {"HardwareVersion", hardware},
              {"LatestFirmwareVersion", version},
              {"LatestFirmwareURI", uri}}
      .dump();
}

void KestrovaRoutes::firmwareDescription(const std::string& id, const std::string& version,
                                         const std::string& uri) {
  mServer.route("GET", "/devices/" + id,
                Reply::json(200, json{{"Version", version}, {"BinaryUri", uri}, {"Size", 0}}.dump()));
}

// The path is used as given, so it has to agree with the address handed out in a version answer or
// firmware description.
void KestrovaRoutes::image(const std::string& path, const std::string& bytes) {
  Reply reply;
  reply.body = bytes;
  reply.contentType = "application/octet-stream";
  mServer.route("GET", path, std::move(reply));
}

// The serial has to be given in the form it has in the request path.
void KestrovaRoutes::userDevice(const std::string& serial, Reply reply) {
  mServer.route("GET", "/userdevices/" + serial, std::move(reply));
}

void KestrovaRoutes::setTimelineScript(TimelineScript script) {
  std::lock_guard<std::mutex> lock(mMutex);
  mScript = script;
}

std::vector<std::string> KestrovaRoutes::keptSamples() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mKept;
}

// The whole reply is replaced, so a failure can be set here as well as a list of samples.
void KestrovaRoutes::setTimelineAnswer(Reply reply) {
  std::lock_guard<std::mutex> lock(mMutex);
  mTimelineAnswer = std::move(reply);
}

}  // namespace ServiceDouble
