// The list of callable functions and their lookup by name.
#include "expreval/FunctionList.h"

#include "expreval/Exceptions.h"
#include "expreval/Node.h"

namespace ExprEval {

// Keeps the factories in the order they were added and finds them by a linear scan over their
// names, so the earliest of two equal names wins.
FunctionList::FunctionList() = default;
FunctionList::~FunctionList() { Clear(); }

void FunctionList::checkAddable(const FunctionFactory* factory) const {
  // Throwing here, before Add moves the pointer, is what leaves the factory with the caller.
  if (!factory) throw NullPointerException("FunctionList::Add");
  const std::string name = factory->GetName();
  for (const auto& listed : mFactories)
    if (listed->GetName() == name) throw AlreadyExistsException(name);
}

std::unique_ptr<FunctionNode> FunctionList::Create(const std::string& name,
                                                   Expression* expression) const {
  if (!expression) throw NullPointerException("FunctionList::Create");
  for (const auto& factory : mFactories)
    if (factory->GetName() == name) return factory->Create(expression);
  // An unknown name is no exception here; the caller has to test for null.
  return nullptr;
}

void FunctionList::Clear() { mFactories.clear(); }

}  // namespace ExprEval
