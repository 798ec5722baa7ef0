// Tokenizer and region parser of expression texts. A region (a run of
// tokens) becomes the node of its loosest operator at parenthesis depth 0,
// which parses its operands as smaller regions: ";" binds loosest, then "="
// (right associative), binary "+"/"-", "*"/"/", a leading sign, "^" (the
// binary levels left associative, each run of them one node), and last
// parentheses, calls, names and numbers.
#include "expreval/Parser.h"

#include <cfloat>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "expreval/Exceptions.h"
#include "expreval/FunctionList.h"
#include "expreval/NodeKinds.h"

namespace ExprEval {

// mStart and mEnd are byte offsets and mEnd is inclusive, so a one-byte token has both equal. The
// enum, string and double overloads are told apart by the exact type of the first argument.
Token::Token(TokenType type, std::uint64_t start, std::uint64_t end)
    : mType(type), mValue(0.0), mStart(start), mEnd(end) {}

Token::Token(const std::string& identifier, std::uint64_t start, std::uint64_t end)
    : mType(TypeIdentifier), mIdentifier(identifier), mValue(0.0), mStart(start), mEnd(end) {}

Token::Token(double value, std::uint64_t start, std::uint64_t end)
    : mType(TypeValue), mValue(value), mStart(start), mEnd(end) {}

namespace {

// These tests cover ASCII only and ignore the locale. A byte of 0x80 or above is neither letter
// nor digit, so outside a "#" comment it ends in UnknownTokenException.
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool isLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool startsIdentifier(unsigned char c) { return isLetter(c) || c == '_'; }
bool continuesIdentifier(unsigned char c) { return startsIdentifier(c) || isDigit(c); }

std::optional<Token::TokenType> singleByteToken(unsigned char c) {
  switch (c) {
    case '(':
      return Token::TypeOpenParenthesis;
    case ')':
      return Token::TypeCloseParenthesis;
    case '=':
      return Token::TypeEqual;
    case '+':
      return Token::TypePlus;
    case '-':
      return Token::TypeHyphen;
    case '*':
      return Token::TypeAsterisk;
    case '/':
      return Token::TypeForwardSlash;
    case '^':
      return Token::TypeHat;
    case '&':
      return Token::TypeAmpersand;
    case ',':
      return Token::TypeComma;
    case ';':
      return Token::TypeSemicolon;
    default:
      return std::nullopt;
  }
}

// Reads the number starting at pos (a digit or "."): digits, optionally "."
// and digits. All digits are accumulated into one extended-precision integer
// and divided by ten to the count of fraction digits, rounded once to double.
// Fraction digits that would overflow the extended format are dropped (they
// lie far below double precision); an integer part beyond it is infinity.
double readNumber(const std::string& text, std::size_t& pos) {
  const std::size_t size = text.size();
  // For "12.5" value goes 1, 12, 125 while divisor becomes 10, and the one division gives 12.5.
  // There is no exponent form: "1e5" becomes the number 1 and the identifier "e5", which
  // parseRegion refuses as adjacent operands.
  long double value = 0.0L;
  long double divisor = 1.0L;
  while (pos < size && isDigit(text[pos])) {
    value = value * 10.0L + static_cast<long double>(text[pos] - '0');
    ++pos;
  }
  if (pos < size && text[pos] == '.') {
    ++pos;
    bool precise = true;
    while (pos < size && isDigit(text[pos])) {
      if (precise) {
        const long double nextValue = value * 10.0L + static_cast<long double>(text[pos] - '0');
        const long double nextDivisor = divisor * 10.0L;
        // An infinite integer part also lands here, so divisor stays finite and the result is
        // infinity rather than infinity divided by infinity.
        if (std::isinf(nextValue) || std::isinf(nextDivisor)) {
          precise = false;
        } else {
          value = nextValue;
          divisor = nextDivisor;
        }
      }
      // Dropped digits are still consumed; otherwise the rest would be read as a separate number
      // token.
      ++pos;
    }
  }
  return static_cast<double>(value / divisor);
}

}  // namespace

Parser::Parser(Expression* expression, FunctionList* functions)
    : mExpression(expression), mFunctions(functions), mDepth(0) {
  if (!expression) throw NullPointerException("Parser::Parser");
}

std::unique_ptr<Node> Parser::Parse(const std::string& text) {
  BuildTokens(text);
  // A text of blanks or comments passes the empty check in BuildTokens but yields no token.
  // Without this test, size() - 1 would wrap around to a huge index.
  if (mTokens.empty()) throw EmptyExpressionException();
  mDepth = 0;
  return ParseRegion(0, mTokens.size() - 1);
}

// Each branch either moves pos forward or throws, which is what ends the loop. After a throw the
// tokens read so far stay in mTokens until the next call clears them.
void Parser::BuildTokens(const std::string& text) {
  mTokens.clear();
  if (text.empty()) throw EmptyExpressionException();

  const std::size_t size = text.size();
  std::size_t pos = 0;
  while (pos < size) {
    const auto c = static_cast<unsigned char>(text[pos]);
    if (c == '#') {
      while (pos < size && text[pos] != '\n' && text[pos] != '\r') ++pos;
      // Skips one line-end byte; for "\r\n" the "\n" is left to the blank test below. Line ends
      // separate tokens but not expressions, which takes a ";".
      if (pos < size) ++pos;
      continue;
    }
    if (c == '\t' || c == '\n' || c == '\r' || c == ' ') {
      ++pos;
      continue;
    }
    // Signs are always tokens of their own, so "-3" gives a hyphen and the value 3, and
    // parseRegion decides whether the hyphen is a sign or a subtraction.
    if (const auto type = singleByteToken(c)) {
      mTokens.emplace_back(*type, pos, pos);
      ++pos;
      continue;
    }
    if (startsIdentifier(c)) {
      const std::size_t start = pos;
      ++pos;
      for (;;) {
        while (pos < size && continuesIdentifier(text[pos])) ++pos;
        // A dot joins an identifier only when a letter or "_" follows: "a.b" is one token, while
        // "a.5" is "a" and then the number .5. The test of pos + 1 keeps the look-ahead inside the
        // text.
        if (pos + 1 < size && text[pos] == '.' && startsIdentifier(text[pos + 1])) {
          pos += 2;
          continue;
        }
        break;
      }
      mTokens.emplace_back(text.substr(start, pos - start), start, pos - 1);
      continue;
    }
    if (isDigit(c) || c == '.') {
      const std::size_t start = pos;
      const double value = readNumber(text, pos);
      mTokens.emplace_back(value, start, pos - 1);
      continue;
    }
    // No token exists for this byte, so the position is set directly instead of through
    // throwAtTokens.
    UnknownTokenException error;
    error.SetStart(pos);
    error.SetEnd(pos);
    throw error;
  }
}

// The counted entry to the recursion. Nested regions must come through here and not call
// parseRegion directly, or MaxDepth would no longer bound the stack.
std::unique_ptr<Node> Parser::ParseRegion(std::uint64_t start, std::uint64_t end) {
  if (mDepth >= MaxDepth) {
    // start may lie past the last token, for instance after a trailing operator; indexing it would
    // raise std::out_of_range in place of the nesting error.
    if (start < mTokens.size()) throwAtTokens(NestingDepthException(), *this, start, start);
    throw NestingDepthException();
  }
  ++mDepth;
  // Lowers the depth on return and on exceptions alike, so sibling operands are counted from the
  // same level.
  struct DepthGuard {
    std::size_t& depth;
    ~DepthGuard() { --depth; }
  } guard{mDepth};
  return parseRegion(start, end);
}

std::unique_ptr<Node> Parser::parseRegion(std::uint64_t start, std::uint64_t end) {
  // An operator without its operand gives an empty region: the text "+" asks for tokens 1 to 0. No
  // token belongs to it, so the error carries no position.
  if (start > end) throw SyntaxException();
  if (end >= mTokens.size()) throw SyntaxException();

  // Tokens at parenthesis depth 0 that decide the node kind.
  std::optional<std::uint64_t> firstOpen, matchingClose, firstAssign, firstUnary;
  // The operators of each left-associative precedence level, in text order.
  std::vector<std::uint64_t> binary, mulDiv, hat;
  bool multi = false;
  std::int64_t depth = 0;
  for (std::uint64_t i = start; i <= end; ++i) {
    const Token::TokenType type = mTokens[i].GetType();
    if (type == Token::TypeOpenParenthesis) {
      if (depth == 0 && !firstOpen) firstOpen = i;
      ++depth;
      continue;
    }
    if (type == Token::TypeCloseParenthesis) {
      if (depth == 0) throwAtTokens(UnmatchedParenthesisException(), *this, i, i);
      --depth;
      // Only the first pair at depth 0 is recorded. In "(a)(b)" that is tokens 0 and 2, which lets
      // the test further down see that the pair does not enclose the region.
      if (depth == 0 && !matchingClose) matchingClose = i;
      continue;
    }
    if (depth != 0) continue;
    switch (type) {
      case Token::TypeEqual:
        if (!firstAssign) firstAssign = i;
        break;
      case Token::TypePlus:
      case Token::TypeHyphen: {
        const Token::TokenType before = i == start ? Token::TypeUnknown : mTokens[i - 1].GetType();
        // A sign is unary at the region's start or right after one of = + - * / ^, which the range
        // test takes from the order of the TokenType values; keep those six contiguous. In "a*-b"
        // the hyphen is unary, in "(a)-b" binary.
        const bool unary = i == start || (before >= Token::TypeEqual && before <= Token::TypeHat);
        if (unary) {
          if (!firstUnary) firstUnary = i;
        } else {
          binary.push_back(i);
        }
        break;
      }
      case Token::TypeAsterisk:
      case Token::TypeForwardSlash:
        mulDiv.push_back(i);
        break;
      case Token::TypeHat:
        hat.push_back(i);
        break;
      case Token::TypeSemicolon:
        multi = true;
        break;
      default:
        break;
    }
  }
  // Past this check, matchingClose holds a value whenever firstOpen does, and the dereferences
  // below rely on that.
  if (depth != 0) throwAtTokens(UnmatchedParenthesisException(), *this, end, end);

  auto build = [&](std::unique_ptr<Node> node, std::uint64_t pos) {
    node->Parse(*this, start, end, pos);
    return node;
  };

  // The order of these tests is the precedence, loosest first. Taking the first "=" makes "a=b=c"
  // assign to a the result of "b=c".
  if (multi) return build(std::make_unique<MultiNode>(mExpression), 0);
  if (firstAssign) return build(std::make_unique<AssignNode>(mExpression), *firstAssign);
  // A run of operators is one node however long it is; only its operands
  // count as a level of nesting.
  if (!binary.empty()) return build(std::make_unique<ChainNode>(mExpression, std::move(binary)), 0);
  if (!mulDiv.empty()) return build(std::make_unique<ChainNode>(mExpression, std::move(mulDiv)), 0);
  // Tested after "*" and before "^": "-a*b" is a product whose first operand is signed, while
  // "-a^b" negates the whole power. A leading plus adds no node but still counts as a nesting
  // level.
  if (firstUnary && *firstUnary == start) {
    if (mTokens[start].GetType() == Token::TypeHyphen)
      return build(std::make_unique<NegateNode>(mExpression), start);
    return ParseRegion(start + 1, end);
  }
  if (!hat.empty()) return build(std::make_unique<ChainNode>(mExpression, std::move(hat)), 0);
  if (firstUnary) throwAtTokens(SyntaxException(), *this, *firstUnary, *firstUnary);
  if (firstOpen && *firstOpen == start) {
    // Refuses "(a)(b)", where the first pair closes before the region ends, and the empty "()".
    if (*matchingClose != end || *matchingClose == start + 1)
      throwAtTokens(SyntaxException(), *this, start, *matchingClose);
    return ParseRegion(start + 1, end - 1);
  }
  if (firstOpen && *firstOpen == start + 1)
    return parseFunctionCall(start, *firstOpen, *matchingClose, end);
  // Several tokens with no operator between them, such as "a b" or "1.2.3", which is read as 1.2
  // and .3.
  if (end > start) throwAtTokens(SyntaxException(), *this, start, end);

  switch (mTokens[start].GetType()) {
    case Token::TypeIdentifier:
      return build(std::make_unique<VariableNode>(mExpression), 0);
    case Token::TypeValue:
      return build(std::make_unique<ValueNode>(mExpression), 0);
    default:
      throwAtTokens(SyntaxException(), *this, start, start);
  }
}

std::unique_ptr<Node> Parser::parseFunctionCall(std::uint64_t start, std::uint64_t open,
                                                std::uint64_t close, std::uint64_t end) {
  // Refuses tokens after the call's closing parenthesis, as in "f(a)b".
  if (close != end) throwAtTokens(SyntaxException(), *this, open, close);
  FunctionList* functions = mFunctions;
  if (!functions) throwAtTokens(NoFunctionListException(), *this, start, start);
  const std::string& name = mTokens[start].GetIdentifier();
  std::unique_ptr<FunctionNode> node = functions->Create(name, mExpression);
  if (!node) throwAtTokens(NotFoundException(name), *this, start, start);
  // Unlike in build, the region passed starts at the opening parenthesis and leaves out the name:
  // for "f(a,b)" it is tokens 1 to 5.
  node->Parse(*this, open, end, open);
  return node;
}

}  // namespace ExprEval
