// The web client's error vocabulary: Ombrel::OmbrelException with an error
// code in one of two categories: "HTTP" (values are HTTP status numbers)
// and "generic" (the client's system error numbers: 22 invalid address,
// 60 time-out or no response header, 61 connection refused, 99 no stream,
// 100 other stream error). The generic numbers are the same on every
// platform; the transport maps its own errors onto them.
#pragma once

#include <string>
#include <system_error>

namespace Ombrel {

const std::error_category& httpCategory();
const std::error_category& genericCategory();

// Generic values in use.
enum GenericError : int {
  kInvalidArgument = 22,
  kTimedOut = 60,
  kConnectionRefused = 61,
  kNoStream = 99,
  kStreamError = 100,
};

inline std::error_code httpError(int status) { return {status, httpCategory()}; }
inline std::error_code genericError(int value) { return {value, genericCategory()}; }

// Thrown by value, caught by reference. Deliberately derives from no
// standard exception, so handlers of std::exception let it pass.
class OmbrelException {
 public:
  OmbrelException(std::error_code code, std::string message)
      : mCode(code), mMessage(std::move(message)) {}
  virtual ~OmbrelException() = default;

  const std::error_code& code() const { return mCode; }
  // The response body of a failed text exchange, "invalid url", or empty.
  const std::string& message() const { return mMessage; }
  const char* what() const { return mMessage.c_str(); }

 private:
  std::error_code mCode;
  std::string mMessage;
};

}  // namespace Ombrel
