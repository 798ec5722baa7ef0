// The node kinds the parser builds besides function calls, and helpers that
// the node parse rules share. Internal to the evaluator.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "expreval/Exceptions.h"
#include "expreval/Node.h"
#include "expreval/Parser.h"

namespace ExprEval {

class ValueList;

// Throws error positioned from the first byte of token first to the last
// byte of token last.
template <typename E>
[[noreturn]] void throwAtTokens(E error, const Parser& parser, std::uint64_t first,
                                std::uint64_t last) {
  error.SetStart(parser[first].GetStart());
  error.SetEnd(parser[last].GetEnd());
  throw error;
}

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

// Common shape of the two-operand operators: left op right at pos.
class BinaryNode : public Node {
 public:
  using Node::Node;
  void Parse(Parser& parser, std::uint64_t start, std::uint64_t end, std::uint64_t pos) override;

 protected:
  std::unique_ptr<Node> mLhs;
  std::unique_ptr<Node> mRhs;
};

class AddNode : public BinaryNode {
 public:
  using BinaryNode::BinaryNode;
  double DoEvaluate() override;
};

class SubtractNode : public BinaryNode {
 public:
  using BinaryNode::BinaryNode;
  double DoEvaluate() override;
};

class MultiplyNode : public BinaryNode {
 public:
  using BinaryNode::BinaryNode;
  double DoEvaluate() override;
};

// Evaluates the divisor first; a divisor of 0 raises DivideByZeroException.
class DivideNode : public BinaryNode {
 public:
  using BinaryNode::BinaryNode;
  double DoEvaluate() override;
};

class ExponentNode : public BinaryNode {
 public:
  using BinaryNode::BinaryNode;
  double DoEvaluate() override;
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
