// Expression nodes: how each kind parses its share of the tokens and how it
// computes its value. All arithmetic is IEEE double; NaN and infinity pass
// through without errors, only a zero divisor raises one.
#include <cmath>

#include "expreval/Exceptions.h"
#include "expreval/FunctionList.h"
#include "expreval/NodeKinds.h"
#include "expreval/ValueList.h"

namespace ExprEval {

Node::Node(Expression* expression) : mExpression(expression) {
  if (!expression) throw NullPointerException("Node::Node");
}

Node::~Node() = default;

double* variableStorage(const Parser& parser, std::uint64_t token) {
  ValueList* values = parser.GetExpression()->GetValueList();
  if (!values) throwAtTokens(NoValueListException(), parser, token, token);
  const std::string& name = parser[token].GetIdentifier();
  double* storage = values->GetAddress(name);
  if (!storage) {
    values->Add(name, 0.0, false);
    storage = values->GetAddress(name);
    if (!storage) throwAtTokens(NotFoundException(name), parser, token, token);
  }
  return storage;
}

// --- statements -----------------------------------------------------------

void MultiNode::Parse(Parser& parser, std::uint64_t start, std::uint64_t end, std::uint64_t) {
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
        if (depth != 0) break;
        if (i == statementStart) throwAtTokens(SyntaxException(), parser, statementStart, i);
        mNodes.push_back(parser.ParseRegion(statementStart, i - 1));
        statementStart = i + 1;
        break;
      default:
        break;
    }
  }
  if (statementStart <= end) mNodes.push_back(parser.ParseRegion(statementStart, end));
}

double MultiNode::DoEvaluate() {
  double result = 0.0;
  for (auto& node : mNodes) result = node->Evaluate();
  return result;
}

void AssignNode::Parse(Parser& parser, std::uint64_t start, std::uint64_t end, std::uint64_t pos) {
  if (pos != start + 1 || pos >= end) throwAtTokens(SyntaxException(), parser, start, end);
  ValueList* values = mExpression->GetValueList();
  if (!values) throwAtTokens(NoValueListException(), parser, start, start);
  // Only a name can be assigned to.
  if (parser[start].GetType() != Token::TypeIdentifier)
    throwAtTokens(SyntaxException(), parser, start, start);
  const std::string& name = parser[start].GetIdentifier();
  if (values->IsConstant(name)) throwAtTokens(ConstantAssignException(name), parser, start, pos);
  mTarget = variableStorage(parser, start);
  mRhs = parser.ParseRegion(pos + 1, end);
}

double AssignNode::DoEvaluate() {
  const double value = mRhs->Evaluate();
  *mTarget = value;
  return value;
}

// --- operators ------------------------------------------------------------

void BinaryNode::Parse(Parser& parser, std::uint64_t start, std::uint64_t end, std::uint64_t pos) {
  if (pos <= start || pos >= end) throwAtTokens(SyntaxException(), parser, start, end);
  mLhs = parser.ParseRegion(start, pos - 1);
  mRhs = parser.ParseRegion(pos + 1, end);
}

double AddNode::DoEvaluate() {
  const double left = mLhs->Evaluate();
  return left + mRhs->Evaluate();
}

double SubtractNode::DoEvaluate() {
  const double left = mLhs->Evaluate();
  return left - mRhs->Evaluate();
}

double MultiplyNode::DoEvaluate() {
  const double left = mLhs->Evaluate();
  return left * mRhs->Evaluate();
}

double DivideNode::DoEvaluate() {
  const double divisor = mRhs->Evaluate();
  if (divisor == 0.0) throw DivideByZeroException();
  return mLhs->Evaluate() / divisor;
}

double ExponentNode::DoEvaluate() {
  const double base = mLhs->Evaluate();
  return std::pow(base, mRhs->Evaluate());
}

void NegateNode::Parse(Parser& parser, std::uint64_t start, std::uint64_t end, std::uint64_t pos) {
  if (pos != start || start >= end) throwAtTokens(SyntaxException(), parser, start, end);
  mRhs = parser.ParseRegion(start + 1, end);
}

double NegateNode::DoEvaluate() { return -mRhs->Evaluate(); }

// --- leaves ---------------------------------------------------------------

void VariableNode::Parse(Parser& parser, std::uint64_t start, std::uint64_t end, std::uint64_t) {
  if (start != end) throwAtTokens(SyntaxException(), parser, start, end);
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
      const bool separator =
          depth == 0 && (type == Token::TypeComma || (last && type == Token::TypeCloseParenthesis));
      if (!separator) continue;

      if (i == argStart) throwAtTokens(SyntaxException(), parser, i, i);
      if (parser[argStart].GetType() == Token::TypeAmpersand) {
        const std::uint64_t name = argStart + 1;
        if (name + 1 != i || parser[name].GetType() != Token::TypeIdentifier)
          throwAtTokens(SyntaxException(), parser, argStart, i);
        ValueList* values = mExpression->GetValueList();
        if (!values) throwAtTokens(NoValueListException(), parser, name, name);
        const std::string& identifier = parser[name].GetIdentifier();
        if (values->IsConstant(identifier))
          throwAtTokens(ConstantReferenceException(identifier), parser, name, name);
        mRefs.push_back(variableStorage(parser, name));
      } else {
        mNodes.push_back(parser.ParseRegion(argStart, i - 1));
      }
      argStart = i + 1;
    }
    if (depth != 0) throwAtTokens(UnmatchedParenthesisException(), parser, end, end);
  }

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
  if (node) node->mFactory = this;
  return node;
}

}  // namespace ExprEval
