// Linking and breaking up of the test stacks.
#include "loopback/LayerStack.h"

#include <utility>

namespace Tessarine::Loopback {

LayerStack::LayerStack(std::vector<ProtocolBase::Ptr> middle, std::shared_ptr<LoopbackPort> bottom)
    : port(std::move(bottom)), layers(std::move(middle)) {
  ProtocolBase::Ptr below = port;
  for (const ProtocolBase::Ptr& layer : layers) {
    linkLayers(below, layer);
    below = layer;
  }
  linkLayers(below, top);
}

LayerStack::~LayerStack() { unlinkLayersAbove(port); }

}  // namespace Tessarine::Loopback
