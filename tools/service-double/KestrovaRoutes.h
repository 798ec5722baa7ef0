// Routes of the service double that play the web service's device,
// firmware, moves and timeline resources: firmware versions by model and
// hardware, firmware descriptions, image bytes, user device records, the
// moves upload that keeps each body, and a timeline that keeps the samples
// posted to it and answers them back.
// Answers are written here from the service's documented forms, never by
// the client's own builders.
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "ServiceDouble.h"

namespace ServiceDouble {

class KestrovaRoutes {
 public:
  // How POST /moves/ answers (KestrovaMovesRoutes.cpp).
  enum class MovesScript {
    Accept,        // 201
    Conflict,      // 409: the service holds the move already
    BadRequest,    // 400
    Unauthorized,  // 401
    Silence,       // nothing for the silence time, then 201
  };

  // How POST /timeline/ answers.
  enum class TimelineScript {
    Accept,             // 201, every sample kept
    RefuseBatches,      // 400 for more than one sample, single ones kept
    ConflictOnSingles,  // 400 for more than one sample, 409 for one
    Unavailable,        // 503
  };

  // Installs POST /timeline/ and GET /timeline/private on the server.
  explicit KestrovaRoutes(Server& server);

  // GET /devices/{model}/{hw}; the model as it arrives (percent-encoded).
  void firmwareVersion(const std::string& model, const std::string& hardware, Reply reply);
  // The version answer: hardware with its latest firmware and its address.
  static std::string versionAnswer(const std::string& model, const std::string& hardware,
                                   const std::string& version, const std::string& uri);
  // GET /devices/{id}: a firmware description whose binary is at uri.
  void firmwareDescription(const std::string& id, const std::string& version,
                           const std::string& uri);
  // GET path answers the bytes as "application/octet-stream".
  void image(const std::string& path, const std::string& bytes);
  // GET /userdevices/{serial}.
  void userDevice(const std::string& serial, Reply reply);

  void setMovesScript(MovesScript script,
                      std::chrono::milliseconds silence = std::chrono::milliseconds(2000));
  // The body of every POST /moves/, in order of arrival.
  std::vector<std::string> keptMoves() const;

  void setTimelineScript(TimelineScript script);
  // The samples kept from accepted posts, each as compact JSON text.
  std::vector<std::string> keptSamples() const;
  // GET /timeline/private answers this array of samples (JSON text).
  void setTimelineAnswer(Reply reply);

 private:
  void installMovesRoute();

  Server& mServer;
  mutable std::mutex mMutex;
  TimelineScript mScript = TimelineScript::Accept;
  std::vector<std::string> mKept;
  Reply mTimelineAnswer = Reply::json(200, "[]");
  MovesScript mMovesScript = MovesScript::Accept;
  std::chrono::milliseconds mMovesSilence{2000};
  std::vector<std::string> mMoves;
};

}  // namespace ServiceDouble
