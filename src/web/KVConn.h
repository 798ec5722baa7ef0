// Ombrel::KVConn: the connection to the web service as the service classes
// see it. It holds the caller's credentials, builds every resource address
// with them as query parameters (every inserted value percent-encoded),
// and turns every request outcome into a return code instead of an
// exception. One operation per endpoint of the service.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <system_error>

#include "web/ReturnCode.h"
#include "web/WebConnection.h"

namespace Ombrel {

class KVConn : public WebConnection {
 public:
  KVConn();
  ~KVConn() override;

  // The address of a path: a complete address (beginning with "http://" or
  // "https://", any case) as it is; otherwise "/" put in front when
  // missing and the query of buildParameters appended.
  std::string buildURI(const std::string& path, bool appKeysOnly) const;
  // "?" and the non-empty pairs of appname, appkey and (unless only the
  // application keys are asked for) userkey, email, serial, "&" between.
  std::string buildParameters(bool appKeysOnly) const;
  // Letters, digits and "-._~" as they are, every other byte as %XX.
  static std::string encodeParameter(const std::string& value);
  // The return code of an error code by its category's name.
  static ReturnCode makeReturnCode(const std::error_code& code);
  // Logs the exception (INFO) and returns makeReturnCode of its code.
  ReturnCode handleException(const OmbrelException& exception) const;

  void setMoveData(const std::string& first, const std::string& second);

  // The endpoints. Each blocks the calling thread for one exchange (none
  // for getSgeeFile) and returns 200 on success or the mapped return code;
  // none throws an OmbrelException. Text outputs receive the answer, and
  // keep their earlier value on failure unless said otherwise.
  using WebConnection::downloadFile;
  virtual ReturnCode downloadFile(const std::string& path, BinaryData& data, std::uint32_t& length);
  virtual ReturnCode getFirmwareInfo(const std::string& id, std::string& out);
  virtual ReturnCode getFirmwareVersion(const std::string& model, const std::string& hwVersion,
                                        const std::string& maxFirmwareVersion,
                                        const std::string& serialNumber, std::string& out);
  virtual ReturnCode getFirmwareService(const std::string& path, const std::string& body,
                                        std::string& out);
  virtual ReturnCode getFirmwareService(const std::string& path, const std::string& body,
                                        BinaryData& data, std::uint32_t& length);
  virtual ReturnCode getUserdevice(const std::string& serialNumber, const std::string& model,
                                   const std::string& swVersion, std::string& out, bool allSettings,
                                   bool includeAllCustomModes);
  virtual ReturnCode postUserdevice(const std::string& body, std::string& out);
  virtual ReturnCode updateUserdevice(const std::string& serialNumber, const std::string& body,
                                      std::string& out);
  // status: 200 on success, the HTTP status of a failure (other failures
  // leave it).
  virtual ReturnCode postMove(const std::string& body, int& status);
  virtual ReturnCode getRoute(const std::string& path, std::string& out);
  virtual ReturnCode getRoutePoints(const std::string& path, std::string& out);
  virtual ReturnCode getRule(const std::string& path, std::string& out);
  virtual ReturnCode getRules(std::string& out, const std::string& type);
  // out receives the failure's message too.
  virtual ReturnCode postRule(const std::string& body, int& status, std::string& out);
  virtual ReturnCode getStatus(const std::string& path, std::string& out);
  virtual ReturnCode getBinarySettings(const std::string& path, const std::string& serialNumber,
                                       const std::string& body, std::string& out);
  // The extra query is appended after "&" as given (it is ready-made).
  virtual ReturnCode updateWithJson(const std::string& path, const std::string& body,
                                    std::string& out, const std::string& extraQuery);
  virtual ReturnCode postJson(const std::string& path, const std::string& body, std::string& out);
  virtual ReturnCode getTrainingPlan(const std::string& startDate, const std::string& endDate,
                                     const std::string& maxCount, const std::string& language,
                                     std::string& out);
  virtual ReturnCode getMember(std::string& out);
  // Not offered by the service: 500, nothing sent, out untouched.
  virtual ReturnCode getSgeeFile(const std::string& path, std::string& out);
  virtual ReturnCode uploadFile(const std::string& path, const std::string& file, std::string& out);
  virtual ReturnCode uploadFile(const std::string& path, const std::string& extraQuery,
                                const std::string& file, std::string& out);
  virtual ReturnCode deleteUri(const std::string& path);
  // errorCode: 201 (HTTP) on success, the failure's code otherwise.
  virtual ReturnCode postTimeline(const std::string& body, std::error_code& errorCode,
                                  std::string& out);
  // errorCode: 200 (HTTP) on success, the failure's code otherwise.
  virtual ReturnCode getTimeline(const std::string& source, const std::string& startDate,
                                 const std::string& endDate, std::error_code& errorCode,
                                 std::string& out);
  virtual ReturnCode getAcceptedRequestStatus(const std::string& path, std::string& out);

  std::string appName;
  std::string appKey;
  std::string userKey;
  std::string email;
  std::string serial;
  std::string logTag;

 private:
  std::string mMoveData1;
  std::string mMoveData2;
  std::function<void(ReturnCode, const std::string&, const std::string&, const std::error_code&)>
      mCallback;
};

}  // namespace Ombrel
