// Tokenizer and parser of expression texts. A parser serves one Parse of
// its expression: it cuts the text into tokens and builds the node tree
// region by region. Used by Expression::Parse and by the nodes' own Parse.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ExprEval {

class Expression;
class Node;

class Token {
 public:
  enum TokenType : std::int32_t {
    TypeUnknown = 0,  // never produced
    TypeOpenParenthesis = 1,
    TypeCloseParenthesis = 2,
    TypeEqual = 3,
    TypePlus = 4,
    TypeHyphen = 5,
    TypeAsterisk = 6,
    TypeForwardSlash = 7,
    TypeHat = 8,
    TypeAmpersand = 9,
    TypeComma = 10,
    TypeSemicolon = 11,
    TypeIdentifier = 12,
    TypeValue = 13,
  };

  // One-byte token.
  Token(TokenType type, std::uint64_t start, std::uint64_t end);
  // Identifier.
  Token(const std::string& identifier, std::uint64_t start, std::uint64_t end);
  // Number.
  Token(double value, std::uint64_t start, std::uint64_t end);

  TokenType GetType() const { return mType; }
  const std::string& GetIdentifier() const { return mIdentifier; }
  double GetValue() const { return mValue; }
  // Index of the first and of the last byte of the token in the text.
  std::uint64_t GetStart() const { return mStart; }
  std::uint64_t GetEnd() const { return mEnd; }

 private:
  TokenType mType;
  std::string mIdentifier;
  double mValue;
  std::uint64_t mStart;
  std::uint64_t mEnd;
};

class Parser {
 public:
  // How deep regions may nest (parentheses, calls, signs, assignments, and
  // the operands of an operator run, however long the run) before the parse
  // is refused with NestingDepthException. Keeps the parse, the evaluation
  // and the destruction of a tree within a small stack.
  static constexpr std::size_t MaxDepth = 256;

  // A null expression raises NullPointerException "Parser::Parser".
  explicit Parser(Expression* expression);

  // The tree of the text; EmptyExpressionException when it holds no token.
  std::unique_ptr<Node> Parse(const std::string& text);
  // Replaces the token list by the tokens of the text.
  void BuildTokens(const std::string& text);
  // The tree of the tokens start to end, inclusive.
  std::unique_ptr<Node> ParseRegion(std::uint64_t start, std::uint64_t end);

  // Token at index; an index outside the list raises std::out_of_range.
  const Token& operator[](std::uint64_t index) const { return mTokens.at(index); }
  std::size_t GetTokenCount() const { return mTokens.size(); }
  Expression* GetExpression() const { return mExpression; }

 private:
  std::unique_ptr<Node> parseRegion(std::uint64_t start, std::uint64_t end);
  std::unique_ptr<Node> parseFunctionCall(std::uint64_t start, std::uint64_t open,
                                          std::uint64_t close, std::uint64_t end);

  Expression* mExpression;
  std::vector<Token> mTokens;
  std::size_t mDepth;
};

}  // namespace ExprEval
