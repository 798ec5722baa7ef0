// One value modifier expression of a message definition: the decode side
// over the variable "x" (stored number to tree value) or the encode side
// over "y" (tree value to stored number). The expression is held as the
// assignment "res=" + text; eval sets the variable and returns res.
// Expression errors never leave this class: they are logged, init answers
// false and eval answers 0.0. Not safe for concurrent eval calls.
#pragma once

#include <string>

#include "expreval/Expression.h"
#include "expreval/FunctionList.h"
#include "expreval/ValueList.h"

namespace BZML {

class ZmlExpression {
 public:
  ZmlExpression();
  // The copy evaluates the same expression over the same variable.
  ZmlExpression(const ZmlExpression& other);
  ZmlExpression& operator=(const ZmlExpression& other);
  ~ZmlExpression();

  // Empties the expression: default functions, "res" and the default
  // constants, not valid.
  void init();
  // Sets the expression text and its input variable and checks that the
  // text parses. False (with a log line) when it does not, or when the
  // variable already exists; the new text is kept either way.
  bool init(const std::string& expression, const std::string& variableName);

  // The value of the expression for the input; 0.0 (with a log line) when
  // it cannot be evaluated.
  double eval(double input);

  bool isValid() const { return mValid; }
  // "res=" followed by the expression; empty before init with a text.
  const std::string& getText() const { return mText; }
  const std::string& getVariableName() const { return mVariableName; }

 private:
  void rebuildFrom(const ZmlExpression& other);

  bool mValid;
  std::string mText;
  // The lists come before the expression: its tree points into them.
  ExprEval::ValueList mValues;
  ExprEval::FunctionList mFunctions;
  ExprEval::Expression mExpression;
  double* mResultAddress;
  double* mVariableAddress;
  std::string mVariableName;
  // The tree held is the one of mText. The tree of a text stays valid for
  // every input (parsing only adds names to the value list), so it is built
  // once and evaluated for each value.
  bool mTreeIsText;
};

// Reads the attribute of a MOD line, "decode,encode": the text before the
// first "," initialises decode over "x", the text after it encode over "y".
// Without a "," it logs and changes neither, answering false. A bad side is
// logged by init and left invalid.
bool parseModifier(const std::string& attribute, ZmlExpression& decode, ZmlExpression& encode);

}  // namespace BZML
