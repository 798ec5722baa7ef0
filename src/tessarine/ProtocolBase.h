// Tessarine::ProtocolBase: one layer of a device connection's protocol
// stack. The port is the bottom layer, frame layers sit above it and one
// device protocol (NSP, CSP, ACW) is on top. Bytes from the device travel
// up through receivePacket, messages to the device down through
// transmitPacket.
//
// Ownership: layers are shared (std::shared_ptr) and refer to each other
// in both directions, so a linked stack keeps itself alive until the port
// breaks it up. Links are plain values: they are set before a host starts
// using the stack and cleared only after it has stopped.
//
// Threads: transmitPacket runs on the threads of the device tasks,
// receivePacket on the thread that polls the port. A layer that keeps
// receive state guards it itself (see each layer).
#pragma once

#include <cstdint>
#include <memory>

#include "tessarine/LinkResult.h"

namespace Tessarine {

class ProtocolPacket;

// Results of transmitPacket and receivePacket (LinkResult).
constexpr std::uint32_t kProtocolSuccess = code(LinkResult::OK);
constexpr std::uint32_t kProtocolFailure = code(LinkResult::FAILURE);

// The kinds of layer, with the names they are registered under.
enum class ProtocolType : std::uint32_t {
  FixedFrame = 1,     // "FixedFrame"
  SerialFrame = 2,    // "SerialFrame"
  UsbFrame = 3,       // "UsbFrame"
  NSP = 4,            // "NSP"
  CSP = 5,            // "CSP"
  ACWProt = 6,        // "ACWProt"
  BleFrame = 7,       // "BleFrame"
  CRC32Protocol = 8,  // "CRC32Protocol"
};

// Common root of everything that moves bytes between the library and a
// device; declares nothing of its own.
class ICommLayer {
 public:
  virtual ~ICommLayer();
};

class ProtocolBase : public ICommLayer {
 public:
  using Ptr = std::shared_ptr<ProtocolBase>;

  // name: a text with static lifetime, used in log lines.
  explicit ProtocolBase(const char* name);
  ~ProtocolBase() override;
  ProtocolBase(const ProtocolBase&) = delete;
  ProtocolBase& operator=(const ProtocolBase&) = delete;

  // Sends a packet downward. 0 on success, kProtocolFailure on failure (a
  // missing lower layer is logged). May change the packet's read position
  // and, where the layer says so, the packet itself. May block on the
  // port's write.
  virtual std::uint32_t transmitPacket(ProtocolPacket* packet) = 0;

  // Takes bytes from below and hands complete units upward. 0 on success,
  // kProtocolFailure on failure. The bytes need not line up with the layer's
  // units: a layer with receive state carries a unit over between calls.
  virtual std::uint32_t receivePacket(ProtocolPacket* packet) = 0;

  // Drop transmit or receive state. Both do nothing by default; layers
  // with receive state override resetReceive and pass it on downward.
  virtual void resetTransmit();
  virtual void resetReceive();

  // Plain stores of the neighbours (a port ignores a lower layer).
  virtual void setUpperLayer(Ptr upper);
  virtual void setLowerLayer(Ptr lower);

  const Ptr& getUpperLayer() const { return mpUpper; }
  const Ptr& getLowerLayer() const { return mpLower; }
  const char* getLayerName() const { return mName; }

 protected:
  // Log "<name>: missing lower layer" (or upper) at ERROR and return
  // kProtocolFailure.
  std::uint32_t missingLowerLayer() const;
  std::uint32_t missingUpperLayer() const;

  Ptr mpUpper;
  Ptr mpLower;
  const char* mName;
};

// Links upper above lower: lower's upper link and upper's lower link.
void linkLayers(const ProtocolBase::Ptr& lower, const ProtocolBase::Ptr& upper);

// Breaks up the stack above bottom: every layer from bottom upward lets
// go of its neighbours, so the shared references no longer keep each
// other alive. Only the topmost layer keeps its upper link.
void unlinkLayersAbove(const ProtocolBase::Ptr& bottom);
void unlinkLayersAbove(ProtocolBase& bottom);

// The top of the stack that layer belongs to: follows the upper links
// from layer until a layer has none. Empty when layer is empty.
ProtocolBase::Ptr findTopLayer(ProtocolBase::Ptr layer);

}  // namespace Tessarine
