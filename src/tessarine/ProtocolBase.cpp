// The layer base class: neighbour links, the default resets and the
// missing-neighbour reports shared by every layer.
#include "tessarine/ProtocolBase.h"

#include <utility>

#include "core/Log.h"

namespace Tessarine {

ICommLayer::~ICommLayer() = default;

ProtocolBase::ProtocolBase(const char* name) : mName(name) {}

ProtocolBase::~ProtocolBase() = default;

void ProtocolBase::resetTransmit() {}

void ProtocolBase::resetReceive() {}

void ProtocolBase::setUpperLayer(Ptr upper) { mpUpper = std::move(upper); }

void ProtocolBase::setLowerLayer(Ptr lower) { mpLower = std::move(lower); }

std::uint32_t ProtocolBase::missingLowerLayer() const {
  HLOG_ERROR("%s: missing lower layer", mName);
  return kProtocolFailure;
}

std::uint32_t ProtocolBase::missingUpperLayer() const {
  HLOG_ERROR("%s: missing upper layer", mName);
  return kProtocolFailure;
}

void linkLayers(const ProtocolBase::Ptr& lower, const ProtocolBase::Ptr& upper) {
  lower->setUpperLayer(upper);
  upper->setLowerLayer(lower);
}

void unlinkLayersAbove(const ProtocolBase::Ptr& bottom) {
  if (bottom) unlinkLayersAbove(*bottom);
}

void unlinkLayersAbove(ProtocolBase& bottom) {
  ProtocolBase::Ptr current = bottom.getUpperLayer();
  while (current) {
    ProtocolBase::Ptr below = current->getLowerLayer();
    if (below) below->setUpperLayer(nullptr);
    current->setLowerLayer(nullptr);
    current = current->getUpperLayer();
  }
}

ProtocolBase::Ptr findTopLayer(ProtocolBase::Ptr layer) {
  while (layer && layer->getUpperLayer()) layer = layer->getUpperLayer();
  return layer;
}

}  // namespace Tessarine
