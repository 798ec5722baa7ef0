// The expression object: owns one parsed tree and evaluates it.
#include "expreval/Expression.h"

#include "expreval/Exceptions.h"
#include "expreval/Node.h"
#include "expreval/Parser.h"

namespace ExprEval {

// Parsing puts a new node tree in place of the old one; evaluation walks it, and its nodes call
// back through the inherited countdown to ask whether to stop.
Expression::Expression()
    : mValueList(nullptr), mFunctionList(nullptr) {
  mAbortCountdown = DefaultAbortCount;
  mAbortInterval = DefaultAbortCount;
}

Expression::~Expression() = default;

void Expression::Parse(const std::string& text) {
  // The old tree goes first, so a parse that throws leaves none behind.
  mNode.reset();
  Parser parser(this, GetFunctionList());
  mNode = parser.Parse(text);
}

void Expression::Clear() { mNode.reset(); }

double Expression::Evaluate() {
  if (!mNode) throw EmptyExpressionException();
  return mNode->Evaluate();
}

void Expression::testAbortNow(bool force) {
  if (!force) mAbortCountdown = mAbortInterval;
  if (DoTestAbort()) throw AbortException();
}

void Expression::SetTestAbortCount(std::uint64_t count) {
  mAbortInterval = count;
  // With 200000 left and a count of 10, ten calls count down and the eleventh asks.
  if (mAbortCountdown > count) mAbortCountdown = count;
}

bool Expression::DoTestAbort() { return false; }

}  // namespace ExprEval
