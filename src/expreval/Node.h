// Nodes of a parsed expression tree. Every node belongs to one expression
// (for its lists and its abort test) and owns its child nodes; variables
// point into the expression's value list. Function nodes are the extension
// point: a FunctionFactory (FunctionList.h) creates them by name, the common
// argument rule here parses the call, and a subclass computes the result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "expreval/AbortTest.h"

namespace ExprEval {

class Expression;
class FunctionFactory;
class Parser;

class Node {
 public:
  // A null expression raises NullPointerException "Node::Node".
  explicit Node(Expression* expression);
  virtual ~Node();
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  // One unforced abort test of the expression, then the node's value.
  double Evaluate() {
    mAbortTest->TestAbort(false);
    return DoEvaluate();
  }

  virtual double DoEvaluate() = 0;
  // Builds the node from the tokens start to end of the parser; pos is the
  // token that selected this node kind (0 when none did).
  virtual void Parse(Parser& parser, std::uint64_t start, std::uint64_t end, std::uint64_t pos) = 0;

 protected:
  Expression* mExpression;
  // The same expression, as its abort test.
  AbortTest* mAbortTest;
};

// A function call: name, "(", arguments separated by ",", ")". An argument
// written "&name" is a reference: the function may write that variable.
class FunctionNode : public Node {
 public:
  explicit FunctionNode(Expression* expression);
  ~FunctionNode() override;

  // The name its factory gives; empty when no factory made it.
  std::string GetName() const;
  // Limits on ordinary and reference arguments; -1 means no limit.
  void SetArgumentCount(std::int64_t minArgs, std::int64_t maxArgs, std::int64_t minRefs,
                        std::int64_t maxRefs);

  // Called with start at the "(" and end at its matching ")".
  void Parse(Parser& parser, std::uint64_t start, std::uint64_t end, std::uint64_t pos) override;

 protected:
  std::size_t ArgumentCount() const { return mNodes.size(); }
  double Argument(std::size_t index) { return mNodes[index]->Evaluate(); }
  std::size_t ReferenceCount() const { return mRefs.size(); }
  double& Reference(std::size_t index) { return *mRefs[index]; }

 private:
  friend class FunctionFactory;

  FunctionFactory* mFactory;
  std::int64_t mArgMin;
  std::int64_t mArgMax;
  std::int64_t mRefMin;
  std::int64_t mRefMax;
  std::vector<std::unique_ptr<Node>> mNodes;
  std::vector<double*> mRefs;
};

}  // namespace ExprEval
