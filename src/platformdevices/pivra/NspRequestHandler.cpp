// The path requests of a watch: taken from the NSP host's poll thread,
// decoded with the handler's own copy of the device's descriptors, handed
// to the owner and answered without waiting on that thread for the
// watch's replies.
#include "platformdevices/pivra/NspRequestHandler.h"

#include <exception>
#include <sstream>

#include "core/Log.h"
#include "devicebase/NspEndDevice.h"
#include "tasks/NspBlockWalk.h"
#include "tasks/NspTransfer.h"
#include "tessarine/NspProtocol.h"

NspRequestHandler::NspRequestHandler() = default;

NspRequestHandler::~NspRequestHandler() { stopListening(); }

bool NspRequestHandler::startListening(NspEndDevice* device) {
  if (!device) {
    HLOG_ERROR("NspRequestHandler: Failed to start listening");
    return false;
  }
  // The descriptors may be loaded from the device first: outside the lock,
  // which the poll thread takes.
  // Requests are decoded with a copy of the device's set: definitions a
  // request carries change the copy alone, never the set the host's own
  // reads and writes use on their threads.
  std::shared_ptr<BZML::ZmlDescriptor> descriptors;
  try {
    descriptors = device->getDescriptors();
  } catch (const std::exception& e) {
    HLOG_ERROR("NspRequestHandler: Failed to start listening (no descriptors: %s)", e.what());
    return false;
  }
  if (descriptors) useDescriptors(*descriptors);
  auto host = device->getHost();
  {
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    mpDevice = device;
    mpHost = host;
  }
  if (!host) {
    HLOG_ERROR("NspRequestHandler: Failed to start listening");
    return false;
  }
  // The host's lock is taken without the handler's: the poll thread takes
  // them in the other order.
  host->addRequestHandler(mMsgId, &NspRequestHandler::processPacketCB, this);
  return true;
}

void NspRequestHandler::useDescriptors(const BZML::ZmlDescriptor& descriptors) {
  auto own = std::make_shared<BZML::ZmlDescriptor>();
  own->copy(descriptors);
  own->setVersion(descriptors.getVersion());
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  mParser.setDescriptors(std::move(own));
}

void NspRequestHandler::stopListening() {
  std::shared_ptr<Tessarine::NspHost> host;
  {
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    host = std::move(mpHost);
    mpHost.reset();
    mpDevice = nullptr;
    mAnswer = Answer{};
  }
  // Removing takes the host's lock, which the poll thread holds while it
  // calls this handler: never with the handler's lock held.
  if (host) host->removeRequestHandler(mMsgId);
}

bool NspRequestHandler::isRequest(const NspPacket& packet) const {
  const NspHeader& h = packet.header;
  return h.id == mMsgId && h.subId < 2 && !(h.flags & NSP_FLAG_ACK) &&
         (h.flags & NSP_FLAG_DEVICE);
}

std::shared_ptr<Tessarine::NspProtocol> NspRequestHandler::protocol() const {
  return mpHost ? mpHost->getProtocol() : nullptr;
}

bool NspRequestHandler::processPacket(NspPacket& packet) {
  if (!isRequest(packet)) return false;
  // The host's lock comes before the handler's (the poll thread holds it
  // when it calls here): the protocol is taken before the handler's lock.
  const std::shared_ptr<Tessarine::NspProtocol> nsp = protocol();
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  bool ok = false;
  const std::uint32_t size = packet.header.dataSize;
  const bool wantsAck = (packet.header.flags & NSP_FLAG_REQUIRE_ACK) != 0;
  if (size >= kMinPayload && size <= kNspMaxDataSize && packet.data[4] != 0 &&
      packet.data[5] != 0) {
    std::string request;
    bool decoded = false;
    try {
      std::ostringstream text;
      mParser.decodeToZml(packet.data + kMessageOffset, size - kMessageOffset, text);
      request = text.str();
      decoded = true;
    } catch (const std::exception& e) {
      HLOG_DEBUG("NspRequestHandler: Not valid zml request (%s)", e.what());
    }
    if (decoded) {
      std::string response;
      ok = mRequestCallback
               ? mRequestCallback(mCallbackContext, packet.header.subId == 1, request, response)
               : true;
      if (ok && wantsAck && !response.empty()) {
        bool encoded = false;
        try {
          encoded = mParser.encode(response, "", 0) != 0 && !mParser.getData().empty();
        } catch (const std::exception& e) {
          HLOG_DEBUG("NspRequestHandler: encoder raised: %s", e.what());
        }
        if (encoded) return startAnswer(nsp, packet, mParser.getData());
        HLOG_ERROR("NspRequestHandler: could not encode response");
        ok = false;
      }
    }
  }
  if (wantsAck) {
    if (nsp) {
      if (ok)
        nsp->transmitAckFor(&packet);
      else
        nsp->transmitErrorFor(&packet, NSP_ERROR_FLAG_FAILED);
    }
  }
  return true;
}

bool NspRequestHandler::startAnswer(const std::shared_ptr<Tessarine::NspProtocol>& nsp,
                                    const NspPacket& request,
                                    const std::vector<std::uint8_t>& data) {
  mAnswer = Answer{};
  mAnswer.request = request;
  mAnswer.data = data;
  mAnswer.pieces.data = mAnswer.data.data();
  mAnswer.pieces.size = static_cast<std::uint32_t>(mAnswer.data.size());
  const std::uint32_t maxPacket = mpDevice ? mpDevice->getMaxPacketSize() : kNspMaxDataSize;
  mAnswer.limit =
      Task::pieceLimit(Task::lessOrZero(maxPacket, Task::NSP::PathRequestAck::kOverhead),
                       Task::NSP::PathRequestAck::kOverhead);
  // The message goes out whole: its header opens the first piece, and the
  // elements after it are cut as the walk measures them.
  if (Task::NSP::hasBlockHeader(mAnswer.pieces.data, mAnswer.pieces.size)) {
    mAnswer.pieces.position = Task::NSP::kBlockHeaderSize;
    mAnswer.header = true;
  }
  mAnswer.active = true;
  return sendPiece(nsp);
}

bool NspRequestHandler::sendPiece(const std::shared_ptr<Tessarine::NspProtocol>& nsp) {
  const bool withHeader = mAnswer.header && mAnswer.pieces.position == Task::NSP::kBlockHeaderSize;
  const std::uint32_t limit = withHeader
                                  ? Task::lessOrZero(mAnswer.limit, Task::NSP::kBlockHeaderSize)
                                  : mAnswer.limit;
  if (!nsp || !mAnswer.pieces.next(limit, "NspRequestHandler")) {
    mAnswer.active = false;
    return false;
  }
  NspPacket out{};
  out.header = Task::NSP::answerHeaderFor(mAnswer.request.header);
  mAnswer.pieces.write(out, withHeader ? mAnswer.data.data() : nullptr);
  if (nsp->transmitPacket(&out, false) != 0) {
    HLOG_ERROR("NspRequestHandler: could not send the answer at %u", mAnswer.pieces.position);
    mAnswer.active = false;
    return false;
  }
  return true;
}

bool NspRequestHandler::processAnswerAck(const NspPacket& packet) {
  const std::shared_ptr<Tessarine::NspProtocol> nsp = protocol();  // before the handler's lock
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  const NspHeader& h = packet.header;
  if (!mAnswer.active || h.id != mAnswer.request.header.id ||
      h.subId != mAnswer.request.header.subId || !(h.flags & NSP_FLAG_ACK) ||
      !(h.flags & NSP_FLAG_DEVICE))
    return false;
  if (h.errorFlags != 0) {
    HLOG_ERROR("NspRequestHandler: the watch refused the answer at %u (error flags %u)",
               mAnswer.pieces.position, h.errorFlags);
    mAnswer.active = false;
    return true;
  }
  mAnswer.pieces.position += mAnswer.pieces.piece;
  if (mAnswer.pieces.last) {
    mAnswer.active = false;
    return true;
  }
  sendPiece(nsp);
  return true;
}

bool NspRequestHandler::processPacketCB(void* context, NspPacket& packet,
                                        const std::shared_ptr<Tessarine::NspHost>&) {
  auto* self = static_cast<NspRequestHandler*>(context);
  if (!self) return false;
  if (self->isRequest(packet)) return self->processPacket(packet);
  return self->processAnswerAck(packet);
}
