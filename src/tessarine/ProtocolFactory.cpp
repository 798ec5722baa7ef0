// The protocol factory's rows and its two look-ups.
#include "tessarine/ProtocolFactory.h"

#include <utility>

namespace Tessarine {

ProtocolFactory::ProtocolFactory() = default;

ProtocolFactory::~ProtocolFactory() = default;

void ProtocolFactory::registerProtocol(const std::string& name, ProtocolType type,
                                       CreateFunction create) {
  mProtocols.push_back(ProtocolDefine{name, type, std::move(create)});
}

std::unique_ptr<ProtocolBase> ProtocolFactory::createProtocol(const std::string& name) const {
  for (const ProtocolDefine& row : mProtocols)
    if (row.name == name) return std::unique_ptr<ProtocolBase>(row.create ? row.create() : nullptr);
  return nullptr;
}

std::unique_ptr<ProtocolBase> ProtocolFactory::createProtocol(ProtocolType type) const {
  for (const ProtocolDefine& row : mProtocols)
    if (row.type == type) return std::unique_ptr<ProtocolBase>(row.create ? row.create() : nullptr);
  return nullptr;
}

}  // namespace Tessarine
