// Tessarine::ProtocolFactory: creates protocol layers by registered name
// or type. A device manager's (its DiscoveryParts) is filled once at
// start-up, before any other thread uses it, and only read afterwards; it
// takes no lock. Separate instances may be made (tests do).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tessarine/ProtocolBase.h"

namespace Tessarine {

class ProtocolFactory {
 public:
  // Makes a fresh, unlinked layer; the caller owns it.
  using CreateFunction = std::function<ProtocolBase*()>;

  struct ProtocolDefine {
    std::string name;
    ProtocolType type;
    CreateFunction create;
  };

  ProtocolFactory();
  virtual ~ProtocolFactory();

  // Appends a row; names and types may repeat (the first row wins).
  void registerProtocol(const std::string& name, ProtocolType type, CreateFunction create);

  // A new layer from the first row with exactly that name (case counts),
  // or from the first row of that type; empty when no row matches or the
  // row's function made nothing.
  std::unique_ptr<ProtocolBase> createProtocol(const std::string& name) const;
  std::unique_ptr<ProtocolBase> createProtocol(ProtocolType type) const;

  const std::vector<ProtocolDefine>& getProtocols() const { return mProtocols; }

 private:
  std::vector<ProtocolDefine> mProtocols;
};

// Registers the layer class T with the factory given when constructed. T provides:
//   static constexpr const char* kProtocolName;
//   static constexpr ProtocolType kProtocolType;
//   static ProtocolBase* create();
template <typename T>
class ProtocolAdder {
 public:
  explicit ProtocolAdder(ProtocolFactory& factory) {
    factory.registerProtocol(T::kProtocolName, T::kProtocolType, &T::create);
  }
};

}  // namespace Tessarine
