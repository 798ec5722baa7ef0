// Functions an expression may call: factories registered by name, each
// making the node of its function. Trees keep pointers to the factories,
// so a list outlives every tree parsed against it. One thread at a time.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ExprEval {

class Expression;
class FunctionNode;

class FunctionFactory {
 public:
  FunctionFactory();
  virtual ~FunctionFactory();
  FunctionFactory(const FunctionFactory&) = delete;
  FunctionFactory& operator=(const FunctionFactory&) = delete;

  virtual std::string GetName() const = 0;
  // A new node of the function with its argument limits set, or null.
  virtual std::unique_ptr<FunctionNode> DoCreate(Expression* expression) = 0;

  // DoCreate, with this factory recorded in the node.
  std::unique_ptr<FunctionNode> Create(Expression* expression);
};

class FunctionList {
 public:
  FunctionList();
  ~FunctionList();
  FunctionList(const FunctionList&) = delete;
  FunctionList& operator=(const FunctionList&) = delete;

  // Takes the factory. A null factory raises NullPointerException
  // "FunctionList::Add"; a name already listed raises AlreadyExistsException
  // with the name, and the caller keeps the factory.
  template <typename F>
  void Add(std::unique_ptr<F>&& factory) {
    checkAddable(factory.get());
    mFactories.push_back(std::move(factory));
  }
  // A node made by the first factory of that name; null for an unknown name
  // or a factory that makes none. A null expression raises
  // NullPointerException "FunctionList::Create".
  std::unique_ptr<FunctionNode> Create(const std::string& name, Expression* expression) const;

  // Appends the built-in functions (see Functions.cpp), without the name
  // check of Add: a second call lists every name twice.
  void AddDefaultFunctions();
  void Clear();
  std::size_t Count() const { return mFactories.size(); }

 private:
  // Throws as Add describes.
  void checkAddable(const FunctionFactory* factory) const;

  std::vector<std::unique_ptr<FunctionFactory>> mFactories;
};

}  // namespace ExprEval
