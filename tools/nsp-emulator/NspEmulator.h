// NspEmu::NspEmulator: plays an NSP device from its in-memory model. It is
// written from the device's side of the message tables: it cuts the byte
// stream from the host into messages (12-byte header, up to 1044 data
// bytes), carries out each request on the model and builds the device's
// reply bytes itself. It never calls the library's own request builders or
// NSP layer, so a test never checks the library against itself.
//
// NspEmu::EmulatorLayer puts an emulator on top of a stack of frame
// layers (the device end of a port pair, a pseudo-terminal, a TCP
// connection).
//
// Threads: messages are handled on whichever thread feeds the layer; the
// model, the behaviour and the request record are guarded by the
// emulator's lock and may be read and changed from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "NspDeviceModel.h"
#include "tessarine/ProtocolBase.h"

namespace NspEmu {

// The wire values of the message tables, as the device knows them.
namespace Wire {
constexpr unsigned int kHeaderSize = 12;
constexpr unsigned int kMaxData = 1044;
constexpr std::uint8_t kFlagPc = 0x01;
constexpr std::uint8_t kFlagDevice = 0x02;
constexpr std::uint8_t kFlagRequireAck = 0x04;
constexpr std::uint8_t kFlagAck = 0x08;
constexpr std::uint8_t kErrorFailed = 0x01;
constexpr std::uint8_t kErrorNotSupported = 0x02;
constexpr std::uint8_t kErrorRetry = 0x04;

// The message ids the device answers.
enum MessageId : std::uint8_t {
  kQuery = 0,
  kLogin = 1,
  kSystem = 2,
  kSet = 3,
  kFlash = 4,
  kExtFlash = 7,
  kDebug = 10,
  kAppCustom = 11,
  kFirmware = 14,
  kFile = 16,
  kSettings = 17,
  kPath = 18,
};
}  // namespace Wire

class NspEmulator {
 public:
  explicit NspEmulator(DeviceModel model = {});
  // Ends a restart in progress without coming back.
  ~NspEmulator();
  NspEmulator(const NspEmulator&) = delete;
  NspEmulator& operator=(const NspEmulator&) = delete;

  // Called when a restart begins (false, on the thread that fed the
  // request, after its acknowledgement was sent) and when the device is
  // back (true, on the emulator's restart thread). Set before use.
  void setRebootListener(std::function<void(bool back)> listener);
  // Called with each request as it is received, before it is answered, on
  // the thread that fed it, with the emulator's lock held (it must not
  // call the emulator). Set before use.
  void setRequestListener(std::function<void(const ReceivedRequest&)> listener);

  // Cuts bytes from the host into messages and answers each through send
  // (one call per whole reply message). A header announcing more than 1044
  // data bytes is dropped and the next byte starts a new header.
  void receive(const std::uint8_t* bytes, std::size_t count,
               const std::function<void(const Bytes&)>& send);
  // Forgets a message in progress (a new connection).
  void resetReceive();

  // The model as it is now, and changes to it.
  DeviceModel state() const;
  void update(const std::function<void(DeviceModel&)>& change);
  void setBehaviour(const Behaviour& behaviour);
  Behaviour behaviour() const;

  // The requests received so far, oldest first.
  std::vector<ReceivedRequest> requests() const;
  void clearRequests();
  // Waits until at least count requests have been received in all; true
  // when they were within the time-out (a safety net, not a measurement).
  bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;

 private:
  std::vector<Bytes> handle(const ReceivedRequest& request);
  std::vector<Bytes> carryOut(const ReceivedRequest& request);
  Bytes reply(const ReceivedRequest& request, std::uint8_t subId, std::uint8_t flags,
              std::uint8_t errorFlags, const Bytes& data) const;
  Bytes ack(const ReceivedRequest& request, const Bytes& data = {}) const;
  Bytes error(const ReceivedRequest& request, std::uint8_t errorFlags) const;
  Bytes memoryRequest(const ReceivedRequest& request);

  // The display, the file system, the data blocks, the items by path,
  // the firmware sink and the answers to the device's own requests
  // (NspEmulatorStores.cpp); none for a message they do not serve.
  std::optional<std::vector<Bytes>> carryOutStored(const ReceivedRequest& request);
  std::vector<Bytes> storedRequest(const ReceivedRequest& request);
  Bytes displayRequest(const ReceivedRequest& request);
  Bytes fileRequest(const ReceivedRequest& request);
  Bytes settingsRequest(const ReceivedRequest& request);
  Bytes pathRequest(const ReceivedRequest& request);
  std::optional<Bytes> appRequest(const ReceivedRequest& request);
  // The watch application (NspWatchApp.cpp); none unless the model's
  // watch application is enabled and serves the sub-id.
  std::optional<std::vector<Bytes>> watchRequest(const ReceivedRequest& request);
  // The third-generation watch's point list and area images
  // (NspMarkupWatch.cpp): with markup points, 2 counts them and 4 erases
  // them (none for other sub-ids); every raw write (22) is kept with the
  // image of its area.
  std::optional<std::vector<Bytes>> markupPoiRequest(const ReceivedRequest& request);
  void keepAreaImage(std::uint32_t address, const Bytes& bytes);
  Bytes firmwareRequest(const ReceivedRequest& request);
  Bytes answerPiece(const ReceivedRequest& answer);
  Bytes blockPiece(const ReceivedRequest& request, const Bytes& block, std::uint32_t position);
  Bytes blockSave(const ReceivedRequest& request, BlockInProgress& save, bool checkPosition,
                  Bytes& target);
  // The device's own requests queued for after a reply, stamped and kept.
  std::vector<Bytes> takeQueuedRequests();

  void beginReboot();

  std::function<void(bool)> mRebootListener;
  std::function<void(const ReceivedRequest&)> mRequestListener;
  std::thread mRebootThread;
  std::condition_variable mRebootWake;
  bool mStopping = false;          // guarded by mMutex
  bool mRebootPending = false;     // guarded by mMutex
  bool mRebootLeavesUpdate = false;  // guarded by mMutex

  mutable std::mutex mMutex;
  mutable std::condition_variable mRequestArrived;
  DeviceModel mModel;                      // guarded by mMutex
  Behaviour mBehaviour;                    // guarded by mMutex
  std::vector<ReceivedRequest> mRequests;  // guarded by mMutex
  // The last request to the stores and its replies: a repeat of it (the
  // same bytes and number, sent again after a lost reply) gets the same
  // replies and changes nothing. Guarded by mMutex.
  std::optional<ReceivedRequest> mLastStored;
  std::vector<Bytes> mLastStoredReplies;

  // Receive state, owned by the feeding thread.
  std::uint8_t mHeader[Wire::kHeaderSize] = {};
  std::size_t mHeaderCount = 0;
  Bytes mData;
  std::uint32_t mDataSize = 0;
  bool mInData = false;
};

// The top of the emulator's stack: bytes from below go to the emulator,
// its replies go down through the layers below.
class EmulatorLayer : public Tessarine::ProtocolBase {
 public:
  explicit EmulatorLayer(NspEmulator& emulator);
  std::uint32_t receivePacket(Tessarine::ProtocolPacket* packet) override;
  // Nothing comes from above.
  std::uint32_t transmitPacket(Tessarine::ProtocolPacket* packet) override;
  void resetReceive() override;

 private:
  NspEmulator& mEmulator;
};

}  // namespace NspEmu
