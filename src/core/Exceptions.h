// The library's exception family. HolvineException is the root; the
// others only tell the kind of failure apart. Their type information is
// exported with the library so a host that catches by type sees the same
// types. Each carries one message text and nothing else.
#pragma once

#include <exception>
#include <string>

#include "core/Export.h"

class HOLVINE_EXPORT HolvineException : public std::exception {
 public:
  explicit HolvineException(std::string message);
  ~HolvineException() override;
  const char* what() const noexcept override;

 private:
  std::string mMessage;
};

// A violated internal precondition (see HOLVINE_ASSERT).
class HOLVINE_EXPORT AssertException : public HolvineException {
 public:
  explicit AssertException(std::string message);
  ~AssertException() override;
};

// Device data that cannot be used.
class HOLVINE_EXPORT DeviceException : public HolvineException {
 public:
  explicit DeviceException(std::string message);
  ~DeviceException() override;
};

// A failure that start-up cannot go on from (an unreadable device
// catalogue).
class HOLVINE_EXPORT FatalError : public HolvineException {
 public:
  explicit FatalError(std::string message);
  ~FatalError() override;
};

#define HOLVINE_ASSERT_STR2(x) #x
#define HOLVINE_ASSERT_STR(x) HOLVINE_ASSERT_STR2(x)

// Throws AssertException "Assert failed: <file>(<line>) '<expr>'" when the
// expression is false.
#define HOLVINE_ASSERT(expr)                                                          \
  do {                                                                                \
    if (!(expr))                                                                      \
      throw AssertException("Assert failed: " __FILE__ "(" HOLVINE_ASSERT_STR(__LINE__) \
                            ") '" #expr "'");                                         \
  } while (0)
