// Tokenizer and parser of expression texts. A parser serves one Parse of
// its expression: it cuts the text into tokens and builds the node tree
// region by region. Used by Expression::Parse and by the nodes' own Parse.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "expreval/Token.h"

namespace ExprEval {

class Expression;
class FunctionList;
class Node;

class Parser {
 public:
  // How deep regions may nest (parentheses, calls, signs, assignments, and
  // the operands of an operator run, however long the run) before the parse
  // is refused with NestingDepthException. Keeps the parse, the evaluation
  // and the destruction of a tree within a small stack.
  static constexpr std::size_t MaxDepth = 256;

  // A null expression raises NullPointerException "Parser::Parser". The
  // function list is the expression's (Expression::Parse hands it in);
  // without one a function call raises NoFunctionListException.
  explicit Parser(Expression* expression, FunctionList* functions = nullptr);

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
  FunctionList* mFunctions;
  std::vector<Token> mTokens;
  std::size_t mDepth;
};

// Throws error positioned from the first byte of token first to the last
// byte of token last.
template <typename E>
[[noreturn]] void throwAtTokens(E error, const Parser& parser, std::uint64_t first,
                                std::uint64_t last) {
  error.SetStart(parser[first].GetStart());
  error.SetEnd(parser[last].GetEnd());
  throw error;
}

}  // namespace ExprEval
