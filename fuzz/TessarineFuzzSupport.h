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
#include "loopback/LayerStack.h"
#include "tessarine/ProtocolBase.h"

namespace TessarineFuzz {

using Tessarine::Loopback::Bytes;

inline void check(bool condition) {
  if (!condition) std::abort();
}

// Port below, the layer, a recorder above.
template <typename Layer>
struct FuzzStack : Tessarine::Loopback::SingleLayerStack<Layer> {
  explicit FuzzStack(Layer* l)
      : Tessarine::Loopback::SingleLayerStack<Layer>(std::shared_ptr<Layer>(l)) {
    static const bool quiet = [] {
      Holvine::setDebugLevel(5);
      return true;
    }();
    (void)quiet;
  }

  // Feeds the input (control byte first) from below.
  void feed(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return;
    const std::size_t chunk = data[0] == 0 ? size : data[0];
    for (std::size_t at = 1; at < size; at += chunk) {
      const std::size_t n = chunk < size - at ? chunk : size - at;
      this->port->inject(Bytes(data + at, data + at + n));
    }
  }
};

// A unit that a layer handed up must come through the layer again
// unchanged: sent by one instance, received whole by another.
template <typename Layer, typename Make>
void checkRoundTrip(const Bytes& unit, Make make) {
  FuzzStack<Layer> sender(make());
  FuzzStack<Layer> receiver(make());
  check(sender.top->send(unit) == Tessarine::kProtocolSuccess);
  receiver.port->inject(sender.port->written());
  const auto again = receiver.top->received();
  check(again.size() == 1 && again[0] == unit);
}

}  // namespace TessarineFuzz
