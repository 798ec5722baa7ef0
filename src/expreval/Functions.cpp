// The built-in functions of the evaluator. Each is a node class computing
// the result from its arguments (evaluated once, left to right, unless its
// rule says otherwise) and a factory that names it and sets its argument
// limits. Math routine domain and range errors give their IEEE results.
#include <atomic>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

#include "expreval/Exceptions.h"
#include "expreval/FunctionList.h"
#include "expreval/Node.h"

namespace ExprEval {

namespace {

// Computes the results of the built-in calls. One macro writes both a node class and its factory,
// and the braces after each use become the body of DoEvaluate. That body pulls its inputs through
// Argument(i), which evaluates the subtree again at every call, so a value needed twice is held in
// a local and an argument not asked for is not evaluated. Further results go out through
// Reference(i), straight into the variable's storage. AddDefaultFunctions then appends the
// factories to the list that Create searches.
constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
// Has to equal the -1 that FunctionNode::Parse takes as "no limit".
constexpr std::int64_t kAny = -1;

// Calls of "randomize" so far plus one; shared by every expression.
std::atomic<std::uint64_t> curcall{1};

// Integer part of a seed as signed 64-bit; NaN and values outside the range
// give the most negative value.
std::int64_t seedToInteger(double seed) {
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  // Written as a negated range test because every comparison with NaN is false, so NaN ends up
  // here too. The upper bound is exclusive: 2^63 itself does not fit, and casting a value out of
  // range is undefined.
  if (!(seed >= -kLimit && seed < kLimit)) return INT64_MIN;
  return static_cast<std::int64_t>(seed);
}

// One step of the linear congruential generator on the seed variable; the
// result lies in 0 to 1.
double nextRandom(double& seed) {
  // Unsigned arithmetic wraps modulo 2^64, where signed overflow would be undefined. A seed of 0
  // gives s = 2531011, which becomes the new seed; shifted right by 16 it is 38, so the result is
  // 38 / 32767, about 0.00116.
  const auto s = static_cast<std::uint64_t>(seedToInteger(seed)) * 214013u + 2531011u;
  seed = static_cast<double>(static_cast<std::int64_t>(s));
  const auto low = static_cast<std::uint32_t>(s);
  // The mask leaves 0 to 32767, so both 0 and 1 can come out.
  return static_cast<double>((low >> 16) & 0x7FFF) / 32767.0;
}

// The expansion ends with the head of DoEvaluate, so a use must be followed by a body in braces.
// DoCreate sets the limits on the new node before anyone parses with it, as Parse checks the
// counts against them.
#define EXPREVAL_FUNCTION(CLASS, NAME, MIN_ARGS, MAX_ARGS, MIN_REFS, MAX_REFS) \
  class CLASS##FunctionNode : public FunctionNode {                            \
   public:                                                                     \
    using FunctionNode::FunctionNode;                                          \
    double DoEvaluate() override;                                              \
  };                                                                           \
  class CLASS##FunctionFactory : public FunctionFactory {                      \
   public:                                                                     \
    std::string GetName() const override { return NAME; }                      \
    std::unique_ptr<FunctionNode> DoCreate(Expression* expression) override {  \
      auto node = std::make_unique<CLASS##FunctionNode>(expression);           \
      node->SetArgumentCount(MIN_ARGS, MAX_ARGS, MIN_REFS, MAX_REFS);          \
      return node;                                                             \
    }                                                                          \
  };                                                                           \
  double CLASS##FunctionNode::DoEvaluate()

// Functions of one argument that apply a math routine.
#define EXPREVAL_UNARY(CLASS, NAME, ROUTINE) \
  EXPREVAL_FUNCTION(CLASS, NAME, 1, 1, 0, 0) { return ROUTINE(Argument(0)); }

EXPREVAL_UNARY(abs_, "abs", std::fabs)

EXPREVAL_FUNCTION(mod_, "mod", 2, 2, 0, 0) {
  // The local fixes the order: C++ does not specify which operand of a call is evaluated first,
  // and arguments may assign variables. The two-argument functions below do the same.
  const double a = Argument(0);
  // The result takes the sign of the first argument: mod(-7, 3) is -1. A second argument of 0
  // gives NaN.
  return std::fmod(a, Argument(1));
}

EXPREVAL_FUNCTION(ipart_, "ipart", 1, 1, 0, 0) {
  double integer;
  // Truncates toward zero, so ipart(-2.7) is -2 and fpart(-2.7) is about -0.7.
  std::modf(Argument(0), &integer);
  return integer;
}

EXPREVAL_FUNCTION(fpart_, "fpart", 1, 1, 0, 0) {
  double integer;
  return std::modf(Argument(0), &integer);
}

EXPREVAL_FUNCTION(min_, "min", 2, kAny, 0, 0) {
  double result = Argument(0);
  for (std::size_t i = 1; i < ArgumentCount(); ++i) {
    const double v = Argument(i);
    // A NaN compares false: as a later argument it is skipped, as the first it stays the result.
    // The same holds for max.
    if (v < result) result = v;
  }
  return result;
}

EXPREVAL_FUNCTION(max_, "max", 2, kAny, 0, 0) {
  double result = Argument(0);
  for (std::size_t i = 1; i < ArgumentCount(); ++i) {
    const double v = Argument(i);
    if (v > result) result = v;
  }
  return result;
}

EXPREVAL_UNARY(sqrt_, "sqrt", std::sqrt)
EXPREVAL_UNARY(sin_, "sin", std::sin)
EXPREVAL_UNARY(cos_, "cos", std::cos)
EXPREVAL_UNARY(tan_, "tan", std::tan)
EXPREVAL_UNARY(sinh_, "sinh", std::sinh)
EXPREVAL_UNARY(cosh_, "cosh", std::cosh)
EXPREVAL_UNARY(tanh_, "tanh", std::tanh)
EXPREVAL_UNARY(asin_, "asin", std::asin)
EXPREVAL_UNARY(acos_, "acos", std::acos)
EXPREVAL_UNARY(atan_, "atan", std::atan)

EXPREVAL_FUNCTION(atan2_, "atan2", 2, 2, 0, 0) {
  const double y = Argument(0);
  return std::atan2(y, Argument(1));
}

// "log" is the base 10 logarithm and "ln" the natural one: log(100) is 2.
EXPREVAL_UNARY(log_, "log", std::log10)
EXPREVAL_UNARY(ln_, "ln", std::log)
EXPREVAL_UNARY(exp_, "exp", std::exp)

EXPREVAL_FUNCTION(logn_, "logn", 2, 2, 0, 0) {
  // The base first: a base of 1 is an error before the value is evaluated.
  const double baseLog = std::log(Argument(1));
  if (baseLog == 0.0) throw MathException("logn");
  // A quotient of natural logarithms: logn(8, 2) is ln 8 / ln 2, about 3.
  return std::log(Argument(0)) / baseLog;
}

EXPREVAL_UNARY(ceil_, "ceil", std::ceil)
EXPREVAL_UNARY(floor_, "floor", std::floor)

EXPREVAL_FUNCTION(rand_, "rand", 0, 0, 1, 1) { return nextRandom(Reference(0)); }

EXPREVAL_FUNCTION(random_, "random", 2, 2, 1, 1) {
  const double low = Argument(0);
  const double high = Argument(1);
  // Drawn after both bounds are read, because this writes the seed variable and a bound may use
  // that same variable.
  const double r = nextRandom(Reference(0));
  // Since r can be 1, high itself is a possible result. For random(10, 20, &s) with s = 0, r is
  // about 0.00116 and the result about 10.0116.
  return (high - low) * r + low;
}

EXPREVAL_FUNCTION(randomize_, "randomize", 0, 0, 1, 1) {
  const auto ticks = static_cast<std::uint64_t>(std::clock());
  const auto now = static_cast<std::uint64_t>(std::time(nullptr));
  // fetch_add returns the count before the increment, so calls within one clock tick still get
  // different numbers, even across threads. Relaxed order is enough, as no other data depends on
  // the counter.
  const std::uint64_t call = curcall.fetch_add(1, std::memory_order_relaxed);
  const std::uint64_t product = (ticks + call + 1024u) * now;
  // The remainder is far below 2^53, so the double holds it exactly. The seed is delivered through
  // the reference; the call itself yields 0.
  Reference(0) = static_cast<double>(product % 2176971487u);
  return 0.0;
}

EXPREVAL_FUNCTION(deg_, "deg", 1, 1, 0, 0) { return (Argument(0) * 180.0) / kPi; }
EXPREVAL_FUNCTION(rad_, "rad", 1, 1, 0, 0) { return (Argument(0) * kPi) / 180.0; }

EXPREVAL_FUNCTION(rect2pol_, "rect2pol", 2, 2, 2, 2) {
  const double x = Argument(0);
  const double y = Argument(1);
  const double angle = std::atan2(y, x);
  const double radius = std::sqrt(y * y + x * x);
  // Both arguments were read above, so the references may name the variables that the arguments
  // use.
  Reference(0) = radius;
  // atan2 answers between -pi and pi; negative angles move up one turn. For x = 0 and y = -1,
  // -pi/2 becomes 3pi/2, about 4.712.
  Reference(1) = angle < 0.0 ? angle + kTwoPi : angle;
  return radius;
}

EXPREVAL_FUNCTION(pol2rect_, "pol2rect", 2, 2, 2, 2) {
  const double radius = Argument(0);
  const double angle = Argument(1);
  const double x = std::cos(angle) * radius;
  const double y = std::sin(angle) * radius;
  Reference(0) = x;
  Reference(1) = y;
  // The local rather than Reference(0), which would hold y if both references named the same
  // variable.
  return x;
}

// Evaluates the chosen branch and leaves the other alone, so an assignment in the other does not
// happen. A NaN condition differs from 0 and takes the second argument.
EXPREVAL_FUNCTION(if_, "if", 3, 3, 0, 0) { return Argument(0) != 0.0 ? Argument(1) : Argument(2); }

EXPREVAL_FUNCTION(select_, "select", 3, 4, 0, 0) {
  const double v = Argument(0);
  if (v < 0.0) return Argument(1);
  if (v == 0.0) return Argument(2);
  // Reached by positive values and NaN. With three arguments, zero and above share the last one:
  // select(5, 10, 20) is 20, while select(5, 10, 20, 30) is 30.
  return ArgumentCount() == 4 ? Argument(3) : Argument(2);
}

EXPREVAL_FUNCTION(equal_, "equal", 2, 2, 0, 0) {
  const double a = Argument(0);
  // Exact comparison without tolerance: equal(0.1 + 0.2, 0.3) is 0, and NaN equals nothing.
  return a == Argument(1) ? 1.0 : 0.0;
}

EXPREVAL_FUNCTION(above_, "above", 2, 2, 0, 0) {
  const double a = Argument(0);
  return a > Argument(1) ? 1.0 : 0.0;
}

EXPREVAL_FUNCTION(below_, "below", 2, 2, 0, 0) {
  const double a = Argument(0);
  return a < Argument(1) ? 1.0 : 0.0;
}

EXPREVAL_FUNCTION(clip_, "clip", 3, 3, 0, 0) {
  const double v = Argument(0);
  const double low = Argument(1);
  const double high = Argument(2);
  // The low bound is tested first and so wins when the bounds are reversed: clip(5, 8, 2) is 8.
  // NaN passes both tests and is returned.
  if (v < low) return low;
  if (high < v) return high;
  return v;
}

EXPREVAL_FUNCTION(clamp_, "clamp", 3, 3, 0, 0) {
  const double v = Argument(0);
  const double low = Argument(1);
  const double high = Argument(2);
  // An empty range would make fmod divide by 0 and give NaN.
  if (low == high) return low;
  const double r = std::fmod(v - low, high - low);
  // Wraps around instead of stopping at the bounds. In the range 0 to 10, 12 becomes 2, -3 becomes
  // 10 + -3 = 7, and 10 itself becomes 0.
  return r < 0.0 ? high + r : low + r;
}

EXPREVAL_FUNCTION(rescale_, "rescale", 5, 5, 0, 0) {
  const double v = Argument(0);
  const double fromLow = Argument(1);
  const double fromHigh = Argument(2);
  const double toLow = Argument(3);
  const double toHigh = Argument(4);
  const double span = fromHigh - fromLow;
  if (span == 0.0) return toLow;
  // Linear and not limited to the target range: from 0..10 to 100..200, 5 gives 150 and 20 gives
  // 300.
  return toLow + ((toHigh - toLow) * (v - fromLow)) / span;
}

EXPREVAL_FUNCTION(poly_, "poly", 2, kAny, 0, 0) {
  const double x = Argument(0);
  double sum = 0.0;
  // Coefficients run from the highest power down to the constant. poly(2, 3, 4, 5) has four
  // arguments, so it starts at power 2: 3 * 4 + 4 * 2 + 5 = 25.
  double power = static_cast<double>(ArgumentCount()) - 2.0;
  for (std::size_t i = 1; i < ArgumentCount(); ++i) {
    // x to the powers 1 and 0 are x and 1 exactly, as pow gives them (NaN
    // and infinities included): the two last terms need no pow.
    if (power == 0.0) {
      sum += Argument(i);
    } else if (power == 1.0) {
      sum += x * Argument(i);
    } else {
      sum += std::pow(x, power) * Argument(i);
    }
    power -= 1.0;
  }
  return sum;
}

EXPREVAL_FUNCTION(and_, "and", 2, 2, 0, 0) {
  // A zero on the left decides, and the right side with its assignments is skipped; "or" does the
  // same for a nonzero left. NaN counts as true in both.
  if (Argument(0) == 0.0) return 0.0;
  return Argument(1) == 0.0 ? 0.0 : 1.0;
}

EXPREVAL_FUNCTION(or_, "or", 2, 2, 0, 0) {
  if (Argument(0) != 0.0) return 1.0;
  return Argument(1) != 0.0 ? 1.0 : 0.0;
}

EXPREVAL_FUNCTION(not_, "not", 1, 1, 0, 0) { return Argument(0) == 0.0 ? 1.0 : 0.0; }

#undef EXPREVAL_UNARY
#undef EXPREVAL_FUNCTION

// The fold over the comma operator runs left to right, so the list gets the factories in the order
// of the template arguments.
template <typename... Factories>
void appendFactories(std::vector<std::unique_ptr<FunctionFactory>>& list) {
  (list.push_back(std::make_unique<Factories>()), ...);
}

}  // namespace

// Appends behind whatever is listed already, so a function added earlier under a built-in name is
// the one Create finds.
void FunctionList::AddDefaultFunctions() {
  // Registration order is lookup order; it never changes.
  appendFactories<
      abs_FunctionFactory, mod_FunctionFactory, ipart_FunctionFactory, fpart_FunctionFactory,
      min_FunctionFactory, max_FunctionFactory, sqrt_FunctionFactory, sin_FunctionFactory,
      cos_FunctionFactory, tan_FunctionFactory, sinh_FunctionFactory, cosh_FunctionFactory,
      tanh_FunctionFactory, asin_FunctionFactory, acos_FunctionFactory, atan_FunctionFactory,
      atan2_FunctionFactory, log_FunctionFactory, ln_FunctionFactory, exp_FunctionFactory,
      logn_FunctionFactory, ceil_FunctionFactory, floor_FunctionFactory, rand_FunctionFactory,
      random_FunctionFactory, randomize_FunctionFactory, deg_FunctionFactory, rad_FunctionFactory,
      rect2pol_FunctionFactory, pol2rect_FunctionFactory, if_FunctionFactory,
      select_FunctionFactory, equal_FunctionFactory, above_FunctionFactory, below_FunctionFactory,
      clip_FunctionFactory, clamp_FunctionFactory, rescale_FunctionFactory, poly_FunctionFactory,
      and_FunctionFactory, or_FunctionFactory, not_FunctionFactory>(mFactories);
}

}  // namespace ExprEval
