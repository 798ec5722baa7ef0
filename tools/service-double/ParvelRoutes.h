// Routes of the service double that play the maker's gateway service under
// its base path: the status, the moves upload as a file or as JSON (whose
// gzip-compressed Base64 content the double decodes itself), the polling
// of an accepted upload, the binary settings areas, and the settings and
// point-of-interest trees. Answers are written here from the gateway's
// documented forms, never by the client's own builders; scripts play
// refusals, endless processing and malformed answers.
#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ServiceDouble.h"

namespace ServiceDouble {

class ParvelRoutes {
 public:
  // One binary area the gateway holds: its address text ("loc"), its
  // checksum, its content (sent gzip-compressed in Base64), the rule
  // identifiers listed with it; rawBin replaces the encoded content as it
  // is (a content that is not gzip, say).
  struct Area {
    std::string loc;
    std::string checksum;
    std::string content;
    std::vector<std::string> udids;
    std::optional<std::string> rawBin;
  };

  // Sets the server's base path and installs GET /status, POST
  // /MovesBinary, POST /Moves, GET /MoveState, SEARCH /Area, PUT
  // /ZmlSettings and PUT /ZmlPois.
  ParvelRoutes(Server& server, std::string basePath);

  // The answers of the next move uploads (either form), in order; once
  // they are used up an upload is answered 200. The content of each upload
  // is kept whatever it is answered.
  void setMoveAnswers(std::vector<Reply> replies);
  // A 202 naming the double's state address (the state address base, then
  // "/MoveState") and the seconds to wait.
  Reply accepted(int etc) const;
  // The answers of the next state requests, in order; once they are used
  // up the state is {"KV_HTTP_Status":200}, or 202 for ever when endless.
  void setStateAnswers(std::vector<Reply> replies);
  void setEndlessProcessing(bool endless);
  static Reply state(int status);
  // Where the state address points: by default the plain listener's
  // address with the base path; a TLS run names its own.
  void setStateAddressBase(std::string address);

  // The uploaded move contents in arrival order: the streamed file bytes
  // of /MovesBinary, the decoded and gunzipped "bin" of /Moves (empty when
  // it did not decode).
  std::vector<std::string> keptMoves() const;

  // The areas SEARCH /Area answers, as members named by the pair's first
  // text; an answer set here replaces them (malformed answers).
  void setAreas(std::vector<std::pair<std::string, Area>> areas);
  void setAreaReply(std::optional<Reply> reply);

  // PUT /ZmlSettings and PUT /ZmlPois answer these; unless set they answer
  // the request's tree with "ChangedBy":"gateway" added to its
  // "zml.DeviceSettings" or "zml.WayPoints" object.
  void setSettingsReply(std::optional<Reply> reply);
  void setPoisReply(std::optional<Reply> reply);

  // SEARCH /fwservice answers by the body's "service": "version" and
  // "info" a JSON object, "image" the image's bytes; a reply set for a
  // service replaces its answer (an unknown service gets 400).
  void setFirmwareReply(const std::string& service, Reply reply);
  static constexpr const char* kImage = "firmware image bytes";

  // GET /userdevices/<serial> answers the reply (the record of a device).
  void setUserDevice(const std::string& serial, Reply reply);
  // GET /rules/private answers this (by default two rules, one with a
  // Base64 "Source" of "rule one", one without "Source").
  void setRulesReply(Reply reply);
  static std::string defaultRules();
  // POST /Rules answers this (by default {"RuleID":42,"RuleURI":...}).
  void setRulePostReply(Reply reply);
  // DELETE /Rules/<segment> answers 200 for the segment as it arrives
  // (percent-encoded); DELETE /Rules/ is always answered 200.
  void acceptRuleDelete(const std::string& segment);

  // POST /timeline/ answers 201 unless set; GET /timeline/private answers
  // {"Samples":[...]} of two samples unless set.
  void setTimelinePostReply(Reply reply);
  void setTimelineReply(Reply reply);

  // POST /FileUpload and /AutonomicFileUpload: the uploaded bytes are kept
  // by name, in arrival order; answered in order by these, then 200.
  void setUploadAnswers(std::vector<Reply> replies);
  std::vector<std::pair<std::string, std::string>> keptUploads() const;

  // The codings the double uses itself (zlib and OpenSSL).
  static std::string gzip(const std::string& bytes);
  static std::optional<std::string> gunzip(const std::string& stream);
  static std::string base64(const std::string& bytes);
  static std::optional<std::string> unbase64(const std::string& text);

 private:
  Reply moveAnswer();
  Reply stateAnswer();
  Reply areaAnswer() const;
  Reply firmwareAnswer(const std::string& body) const;
  Reply uploadAnswer(const std::string& name, const std::string& bytes);
  Reply stored(const std::optional<Reply>& reply, Reply fallback) const;

  Server& mServer;
  std::string mBasePath;
  mutable std::mutex mMutex;
  std::deque<Reply> mMoveAnswers;
  std::deque<Reply> mStateAnswers;
  bool mEndless = false;
  std::string mStateBase;
  std::vector<std::string> mKept;
  std::vector<std::pair<std::string, Area>> mAreas;
  std::optional<Reply> mAreaReply;
  std::optional<Reply> mSettingsReply;
  std::optional<Reply> mPoisReply;
  std::vector<std::pair<std::string, Reply>> mFirmwareReplies;
  std::optional<Reply> mRulesReply;
  std::optional<Reply> mRulePostReply;
  std::optional<Reply> mTimelinePostReply;
  std::optional<Reply> mTimelineReply;
  std::deque<Reply> mUploadAnswers;
  std::vector<std::pair<std::string, std::string>> mUploads;
};

}  // namespace ServiceDouble
