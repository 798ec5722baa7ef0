// The communication layer's exception.
#include "tessarine/TessarineException.h"

#include <utility>

namespace Tessarine {

TessarineException::TessarineException(std::string message)
    : HolvineException(std::move(message)) {}

TessarineException::~TessarineException() = default;

}  // namespace Tessarine
