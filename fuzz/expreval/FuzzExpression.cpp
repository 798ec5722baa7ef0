// Expression texts come from device descriptors: any text must parse and
// evaluate to a value or an evaluator error, without reading outside the
// text, exhausting the stack or throwing anything else.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "../../tests/expreval/EvalFixture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An exact-size copy, so the sanitizer sees any read past the end.
  auto bytes = std::make_unique<char[]>(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(data[i]);
  const std::string text(bytes.get(), size);

  EvalTest::Evaluator eval;
  eval.values.Add("x", 123.0);
  try {
    eval.run(text);
    eval.expression.Evaluate();  // a second run over the same tree
  } catch (const ExprEval::Exception& error) {
    if (error.GetType() < 1 || error.GetType() > 16) std::abort();
  }
  return 0;
}
