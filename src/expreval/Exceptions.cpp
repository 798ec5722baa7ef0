// Base of the expression evaluator's errors.
#include "expreval/Exceptions.h"

#include <utility>

namespace ExprEval {

Exception::Exception() : Exception(Type_Exception, std::string()) {}

Exception::Exception(Type type, std::string value)
    : mType(type), mValue(std::move(value)), mStart(NoPosition), mEnd(NoPosition) {}

Exception::~Exception() = default;

}  // namespace ExprEval
