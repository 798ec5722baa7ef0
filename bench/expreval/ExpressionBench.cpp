// Evaluation speed of value modifiers: a decoder runs one modifier per
// decoded value, so a long log means millions of evaluations.
#include <benchmark/benchmark.h>

#include "../../tests/expreval/EvalFixture.h"
#include "vexa/ZmlExpression.h"

namespace {

// The modifier as the decoder calls it.
void BM_ModifierEval(benchmark::State& state, const char* text) {
  BZML::ZmlExpression modifier;
  modifier.init(text, "x");
  double x = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(modifier.eval(x));
    x += 1;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_ModifierEval, divide, "x/10");
BENCHMARK_CAPTURE(BM_ModifierEval, temperature, "(x-273.15)*1.8+32");
BENCHMARK_CAPTURE(BM_ModifierEval, polynomial, "poly(x, 0.5, -2, 3)");

// A parsed tree alone, for comparison.
void BM_TreeEvaluate(benchmark::State& state) {
  EvalTest::Evaluator eval;
  eval.values.Add("x", 0.0);
  eval.expression.Parse("res=x/10");
  double* x = eval.values.GetAddress("x");
  for (auto _ : state) {
    benchmark::DoNotOptimize(eval.expression.Evaluate());
    *x += 1;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TreeEvaluate);

// Parsing and evaluating again for every value.
void BM_ParseAndEvaluate(benchmark::State& state) {
  EvalTest::Evaluator eval;
  eval.values.Add("x", 0.0);
  for (auto _ : state) benchmark::DoNotOptimize(eval.run("res=x/10"));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseAndEvaluate);

}  // namespace
