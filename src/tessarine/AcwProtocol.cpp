// The ACW layer: the request bytes of each command, the receive state
// machine with its reply forms, the pause after each reply, the queue.
#include "tessarine/AcwProtocol.h"

#include <thread>

#include "core/Log.h"
#include "tessarine/ProtocolPacket.h"
#include "tessarine/XorChecksum.h"

namespace Tessarine {

AcwProtocol::AcwProtocol() : ProtocolBase(kProtocolName) {}

AcwProtocol::~AcwProtocol() = default;

ProtocolBase* AcwProtocol::create() { return new AcwProtocol(); }

std::uint32_t AcwProtocol::transmitPacket(ProtocolPacket*) { return kProtocolFailure; }

// Works out k, the number of record bytes to send, and may write bytes 1 and 2 of the caller's
// record on the way.
std::uint32_t AcwProtocol::transmitPacket(AcwPacket* packet) {
  if (!mpLower) return missingLowerLayer();
  std::uint8_t* bytes = packet->bytes;
  unsigned int k = 0;
  switch (bytes[0]) {
    case ACW_MSG_ID_READ_EEPROM:
      k = 4;
      break;
    case ACW_MSG_ID_WRITE_EEPROM:
      // Checked before k is computed: the largest count, 34, gives k = 38, exactly the whole
      // record, so neither the copy nor the checksum reads past it.
      if (bytes[3] > AcwPacket::kDataSize) {
        HLOG_ERROR("%s: a write of %d bytes does not fit the %u-byte data area, not sent", mName,
                   static_cast<int>(bytes[3]), AcwPacket::kDataSize);
        return kProtocolFailure;
      }
      k = AcwPacket::kHeaderSize + bytes[3];
      break;
    case ACW_MSG_ID_WRITE_ENABLE:
      bytes[1] = AcwPacket::kMarker;
      k = 2;
      break;
    case ACW_MSG_ID_FIRST_PROFILE:
    case ACW_MSG_ID_NEXT_PROFILE:
      bytes[1] = AcwPacket::kMarker;
      // Byte 2 gets the XOR of the first two bytes, for command 8 the value 0x08 ^ 0xA5 = 0xAD.
      // With k = 2 it is not sent from the record; the checksum appended below has the same value.
      bytes[2] = static_cast<std::uint8_t>(bytes[0] ^ AcwPacket::kMarker);
      k = 2;
      break;
    default:
      k = 0;
      break;
  }
  ProtocolPacket out(k + 1);
  if (k > 0) out.put(bytes, k);
  out.put(Util::xorChecksum(bytes, k));
  return mpLower->transmitPacket(&out);
}

std::uint32_t AcwProtocol::receivePacket(ProtocolPacket* packet) {
  // Held for the whole packet, so the bytes of two calls cannot mix in the one receive state.
  std::lock_guard<std::mutex> lock(mReceiveMutex);
  while (packet->hasData()) receiveByte(packet->get());
  return kProtocolSuccess;
}

void AcwProtocol::addData(unsigned char byte) {
  const unsigned int room =
      mTarget == Target::Header ? AcwPacket::kHeaderSize : AcwPacket::kDataSize;
  // A full target still counts the byte. With a length of 40, 34 bytes are stored and 6 only
  // counted, so kData still finds the end of the frame.
  if (mCount >= room) {
    HLOG_ERROR("%d: AcwProtocol - Serial port errors !", static_cast<int>(mCount));
    ++mCount;
    return;
  }
  const unsigned int offset = mTarget == Target::Header ? 0 : AcwPacket::kHeaderSize;
  mInProgress.bytes[offset + mCount++] = byte;
}

void AcwProtocol::receiveByte(std::uint8_t byte) {
  // Moves through kIdle, kHeader, kData and kChecksum, one byte per call; the state lives in
  // members, so a reply may arrive in pieces.
  switch (mState) {
    case kIdle:
      switch (byte) {
        case ACW_MSG_ID_WRITE_ENABLE:
        case ACW_MSG_ID_FIRST_PROFILE:
        case ACW_MSG_ID_NEXT_PROFILE:
          mReplyForm = kNoAddress;
          break;
        case ACW_MSG_ID_READ_EEPROM:
        case ACW_MSG_ID_WRITE_EEPROM:
          mReplyForm = kWithAddress;
          break;
        case 0:
          mReplyForm = kZeroCommand;
          break;
        default:
          // Skipping unknown bytes lets the machine find the next reply after noise or a broken
          // frame.
          return;  // not the start of a reply
      }
      mInProgress = AcwPacket{};
      mTarget = Target::Header;
      mCount = 0;
      addData(byte);
      mState = kHeader;
      break;
    case kHeader:
      // Two zeros fill the address, so that the next byte lands in the length field: 08 20 on the
      // wire becomes 08 00 00 20.
      if (mCount == 1 && mReplyForm == kNoAddress) {
        addData(0);
        addData(0);
      }
      addData(byte);
      if (mCount == AcwPacket::kHeaderSize) {
        mTarget = Target::Data;
        mCount = 0;
        mState = mInProgress.bytes[3] != 0 ? kData : kChecksum;
        // The marker moves to byte 2 and the length becomes 0. For a reply without an address the
        // XOR over the header stays the same: 07 A5 becomes 07 00 A5 00, and both give 0xA2.
        if (mInProgress.bytes[3] == AcwPacket::kMarker) {
          mInProgress.bytes[2] = AcwPacket::kMarker;
          mInProgress.bytes[3] = 0;
          mState = kChecksum;
        }
        // Comes after the tests above because it overrides their state: whatever its length byte
        // says, a write reply has no data on the wire and goes straight to the checksum.
        if (mInProgress.command() == ACW_MSG_ID_WRITE_EEPROM) {
          mState = kChecksum;
          addData(byte);
        }
      }
      break;
    case kData:
      addData(byte);
      // A length of 0 never reaches this state; the count is already 1 at the first comparison and
      // would not match it.
      if (mCount == mInProgress.bytes[3]) mState = kChecksum;
      break;
    case kChecksum: {
      // The checksum is kept after the data when there is room; it is
      // compared as it came, so a full data area does not matter.
      if (mCount < AcwPacket::kDataSize) mInProgress.bytes[AcwPacket::kHeaderSize + mCount] = byte;
      const bool write = mInProgress.command() == ACW_MSG_ID_WRITE_EEPROM;
      const unsigned int length = mInProgress.bytes[3];
      // A length beyond the data area cannot be verified without reading
      // past the record: such a reply is never queued.
      if (write || length <= AcwPacket::kDataSize) {
        // A write reply is summed over its 4 header bytes only, since its length byte does not
        // announce data. Other replies include the data: a length of 32 gives k = 36.
        const unsigned int k = write ? AcwPacket::kHeaderSize : AcwPacket::kHeaderSize + length;
        // A reply with a wrong checksum is dropped without a log line, and the machine returns to
        // kIdle as after a good one.
        if (Util::xorChecksum(mInProgress.bytes, k) == byte) processPacket(mInProgress);
      }
      // Applies to dropped replies as well; a pause of zero skips the sleep.
      if (mReplyPause.count() > 0) std::this_thread::sleep_for(mReplyPause);
      mState = kIdle;
      break;
    }
  }
}

void AcwProtocol::processPacket(AcwPacket& packet) { mRxQueue.push(packet); }

bool AcwProtocol::getReceivedPacket(AcwPacket& packet) { return mRxQueue.pop(packet); }

}  // namespace Tessarine
