// NspRequestHandler: answers the path requests (message 18) that a watch
// sends on its own. Each request carries a binary markup message naming
// what the watch wants to read or set; the handler decodes it with its own
// copy of the device's descriptors (definitions a request carries change
// that copy only), hands the text to its owner's callback, encodes
// the owner's answer and sends it back, or answers with a plain
// acknowledgement or the error reply.
//
// Threads: processPacket runs on the NSP host's poll thread, the thread
// that delivers every reply of the port. It therefore never waits for a
// reply: an answer of one piece goes out at once, and an answer of several
// pieces sends each next piece when the watch acknowledges the one before
// (that acknowledgement reaches the handler on the same poll thread). The
// handler's recursive lock is held while one request or acknowledgement is
// handled, and the callback runs there, under it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tasks/NspPathTasks.h"
#include "tessarine/NspHost.h"
#include "tessarine/NspPacket.h"
#include "vexa/ZmlParser.h"

class NspEndDevice;

class NspRequestHandler {
 public:
  // The owner's handler of one request. `request` is markup text decoded
  // from the watch's message: outside input, which the callback checks
  // before it acts on it. `set` is true for a set request (sub-id 1). The
  // callback fills `response` with markup text to send back (empty: a
  // plain acknowledgement) and returns false to answer with the error
  // reply. Called on the NSP host's poll thread, with the handler's lock
  // held; it must not run device tasks (their replies arrive on this very
  // thread) and should return quickly.
  using RequestCallback = bool (*)(void* context, bool set, const std::string& request,
                                   std::string& response);

  static constexpr NspMsgId kMsgId = 18;
  // Payload bytes before the markup message; the shortest valid payload.
  static constexpr std::uint32_t kMessageOffset = 6;
  static constexpr std::uint32_t kMinPayload = 15;

  NspRequestHandler();
  virtual ~NspRequestHandler();
  NspRequestHandler(const NspRequestHandler&) = delete;
  NspRequestHandler& operator=(const NspRequestHandler&) = delete;

  // Keeps the device (not owned; it outlives the listening), gives the
  // parser a copy of its descriptors (which may run a descriptor load on
  // the calling thread) and registers with the device's NSP host. False, logged,
  // without a device, its descriptors or a host. Not called on the poll thread.
  bool startListening(NspEndDevice* device);
  // Decodes requests from now on with a copy of the set (startListening
  // takes the device's this way).
  void useDescriptors(const BZML::ZmlDescriptor& descriptors);
  // Removes the registration and forgets the device; safe when not
  // listening.
  void stopListening();

  // A path request this handler takes: message 18, sub-id 0 or 1, from the
  // device and not an acknowledgement.
  virtual bool isRequest(const NspPacket& packet) const;
  // Handles one packet; true when it was a path request and its answer
  // went out (for an answer of several pieces: its first piece). Runs on
  // the poll thread.
  virtual bool processPacket(NspPacket& packet);
  // The watch's acknowledgement of a piece of the answer in progress: sends
  // the next piece. False for any other packet.
  bool processAnswerAck(const NspPacket& packet);

  // The entry registered with the host: the handler given as context takes
  // the packet (a request or an acknowledgement of its answer).
  static bool processPacketCB(void* context, NspPacket& packet,
                              const std::shared_ptr<Tessarine::NspHost>& host);

  // Set by the owner before listening starts, or later while holding
  // lockCallback, which a request being handled on the poll thread holds
  // too (so it sees the old pair or the new one).
  RequestCallback mRequestCallback = nullptr;
  void* mCallbackContext = nullptr;
  std::unique_lock<std::recursive_mutex> lockCallback() const {
    return std::unique_lock<std::recursive_mutex>(mMutex);
  }

 private:
  // An answer whose pieces are still going out.
  struct Answer {
    NspPacket request{};
    std::vector<std::uint8_t> data;
    Task::NSP::PathPieces pieces;
    std::uint32_t limit = 0;
    bool header = false;  // the message opens with its header
    bool active = false;
  };

  // Starts the answer with the encoded bytes: sends its first piece.
  bool startAnswer(const std::shared_ptr<Tessarine::NspProtocol>& nsp, const NspPacket& request,
                   const std::vector<std::uint8_t>& data);
  // Cuts and sends the piece at the answer's position; false (the answer
  // given up, logged) when it cannot be cut or sent.
  bool sendPiece(const std::shared_ptr<Tessarine::NspProtocol>& nsp);
  std::shared_ptr<Tessarine::NspProtocol> protocol() const;

  NspEndDevice* mpDevice = nullptr;  // guarded by mMutex
  std::shared_ptr<Tessarine::NspHost> mpHost;  // guarded by mMutex
  NspMsgId mMsgId = kMsgId;
  BZML::ZmlParser mParser;  // guarded by mMutex
  Answer mAnswer;           // guarded by mMutex
  mutable std::recursive_mutex mMutex;
};
