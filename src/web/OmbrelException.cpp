// The two error categories of the web client.
#include "web/OmbrelException.h"

namespace Ombrel {
namespace {

class HttpCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "HTTP"; }
  std::string message(int status) const override {
    switch (status) {
      case 200:
        return "OK";
      case 201:
        return "Created";
      case 202:
        return "Accepted";
      case 204:
        return "No Content";
      case 301:
        return "Moved Permanently";
      case 302:
        return "Found";
      case 304:
        return "Not Modified";
      case 400:
        return "Bad Request";
      case 401:
        return "Unauthorized";
      case 402:
        return "Payment Required";
      case 403:
        return "Forbidden";
      case 404:
        return "Not Found";
      case 405:
        return "Method Not Allowed";
      case 406:
        return "Not Acceptable";
      case 407:
        return "Proxy Authentication Required";
      case 408:
        return "Request Timeout";
      case 409:
        return "Conflict";
      case 500:
        return "Internal Server Error";
      case 501:
        return "Not Implemented";
      case 502:
        return "Bad Gateway";
      case 503:
        return "Service Unavailable";
      case 504:
        return "Gateway Timeout";
      case 505:
        return "HTTP Version Not Supported";
      default:
        return "HTTP status " + std::to_string(status);
    }
  }
};

class GenericCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "generic"; }
  std::string message(int value) const override {
    switch (value) {
      case 0:
        return "Success";
      case kInvalidArgument:
        return "Invalid argument";
      case kTimedOut:
        return "Operation timed out";
      case kConnectionRefused:
        return "Connection refused";
      case kNoStream:
        return "Stream cannot be created";
      case kStreamError:
        return "Stream error";
      default:
        return "Error " + std::to_string(value);
    }
  }
};

}  // namespace

const std::error_category& httpCategory() {
  static const HttpCategory category;
  return category;
}

const std::error_category& genericCategory() {
  static const GenericCategory category;
  return category;
}

}  // namespace Ombrel
