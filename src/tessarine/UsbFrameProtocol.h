// Tessarine::UsbFrameProtocol ("UsbFrame"): cuts each message from above
// into subframes that fit one 64-byte HID report and reassembles the
// subframes that the device sends back into whole messages.
//
// Subframe (multi-byte fields little-endian):
//   0  marker: 0x5D on the first subframe of a message, 0x5E on the others
//   1  data length n (the sender keeps to 1..54, the receiver takes 0..255)
//   2  first subframe: subframe count; others: sequence number 1, 2, ...
//   4  header checksum: CRC-16/CCITT-FALSE of bytes 0..3
//   6  n data bytes
//   6+n  frame checksum: the CRC-16 continued over the data
//
// Threads: one lock (recursive, so the layer above may call resetReceive
// while a message is being delivered to it) is held for the whole of each
// transmitPacket and receivePacket; transmissions and receptions never
// interleave inside the layer.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "tessarine/ProtocolBase.h"
#include "tessarine/ProtocolPacket.h"

namespace Tessarine {

class UsbFrameProtocol : public ProtocolBase {
 public:
  static constexpr const char* kProtocolName = "UsbFrame";
  static constexpr ProtocolType kProtocolType = ProtocolType::UsbFrame;

  static constexpr std::uint8_t kFirstMarker = 0x5D;
  static constexpr std::uint8_t kNextMarker = 0x5E;
  static constexpr unsigned int kHeaderSize = 6;
  static constexpr unsigned int kMaxDataPerSubframe = 54;
  // Largest message taken from the device, in data bytes: far above what
  // the device protocols send. A message whose subframes together carry
  // more is dropped as soon as a subframe takes it over the limit.
  static constexpr unsigned int kMaxMessageSize = 64 * 1024;
  // Largest subframe count accepted from the device: enough for a 64 KiB
  // message at 54 bytes a subframe. A larger count is taken as a broken
  // header.
  static constexpr unsigned int kMaxSubframes =
      (kMaxMessageSize + kMaxDataPerSubframe - 1) / kMaxDataPerSubframe;

  // size: starting room of the reassembly buffer.
  explicit UsbFrameProtocol(unsigned int size);
  ~UsbFrameProtocol() override;

  // A new layer as registered (size 64).
  static ProtocolBase* create();

  // Sends the packet's bytes (all of them, from the first) as subframes of
  // up to 54 data bytes. Stops at the first subframe the lower layer fails
  // and returns its result. An empty packet sends nothing and succeeds.
  std::uint32_t transmitPacket(ProtocolPacket* packet) override;

  // Feeds the unread bytes to the reassembly; every complete message is
  // handed to the upper layer's receivePacket (its result is ignored).
  std::uint32_t receivePacket(ProtocolPacket* packet) override;

  // Drops the message in progress and resets the layer below.
  void resetReceive() override;

 private:
  enum State : std::uint32_t {
    kWaitFirst = 0,
    kFirstHeader = 1,
    kWaitNext = 2,
    kNextHeader = 3,
    kData = 4,
    kFrameChecksum = 5,
  };

  void receiveByte(std::uint8_t byte);
  // Stores a header byte; true once all 6 are in and their checksum is
  // right (a wrong one is logged and sends the layer back to the start).
  bool takeHeaderByte(std::uint8_t byte);
  // Header bytes 2 and 3: the subframe count or the sequence number.
  std::uint32_t headerField() const;
  void finishSubframe();
  void startHeader(std::uint8_t marker);

  std::recursive_mutex mMutex;
  // Receive state, guarded by mMutex.
  std::uint32_t mState = kWaitFirst;
  ProtocolPacket mAssembly;
  std::uint8_t mHeader[kHeaderSize] = {};
  std::uint8_t mReceivedChecksumBytes[2] = {};
  std::uint32_t mByteCount = 0;
  std::uint32_t mExpectedLength = 0;
  std::uint32_t mReceivedSubframes = 0;
  std::uint32_t mTotalSubframes = 0;
  std::uint32_t mMessageBytes = 0;  // data bytes in mSlots
  std::uint32_t mSequence = 0;
  std::uint16_t mRunningChecksum;
  std::vector<ProtocolPacket> mSlots;
};

}  // namespace Tessarine
