// The exception family's out-of-line members, so that each class has one
// vtable and one type information object, in the library.
#include "core/Exceptions.h"

#include <utility>

HolvineException::HolvineException(std::string message) : mMessage(std::move(message)) {}
HolvineException::~HolvineException() = default;
const char* HolvineException::what() const noexcept { return mMessage.c_str(); }

AssertException::AssertException(std::string message) : HolvineException(std::move(message)) {}
AssertException::~AssertException() = default;

DeviceException::DeviceException(std::string message) : HolvineException(std::move(message)) {}
DeviceException::~DeviceException() = default;

FatalError::FatalError(std::string message) : HolvineException(std::move(message)) {}
FatalError::~FatalError() = default;
