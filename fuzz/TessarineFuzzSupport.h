// Shared part of the frame layer fuzz targets. An input is one control
// byte followed by the bytes the device sends: the control byte gives the
// size of the receive calls the bytes are cut into (0: all in one call).
// Every receive call gets a packet of exactly its size, so the sanitizer
// sees any read beyond it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/Log.h"
#include "loopback/LoopbackPort.h"
#include "loopback/RecordingLayer.h"
#include "tessarine/ProtocolBase.h"

namespace TessarineFuzz {

using Tessarine::Loopback::Bytes;

// Port below, the layer, a recorder above; the links are broken on exit.
template <typename Layer>
struct FuzzStack {
  std::shared_ptr<Tessarine::Loopback::LoopbackPort> port =
      std::make_shared<Tessarine::Loopback::LoopbackPort>();
  std::shared_ptr<Layer> layer;
  std::shared_ptr<Tessarine::Loopback::RecordingLayer> top =
      std::make_shared<Tessarine::Loopback::RecordingLayer>();

  explicit FuzzStack(Layer* l) : layer(l) {
    static const bool quiet = [] {
      Holvine::setDebugLevel(5);
      return true;
    }();
    (void)quiet;
    Tessarine::linkLayers(port, layer);
    Tessarine::linkLayers(layer, top);
  }
  ~FuzzStack() {
    port->setUpperLayer(nullptr);
    layer->setUpperLayer(nullptr);
    layer->setLowerLayer(nullptr);
    top->setLowerLayer(nullptr);
  }

  // Feeds the input (control byte first) from below.
  void feed(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return;
    const std::size_t chunk = data[0] == 0 ? size : data[0];
    for (std::size_t at = 1; at < size; at += chunk) {
      const std::size_t n = chunk < size - at ? chunk : size - at;
      port->inject(Bytes(data + at, data + at + n));
    }
  }
};

inline void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace TessarineFuzz
