// Token kinds, texts and byte positions, and the conversion of number texts.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "expreval/Exceptions.h"
#include "expreval/Expression.h"
#include "expreval/Parser.h"

namespace {

using ExprEval::Token;

// Feeds texts to the parser's token builder and checks the kind, byte range, identifier and number
// of what comes out. Nothing is parsed or evaluated beyond tokens, so incomplete texts such as
// "1+" are fine here. One helper returns all tokens of a text, and a second, built on it, expects
// a single number token and returns its value. Positions are zero-based byte offsets, and the end
// is the last byte of the token, not the one after it.
struct Expected {
  Token::TokenType type;
  std::uint64_t start;
  std::uint64_t end;
  std::string identifier = "";
  double value = 0;
};

// Errors from BuildTokens pass through to the caller, which the tests for refused texts rely on.
// The tokens are collected in a vector because the parser and its expression end with this
// function.
std::vector<Token> tokensOf(const std::string& text) {
  ExprEval::Expression expression;
  ExprEval::Parser parser(&expression);
  parser.BuildTokens(text);
  std::vector<Token> tokens;
  for (std::size_t i = 0; i < parser.GetTokenCount(); ++i) tokens.push_back(parser[i]);
  return tokens;
}

TEST(Tokenizer, KindsTextsAndPositions) {
  // The comment starts at byte 28 and the line break is byte 36, so after the tab the next token,
  // f, starts at 38. The question mark would be refused outside a comment. In "x.5" the dot is
  // followed by a digit, so the name ends and .5 becomes a number of its own.
  const std::string text = "res = a.b_2*(x.5 - 12.25)^2;# tail ?\n\tf(&v,.)/Q.r.s";
  const std::vector<Expected> expected = {
      {Token::TypeIdentifier, 0, 2, "res"},
      {Token::TypeEqual, 4, 4},
      {Token::TypeIdentifier, 6, 10, "a.b_2"},
      {Token::TypeAsterisk, 11, 11},
      {Token::TypeOpenParenthesis, 12, 12},
      {Token::TypeIdentifier, 13, 13, "x"},
      {Token::TypeValue, 14, 15, "", 0.5},
      {Token::TypeHyphen, 17, 17},
      {Token::TypeValue, 19, 23, "", 12.25},
      {Token::TypeCloseParenthesis, 24, 24},
      {Token::TypeHat, 25, 25},
      {Token::TypeValue, 26, 26, "", 2},
      {Token::TypeSemicolon, 27, 27},
      {Token::TypeIdentifier, 38, 38, "f"},
      {Token::TypeOpenParenthesis, 39, 39},
      {Token::TypeAmpersand, 40, 40},
      {Token::TypeIdentifier, 41, 41, "v"},
      {Token::TypeComma, 42, 42},
      {Token::TypeValue, 43, 43, "", 0},
      {Token::TypeCloseParenthesis, 44, 44},
      {Token::TypeForwardSlash, 45, 45},
      {Token::TypeIdentifier, 46, 50, "Q.r.s"},
  };
  const std::vector<Token> tokens = tokensOf(text);
  // Fatal, since the loop indexes both vectors with the same i.
  ASSERT_EQ(tokens.size(), expected.size());
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    SCOPED_TRACE("token " + std::to_string(i));
    EXPECT_EQ(tokens[i].GetType(), expected[i].type);
    EXPECT_EQ(tokens[i].GetStart(), expected[i].start);
    EXPECT_EQ(tokens[i].GetEnd(), expected[i].end);
    EXPECT_EQ(tokens[i].GetIdentifier(), expected[i].identifier);
    if (expected[i].type == Token::TypeValue) {
      EXPECT_EQ(tokens[i].GetValue(), expected[i].value);
    }
  }
}

TEST(Tokenizer, IdentifierEndsBeforeADotNotFollowedByALetter) {
  // Six tokens: a._b, a, two separate dots, c, and a last dot. An underscore after the dot
  // continues a name just as a letter does.
  const std::vector<Token> tokens = tokensOf("a._b a.. c.");
  ASSERT_EQ(tokens.size(), 6u);
  EXPECT_EQ(tokens[0].GetIdentifier(), "a._b");
  EXPECT_EQ(tokens[1].GetIdentifier(), "a");
  for (int i : {2, 3, 5}) {
    EXPECT_EQ(tokens[i].GetType(), Token::TypeValue);  // a lone "." is the number 0
    EXPECT_EQ(tokens[i].GetValue(), 0.0);
  }
  EXPECT_EQ(tokens[4].GetIdentifier(), "c");
}

TEST(Tokenizer, CommentRunsToTheLineBreakWhateverItHolds) {
  EXPECT_EQ(tokensOf("1 # $%^ \x01 \xff").size(), 1u);
  // A carriage return alone ends the comment, leaving 1, + and 2.
  EXPECT_EQ(tokensOf("1 #\r+2").size(), 3u);
  // A text holding nothing but a comment or blanks gives no tokens and no error, unlike the empty
  // text.
  EXPECT_EQ(tokensOf("#").size(), 0u);
  EXPECT_EQ(tokensOf(" \t\r\n").size(), 0u);
}

TEST(Tokenizer, EmptyTextAndUnknownBytes) {
  EXPECT_THROW(tokensOf(""), ExprEval::EmptyExpressionException);
  for (int byte = 0; byte < 256; ++byte) {
    const char c = static_cast<char>(byte);
    // The literal's terminating zero is not part of the std::string, so byte 0 counts as unknown.
    // It still reaches the tokenizer, because appending a char keeps it.
    const bool known = std::string("()=+-*/^&,;#._\t\n\r ").find(c) != std::string::npos ||
                       (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const std::string text = std::string("1+") + c;
    if (known) {
      EXPECT_NO_THROW(tokensOf(text)) << byte;
      continue;
    }
    try {
      tokensOf(text);
      ADD_FAILURE() << "byte " << byte << " accepted";
    } catch (const ExprEval::Exception& error) {
      EXPECT_EQ(error.GetType(), 11) << byte;
      // The two characters before it put the refused byte at offset 2.
      EXPECT_EQ(error.GetStart(), 2u);
      EXPECT_EQ(error.GetEnd(), 2u);
    }
  }
}

double numberOf(const std::string& text) {
  const std::vector<Token> tokens = tokensOf(text);
  EXPECT_EQ(tokens.size(), 1u) << text;
  // at() throws on an empty list, so a text without tokens fails the test instead of reading past
  // the end.
  EXPECT_EQ(tokens.at(0).GetType(), Token::TypeValue) << text;
  return tokens.at(0).GetValue();
}

TEST(Tokenizer, NumbersAreOneExtendedQuotientRoundedToDouble) {
  EXPECT_EQ(numberOf("0.5"), 0.5);
  EXPECT_EQ(numberOf("12.25"), 12.25);
  EXPECT_EQ(numberOf("0.1"), 0.1);
  EXPECT_EQ(numberOf("273.15"), 273.15);
  EXPECT_EQ(numberOf("007"), 7);
  // This is 2^64, one more than a 64-bit unsigned integer can hold.
  EXPECT_EQ(numberOf("18446744073709551616"), 18446744073709551616.0);
  EXPECT_EQ(numberOf("9007199254740993"), 9007199254740992.0);  // 2^53 + 1 rounds to even
  // Rounded twice (to the extended format, then to double), this one lands
  // one step below the double nearest to it.
  EXPECT_EQ(numberOf("62.1376849"), 62.137684899999996);
  // The compiler rounds this literal once, so a conversion that did the same would fail here.
  EXPECT_NE(numberOf("62.1376849"), 62.1376849);
  EXPECT_TRUE(std::isinf(numberOf("1" + std::string(400, '0'))));
  // Ten to the 6000th is beyond the extended range too, and the fraction after it must not turn
  // infinity into NaN.
  EXPECT_TRUE(std::isinf(numberOf("1" + std::string(6000, '0') + ".5")));
}

TEST(Tokenizer, VeryLongFractionsKeepTheirValue) {
  // Digits far below double precision cannot turn the number into NaN or 0.
  EXPECT_EQ(numberOf("1." + std::string(6000, '0')), 1.0);
  // Scaling 6001 fraction digits by one power of ten would need 10^6001, which overflows even the
  // extended format.
  EXPECT_EQ(numberOf("2.5" + std::string(6000, '0')), 2.5);
  EXPECT_NEAR(numberOf("0." + std::string(6000, '3')), 1.0 / 3.0, 1e-15);
  // The tolerance is relative to the size: 1e186 on 1e200 allows an error of one part in 10^14.
  EXPECT_NEAR(numberOf("1" + std::string(200, '0') + "." + std::string(6000, '9')), 1e200, 1e186);
}

}  // namespace
