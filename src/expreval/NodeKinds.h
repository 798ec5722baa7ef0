// The node kinds the parser builds besides function calls, and helpers that
// the node parse rules share. Internal to the evaluator.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "expreval/Exceptions.h"
#include "expreval/Node.h"
#include "expreval/Token.h"

namespace ExprEval {

class Parser;
class ValueList;

// The storage of the variable named by an identifier token, added as a
// variable of value 0 when the list lacks it. Raises NoValueListException
// without a list.
double* variableStorage(const Parser& parser, std::uint64_t token);

// Statements separated by ";"; the value of the last one.
class MultiNode : public Node {
 public:
  using Node::Node;
  double DoEvaluate() override;
  void Parse(Parser& parser, std::uint64_t start, std::uint64_t end, std::uint64_t pos) override;

 private:
  std::vector<std::unique_ptr<Node>> mNodes;
};

// name = right side; stores and yields the right side's value.
class AssignNode : public Node {
 public:
  using Node::Node;
  double DoEvaluate() override;
  void Parse(Parser& parser, std::uint64_t start, std::uint64_t end, std::uint64_t pos) override;

 private:
  double* mTarget = nullptr;
  std::unique_ptr<Node> mRhs;
};

// A left-associative run of operators of one precedence: "+" and "-",
// "*" and "/", or "^". Holds the first operand and one operand per
// operator; parses and evaluates them in a loop, so a run of any length
// needs no deeper stack than one operator. Operands are evaluated left to
// right, except that a divisor is evaluated (and checked against 0, which
// raises DivideByZeroException) before the operands on its left.
class ChainNode : public Node {
 public:
  // operators: the positions of the run's operator tokens, in text order.
  ChainNode(Expression* expression, std::vector<std::uint64_t> operators);
  double DoEvaluate() override;
  void Parse(Parser& parser, std::uint64_t start, std::uint64_t end, std::uint64_t pos) override;

 private:
  std::vector<std::uint64_t> mPositions;
  std::vector<Token::TokenType> mOperators;    // mOperators[i] comes before operand i + 1
  std::vector<std::unique_ptr<Node>> mOperands;
  std::vector<std::size_t> mOrder;             // operand indices in evaluation order
  std::vector<double> mValues;                 // scratch, one per operand
};

class NegateNode : public Node {
 public:
  using Node::Node;
  double DoEvaluate() override;
  void Parse(Parser& parser, std::uint64_t start, std::uint64_t end, std::uint64_t pos) override;

 private:
  std::unique_ptr<Node> mRhs;
};

class VariableNode : public Node {
 public:
  using Node::Node;
  double DoEvaluate() override { return *mValue; }
  void Parse(Parser& parser, std::uint64_t start, std::uint64_t end, std::uint64_t pos) override;

 private:
  double* mValue = nullptr;
};

class ValueNode : public Node {
 public:
  using Node::Node;
  double DoEvaluate() override { return mValue; }
  void Parse(Parser& parser, std::uint64_t start, std::uint64_t end, std::uint64_t pos) override;

 private:
  double mValue = 0.0;
};

}  // namespace ExprEval
