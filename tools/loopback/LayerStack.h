// A whole test stack: a loopback port at the bottom, the layers under
// test in order upward, and a recording layer on top. The stack is linked
// when made and broken up when destroyed.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "loopback/LoopbackPort.h"
#include "loopback/RecordingLayer.h"

namespace Tessarine::Loopback {

struct LayerStack {
  explicit LayerStack(std::vector<ProtocolBase::Ptr> middle,
                      std::shared_ptr<LoopbackPort> bottom = std::make_shared<LoopbackPort>());
  ~LayerStack();
  LayerStack(const LayerStack&) = delete;
  LayerStack& operator=(const LayerStack&) = delete;

  std::shared_ptr<LoopbackPort> port;
  std::vector<ProtocolBase::Ptr> layers;  // from the port upward
  std::shared_ptr<RecordingLayer> top = std::make_shared<RecordingLayer>();
};

// A stack of one layer under test, kept with its own type.
template <typename Layer>
struct SingleLayerStack : LayerStack {
  explicit SingleLayerStack(std::shared_ptr<Layer> l) : LayerStack({l}), layer(std::move(l)) {}
  std::shared_ptr<Layer> layer;
};

}  // namespace Tessarine::Loopback
