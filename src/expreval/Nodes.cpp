// Expression nodes: how each kind parses its share of the tokens and how it
// computes its value. All arithmetic is IEEE double; NaN and infinity pass
// through without errors, only a zero divisor raises one.
#include <cmath>
#include <utility>

#include "expreval/Exceptions.h"
#include "expreval/Expression.h"
#include "expreval/FunctionList.h"
#include "expreval/NodeKinds.h"
#include "expreval/Parser.h"
#include "expreval/ValueList.h"

namespace ExprEval {

// Turns spans of tokens into a tree and computes values from it. Each Parse checks the shape of
// its span, whose start and end are both inclusive, and hands the parts to parser.ParseRegion,
// keeping the nodes it returns. Names are resolved to storage addresses while parsing, so
// evaluation does no lookup, and a value assigned by one statement is seen by the next. Children
// are evaluated through Evaluate, which makes the abort test before DoEvaluate. A node must have
// parsed successfully first, as its pointers are unset until then.
Node::Node(Expression* expression) : mExpression(expression), mAbortTest(expression) {
  if (!expression) throw NullPointerException("Node::Node");
}

Node::~Node() = default;

double* variableStorage(const Parser& parser, std::uint64_t token) {
  ValueList* values = parser.GetExpression()->GetValueList();
  if (!values) throwAtTokens(NoValueListException(), parser, token, token);
  const std::string& name = parser[token].GetIdentifier();
  double* storage = values->GetAddress(name);
  // Add can be followed by a second null, which is reported here because the nodes dereference the
  // pointer without a test.
  if (!storage) {
    values->Add(name, 0.0, false);
    storage = values->GetAddress(name);
    if (!storage) throwAtTokens(NotFoundException(name), parser, token, token);
  }
  return storage;
}

// --- statements -----------------------------------------------------------

void MultiNode::Parse(Parser& parser, std::uint64_t start, std::uint64_t end, std::uint64_t) {
  // A list has at least a statement and a semicolon, hence two tokens.
  if (start >= end) throw SyntaxException();
  std::int64_t depth = 0;
  std::uint64_t statementStart = start;
  for (std::uint64_t i = start; i <= end; ++i) {
    switch (parser[i].GetType()) {
      case Token::TypeOpenParenthesis:
        ++depth;
        break;
      case Token::TypeCloseParenthesis:
        if (depth == 0) throwAtTokens(UnmatchedParenthesisException(), parser, i, i);
        --depth;
        break;
      case Token::TypeSemicolon:
        // A semicolon inside parentheses is left to the parse of the inner region.
        if (depth != 0) break;
        // Rejects an empty statement, as in ";a" or "a;;b", and so keeps i - 1 from falling before
        // statementStart.
        if (i == statementStart) throwAtTokens(SyntaxException(), parser, statementStart, i);
        mNodes.push_back(parser.ParseRegion(statementStart, i - 1));
        statementStart = i + 1;
        break;
      default:
        break;
    }
  }
  // For "a=1;b" the loop has parsed tokens 0 to 2, and this takes token 4. After a trailing
  // semicolon statementStart is end + 1, so nothing is added and "a;" is valid.
  if (statementStart <= end) mNodes.push_back(parser.ParseRegion(statementStart, end));
}

double MultiNode::DoEvaluate() {
  double result = 0.0;
  // Earlier statements count for their effects, such as assignments; their values are overwritten.
  for (auto& node : mNodes) result = node->Evaluate();
  return result;
}

void AssignNode::Parse(Parser& parser, std::uint64_t start, std::uint64_t end, std::uint64_t pos) {
  // Exactly one token may stand before the operator, and at least one must follow it.
  if (pos != start + 1 || pos >= end) throwAtTokens(SyntaxException(), parser, start, end);
  ValueList* values = mExpression->GetValueList();
  if (!values) throwAtTokens(NoValueListException(), parser, start, start);
  // Only a name can be assigned to.
  if (parser[start].GetType() != Token::TypeIdentifier)
    throwAtTokens(SyntaxException(), parser, start, start);
  const std::string& name = parser[start].GetIdentifier();
  // Must come before variableStorage, which returns a writable address without looking at
  // constness.
  if (values->IsConstant(name)) throwAtTokens(ConstantAssignException(name), parser, start, pos);
  // Resolved before the right side is parsed, so the name is listed even if that parse fails, and
  // "x = x + 1" on a new x reads 0.
  mTarget = variableStorage(parser, start);
  mRhs = parser.ParseRegion(pos + 1, end);
}

double AssignNode::DoEvaluate() {
  // Evaluated before the store: the right side sees the old value, and if it throws the variable
  // keeps that value.
  const double value = mRhs->Evaluate();
  *mTarget = value;
  return value;
}

// --- operators ------------------------------------------------------------

ChainNode::ChainNode(Expression* expression, std::vector<std::uint64_t> operators)
    : Node(expression), mPositions(std::move(operators)) {}

void ChainNode::Parse(Parser& parser, std::uint64_t start, std::uint64_t end, std::uint64_t) {
  if (mPositions.empty()) throwAtTokens(SyntaxException(), parser, start, end);
  // Each operator needs an operand on both sides; checked from the last
  // operator on, which reports the same span as the nested form would.
  std::uint64_t regionEnd = end;
  for (std::size_t k = mPositions.size(); k-- > 0;) {
    const std::uint64_t pos = mPositions[k];
    // Also catches adjacent operators: with positions 1 and 2, the second sets regionEnd to 1, and
    // position 1 then fails. After this loop the subtractions and additions below give no empty
    // region.
    if (pos <= start || pos >= regionEnd) throwAtTokens(SyntaxException(), parser, start, regionEnd);
    regionEnd = pos - 1;
  }
  mOperands.reserve(mPositions.size() + 1);
  mOperators.reserve(mPositions.size());
  mOperands.push_back(parser.ParseRegion(start, mPositions.front() - 1));
  for (std::size_t k = 0; k < mPositions.size(); ++k) {
    // An operand reaches to the token before the next operator, the last one to end. In "a+b*c-d"
    // the run has positions 1 and 5, giving the regions 0..0, 2..4 and 6..6.
    const std::uint64_t last = k + 1 < mPositions.size() ? mPositions[k + 1] - 1 : end;
    mOperators.push_back(parser[mPositions[k]].GetType());
    mOperands.push_back(parser.ParseRegion(mPositions[k] + 1, last));
  }

  // The nested form (((a op b) op c) op d) evaluates the left side first,
  // but a division its divisor first: walking from the outermost operator
  // in, a divisor joins the front of the order, any other operand the back.
  std::vector<std::size_t> front;
  std::vector<std::size_t> back;
  // For a / b * c / d, front collects 3 and 1, and back collects 2. With operand 0 between them
  // the order is 3, 1, 0, 2: d, b, a, c.
  for (std::size_t k = mOperators.size(); k > 0; --k) {
    if (mOperators[k - 1] == Token::TypeForwardSlash)
      front.push_back(k);
    else
      back.push_back(k);
  }
  mOrder = std::move(front);
  mOrder.push_back(0);
  // Reversed because the walk met the outermost operand first, while the innermost has to be
  // evaluated first.
  mOrder.insert(mOrder.end(), back.rbegin(), back.rend());
  mValues.assign(mOperands.size(), 0.0);
}

// The first loop starts at 1 because Evaluate has already made one test for this node.
double ChainNode::DoEvaluate() {
  // One abort test per operator, as one node per operator would make.
  for (std::size_t k = 1; k < mOperators.size(); ++k) mExpression->TestAbort(false);
  for (const std::size_t index : mOrder) {
    const double value = mOperands[index]->Evaluate();
    // Checked at once, so in "(x = 5) / 0" the left side is not evaluated and x stays unchanged.
    // Negative zero compares equal to 0 and raises the error too.
    if (index > 0 && mOperators[index - 1] == Token::TypeForwardSlash && value == 0.0)
      throw DivideByZeroException();
    mValues[index] = value;
  }
  // The values are combined strictly in text order, whatever order they were evaluated in: 10 - 4
  // - 3 is 3.
  double result = mValues[0];
  for (std::size_t k = 0; k < mOperators.size(); ++k) {
    const double operand = mValues[k + 1];
    switch (mOperators[k]) {
      case Token::TypePlus:
        result = result + operand;
        break;
      case Token::TypeHyphen:
        result = result - operand;
        break;
      case Token::TypeAsterisk:
        result = result * operand;
        break;
      case Token::TypeForwardSlash:
        result = result / operand;
        break;
      default:
        // The remaining operator is the power, grouped from the left: 2 ^ 3 ^ 2 is 8 ^ 2 = 64.
        result = std::pow(result, operand);
        break;
    }
  }
  return result;
}

void NegateNode::Parse(Parser& parser, std::uint64_t start, std::uint64_t end, std::uint64_t pos) {
  // The sign must be the first token of the span, with an operand after it.
  if (pos != start || start >= end) throwAtTokens(SyntaxException(), parser, start, end);
  mRhs = parser.ParseRegion(start + 1, end);
}

double NegateNode::DoEvaluate() { return -mRhs->Evaluate(); }

// --- leaves ---------------------------------------------------------------

void VariableNode::Parse(Parser& parser, std::uint64_t start, std::uint64_t end, std::uint64_t) {
  if (start != end) throwAtTokens(SyntaxException(), parser, start, end);
  // Keeps the address rather than the value, so the value list must leave this storage in place
  // while the tree exists.
  mValue = variableStorage(parser, start);
}

void ValueNode::Parse(Parser& parser, std::uint64_t start, std::uint64_t end, std::uint64_t) {
  if (start != end) throwAtTokens(SyntaxException(), parser, start, end);
  mValue = parser[start].GetValue();
}

// --- function calls -------------------------------------------------------

FunctionNode::FunctionNode(Expression* expression)
    : Node(expression), mFactory(nullptr), mArgMin(0), mArgMax(0), mRefMin(0), mRefMax(0) {}

FunctionNode::~FunctionNode() = default;

std::string FunctionNode::GetName() const { return mFactory ? mFactory->GetName() : std::string(); }

void FunctionNode::SetArgumentCount(std::int64_t minArgs, std::int64_t maxArgs,
                                    std::int64_t minRefs, std::int64_t maxRefs) {
  mArgMin = minArgs;
  mArgMax = maxArgs;
  mRefMin = minRefs;
  mRefMax = maxRefs;
}

void FunctionNode::Parse(Parser& parser, std::uint64_t start, std::uint64_t end, std::uint64_t) {
  if (start >= end) throw SyntaxException();

  // For "()" end is start + 1: both lists stay empty and the count check below decides.
  if (end > start + 1) {
    std::int64_t depth = 0;
    std::uint64_t argStart = start + 1;
    for (std::uint64_t i = start + 1; i <= end; ++i) {
      const Token::TokenType type = parser[i].GetType();
      if (type == Token::TypeOpenParenthesis) {
        ++depth;
        continue;
      }
      const bool last = i == end;
      if (type == Token::TypeCloseParenthesis && !last) {
        if (depth == 0) throwAtTokens(UnmatchedParenthesisException(), parser, i, i);
        --depth;
        continue;
      }
      // The final ")" acts as a separator and closes the last argument. In "(1,(2))" the comma at
      // 2 yields region 1..1, and the ")" at 6 yields region 3..5.
      const bool separator =
          depth == 0 && (type == Token::TypeComma || (last && type == Token::TypeCloseParenthesis));
      if (!separator) continue;

      // An empty argument, as in "(,a)" or "(a,)".
      if (i == argStart) throwAtTokens(SyntaxException(), parser, i, i);
      if (parser[argStart].GetType() == Token::TypeAmpersand) {
        const std::uint64_t name = argStart + 1;
        // A reference is "&" and one name, nothing more; "&a+1" fails here.
        if (name + 1 != i || parser[name].GetType() != Token::TypeIdentifier)
          throwAtTokens(SyntaxException(), parser, argStart, i);
        ValueList* values = mExpression->GetValueList();
        if (!values) throwAtTokens(NoValueListException(), parser, name, name);
        const std::string& identifier = parser[name].GetIdentifier();
        // Constants are refused because the function can write through the stored address.
        if (values->IsConstant(identifier))
          throwAtTokens(ConstantReferenceException(identifier), parser, name, name);
        mRefs.push_back(variableStorage(parser, name));
      } else {
        // Ordinary arguments and references are numbered separately, so random(1, &s, 6) means the
        // same as random(1, 6, &s).
        mNodes.push_back(parser.ParseRegion(argStart, i - 1));
      }
      argStart = i + 1;
    }
    // With a parenthesis still open, the final ")" was no separator and the last argument was not
    // stored.
    if (depth != 0) throwAtTokens(UnmatchedParenthesisException(), parser, end, end);
  }

  // Signed, to match the limits, where -1 stands for none. As the counts are checked last, a
  // syntax error inside an argument is reported before a wrong count.
  const auto args = static_cast<std::int64_t>(mNodes.size());
  const auto refs = static_cast<std::int64_t>(mRefs.size());
  if ((mArgMin != -1 && args < mArgMin) || (mArgMax != -1 && args > mArgMax) ||
      (mRefMin != -1 && refs < mRefMin) || (mRefMax != -1 && refs > mRefMax))
    throwAtTokens(InvalidArgumentCountException(GetName()), parser, start, end);
}

// --- factories ------------------------------------------------------------

FunctionFactory::FunctionFactory() = default;
FunctionFactory::~FunctionFactory() = default;

std::unique_ptr<FunctionNode> FunctionFactory::Create(Expression* expression) {
  std::unique_ptr<FunctionNode> node = DoCreate(expression);
  // Recorded here so that each DoCreate need not do it. The pointer does not own the factory, and
  // GetName, which the argument count error uses, reads through it.
  if (node) node->mFactory = this;
  return node;
}

}  // namespace ExprEval
