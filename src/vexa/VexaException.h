// The exception of the binary message codec: raised only for a message as
// a whole (too short, wrong magic, corrupt descriptor text). Problems of
// single chunks, definitions and values are logged and skipped instead.
#pragma once

#include <exception>
#include <string>

class VexaException : public std::exception {
 public:
  explicit VexaException(std::string message) : mMessage(std::move(message)) {}
  const char* what() const noexcept override { return mMessage.c_str(); }

 private:
  std::string mMessage;
};
