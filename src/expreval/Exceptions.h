// Errors of the expression evaluator. Every failure of tokenizing, parsing
// or evaluating is one of these; the type code tells the kind apart, the
// value names what the error concerns (a name, a function, an operation),
// and start/end give the byte range of the offending text when known.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace ExprEval {

class Exception : public std::exception {
 public:
  // Type codes; callers switch on these, so they never change.
  enum Type : std::int32_t {
    Type_Exception = 1,
    Type_NotFoundException = 2,
    Type_AlreadyExistsException = 3,
    Type_NullPointerException = 4,
    Type_MathException = 5,
    Type_DivideByZeroException = 6,
    Type_NoValueListException = 7,
    Type_NoFunctionListException = 8,
    Type_AbortException = 9,
    Type_EmptyExpressionException = 10,
    Type_UnknownTokenException = 11,
    Type_InvalidArgumentCountException = 12,
    Type_ConstantAssignException = 13,
    Type_ConstantReferenceException = 14,
    Type_SyntaxException = 15,
    Type_UnmatchedParenthesisException = 16,
  };

  // Position value meaning "no position was set".
  static constexpr std::uint64_t NoPosition = ~std::uint64_t{0};

  Exception();
  ~Exception() override;

  Type GetType() const { return mType; }
  const std::string& GetValue() const { return mValue; }
  void SetStart(std::uint64_t start) { mStart = start; }
  void SetEnd(std::uint64_t end) { mEnd = end; }
  std::uint64_t GetStart() const { return mStart; }
  std::uint64_t GetEnd() const { return mEnd; }

 protected:
  Exception(Type type, std::string value);

 private:
  Type mType;
  std::string mValue;
  std::uint64_t mStart;
  std::uint64_t mEnd;
};

#define EXPREVAL_EXCEPTION_WITHOUT_VALUE(NAME)        \
  class NAME : public Exception {                     \
   public:                                            \
    NAME() : Exception(Type_##NAME, std::string()) {} \
  }
#define EXPREVAL_EXCEPTION_WITH_VALUE(NAME)                                    \
  class NAME : public Exception {                                              \
   public:                                                                     \
    explicit NAME(const std::string& value) : Exception(Type_##NAME, value) {} \
  }

EXPREVAL_EXCEPTION_WITH_VALUE(NotFoundException);
EXPREVAL_EXCEPTION_WITH_VALUE(AlreadyExistsException);
EXPREVAL_EXCEPTION_WITH_VALUE(NullPointerException);
EXPREVAL_EXCEPTION_WITH_VALUE(MathException);
EXPREVAL_EXCEPTION_WITHOUT_VALUE(DivideByZeroException);
EXPREVAL_EXCEPTION_WITHOUT_VALUE(NoValueListException);
EXPREVAL_EXCEPTION_WITHOUT_VALUE(NoFunctionListException);
EXPREVAL_EXCEPTION_WITHOUT_VALUE(AbortException);
EXPREVAL_EXCEPTION_WITHOUT_VALUE(EmptyExpressionException);
EXPREVAL_EXCEPTION_WITHOUT_VALUE(UnknownTokenException);
EXPREVAL_EXCEPTION_WITH_VALUE(InvalidArgumentCountException);
EXPREVAL_EXCEPTION_WITH_VALUE(ConstantAssignException);
EXPREVAL_EXCEPTION_WITH_VALUE(ConstantReferenceException);
EXPREVAL_EXCEPTION_WITHOUT_VALUE(UnmatchedParenthesisException);

#undef EXPREVAL_EXCEPTION_WITHOUT_VALUE
#undef EXPREVAL_EXCEPTION_WITH_VALUE

class SyntaxException : public Exception {
 public:
  SyntaxException() : Exception(Type_SyntaxException, std::string()) {}

 protected:
  explicit SyntaxException(const std::string& value) : Exception(Type_SyntaxException, value) {}
};

// The text nests deeper than the parser allows (parentheses, function calls,
// signs, assignments; a run of operators is no nesting). Counts as a syntax error for callers that look only at the
// type code; the value is "nesting depth".
class NestingDepthException : public SyntaxException {
 public:
  NestingDepthException() : SyntaxException("nesting depth") {}
};

}  // namespace ExprEval
