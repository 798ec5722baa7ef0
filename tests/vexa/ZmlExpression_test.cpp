// Value modifier expressions: decoding and encoding through a MOD pair,
// the log lines of bad expressions and failed evaluations, copies and
// re-initialisation.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "core/Log.h"
#include "vexa/ZmlExpression.h"

namespace {

using BZML::ZmlExpression;

// Collects the log lines written while it exists.
class LogCapture {
 public:
  LogCapture() {
    lines().clear();
    Holvine::setDebugLevel(LOG_LEVEL_TRACE);
    Holvine::setDebugLogCallback(&LogCapture::collect);
  }
  ~LogCapture() { Holvine::setDebugLogCallback(nullptr); }

  bool contains(const std::string& text) const {
    for (const std::string& line : lines())
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
  std::size_t count() const { return lines().size(); }
  std::string all() const {
    std::string text;
    for (const std::string& line : lines()) text += line + "\n";
    return text;
  }

 private:
  static std::vector<std::string>& lines() {
    static std::vector<std::string> collected;
    return collected;
  }
  static bool collect(LogLevel level, const char* line) {
    if (level == LOG_LEVEL_INFO) lines().emplace_back(line);
    return false;
  }
};

// The two sides of a MOD line "decode,encode".
struct Modifier {
  ZmlExpression decode;
  ZmlExpression encode;
  bool read;
  explicit Modifier(const std::string& attribute)
      : read(BZML::parseModifier(attribute, decode, encode)) {}
};

TEST(ZmlExpression, ModifierPairDecodesAndEncodes) {
  Modifier mod("x/10,y*10");
  ASSERT_TRUE(mod.read);
  ASSERT_TRUE(mod.decode.isValid());
  ASSERT_TRUE(mod.encode.isValid());
  EXPECT_EQ(mod.decode.getText(), "res=x/10");
  EXPECT_EQ(mod.encode.getVariableName(), "y");
  EXPECT_EQ(mod.decode.eval(123), 12.3);
  EXPECT_EQ(mod.encode.eval(12.3), 123);
  // The same tree serves every value.
  EXPECT_EQ(mod.decode.eval(-5), -0.5);
  EXPECT_EQ(mod.decode.eval(123), 12.3);

  Modifier temperature("(x-273.15)*1.8+32,(y-32)/1.8+273.15");
  EXPECT_NEAR(temperature.decode.eval(373.15), 212, 1e-9);
  EXPECT_NEAR(temperature.encode.eval(212), 373.15, 1e-9);
  // Only the first "," divides the line, so the decode side cannot hold one.
  Modifier functions("x*2+1,clip(y, 0, 100)");
  EXPECT_EQ(functions.decode.eval(3), 7);
  EXPECT_EQ(functions.encode.eval(250), 100);
}

TEST(ZmlExpression, MalformedModifierLines) {
  struct Row {
    std::string attribute;
    bool read, decodeValid, encodeValid;
    std::string logged;
  };
  const std::vector<Row> rows = {
      {"x/10", false, false, false,
       "ZmlDescriptor::parseModifier: encoding and decoding modifiers required, got [x/10]"},
      {"", false, false, false,
       "ZmlDescriptor::parseModifier: encoding and decoding modifiers required, got []"},
      {",y*10", true, false, true,
       "ZmlDescriptor::parseModifier: ExprEval comments: Empty Expression []"},
      {"x/10,", true, true, false,
       "ZmlDescriptor::parseModifier: ExprEval comments: Empty Expression []"},
      {"x/,y*10", true, false, true,
       "ZmlDescriptor::parseModifier: ExprEval comments: Syntax error [x/]"},
      {"min(x,1),y", true, false, false,
       "ZmlDescriptor::parseModifier: ExprEval comments: Other error: 16 [min(x]"},
      {"x,y,z", true, true, false,
       "ZmlDescriptor::parseModifier: ExprEval comments: Syntax error [y,z]"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.attribute);
    LogCapture log;
    Modifier mod(row.attribute);
    EXPECT_EQ(mod.read, row.read);
    EXPECT_EQ(mod.decode.isValid(), row.decodeValid);
    EXPECT_EQ(mod.encode.isValid(), row.encodeValid);
    EXPECT_TRUE(log.contains(row.logged)) << log.all();
  }
  // An invalid side is not used by the coders; a valid one still works.
  Modifier half(",y*10");
  EXPECT_EQ(half.encode.eval(1.5), 15);
}

TEST(ZmlExpression, BadExpressionsAreLoggedAndLeftInvalid) {
  struct Row {
    std::string text;
    std::string logged;
  };
  const std::vector<Row> rows = {
      {"x/", "ZmlDescriptor::parseModifier: ExprEval comments: Syntax error [x/]"},
      {"2x", "ZmlDescriptor::parseModifier: ExprEval comments: Syntax error [2x]"},
      {"", "ZmlDescriptor::parseModifier: ExprEval comments: Empty Expression []"},
      {" # none", "ZmlDescriptor::parseModifier: ExprEval comments: Empty Expression [ # none]"},
      {"(x", "ZmlDescriptor::parseModifier: ExprEval comments: Other error: 16 [(x]"},
      {"x $ 2", "ZmlDescriptor::parseModifier: ExprEval comments: Other error: 11 [x $ 2]"},
      {"foo(x)", "ZmlDescriptor::parseModifier: ExprEval comments: Other error: 2 [foo(x)]"},
      {"sin(x,1)", "ZmlDescriptor::parseModifier: ExprEval comments: Other error: 12 [sin(x,1)]"},
      {"PI=x", "ZmlDescriptor::parseModifier: ExprEval comments: Other error: 13 [PI=x]"},
      {std::string(300, '(') + "x" + std::string(300, ')'),
       "ZmlDescriptor::parseModifier: ExprEval comments: Syntax error [((("},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text.substr(0, 20));
    LogCapture log;
    ZmlExpression expression;
    EXPECT_FALSE(expression.init(row.text, "x"));
    EXPECT_FALSE(expression.isValid());
    EXPECT_TRUE(log.contains(row.logged)) << log.all();
  }
}

TEST(ZmlExpression, EvaluationFailureLogsAndYieldsZero) {
  ZmlExpression expression;
  ASSERT_TRUE(expression.init("10/x", "x"));
  {
    LogCapture log;
    EXPECT_EQ(expression.eval(0), 0.0);
    EXPECT_TRUE(log.contains("ZmlExpression::eval: failed to eval res=10/x, where x=0"))
        << log.all();
  }
  EXPECT_EQ(expression.eval(4), 2.5);  // still usable
  {
    LogCapture log;
    ZmlExpression failing;
    ASSERT_TRUE(failing.init("1/0+x", "x"));
    EXPECT_EQ(failing.eval(-7.9), 0.0);
    EXPECT_TRUE(log.contains("where x=-7")) << log.all();
    // Inputs beyond the int range are logged saturated, NaN as 0.
    failing.eval(1e300);
    EXPECT_TRUE(log.contains("where x=2147483647")) << log.all();
    failing.eval(-1e300);
    EXPECT_TRUE(log.contains("where x=-2147483648")) << log.all();
    failing.eval(std::numeric_limits<double>::quiet_NaN());
    EXPECT_TRUE(log.contains("where x=0")) << log.all();
  }
}

TEST(ZmlExpression, UninitialisedExpressionEvaluatesToZero) {
  LogCapture log;
  ZmlExpression expression;
  EXPECT_FALSE(expression.isValid());
  EXPECT_EQ(expression.getText(), "");
  EXPECT_EQ(expression.eval(5), 0.0);
  EXPECT_TRUE(log.contains("ZmlExpression::eval: failed to eval , where =5")) << log.all();
}

TEST(ZmlExpression, VariablesPersistBetweenEvaluations) {
  ZmlExpression counter;
  ASSERT_TRUE(counter.init("(n=n+1)*0+x+n", "x"));
  EXPECT_EQ(counter.eval(10), 11);
  EXPECT_EQ(counter.eval(10), 12);
  EXPECT_EQ(counter.eval(0), 3);
}

TEST(ZmlExpression, CopiesEvaluateTheSameExpressionIndependently) {
  ZmlExpression source;
  ASSERT_TRUE(source.init("x*3+1", "x"));
  ZmlExpression copy(source);
  EXPECT_TRUE(copy.isValid());
  EXPECT_EQ(copy.getText(), source.getText());
  EXPECT_EQ(copy.getVariableName(), "x");
  EXPECT_EQ(copy.eval(2), source.eval(2));
  EXPECT_EQ(copy.eval(5), 16);

  ZmlExpression assigned;
  ASSERT_TRUE(assigned.init("y-1", "y"));
  assigned = source;
  EXPECT_EQ(assigned.getVariableName(), "x");
  EXPECT_EQ(assigned.eval(1), 4);

  const ZmlExpression empty;
  ZmlExpression emptyCopy(empty);
  EXPECT_FALSE(emptyCopy.isValid());
  EXPECT_EQ(emptyCopy.getText(), "");
  assigned = empty;
  EXPECT_EQ(assigned.getText(), "");
}

TEST(ZmlExpression, SecondInitKeepsValidityButUsesTheNewText) {
  LogCapture log;
  ZmlExpression expression;
  ASSERT_TRUE(expression.init("x/10", "x"));
  EXPECT_EQ(expression.eval(50), 5);
  EXPECT_FALSE(expression.init("x*2", "x"));
  EXPECT_TRUE(log.contains("ZmlDescriptor::parseModifier: ExprEval comments: Other error: 3 [x*2]"))
      << log.all();
  EXPECT_TRUE(expression.isValid());
  EXPECT_EQ(expression.getText(), "res=x*2");
  EXPECT_EQ(expression.eval(3), 6);

  // A second init over a fresh variable parses again.
  EXPECT_TRUE(expression.init("y+1", "y"));
  EXPECT_EQ(expression.eval(3), 4);
}

TEST(ZmlExpression, StatementsAfterTheResultDoNotChangeIt) {
  ZmlExpression expression;
  ASSERT_TRUE(expression.init("x*2;99", "x"));
  EXPECT_EQ(expression.eval(4), 8);
}

}  // namespace
