// Value list, function list and the null-pointer guards of the evaluator.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "EvalFixture.h"
#include "expreval/Node.h"
#include "expreval/Parser.h"

namespace {

// Exercises the value list, the function list, the null checks and the default state of the base
// exception. Error cases run a lambda through a helper that hands the thrown evaluator error back
// as a value, so one test can check several errors in a row. Tests that need parsing go through an
// Evaluator, whose values, functions and expression work together: what is added to a list can be
// named in the next text that is run. A small factory and node pair supplies functions to
// register, one of which refuses to create its node.
template <typename F>
ExprEval::Exception caught(F&& f) {
  try {
    f();
  } catch (const ExprEval::Exception& error) {
    return error;
  }
  // Reached when f returns normally. The default error returned below has type 1 and an empty
  // value, so the caller's checks for another type or name fail too, and the test still runs to
  // its end.
  ADD_FAILURE() << "no evaluator error";
  return ExprEval::Exception();
}

TEST(ValueList, DuplicateNamesAreRefusedAndLeaveTheListUnchanged) {
  ExprEval::ValueList values;
  values.Add("x", 1);
  // The second value differs from the first on purpose: the final check reads 1, which shows that
  // the refused call did not overwrite the stored number.
  ExprEval::Exception error = caught([&] { values.Add("x", 2); });
  EXPECT_EQ(error.GetType(), 3);
  EXPECT_EQ(error.GetValue(), "x");
  double external = 0;
  error = caught([&] { values.AddAddress("x", &external, 5); });
  EXPECT_EQ(error.GetType(), 3);
  EXPECT_EQ(external, 0);  // untouched
  EXPECT_EQ(values.Count(), 1u);
  EXPECT_EQ(*values.GetAddress("x"), 1);

  values.AddDefaultValues();
  error = caught([&] { values.AddDefaultValues(); });
  EXPECT_EQ(error.GetType(), 3);
  // E is the first default name, so the repeated call already stops there.
  EXPECT_EQ(error.GetValue(), "E");
}

TEST(ValueList, LookupOfMissingNamesAndConstants) {
  ExprEval::ValueList values;
  values.AddDefaultValues();
  EXPECT_EQ(values.GetAddress("missing"), nullptr);
  EXPECT_FALSE(values.IsConstant("missing"));
  EXPECT_TRUE(values.IsConstant("PI"));
  EXPECT_FALSE(values.IsConstant("pi"));
  EXPECT_EQ(*values.GetAddress("E"), 2.718281828459045);
  EXPECT_EQ(*values.GetAddress("PI"), 3.141592653589793);

  std::string name;
  double value = 0;
  values.Item(1, &name, &value);
  EXPECT_EQ(name, "PI");
  EXPECT_EQ(value, 3.141592653589793);
  // Either output may be null when the caller does not want it.
  values.Item(0, nullptr, nullptr);
  // An index past the end raises the standard exception, not an evaluator error, so the caught
  // helper would not catch it.
  EXPECT_THROW(values.Item(2, &name, &value), std::out_of_range);
}

TEST(ValueList, ExternalStorageIsWrittenByAssignmentsAndReset) {
  EvalTest::Evaluator eval;
  double speed = 99;
  eval.values.AddAddress("speed", &speed, 4);
  EXPECT_EQ(speed, 4);  // the default is written at once
  EXPECT_EQ(eval.run("speed * 2"), 8);
  eval.run("speed = 7");
  EXPECT_EQ(speed, 7);
  eval.values.Add("other", 3);
  eval.run("other = 11");
  eval.values.Reset();
  EXPECT_EQ(speed, 4);
  // Reset restores the default given to Add for values the list stores itself, just as it does for
  // external storage: 11 goes back to 3.
  EXPECT_EQ(eval.get("other"), 3);

  ExprEval::Exception error = caught([&] { eval.values.AddAddress("none", nullptr); });
  EXPECT_EQ(error.GetType(), 4);
  EXPECT_EQ(error.GetValue(), "ValueList::AddAddress");
  error = caught([] { ExprEval::ValueListItem item("x", nullptr, 0.0, false); });
  EXPECT_EQ(error.GetValue(), "ValueListItem::ValueListItem");
}

TEST(ValueList, StorageAddressesSurviveLaterAdditions) {
  EvalTest::Evaluator eval;
  // The text is parsed before a thousand values are added. If those additions moved the storage of
  // existing values, the parsed expression could write to a stale address. It counts 0 + 1 = 1,
  // then 1 + 1 = 2, and the list must see the same 2.
  eval.expression.Parse("first = first + 1");
  for (int i = 0; i < 1000; ++i) eval.values.Add("v" + std::to_string(i), i);
  EXPECT_EQ(eval.expression.Evaluate(), 1);
  EXPECT_EQ(eval.expression.Evaluate(), 2);
  EXPECT_EQ(eval.get("first"), 2);
}

class NamedFactory : public ExprEval::FunctionFactory {
 public:
  explicit NamedFactory(std::string name, bool makesNodes = true)
      : mName(std::move(name)), mMakesNodes(makesNodes) {}
  std::string GetName() const override { return mName; }
  std::unique_ptr<ExprEval::FunctionNode> DoCreate(ExprEval::Expression* expression) override;

 private:
  std::string mName;
  bool mMakesNodes;
};

// Sum of any number of arguments; sets the first reference when given.
class SumNode : public ExprEval::FunctionNode {
 public:
  using FunctionNode::FunctionNode;
  double DoEvaluate() override {
    double sum = 0;
    for (std::size_t i = 0; i < ArgumentCount(); ++i) sum += Argument(i);
    // References are counted apart from arguments: in sum(1, &total, 2, 3) the arguments are 1, 2
    // and 3, and total is reference 0.
    if (ReferenceCount() > 0) Reference(0) = sum;
    return sum;
  }
};

std::unique_ptr<ExprEval::FunctionNode> NamedFactory::DoCreate(ExprEval::Expression* expression) {
  if (!mMakesNodes) return nullptr;
  auto node = std::make_unique<SumNode>(expression);
  // Arguments from 0 up with no upper limit, and at most one reference. That is why sum() is valid
  // and sum(&a, &b) is refused.
  node->SetArgumentCount(0, -1, 0, 1);
  return node;
}

TEST(FunctionList, AddTakesTheFactoryOnlyWhenTheNameIsNew) {
  ExprEval::FunctionList functions;
  functions.Add(std::make_unique<NamedFactory>("sum"));
  auto second = std::make_unique<NamedFactory>("sum");
  // std::move is just a cast here. The pointer survives because Add leaves it alone when it
  // refuses the name; a parameter taken by value would already have emptied it.
  ExprEval::Exception error = caught([&] { functions.Add(std::move(second)); });
  EXPECT_EQ(error.GetType(), 3);
  EXPECT_EQ(error.GetValue(), "sum");
  EXPECT_NE(second, nullptr);  // the caller keeps it
  EXPECT_EQ(functions.Count(), 1u);

  error = caught([&] { functions.Add(std::unique_ptr<ExprEval::FunctionFactory>()); });
  EXPECT_EQ(error.GetType(), 4);
  EXPECT_EQ(error.GetValue(), "FunctionList::Add");
  error = caught([&] { functions.Create("sum", nullptr); });
  EXPECT_EQ(error.GetValue(), "FunctionList::Create");
}

TEST(FunctionList, ApplicationFunctionsMixArgumentsAndReferences) {
  EvalTest::Evaluator eval;
  eval.functions.Add(std::make_unique<NamedFactory>("sum"));
  eval.functions.Add(std::make_unique<NamedFactory>("broken", false));
  EXPECT_EQ(eval.run("sum()"), 0);
  EXPECT_EQ(eval.run("sum(1, &total, 2, 3)"), 6);
  EXPECT_EQ(eval.get("total"), 6);
  // The name is registered, but its factory returns null, and that ends in an error of type 2
  // carrying the function's name.
  ExprEval::Exception error = caught([&] { eval.run("broken(1)"); });
  EXPECT_EQ(error.GetType(), 2);
  EXPECT_EQ(error.GetValue(), "broken");
  error = caught([&] { eval.run("sum(&a, &b)"); });
  EXPECT_EQ(error.GetType(), 12);
  EXPECT_EQ(error.GetValue(), "sum");
}

TEST(FunctionList, DefaultFunctionsAreTheFortyTwoBuiltIns) {
  const std::vector<std::string> names = {
      "abs",   "mod",      "ipart",    "fpart", "min",    "max",   "sqrt",   "sin",       "cos",
      "tan",   "sinh",     "cosh",     "tanh",  "asin",   "acos",  "atan",   "atan2",     "log",
      "ln",    "exp",      "logn",     "ceil",  "floor",  "rand",  "random", "randomize", "deg",
      "rad",   "rect2pol", "pol2rect", "if",    "select", "equal", "above",  "below",     "clip",
      "clamp", "rescale",  "poly",     "and",   "or",     "not"};
  ExprEval::FunctionList functions;
  functions.AddDefaultFunctions();
  EXPECT_EQ(functions.Count(), names.size());
  ExprEval::Expression expression;
  for (const std::string& name : names) {
    std::unique_ptr<ExprEval::FunctionNode> node = functions.Create(name, &expression);
    // Fatal, because the next line dereferences the node.
    ASSERT_NE(node, nullptr) << name;
    EXPECT_EQ(node->GetName(), name);
  }
  // Names are case-sensitive, and an unknown name yields null instead of an error.
  EXPECT_EQ(functions.Create("ABS", &expression), nullptr);

  // A second call lists every name again; lookups still work.
  functions.AddDefaultFunctions();
  EXPECT_EQ(functions.Count(), 2 * names.size());
  EXPECT_NE(functions.Create("not", &expression), nullptr);
}

TEST(Guards, NullExpressionsAreRefused) {
  ExprEval::Exception error = caught([] { ExprEval::Parser parser(nullptr); });
  EXPECT_EQ(error.GetType(), 4);
  EXPECT_EQ(error.GetValue(), "Parser::Parser");
  // SumNode inherits its constructors, so the null reaches the check in the Node base, whose name
  // the error carries.
  error = caught([] { SumNode node(nullptr); });
  EXPECT_EQ(error.GetValue(), "Node::Node");
}

TEST(Guards, BaseExceptionHasNoValueAndNoPosition) {
  ExprEval::Exception error;
  EXPECT_EQ(error.GetType(), 1);
  EXPECT_EQ(error.GetValue(), "");
  EXPECT_EQ(error.GetStart(), ~std::uint64_t{0});
  EXPECT_EQ(error.GetEnd(), ~std::uint64_t{0});
}

}  // namespace
