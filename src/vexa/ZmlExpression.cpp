// Value modifier expressions on top of the arithmetic evaluator.
#include "vexa/ZmlExpression.h"

#include <climits>
#include <cmath>

#include "core/Log.h"
#include "expreval/Exceptions.h"

namespace BZML {

namespace {

constexpr const char* kResultName = "res";
constexpr const char* kResultPrefix = "res=";

// Integer part of the input for log lines, saturated at the int range.
int integerPartForLog(double input) {
  if (std::isnan(input)) return 0;
  if (input >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (input <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(input);
}

}  // namespace

ZmlExpression::ZmlExpression()
    : mValid(false), mResultAddress(nullptr), mVariableAddress(nullptr), mTreeIsText(false) {
  init();
}

ZmlExpression::ZmlExpression(const ZmlExpression& other) : ZmlExpression() { rebuildFrom(other); }

ZmlExpression& ZmlExpression::operator=(const ZmlExpression& other) {
  if (this == &other) return *this;
  mExpression.Clear();
  mExpression.SetValueList(nullptr);
  mValues.Clear();
  mFunctions.Clear();
  mText.clear();
  mVariableName.clear();
  mVariableAddress = nullptr;
  mTreeIsText = false;
  init();
  rebuildFrom(other);
  return *this;
}

ZmlExpression::~ZmlExpression() { mExpression.Clear(); }

void ZmlExpression::rebuildFrom(const ZmlExpression& other) {
  if (other.mText.empty()) return;
  init(other.mText.substr(std::string(kResultPrefix).size()), other.mVariableName);
}

void ZmlExpression::init() {
  mFunctions.AddDefaultFunctions();
  mExpression.SetFunctionList(&mFunctions);
  mValues.Add(kResultName, 0.0, false);
  mValues.AddDefaultValues();
  mResultAddress = mValues.GetAddress(kResultName);
  mValid = false;
}

bool ZmlExpression::init(const std::string& expression, const std::string& variableName) {
  mVariableName = variableName;
  mText = kResultPrefix + expression;
  mTreeIsText = false;
  try {
    mValues.Add(variableName, 0.0, false);
    mVariableAddress = mValues.GetAddress(variableName);
    mExpression.SetValueList(&mValues);
    mExpression.Parse(expression);
    mValid = true;
    return true;
  } catch (const ExprEval::Exception& error) {
    switch (error.GetType()) {
      case ExprEval::Exception::Type_SyntaxException:
        HLOG_INFO("ZmlDescriptor::parseModifier: ExprEval comments: Syntax error [%s]",
                  expression.c_str());
        break;
      case ExprEval::Exception::Type_EmptyExpressionException:
        HLOG_INFO("ZmlDescriptor::parseModifier: ExprEval comments: Empty Expression [%s]",
                  expression.c_str());
        break;
      default:
        HLOG_INFO("ZmlDescriptor::parseModifier: ExprEval comments: Other error: %d [%s]",
                  static_cast<int>(error.GetType()), expression.c_str());
        break;
    }
    return false;
  }
}

double ZmlExpression::eval(double input) {
  if (mVariableAddress) *mVariableAddress = input;
  try {
    if (!mTreeIsText) {
      mExpression.Parse(mText);
      mTreeIsText = true;
    }
    mExpression.Evaluate();
    return mResultAddress ? *mResultAddress : 0.0;
  } catch (const ExprEval::Exception&) {
    HLOG_INFO("ZmlExpression::eval: failed to eval %s, where %s=%d", mText.c_str(),
              mVariableName.c_str(), integerPartForLog(input));
    return 0.0;
  }
}

bool parseModifier(const std::string& attribute, ZmlExpression& decode, ZmlExpression& encode) {
  const std::size_t comma = attribute.find(',');
  if (comma == std::string::npos) {
    HLOG_INFO("ZmlDescriptor::parseModifier: encoding and decoding modifiers required, got [%s]",
              attribute.c_str());
    return false;
  }
  decode.init(attribute.substr(0, comma), "x");
  encode.init(attribute.substr(comma + 1), "y");
  return true;
}

}  // namespace BZML
