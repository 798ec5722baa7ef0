// Ombrel::ParvelService: the client of the maker's gateway service, beside
// the direct client whose state, connection and other operations it keeps.
// Where the direct client runs activities, it makes one or a few plain
// requests on the shared connection and converts JSON between the request
// and answer texts and the caller's trees itself.
//
// Request conventions of every gateway operation: bodies are compact JSON
// in which every value is a string (the binary areas' request excepted);
// an operation for one device sets the connection's serial to the tree's
// "device.serial" before its request and back to empty right after it,
// whatever the outcome; the connection's result goes through
// translateReturnCodeToServiceCode, and only a result of 200 leads to the
// answer being read (unless an operation says otherwise).
//
// Threads: one object serves one thread at a time (the connection's serial
// is set around requests); every operation blocks the calling thread. The
// moves upload also sleeps between the polls of an accepted upload, within
// the bound its web settings give.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "cloud/KestrovaService.h"

namespace Ombrel {

class ParvelService : public KestrovaService {
 public:
  // The gateway of the service type (its hosts from the settings'
  // gatewayHosts, else placeholders).
  ParvelService(const std::string& appKey, Kestrova::ServiceType type,
                const WebSettings& settings = {}, const WebServiceStores& stores = {});
  // The gateway at that address, exactly as given (service type 10).
  ParvelService(const std::string& appKey, const std::string& url, const WebSettings& settings = {},
                const WebServiceStores& stores = {});
  ~ParvelService() override;

  using KestrovaService::createDevice;
  using KestrovaService::downloadFirmware;
  using KestrovaService::getFirmwareVersion;
  using KestrovaService::getServerUrl;
  using KestrovaService::settingsChangedInServer;
  using KestrovaService::syncDeviceSettings;
  using KestrovaService::syncDeviceWaypoints;

  // The gateway table for the stored type and custom address.
  std::string getServerUrl() const override;
  // The gateway table: scheme, host and base path without a final "/"; 3
  // gives "INVALID URL" (ERROR line), 8 and above 10 the empty text, 10
  // the custom address as given.
  std::string getServerUrl(Kestrova::ServiceType type, const std::string& customUrl) const;

  // 200, 202, 400, 401, 403, 404, 408 and 501 to 504 as they are, 409 as
  // 200, anything else 417.
  static ServiceCode translateReturnCodeToServiceCode(ReturnCode code);

  // Uploads every log-book entry of "zml.DeviceLogBook.Summary.Entries"
  // whose "IsKvSynced" reads false: as its file (binary, true) or as JSON
  // carrying the file gzip-compressed in Base64 (false). An upload the
  // gateway accepts for later (202) is polled at its state address within
  // the settings' bound; exhausted, the run answers 202. Each outcome is
  // written into the entry and recorded as the device's last move
  // synchronisation in the log library. A "FileName" outside the data
  // directory is skipped (ERROR line). Answers 400 without the list, the
  // first stopping code (202, 401, 403, 404, 408, 501 to 504, anything
  // unexpected as 417), 417 when moves were refused (400) and none was
  // synced, else 200. syncedMoves, when given, counts the uploads.
  ServiceCode syncDeviceMoves(Tree& tree, std::int32_t* syncedMoves, bool binary) override;
  // The settings ("zml.DeviceSettings"), the binary areas
  // ("zml.BinaryDataAreas") when the tree has them, then the points of
  // interest in every case; the first code other than 200 ends it.
  ServiceCode syncDeviceSettings(Tree& tree, bool allSettings) override;
  // The same; the timestamp is neither read nor written.
  ServiceCode syncDeviceSettings(Tree& tree, const std::string& timestamp,
                                 bool allSettings) override;
  // Not offered by the gateway: 501, the text untouched, no request.
  ServiceCode getSettingsSyncTimestamp(std::string& timestamp) override;

  // GET /status; answer receives what the connection wrote.
  virtual ServiceCode getStatus(std::string& answer);
  // SEARCH /Area with the body and "&serial=" (also when empty).
  virtual ServiceCode getBinarySettings(std::string& answer, const std::string& serial,
                                        const std::string& body);
  // PUT /ZmlSettings of "device" and "zml.DeviceSettings"; on 200 the
  // answered ones replace the tree's. The flag is not used.
  virtual ServiceCode syncZMLSettings(Tree& tree, bool allSettings);
  // Not offered by the gateway: 501, no request.
  virtual ServiceCode createDevice(const Tree& tree);
  // Not offered by the gateway: 0, no request.
  virtual ServiceCode settingsChangedInServer(const std::string& serial);
  // The binary settings areas of the tree's "zml.BinaryDataAreas": the
  // gateway's checksum and content of each; contents are stored in the
  // data directory as "<Name>.bin", never over a file of the log library
  // (such an area is refused: ERROR line, no file, its "PathToFile" and
  // "ChecksumServer" empty). 417 when an answer or content cannot be used
  // or an area was refused (ERROR line); a conflict (409) answers 200 with
  // no area answered.
  virtual ServiceCode getBinaryAreas(Tree& tree);
  // PUT /ZmlPois of "device" and "zml.WayPoints" (an empty string without
  // one); on 200 the answered "zml.WayPoints" replaces the tree's.
  virtual ServiceCode syncZMLPois(Tree& tree);
  // The gateway keeps no waypoints: 200, the tree untouched.
  virtual ServiceCode syncDeviceWaypoints(Tree& tree);

  // The firmware endpoint: the request tree as compact JSON (400 without
  // a request when it cannot be written) asked with SEARCH /fwservice;
  // on 200 the answer replaces out, 417 (ERROR line, out unchanged) for
  // an answer that is no JSON. A conflict (409) answers 200 with out
  // unchanged.
  virtual ServiceCode getFirmwareService(const Tree& request, Tree& out);
  // The newest firmware for the device tree's "device.model" and
  // "device.version.hardware" (both required: a missing one throws the
  // tree's path error); the text is not used.
  virtual ServiceCode getFirmwareVersion(Tree& out, const std::string& unused, const Tree& device);
  // The description of the firmware at the address.
  ServiceCode getFirmwareInfo(Tree& out, const std::string& address) override;
  // The image at the address (http or https only, else 417 without a
  // request) into the caller's buffer and size; 417 when the gateway
  // answered no bytes (a conflict included).
  ServiceCode downloadFirmware(const std::string& address, Buffer* data,
                               std::uint32_t* size) override;
  // The service's record of the device (GET /userdevices/<serial>, every
  // setting, no custom modes, model and software version when not empty)
  // replaces out on 200; 417 for an answer that is no JSON, out unchanged.
  ServiceCode getUserDevice(Tree& out, const std::string& serial, const std::string& model,
                            const std::string& swVersion) override;
  // The private rules of the type; the "Source" of every "Rule" directly
  // under "Rules" is decoded from Base64; the answer replaces out on 200.
  ServiceCode getRules(Tree& out, const std::string& type) override;
  // Posts a copy of the rule with its "Source" Base64-encoded (one line);
  // the answered "RuleID" and "RuleURI" go into the caller's rule as
  // "RuleId" and "SelfURI", whose "Source" stays plain.
  ServiceCode postRule(Tree& rule) override;
  // DELETE /Rules/ and the text, percent-encoded (letters, digits and
  // "-._~" stay as they are).
  ServiceCode deleteRule(const std::string& text) override;
  // Posts the tree as compact JSON; the answer is not read.
  ServiceCode postTimeline(Tree& tree, std::error_code& error) override;
  // The samples of the tree's "Source", "StartDate" and "EndDate"; on 200
  // the answer's "Samples" (empty when none) is added as a further child
  // "Samples"; 417 for an answer that is no JSON, the tree unchanged.
  ServiceCode getTimeline(Tree& tree, std::error_code& error) override;

  // The named byte blocks handed to the log archive.
  using Extras = std::map<std::string, std::vector<std::uint8_t>>;
  // Packs the logs and extras into a new archive in the directory
  // (makeLogZip) and uploads it as "FileUpload" (or "AutonomicFileUpload"),
  // deleting it afterwards.
  ServiceCode sendLogs(const std::filesystem::path& directory, const std::filesystem::path& logs,
                       const Extras* extras) const;
  ServiceCode sendAutonomicLogs(const std::filesystem::path& directory,
                                const std::filesystem::path& logs, const Extras* extras) const;
  // Uploads the file with POST /<name> (417 without a request when the
  // file is missing or the name empty); with remove the file is deleted
  // after the attempt, whatever its outcome. 200, 401, 408 and 503 as
  // answered, anything else 417.
  ServiceCode sendLogs(const std::filesystem::path& file, const std::string& name,
                       bool remove) const;

  // The parts of the gateway's answers, for the operations and the fuzz
  // targets; each throws std::exception for a text that is no JSON.
  // The rules answer with the "Source" of its "Rules.Rule" members decoded
  // (characters outside the Base64 alphabet skipped).
  static Tree readRulesAnswer(const std::string& answer);
  // The text Base64-decoded after dropping every character outside the
  // standard alphabet; the text itself when what is left does not decode.
  static std::string decodeRuleSource(const std::string& text);

  // The request body of the binary areas: device model and versions, and
  // per area "Name", "Checksum" (strings), "Address" and "Size" (numbers,
  // 0 when not whole numbers). Empty (ERROR line) when it cannot be made.
  std::string createBinaryAreaRequest(const Tree& tree) const;
  // Matches the answer's members ("loc" against "Address", as texts) with
  // the tree's areas, writes "ChecksumDevice", "ChecksumServer" and
  // "PathToFile", stores each matched content, and for the "Apps" area
  // replaces "zml.DeviceSettings.Rules" (when present) by the answered
  // "udids". False (ERROR line) for an answer that is no object, a tree
  // error, an area whose file would replace a file of the log library
  // (the other areas are still stored), or a content that cannot be
  // stored; that entry's
  // "ChecksumServer" and "PathToFile" are then empty and its old file
  // stays.
  bool handleBinaryAreaResponse(Tree& tree, const std::string& answer);
  // Decodes the Base64 text, gunzips it (bounded) in memory and replaces
  // the file with the bytes through a temporary file; false (ERROR line,
  // the old file kept) when any step fails.
  bool storeBinaryData(const std::filesystem::path& file, const std::string& base64);

  // The data directory the service stores into and uploads from: the log
  // library's; empty without one.
  std::filesystem::path dataDirectory() const;

  // The parts of the answers and texts, for the operations and the fuzz
  // targets. Each throws std::exception for a malformed input.
  struct AcceptedRequest {
    std::string url;       // where the state of the upload is asked
    std::int64_t etc = 0;  // seconds to wait before asking
  };
  // The accepted-request answer of a 202: "URL" and the whole number "ETC".
  static AcceptedRequest readAcceptedRequest(const std::string& answer);
  // The request-state answer: its whole number "KV_HTTP_Status".
  static int readRequestState(const std::string& answer);
  // The content of one move: its bytes gzip-compressed.
  static std::string compressMove(std::string_view bytes);
  // The JSON body of one move: "Data.device" (model, software and hardware
  // versions) and "Data.move" with "bin" (the compressed content in Base64
  // lines of 72) and "len" (the byte count before compression), as the
  // compact writer writes it, made in one allocation without a copy of the
  // Base64 text.
  static std::string moveJsonBody(
      const std::string& model, const std::string& swVersion, const std::string& hwVersion,
      std::string_view compressed,
      std::size_t length);  // The file name of an area: its name reduced to a plain file name ("",
  // ".", ".." and names ending in a separator give "NoName") with ".bin".
  static std::string areaFileName(const std::string& name);
  // The text with each "\u" escape of four hexadecimal digits whose low
  // byte is at least 0x20 and neither '"' nor '\' replaced by that byte;
  // every other escape (and an escaped backslash) is left to the JSON
  // reader, so no converted byte can end a string or add a member.
  static std::string convertPlainEscapes(std::string_view json);
  // The answer of a settings or points request taken into the tree:
  // "device" and "zml.DeviceSettings", or "zml.WayPoints" after the
  // guarded conversion, each when answered; 200, or 417 (ERROR line) for
  // an answer that is no JSON, with what was replaced before staying.
  static ServiceCode applySettingsAnswer(Tree& tree, const std::string& answer);
  static ServiceCode applyPoisAnswer(Tree& tree, const std::string& answer);
  // An answer's tree; throws std::exception for a text that is no JSON
  // (an empty one too).
  static Tree readAnswer(const std::string& answer);
  // The tree as compact JSON, or nothing (ERROR line naming the
  // operation) when it cannot be written.
  static std::optional<std::string> jsonBody(const Tree& tree, const char* operation);

 private:
  // Runs the request with the connection's serial set to the device's,
  // and sets it back to empty after it, also when the request throws.
  template <class Request>
  ReturnCode withSerial(const std::string& serial, Request&& request) {
    struct Reset {
      KVConn& connection;
      ~Reset() { connection.serial.clear(); }
    } reset{*mConnection};
    mConnection->serial = serial;
    return request();
  }
  // Polls the state of an accepted upload; the upload's result.
  ReturnCode pollAcceptedUpload(const std::string& answer);
  // The move file of an entry inside the data directory, or empty.
  std::filesystem::path moveFile(const std::string& fileName) const;
};

}  // namespace Ombrel
