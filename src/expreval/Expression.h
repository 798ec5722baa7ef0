// An arithmetic expression: parses a text into a node tree against a value
// list and a function list (both owned by the caller, which keeps them alive
// as long as the expression holds a tree) and evaluates it. Evaluation can
// be stopped by overriding DoTestAbort. One thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "expreval/AbortTest.h"

namespace ExprEval {

class FunctionList;
class Node;
class ValueList;

// TestAbort (AbortTest) is called by every node as it is evaluated.
class Expression : public AbortTest {
 public:
  static constexpr std::uint64_t DefaultAbortCount = 200000;

  Expression();
  virtual ~Expression();
  Expression(const Expression&) = delete;
  Expression& operator=(const Expression&) = delete;

  void SetValueList(ValueList* list) { mValueList = list; }
  ValueList* GetValueList() const { return mValueList; }
  void SetFunctionList(FunctionList* list) { mFunctionList = list; }
  FunctionList* GetFunctionList() const { return mFunctionList; }

  // Replaces the tree by the one parsed from text. Errors of the parse
  // (ExprEval::Exception) pass to the caller, and the expression then holds
  // no tree. Names the text uses that the value list lacks are added to it.
  void Parse(const std::string& text);
  // Destroys the tree.
  void Clear();
  // Value of the tree; EmptyExpressionException when there is none.
  double Evaluate();

  // Sets the interval and lowers the countdown to it.
  void SetTestAbortCount(std::uint64_t count);

  // False here: never abort. A subclass answers true to stop a long evaluation.
  virtual bool DoTestAbort();

 private:
  void testAbortNow(bool force) override;

  ValueList* mValueList;
  FunctionList* mFunctionList;
  std::unique_ptr<Node> mNode;
};

}  // namespace ExprEval
