// Table of evaluator cases: precedence, associativity, signs, assignments,
// statements, the built-in functions and the error codes with their values
// and positions.
#include <gtest/gtest.h>

#include <cstdint>

#include <sstream>

#include <bit>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "EvalFixture.h"

namespace {

using ExprEval::Exception;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kPi = 3.141592653589793;
// Stands for an error that carries no position; Failure uses it as the default for both ends.
constexpr std::uint64_t kNoPos = Exception::NoPosition;

// Tells which of the two calls is expected to throw, so an error found too early or too late fails
// the case even when its type is right.
enum class Phase { Parse, Evaluate };

// The expected error. Positions count characters from 0 and include the end, so "()" is 0 to 1. A
// short form such as {10, ""} expects an error from Parse without a position, since the defaults
// are compared as well unless checkPosition is false.
struct Failure {
  int type;
  std::string value;
  std::uint64_t start = kNoPos;
  std::uint64_t end = kNoPos;
  Phase phase = Phase::Parse;
  bool checkPosition = true;
};

// One row of the table. Either result or failure must be set: the test reads result without
// checking it when no error is expected. The builders below keep to this.
struct Case {
  std::string text;
  std::vector<std::pair<std::string, double>> given;     // variables set before
  std::optional<double> result;                          // expected value
  std::vector<std::pair<std::string, double>> expected;  // variables after
  std::optional<Failure> failure;
  bool approximate = false;
};

// A row that must evaluate to exactly this value; NaN, infinities and the sign of zero count too.
Case ok(std::string text, double result, std::vector<std::pair<std::string, double>> given = {},
        std::vector<std::pair<std::string, double>> expected = {}) {
  return Case{std::move(text), std::move(given), result, std::move(expected), std::nullopt};
}
// For results that go through trigonometry or roots, where the last bits may differ. The tolerance
// covers the variables in expected as well as the result.
Case near(std::string text, double result, std::vector<std::pair<std::string, double>> expected) {
  Case c = ok(std::move(text), result, {}, std::move(expected));
  c.approximate = true;
  return c;
}
Case fails(std::string text, Failure failure,
           std::vector<std::pair<std::string, double>> given = {}) {
  return Case{std::move(text), std::move(given), std::nullopt, {}, std::move(failure)};
}
// An error whose position no caller reads.
Failure anywhere(int type, std::string value = "") {
  return Failure{type, std::move(value), kNoPos, kNoPos, Phase::Parse, false};
}
// The position check stays on here, so these rows also require that an error raised during
// evaluation carries no start or end.
Failure atEvaluation(int type, std::string value = "") {
  return Failure{type, std::move(value), kNoPos, kNoPos, Phase::Evaluate};
}

// NaN compares unequal to itself and needs its own test. The tolerance is relative but doesn't
// shrink below 1e-12 for small values. The exact branch compares sign bits, so 0 and -0 differ, as
// "-0" and "abs(-0)" need. Infinities belong in exact rows: their difference is NaN, which fails
// the tolerance test.
bool same(double actual, double expected, bool approximate) {
  if (std::isnan(expected)) return std::isnan(actual);
  if (approximate) return std::abs(actual - expected) <= 1e-12 * std::max(1.0, std::abs(expected));
  return actual == expected && std::signbit(actual) == std::signbit(expected);
}

std::string describe(double v) {
  char buffer[64];
  // Seventeen significant digits tell any two different doubles apart, so a failure message
  // doesn't show two equal-looking numbers.
  std::snprintf(buffer, sizeof buffer, "%.17g", v);
  return buffer;
}

// Some rows pin the order of evaluation. "(a=1)/(a=2)" leaves a at 1, so the divisor is evaluated
// first, while "(a=1)+(a=2)" leaves 2. "logn(1/0,1)" reports error 5 and not the division, so the
// base is checked before the first argument is evaluated. "if", "and" and "or" skip a 1/0 they
// don't need.
const std::vector<Case>& cases() {
  // Powers group from the left: "2^3^2" is 8^2 = 64, and "-2^2" negates last, giving -4. For rand,
  // seed 0 becomes 2531011, and 2531011 / 65536 cut to a whole number is 38, hence 38 / 32767.
  // "clamp" wraps around its range, 370 to 10, where "clip" stops at the bound. The table is
  // static, so it is built once.
  static const std::vector<Case> table = {
      // Comments, white space and numbers.
      fails("", {10, ""}),
      fails("  \t # only a comment", {10, ""}),
      ok("1 # x + ?", 1),
      ok("# a comment\n2", 2),
      ok("# a comment\r3", 3),
      fails("3 $ 4", {11, "", 2, 2}),
      fails("1\v2", {11, "", 1, 1}),
      fails("1\f2", {11, "", 1, 1}),
      fails("x\x7f", {11, "", 1, 1}),
      fails("\xc3\xa9", {11, "", 0, 0}),
      fails("a ~ b", {11, "", 2, 2}),
      ok(".5", 0.5),
      ok("5.", 5),
      ok(".", 0),
      ok("12.25", 12.25),
      fails("1.2.3", anywhere(15)),
      fails("2x", anywhere(15)),
      fails("2e5", anywhere(15)),
      fails("1 2", anywhere(15)),
      // Names.
      ok("pi", 0, {}, {{"pi", 0}}),
      ok("a.b=2;a.b", 2, {}, {{"a.b", 2}}),
      fails("a.5", anywhere(15)),
      ok("sin", 0),
      ok("E", 2.718281828459045),
      // Assignments and statements.
      ok("res=x*2+1", 7, {{"x", 3}}, {{"res", 7}}),
      ok("res=x * 2", 6, {{"x", 3}}, {{"res", 6}}),
      ok("a=b=3", 3, {}, {{"a", 3}, {"b", 3}}),
      ok("x=3;x+1", 4),
      ok("x=3;", 3),
      fails(";x", {15, "", 0, 0}),
      fails("x;;y", {15, "", 2, 2}),
      fails("PI=3", {13, "PI", 0, 2}),
      fails("3=4", anywhere(15)),
      fails("=3", anywhere(15)),
      // Precedence, associativity and signs.
      ok("2^3^2", 64),
      ok("-2^2", -4),
      ok("2^-1", 0.5),
      ok("2--3", 5),
      ok("1--1", 2),
      ok("--3", 3),
      ok("+-2", -2),
      ok("+3", 3),
      ok("2 * -3", -6),
      ok("-a * b", -6, {{"a", 2}, {"b", 3}}),
      ok("1+2*3", 7),
      ok("(1+2)*3", 9),
      ok("10-4-3", 3),
      ok("64/4/2", 8),
      ok("2*3^2", 18),
      ok("-0", -0.0),
      ok("0^0", 1),
      ok("(-8)^(1/3)", kNaN),
      ok("10^400", kInf),
      // Parentheses.
      fails("(1+2", {16, "", 3, 3}),
      fails("1+2)", {16, "", 3, 3}),
      fails("()", {15, "", 0, 1}),
      fails("(1)(2)", {15, "", 0, 2}),
      // Division.
      fails("1/0", atEvaluation(6)),
      fails("1/-0", atEvaluation(6)),
      ok("0/5", 0),
      fails("x/y", atEvaluation(6), {{"x", 1}, {"y", 0}}),
      ok("(a=1)/(a=2)", 0.5, {}, {{"a", 1}}),
      ok("(a=1)+(a=2)", 3, {}, {{"a", 2}}),
      // Calls and their arguments.
      fails("foo(1)", {2, "foo", 0, 2}),
      fails("Sin(1)", {2, "Sin", 0, 2}),
      fails("sin(1,2)", {12, "sin", 3, 7}),
      fails("max()", {12, "max", 3, 4}),
      fails("min(1)", {12, "min", 3, 5}),
      fails("max(,1)", {15, "", 4, 4}),
      fails("max(1,)", {15, "", 6, 6}),
      fails("f(,1)", {2, "f", 0, 0}),
      fails("2(3)", {2, "", 0, 0}),
      fails("sin(1)+(2", {16, "", 8, 8}),
      fails("rand(&PI)", {14, "PI", 6, 7}),
      fails("rand(&x+1)", {15, "", 5, 9}),
      fails("rand(1)", {12, "rand", 4, 6}),
      fails("rand(&s,&t)", {12, "rand", 4, 10}),
      fails("rect2pol(1,2,&r)", {12, "rect2pol", 8, 15}),
      fails("max(1,(2,3))", anywhere(15)),  // "," only separates call arguments
      // Built-in functions.
      ok("abs(-0)", 0),
      ok("abs(-2.5)", 2.5),
      ok("mod(-7,3)", -1),
      ok("mod(1,0)", kNaN),
      ok("ipart(-2.5)", -2),
      ok("fpart(-2.5)", -0.5),
      ok("ceil(-0.5)", -0.0),
      ok("floor(-0.5)", -1),
      ok("min(3,1,2)", 1),
      ok("max(1,5,5)", 5),
      ok("min(n,1)", kNaN, {{"n", kNaN}}),
      ok("min(1,n)", 1, {{"n", kNaN}}),
      ok("sqrt(-1)", kNaN),
      ok("sqrt(16)", 4),
      ok("log(0)", -kInf),
      ok("log(1000)", 3),
      ok("ln(1)", 0),
      ok("exp(0)", 1),
      ok("atan2(1,0)", kPi / 2),
      ok("logn(8,2)", 3),
      fails("logn(5,1)", atEvaluation(5, "logn")),
      fails("logn(1/0,1)", atEvaluation(5, "logn")),
      ok("logn(0,10)", -kInf),
      ok("deg(PI)", 180),
      ok("rad(180)", kPi),
      ok("rand(&s)", 38.0 / 32767.0, {{"s", 0}}, {{"s", 2531011}}),
      ok("rand(&s);rand(&s)", 7719.0 / 32767.0, {{"s", 0}}, {{"s", 541671788154}}),
      near("rect2pol(0,-1,&r,&a)", 1, {{"r", 1}, {"a", 4.71238898038469}}),
      near("rect2pol(-1,0,&r,&a)", 1, {{"r", 1}, {"a", kPi}}),
      near("rect2pol(1,1,&r,&r)", std::sqrt(2.0), {{"r", kPi / 4}}),
      ok("pol2rect(2,0,&x,&y)", 2, {}, {{"x", 2}, {"y", 0}}),
      ok("if(0,1/0,5)", 5),
      ok("if(1,2,1/0)", 2),
      ok("if(n,2,3)", 2, {{"n", kNaN}}),
      ok("select(-1,10,20)", 10),
      ok("select(0,10,20,30)", 20),
      ok("select(5,10,20)", 20),
      ok("select(5,10,20,30)", 30),
      ok("select(n,10,20,30)", 30, {{"n", kNaN}}),
      ok("equal(2,2)", 1),
      ok("equal(n,n)", 0, {{"n", kNaN}}),
      ok("above(3,2)", 1),
      ok("below(3,2)", 0),
      ok("clip(5,0,3)", 3),
      ok("clip(-1,0,3)", 0),
      ok("clip(n,0,3)", kNaN, {{"n", kNaN}}),
      ok("clamp(370,0,360)", 10),
      ok("clamp(-10,0,360)", 350),
      ok("clamp(7,2,2)", 2),
      ok("rescale(5,0,10,0,100)", 50),
      ok("rescale(5,1,1,7,9)", 7),
      ok("poly(2,1,0,-1)", 3),
      ok("poly(3,4)", 4),
      ok("poly(0,2,3)", 3),
      ok("and(0,1/0)", 0),
      ok("or(1,1/0)", 1),
      ok("and(n,1)", 1, {{"n", kNaN}}),
      ok("or(0,0)", 0),
      ok("not(0)", 1),
      ok("not(n)", 0, {{"n", kNaN}}),
  };
  return table;
}

TEST(Evaluation, TableOfCases) {
  for (const Case& c : cases()) {
    SCOPED_TRACE("expression: " + c.text);
    // A fresh evaluator per row keeps variables and assignments of one case out of the next. The
    // given variables have to be added before the parse so that their names are already known with
    // these values.
    EvalTest::Evaluator eval;
    for (const auto& [name, value] : c.given) eval.values.Add(name, value);

    Phase phase = Phase::Parse;
    try {
      eval.expression.Parse(c.text);
      // Reached just when Parse returned, so the catch block below can tell from phase which call
      // threw.
      phase = Phase::Evaluate;
      const double result = eval.expression.Evaluate();
      // A failing ASSERT leaves the whole test, so the remaining rows don't run after it, unlike
      // after the EXPECT checks. The message reads c.failure just when the check fails, which
      // means it is set.
      ASSERT_FALSE(c.failure) << "expected error " << c.failure->type << ", got "
                              << describe(result);
      EXPECT_TRUE(same(result, *c.result, c.approximate))
          << "result " << describe(result) << ", expected " << describe(*c.result);
      for (const auto& [name, value] : c.expected) {
        // Variables are read after the evaluation, so these are the values left by the assignments
        // and by arguments passed with "&".
        const double* storage = eval.values.GetAddress(name);
        ASSERT_NE(storage, nullptr) << name;
        EXPECT_TRUE(same(*storage, value, c.approximate))
            << name << " = " << describe(*storage) << ", expected " << describe(value);
      }
    } catch (const Exception& error) {
      // Guards the reads through c.failure below when a row that should give a value throws
      // instead.
      ASSERT_TRUE(c.failure) << "unexpected error " << error.GetType();
      EXPECT_EQ(error.GetType(), c.failure->type);
      EXPECT_EQ(error.GetValue(), c.failure->value);
      EXPECT_EQ(phase, c.failure->phase);
      if (c.failure->checkPosition) {
        EXPECT_EQ(error.GetStart(), c.failure->start);
        EXPECT_EQ(error.GetEnd(), c.failure->end);
      }
    }
  }
}

// poly's terms are the coefficients times x to the powers n-1 ... 0, and
// its value is bit for bit what std::pow gives them, also for the inputs
// where pow has rules of its own.
TEST(Evaluation, PolyIsTheSumOfItsPowerTerms) {
  const double inputs[] = {0.0,  -0.0, 1.0,  -1.0, 2.5, -3.75, 1e-300, 1e300, 123456.789,
                           kNaN, std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity()};
  // These coefficients are exact in binary and short in decimal, so the stream's default six
  // digits print them without loss and the parser gets the same values.
  const std::vector<double> coefficients{0.5, -2, 3, 0.125};
  for (const double x : inputs) {
    for (std::size_t n = 1; n <= coefficients.size(); ++n) {
      double expected = 0.0;
      std::string text = "poly(x";
      // The first coefficient belongs to the highest power: for n = 3 the sum is 0.5 * x^2 - 2 * x
      // + 3. The terms must be added in this order from 0.0, because another order could round
      // differently and change the last bits.
      for (std::size_t i = 0; i < n; ++i) {
        expected += std::pow(x, static_cast<double>(n - 1 - i)) * coefficients[i];
        std::ostringstream coefficient;
        coefficient << coefficients[i];
        text += "," + coefficient.str();
      }
      text += ")";
      SCOPED_TRACE(text + " at x=" + std::to_string(x));
      EvalTest::Evaluator eval;
      // x is handed over as a variable because the expression text can't spell such inputs: there
      // is no exponent notation, and NaN and infinity have no literal.
      eval.values.Add("x", x);
      eval.expression.Parse(text);
      const double result = eval.expression.Evaluate();
      // NaN has many bit patterns, so here it is enough that the result is one. A NaN input with n
      // = 1 is not such a case: pow(NaN, 0) is 1, and the expected value is 0.5.
      if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(result));
      } else {
        EXPECT_EQ(std::bit_cast<std::uint64_t>(result), std::bit_cast<std::uint64_t>(expected));
      }
    }
  }
}

// The text is parsed once and evaluated 200 times. The seed variable s moves on with the
// evaluations, and the second text, with its bounds swapped, continues from the seed the first one
// left.
TEST(Evaluation, RandomStaysBetweenItsBoundsEitherWayRound) {
  EvalTest::Evaluator eval;
  eval.values.Add("s", 12345);
  for (const char* text : {"random(10,20,&s)", "random(20,10,&s)"}) {
    eval.expression.Parse(text);
    for (int i = 0; i < 200; ++i) {
      const double v = eval.expression.Evaluate();
      EXPECT_GE(v, 10.0) << text;
      EXPECT_LE(v, 20.0) << text;
    }
  }
}

// NaN and 1e30 don't fit a 64-bit integer, and a plain C++ conversion would be undefined. The
// equal results pin that both are treated like -2^63, which a double holds exactly.
TEST(Evaluation, RandSeedOutsideTheIntegerRangeStartsFromTheMostNegativeSeed) {
  // Seeds of NaN, 1e30 and -2^63 all start from the same integer.
  double results[3];
  const double seeds[3] = {kNaN, 1e30, -9223372036854775808.0};
  for (int i = 0; i < 3; ++i) {
    EvalTest::Evaluator eval;
    eval.values.Add("s", seeds[i]);
    results[i] = eval.run("rand(&s)");
    EXPECT_GE(results[i], 0.0);
    EXPECT_LE(results[i], 1.0);
  }
  EXPECT_EQ(results[0], results[1]);
  EXPECT_EQ(results[0], results[2]);
}

// The seed starts at -1, outside the accepted range, so a randomize that stored nothing would
// fail. The upper bound is exclusive, and the comparison with floor requires a whole number. The
// actual seed is left open.
TEST(Evaluation, RandomizeStoresASeedBelowItsModulusAndYieldsZero) {
  EvalTest::Evaluator eval;
  eval.values.Add("s", -1);
  EXPECT_EQ(eval.run("randomize(&s)"), 0.0);
  const double seed = eval.get("s");
  EXPECT_GE(seed, 0.0);
  EXPECT_LT(seed, 2176971487.0);
  EXPECT_EQ(seed, std::floor(seed));
}

TEST(Evaluation, FailedFunctionWritesNothingToItsReferences) {
  EvalTest::Evaluator eval;
  eval.values.Add("r", 7);
  eval.values.Add("a", 8);
  eval.values.Add("z", 0);
  // The second argument divides by z, which is 0. Since r and a keep 7 and 8, the arguments are
  // evaluated before anything is stored through the references.
  EXPECT_THROW(eval.run("rect2pol(1, 1/z, &r, &a)"), ExprEval::DivideByZeroException);
  EXPECT_EQ(eval.get("r"), 7);
  EXPECT_EQ(eval.get("a"), 8);
}

TEST(Evaluation, ErrorDuringEvaluationLeavesTheTreeUsable) {
  EvalTest::Evaluator eval;
  eval.values.Add("x", 0);
  eval.expression.Parse("1/x");
  EXPECT_THROW(eval.expression.Evaluate(), ExprEval::DivideByZeroException);
  *eval.values.GetAddress("x") = 4;
  // No second Parse is needed: the tree survived the throw and reads x anew, so 1 / 4 gives 0.25.
  EXPECT_EQ(eval.expression.Evaluate(), 0.25);
}

TEST(Evaluation, FailedParseLeavesNoTreeButKeepsAddedNames) {
  EvalTest::Evaluator eval;
  eval.expression.Parse("1");
  EXPECT_THROW(eval.expression.Parse("fresh+(1"), ExprEval::UnmatchedParenthesisException);
  // The earlier tree for "1" is gone after the failed parse. Evaluating reports an empty
  // expression and doesn't return the old result.
  EXPECT_THROW(eval.expression.Evaluate(), ExprEval::EmptyExpressionException);
  // The scan fails before any node is built, so nothing was added here.
  EXPECT_EQ(eval.values.GetAddress("fresh"), nullptr);
  EXPECT_THROW(eval.expression.Parse("made+foo(1)"), ExprEval::NotFoundException);
  // Here the scan succeeds and nodes are built from the left, so "made" is added before the lookup
  // of foo fails. The failed parse doesn't take the name back.
  EXPECT_NE(eval.values.GetAddress("made"), nullptr);
}

TEST(Evaluation, MissingListsAreReportedWhereTheyAreNeeded) {
  ExprEval::Expression expression;
  EXPECT_EQ(expression.GetValueList(), nullptr);
  EXPECT_EQ(expression.GetFunctionList(), nullptr);
  EXPECT_THROW(expression.Evaluate(), ExprEval::EmptyExpressionException);
  // An expression made of constants needs neither list; they are asked for when a name or a call
  // turns up.
  expression.Parse("1+2");
  EXPECT_EQ(expression.Evaluate(), 3);

  try {
    expression.Parse("2 * x");
    FAIL() << "parsed without a value list";
  } catch (const Exception& error) {
    EXPECT_EQ(error.GetType(), 7);
    // The position is that of the name which needed the list: x alone at 4, and in the next case
    // "sin" from 4 to 6.
    EXPECT_EQ(error.GetStart(), 4u);
    EXPECT_EQ(error.GetEnd(), 4u);
  }
  try {
    expression.Parse("1 + sin(1)");
    FAIL() << "parsed without a function list";
  } catch (const Exception& error) {
    EXPECT_EQ(error.GetType(), 8);
    EXPECT_EQ(error.GetStart(), 4u);
    EXPECT_EQ(error.GetEnd(), 6u);
  }
  ExprEval::FunctionList functions;
  functions.AddDefaultFunctions();
  expression.SetFunctionList(&functions);
  // With functions present, the reference "&s" still needs a value list, while "sin(0)" below does
  // without.
  EXPECT_THROW(expression.Parse("rand(&s)"), ExprEval::NoValueListException);
  expression.Parse("sin(0)");
  EXPECT_EQ(expression.Evaluate(), 0.0);
  // functions is declared after expression and is therefore destroyed first, so the tree is
  // dropped while the list still exists.
  expression.Clear();
}

// Counts how often the abort test is consulted and answers as told.
class CountingExpression : public ExprEval::Expression {
 public:
  // Counting before answering means that a consultation which stops the evaluation is included in
  // the number.
  bool DoTestAbort() override {
    ++consulted;
    return abort;
  }
  int consulted = 0;
  bool abort = false;
};

TEST(Evaluation, AbortTestIsConsultedOnEveryIntervalPlusOneNodes) {
  ExprEval::ValueList values;
  CountingExpression expression;
  expression.SetValueList(&values);
  expression.Parse("1+2+3+4+5");  // nine nodes
  // An interval of 2 consults on each third node, so nine nodes give the three consultations at
  // nodes 3, 6 and 9.
  expression.SetTestAbortCount(2);
  EXPECT_EQ(expression.Evaluate(), 15);
  EXPECT_EQ(expression.consulted, 3);

  expression.consulted = 0;
  // Passing true consults at once, whatever the interval. As abort is false, the call returns
  // without throwing.
  expression.TestAbort(true);
  EXPECT_EQ(expression.consulted, 1);
  expression.Clear();
}

TEST(Evaluation, DefaultIntervalConsultsRarely) {
  CountingExpression expression;
  expression.Parse("1+2");
  // Three nodes a thousand times over make 3000 visits, and the default interval must let them
  // pass without a single consultation.
  for (int i = 0; i < 1000; ++i) expression.Evaluate();
  EXPECT_EQ(expression.consulted, 0);
  expression.Clear();
}

TEST(Evaluation, AbortStopsEvaluationAndKeepsEarlierAssignments) {
  ExprEval::ValueList values;
  CountingExpression expression;
  expression.SetValueList(&values);
  expression.Parse("a=1;b=2");  // Multi, Assign, Value, Assign, Value
  expression.abort = true;
  expression.SetTestAbortCount(3);  // the fourth node, Assign b, is stopped
  EXPECT_THROW(expression.Evaluate(), ExprEval::AbortException);
  EXPECT_EQ(*values.GetAddress("a"), 1);
  // Parse adds both names with the value 0, so b exists and still shows 0, because its assignment
  // never ran.
  EXPECT_EQ(*values.GetAddress("b"), 0);

  expression.consulted = 0;
  // With an interval of 0 the very first node is consulted and stopped, which is why the count
  // below is 1.
  expression.SetTestAbortCount(0);
  EXPECT_THROW(expression.Evaluate(), ExprEval::AbortException);
  EXPECT_EQ(expression.consulted, 1);
  EXPECT_THROW(expression.TestAbort(true), ExprEval::AbortException);
  expression.Clear();
}

}  // namespace
