// A ready expression for the evaluator tests: default constants and
// functions, plus helpers to parse and evaluate a text in one go.
#pragma once

#include <string>

#include "expreval/Exceptions.h"
#include "expreval/Expression.h"
#include "expreval/FunctionList.h"
#include "expreval/ValueList.h"

namespace EvalTest {

struct Evaluator {
  ExprEval::ValueList values;
  ExprEval::FunctionList functions;
  ExprEval::Expression expression;

  Evaluator() {
    values.AddDefaultValues();
    functions.AddDefaultFunctions();
    expression.SetValueList(&values);
    expression.SetFunctionList(&functions);
  }
  ~Evaluator() { expression.Clear(); }

  double run(const std::string& text) {
    expression.Parse(text);
    return expression.Evaluate();
  }
  double get(const std::string& name) const { return *values.GetAddress(name); }
};

}  // namespace EvalTest
