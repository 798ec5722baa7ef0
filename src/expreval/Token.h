// A token of an expression text: its kind, its text or value, and where
// it lies in the text. Made by the parser (Parser.cpp), read by the nodes.
#pragma once

#include <cstdint>
#include <string>

namespace ExprEval {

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

}  // namespace ExprEval
