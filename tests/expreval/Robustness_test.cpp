// Hostile texts: whatever the text, parsing and evaluating end with a value
// or an evaluator error, never a crash, a hang or another exception. Deep
// nesting is refused with a syntax error instead of exhausting the stack.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>

#include "EvalFixture.h"
#include "expreval/Parser.h"

namespace {

// Parses and evaluates; returns the error type, or 0 for a value.
int outcome(const std::string& text) {
  EvalTest::Evaluator eval;
  try {
    eval.run(text);
    return 0;
  } catch (const ExprEval::Exception& error) {
    return error.GetType();
  }
}

std::string repeat(const std::string& piece, std::size_t count) {
  std::string text;
  text.reserve(piece.size() * count);
  for (std::size_t i = 0; i < count; ++i) text += piece;
  return text;
}

TEST(Robustness, DeepNestingIsRefusedWithASyntaxError) {
  const std::size_t n = 20000;  // far beyond the limit
  const std::string texts[] = {
      repeat("(", n) + "1" + repeat(")", n),
      repeat("-", n) + "1",
      repeat("+", n) + "1",
      repeat("a=", n) + "1",
      repeat("sin(", n) + "1" + repeat(")", n),
      repeat("max(1,", n) + "1" + repeat(")", n),
      repeat("(", n) + "1",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 12));
    EvalTest::Evaluator eval;
    try {
      eval.run(text);
      ADD_FAILURE() << "accepted";
    } catch (const ExprEval::NestingDepthException& error) {
      EXPECT_EQ(error.GetType(), ExprEval::Exception::Type_SyntaxException);
      EXPECT_EQ(error.GetValue(), "nesting depth");
      EXPECT_LT(error.GetStart(), text.size());
    } catch (const ExprEval::Exception& error) {
      // An unmatched parenthesis is found by the first scan, before any nesting.
      EXPECT_EQ(error.GetType(), ExprEval::Exception::Type_UnmatchedParenthesisException);
    }
  }
}

TEST(Robustness, NestingUpToTheLimitStillWorks) {
  const std::size_t inner = ExprEval::Parser::MaxDepth - 1;  // plus the whole text
  EvalTest::Evaluator eval;
  EXPECT_EQ(eval.run(repeat("(", inner) + "7" + repeat(")", inner)), 7);
  EXPECT_EQ(eval.run("1" + repeat("+1", inner)), static_cast<double>(inner + 1));
  EXPECT_EQ(outcome(repeat("(", inner + 1) + "7" + repeat(")", inner + 1)), 15);
}

TEST(Robustness, ThreeHundredNestedParenthesesAreRefused) {
  EXPECT_EQ(outcome(repeat("(", 300) + "1" + repeat(")", 300)), 15);
  EXPECT_EQ(outcome(repeat("(1+", 300) + "1" + repeat(")", 300)), 15);
  EXPECT_EQ(outcome(repeat("-", 300) + "1"), 15);
  EXPECT_EQ(outcome(repeat("abs(", 300) + "1" + repeat(")", 300)), 15);
}

// A run of left-associative operators is no nesting: any length evaluates,
// left to right, and a long run needs no deep stack to parse, evaluate or
// destroy.
TEST(Robustness, OperatorRunsOfAnyLengthEvaluate) {
  for (const std::size_t terms : {std::size_t{2000}, std::size_t{100000}}) {
    SCOPED_TRACE(terms);
    EvalTest::Evaluator eval;
    EXPECT_EQ(eval.run("1" + repeat("+1", terms - 1)), static_cast<double>(terms));
    // Left association: 0-1-1-... is -(terms-1); right association would give 0 or -1.
    EXPECT_EQ(eval.run("0" + repeat("-1", terms - 1)), -static_cast<double>(terms - 1));
    EXPECT_EQ(eval.run("1" + repeat("*1", terms - 1)), 1);
    EXPECT_EQ(eval.run("2" + repeat("^1", terms - 1)), 2);
    // Mixed levels: each product is one operand of the sum.
    EXPECT_EQ(eval.run("0" + repeat("+2*3", terms - 1)), 6.0 * static_cast<double>(terms - 1));
    EXPECT_EQ(eval.run("x=0;" + repeat("x=x+1;", terms) + "x" + repeat("-1", terms)), 0);
  }
}

TEST(Robustness, OperatorRunsKeepTheirMeaning) {
  EvalTest::Evaluator eval;
  const std::pair<const char*, double> cases[] = {
      {"10-4-3", 3},        {"2*3/4*8", 12},     {"64/4/2", 8},        {"2^3^2", 64},
      {"-2^2", -4},         {"2^-1*4", 2},       {"2*-3*4", -24},      {"1-2+3-4+5", 3},
      {"8/2*3-1+2^2", 15},  {"(1+2)*(3+4)", 21}, {"1+-1", 0},          {"2- -3", 5},
      {"7", 7},             {"-(3-5)", 2},       {"x=3;x*x-x/x", 8},   {"max(1,2)*3-min(4,5)", 2},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(eval.run(text), value) << text;

  // A division evaluates its divisor first: a zero divisor raises before
  // the operands on its left run, as in the nested form.
  EXPECT_EQ(outcome("1/0"), ExprEval::Exception::Type_DivideByZeroException);
  eval.values.Add("y", 0.0, false);
  EXPECT_THROW(eval.run("(y=5)*2/0"), ExprEval::DivideByZeroException);
  EXPECT_EQ(eval.get("y"), 0);
  EXPECT_EQ(eval.run("(y=2)/(y=4)"), 0.5);  // divisor first: y ends as 2
  EXPECT_EQ(eval.get("y"), 2);
  EXPECT_EQ(eval.run("(y=2)*(y=4)"), 8);  // left first: y ends as 4
  EXPECT_EQ(eval.get("y"), 4);
}

TEST(Robustness, OperatorRunsWithAMissingOperandAreSyntaxErrors) {
  for (const char* text : {"1+", "*2", "2*", "2^^3", "2**3", "1+2*", "2^3^"}) {
    EXPECT_EQ(outcome(text), 15) << text;
  }
}

TEST(Robustness, LongFlatTextsEvaluate) {
  EvalTest::Evaluator eval;
  EXPECT_EQ(eval.run(repeat("x=x+1;", 20000)), 20000);
  EXPECT_EQ(eval.run("max(0" + repeat(",2", 20000) + ")"), 2);
  EXPECT_EQ(eval.run(repeat(" ", 20000) + "3" + repeat("#", 20000)), 3);
}

// Random texts over the bytes that make tokens, with some arbitrary bytes.
std::string randomText(std::mt19937& rng) {
  static const std::string pieces[] = {
      "(",     ")",   "=",       "+",  "-",   "*",    "/",    "^",      "&",       ",",
      ";",     ".",   " ",       "#",  "\n",  "0",    "1",    "2.5",    "10",      ".5",
      "x",     "y",   "PI",      "E",  "a.b", "min(", "max(", "rand(",  "logn(",   "if(",
      "poly(", "sin", "select(", "&x", "1/0", "x=",   "0/0",  "clamp(", "random(", "rect2pol(",
  };
  std::uniform_int_distribution<std::size_t> length(0, 40);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces));
  std::uniform_int_distribution<int> byte(0, 255);
  std::string text;
  const std::size_t count = length(rng);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t p = pick(rng);
    text += p == std::size(pieces) ? std::string(1, static_cast<char>(byte(rng))) : pieces[p];
  }
  return text;
}

TEST(Robustness, RandomTextsEndWithAValueOrAnErrorCode) {
  std::mt19937 rng(20240611);
  int values = 0;
  for (int i = 0; i < 20000; ++i) {
    const std::string text = randomText(rng);
    int type = -1;
    try {
      type = outcome(text);
    } catch (const std::exception& error) {
      ADD_FAILURE() << "foreign exception " << error.what() << " for [" << text << "]";
    }
    if (type == 0) ++values;
    EXPECT_TRUE(type >= 0 && type <= 16) << "[" << text << "]";
  }
  // The generator makes enough valid texts to exercise evaluation too.
  EXPECT_GT(values, 100);
}

}  // namespace
