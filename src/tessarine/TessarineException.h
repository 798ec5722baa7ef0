// TessarineException: the exception of the communication layer. It
// carries one message text, which what() returns.
#pragma once

#include <string>

#include "core/Exceptions.h"

namespace Tessarine {

class TessarineException : public HolvineException {
 public:
  explicit TessarineException(std::string message);
  ~TessarineException() override;
};

}  // namespace Tessarine
