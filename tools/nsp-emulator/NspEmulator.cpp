// The emulated NSP device: message reassembly, the requests it carries out
// on its model, and the reply bytes it builds.
#include "NspEmulator.h"

#include <algorithm>
#include <cstring>

#include "tessarine/ProtocolPacket.h"

namespace NspEmu {

namespace {

// A fixed 16-byte field: shorter text is padded with zeros, and text of 16 bytes or more is cut
// and has no terminator.
void putText(Bytes& b, const std::string& text) {
  for (std::size_t i = 0; i < 16; ++i)
    b.push_back(i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0);
}

void putVersion(Bytes& b, const Version& v) {
  b.push_back(v.major);
  b.push_back(v.minor);
  put16(b, v.patch);
}

using namespace Wire;
constexpr std::uint8_t kAppStatusSubId = 38;

}  // namespace

NspEmulator::NspEmulator(DeviceModel model) : mModel(std::move(model)) {}

// mStopping is set under the lock so that a restart thread about to wait cannot miss it. The join
// comes after the lock is released, because that thread needs the mutex to wake up and leave.
NspEmulator::~NspEmulator() {
  {
    std::lock_guard<std::mutex> lock(mMutex);
    mStopping = true;
    mRebootWake.notify_all();
  }
  if (mRebootThread.joinable()) mRebootThread.join();
}

// Stored without the lock, while the receiving and restart threads read it, so set it before
// requests arrive.
void NspEmulator::setRebootListener(std::function<void(bool back)> listener) {
  mRebootListener = std::move(listener);
}

void NspEmulator::setRequestListener(std::function<void(const ReceivedRequest&)> listener) {
  mRequestListener = std::move(listener);
}

// Runs after each handled request and does nothing unless that request left mRebootPending set.
// The model goes away here, and a thread brings it back after rebootTime, so the receiving thread
// is not held up by the wait.
void NspEmulator::beginReboot() {
  std::chrono::milliseconds time;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    if (!mRebootPending) return;
    mRebootPending = false;
    mModel.away = true;
    time = mBehaviour.rebootTime;
  }
  // Called without the lock, so a listener may use state() or update(). The away call comes on the
  // receiving thread, the back call on the restart thread.
  if (mRebootListener) mRebootListener(false);
  // Assigning to a std::thread that is still joinable terminates the program, so the thread of an
  // earlier restart is joined first.
  if (mRebootThread.joinable()) mRebootThread.join();
  mRebootThread = std::thread([this, time] {
    {
      std::unique_lock<std::mutex> lock(mMutex);
      // True means the emulator is being destroyed: leave at once, with the model still away and
      // no call to the listener. The wait releases mMutex, so requests can still be recorded
      // meanwhile.
      if (mRebootWake.wait_for(lock, time, [this] { return mStopping; })) return;
      mModel.away = false;
      ++mModel.reboots;
      // The session ends with the restart: with queried false, requests are no longer checked for
      // their connection id until the next query.
      mModel.queried = false;
      mModel.connectionId = 0;
      mModel.loggedIn = false;
      if (mRebootLeavesUpdate) mModel.updateMode = false;
      mModel.fileSystem.open.reset();
      mModel.fileSystem.listing.reset();
      mLastStored.reset();
    }
    if (mRebootListener) mRebootListener(true);
  });
}

// Reassembles messages byte by byte, and the state lives in members, so a message may be split
// over calls or several may share one. A header that announces data switches to mInData until
// mDataSize bytes are in; then the request is handled and its replies are sent before the next
// byte is looked at.
void NspEmulator::receive(const std::uint8_t* bytes, std::size_t count,
                          const std::function<void(const Bytes&)>& send) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t b = bytes[i];
    if (!mInData) {
      mHeader[mHeaderCount++] = b;
      if (mHeaderCount < Wire::kHeaderSize) continue;
      mHeaderCount = 0;
      // Called only for the data size; the fields are decoded again below once the message is
      // complete.
      WireMessage::fromHeader(mHeader, mDataSize);
      if (mDataSize > Wire::kMaxData) continue;  // not a header: start again
      mData.clear();
      // A message without data is complete with its header and goes straight on to be handled,
      // with mData already emptied.
      mInData = mDataSize > 0;
      if (mInData) continue;
    } else {
      mData.push_back(b);
      if (mData.size() < mDataSize) continue;
      mInData = false;
    }
    std::uint32_t size = 0;
    ReceivedRequest request = WireMessage::fromHeader(mHeader, size);
    request.data = mData;
    // The device's own echo is not a request.
    if ((request.flags & 0x03) == Wire::kFlagDevice) continue;
    // handle has released the lock by the time send runs. The restart begins only after the loop,
    // so the acknowledgement leaves before the device goes away.
    for (const Bytes& message : handle(request)) send(message);
    beginReboot();
  }
}

// For a new connection or a newly attached slave. The reassembly members belong to the receiving
// thread and need no lock, so call this when no receive is running; mLastStored is shared and is
// cleared under the lock.
void NspEmulator::resetReceive() {
  mHeaderCount = 0;
  mInData = false;
  mData.clear();
  std::lock_guard<std::mutex> lock(mMutex);
  mLastStored.reset();
}

// Returns a copy taken under the lock, so later requests do not change what the caller holds.
DeviceModel NspEmulator::state() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mModel;
}

// The change runs with the lock held, so it must not call other methods of the emulator that take
// it, such as state().
void NspEmulator::update(const std::function<void(DeviceModel&)>& change) {
  std::lock_guard<std::mutex> lock(mMutex);
  change(mModel);
}

void NspEmulator::setBehaviour(const Behaviour& behaviour) {
  std::lock_guard<std::mutex> lock(mMutex);
  mBehaviour = behaviour;
}

Behaviour NspEmulator::behaviour() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mBehaviour;
}

std::vector<ReceivedRequest> NspEmulator::requests() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mRequests;
}

void NspEmulator::clearRequests() {
  std::lock_guard<std::mutex> lock(mMutex);
  mRequests.clear();
}

// Counts all requests since the last clearRequests, including those already there, so it may
// return at once. False means the timeout passed with too few.
bool NspEmulator::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mMutex);
  return mRequestArrived.wait_for(lock, timeout, [&] { return mRequests.size() >= count; });
}

// Works in a fixed order: record the request, decide whether to stay silent, apply the faults,
// then carry it out. Recording comes first so that requests left unanswered still appear in
// requests(). The lock is held throughout, and the helpers called from here rely on that.
std::vector<Bytes> NspEmulator::handle(const ReceivedRequest& request) {
  std::lock_guard<std::mutex> lock(mMutex);
  mRequests.push_back(request);
  mRequestArrived.notify_all();
  // Runs under mMutex, so the listener must not call emulator methods that lock it.
  if (mRequestListener) mRequestListener(request);
  if (request.id == 16 && request.subId == 0 && mBehaviour.fileOpensLeft) {
    // With a limit of 2, the first two opens lower it to 1 and 0 and go on; the third finds 0 and
    // silences the device, itself included. It stays silent until setBehaviour replaces the
    // settings.
    if (*mBehaviour.fileOpensLeft == 0) mBehaviour.silent = true;
    else --*mBehaviour.fileOpensLeft;
  }
  if (mBehaviour.silent || mModel.away) return {};
  // Queries are exempt, since a host that connects anew does not yet know the assigned id.
  if (mBehaviour.requireConnection && mModel.queried && request.id != kQuery &&
      request.connectionId != mModel.connectionId)
    return {};

  const Behaviour::Message message{request.id, request.subId};
  // The faults are tried in this order: an error reply hides a fail count for the same message,
  // and a fail count hides retries until it is used up.
  if (auto e = mBehaviour.errorReplies.find(message); e != mBehaviour.errorReplies.end())
    return {error(request, e->second)};
  if (auto f = mBehaviour.failReplies.find(message);
      f != mBehaviour.failReplies.end() && f->second > 0) {
    --f->second;
    return {error(request, Wire::kErrorFailed)};
  }
  if (auto r = mBehaviour.retryReplies.find(message);
      r != mBehaviour.retryReplies.end() && r->second > 0) {
    // kAlways is a marker, not a count, and is left as it is so that the retries do not run out.
    if (r->second != Behaviour::kAlways) --r->second;
    return {error(request, Wire::kErrorRetry)};
  }

  std::vector<Bytes> replies = carryOut(request);
  if (mBehaviour.decoyOtherConnection) {
    std::vector<Bytes> withDecoys;
    for (const Bytes& real : replies) {
      Bytes decoy = real;
      // Bytes 4 and 5 of the header hold the connection id, low byte first. Adding one always
      // gives a different id; the cast wraps 0xFFFF to 0.
      const std::uint16_t other = static_cast<std::uint16_t>(le16(real.data() + 4) + 1);
      decoy[4] = static_cast<std::uint8_t>(other);
      decoy[5] = static_cast<std::uint8_t>(other >> 8);
      for (std::size_t i = Wire::kHeaderSize; i < decoy.size(); ++i) decoy[i] ^= 0xFF;
      withDecoys.push_back(decoy);
      withDecoys.push_back(real);
    }
    replies.swap(withDecoys);
  }
  // Added after the decoys are made, so the device's own requests get none. Requests that returned
  // early above leave the queue untouched.
  for (Bytes& own : takeQueuedRequests()) replies.push_back(std::move(own));
  return replies;
}

std::vector<Bytes> NspEmulator::carryOut(const ReceivedRequest& request) {
  // The stored-data handler gets every request first; only those it returns nothing for reach the
  // switch below. A break out of the switch ends in the not-supported error.
  if (auto stored = carryOutStored(request)) return *stored;
  const Bytes& d = request.data;
  switch (request.id) {
    case kQuery:
      if (request.subId != 0) break;
      // A query with less than four bytes of data is still answered, and the host version from
      // before is kept.
      if (d.size() >= 4) mModel.hostVersion = Version{d[0], d[1], le16(d.data() + 2)};
      mModel.queried = true;
      // Set before the reply is built, because reply() takes the connection id from the model and
      // the host learns it from that header.
      mModel.connectionId = mModel.assignedConnectionId;
      {
        const Identity& id = mModel.identity;
        Bytes record;
        putText(record, id.name);
        putText(record, id.serial);
        putVersion(record, id.software);
        putVersion(record, id.hardware);
        // The basic record is 16 + 16 + 4 + 4 = 40 bytes; the boot loader version and the packet
        // size bring it to 48.
        if (id.extendedQuery) {
          putVersion(record, id.bootLoader);
          put32(record, id.maxPacketSize);
        }
        return {reply(request, id.extendedQuery ? 2 : 1, Wire::kFlagDevice, 0, record)};
      }
    case kLogin:
      switch (request.subId) {
        case 0:  // login: the first eight bytes of the code
          if (d.size() < 8) return {error(request, Wire::kErrorFailed)};
          std::copy(d.begin(), d.begin() + 8, mModel.loginCode.begin());
          mModel.loggedIn = true;
          return {ack(request)};
        case 1:
          mModel.loggedIn = false;
          return {ack(request)};
        case 2:  // is alive: answered with sub-id 3
          return {reply(request, 3, Wire::kFlagDevice, 0, {})};
        default:
          break;
      }
      break;
    case kSystem:
      if (request.subId == 0) {
        ++mModel.resets;
        // Only noted here: receive starts the restart once the acknowledgement is sent.
        mRebootPending = mBehaviour.reboots;
        mRebootLeavesUpdate = true;
        return {ack(request)};
      }
      if (request.subId == 2) {
        mModel.updateMode = true;
        mRebootPending = mBehaviour.reboots;
        // Update mode must outlast the restart it causes, unlike after a reset.
        mRebootLeavesUpdate = false;
        return {ack(request)};
      }
      break;
    case kSet: {
      Clock& c = mModel.clock;
      switch (request.subId) {
        case 0:  // set time: bytes 4 hours, 5 minutes, 6..7 milliseconds
          // The time sits in the second half of the eight-byte block; the first four bytes are
          // ignored here, and setting the date ignores the last four.
          if (d.size() < 8) return {error(request, Wire::kErrorFailed)};
          c.hours = d[4];
          c.minutes = d[5];
          c.milliseconds = le16(d.data() + 6);
          return {ack(request)};
        case 1: {
          Bytes time{c.hours, c.minutes};
          put16(time, c.milliseconds);
          return {ack(request, time)};
        }
        case 2:  // set date: bytes 0..1 year, 2 month, 3 day
          if (d.size() < 8) return {error(request, Wire::kErrorFailed)};
          c.year = le16(d.data());
          c.month = d[2];
          c.day = d[3];
          return {ack(request)};
        case 3: {
          Bytes date;
          put16(date, c.year);
          date.push_back(c.month);
          date.push_back(c.day);
          return {ack(request, date)};
        }
        case 6:
          return {ack(request, {mModel.batteryState, mModel.batteryLevel, 0, 0})};
        default:
          break;
      }
      break;
    }
    case kAppCustom:
      if (request.subId == kAppStatusSubId) {
        Bytes words;
        put32(words, mModel.appStatus[0]);
        put32(words, mModel.appStatus[1]);
        return {ack(request, words)};
      }
      break;
    default:
      if (request.id >= kFlash && request.id <= kExtFlash) return {memoryRequest(request)};
      break;
  }
  return {error(request, Wire::kErrorNotSupported)};
}

Bytes NspEmulator::memoryRequest(const ReceivedRequest& request) {
  const Bytes& d = request.data;
  // An id the model has no memory for gets an empty one here, so reading, writing or erasing any
  // bytes of it fails the range check.
  Bytes& memory = mModel.memories[request.id];
  if (d.size() < 8) return error(request, Wire::kErrorFailed);
  const std::uint32_t address = le32(d.data());
  const std::uint32_t count = le32(d.data() + 4);
  const auto inside = [&](std::uint64_t length) {
    // Added in 64 bits: address 0xFFFFFFF0 with length 0x20 would wrap to 0x10 in 32 bits and seem
    // to fit.
    return static_cast<std::uint64_t>(address) + length <= memory.size();
  };
  switch (request.subId) {
    case 0: {  // read: address and count back, then the bytes
      // Leaves room for the address and count ahead of the bytes. A longer read is shortened, not
      // refused, and the count sent back tells the host how much it got.
      const std::uint32_t n = std::min<std::uint32_t>(count, Wire::kMaxData - 8);
      if (!inside(n)) return error(request, Wire::kErrorFailed);
      Bytes data;
      put32(data, address);
      put32(data, n);
      data.insert(data.end(), memory.begin() + address, memory.begin() + address + n);
      return ack(request, data);
    }
    case 1:  // write: address, count, the bytes
      // The 64-bit 8 keeps the sum from wrapping for a huge count. Both checks must pass before
      // any byte is copied, so a refused write changes nothing.
      if (d.size() < 8ull + count || !inside(count)) return error(request, Wire::kErrorFailed);
      std::copy(d.begin() + 8, d.begin() + 8 + count, memory.begin() + address);
      return ack(request);
    case 2:  // erase: address and length
      if (!inside(count)) return error(request, Wire::kErrorFailed);
      std::fill(memory.begin() + address, memory.begin() + address + count, 0xFF);
      return ack(request);
    default:
      return error(request, Wire::kErrorNotSupported);
  }
}

// Echoes the request's message id and packet number, so the host can pair the two, but takes the
// connection id from the model. Reads the model without locking; the caller holds mMutex.
Bytes NspEmulator::reply(const ReceivedRequest& request, std::uint8_t subId, std::uint8_t flags,
                         std::uint8_t errorFlags, const Bytes& data) const {
  WireMessage message;
  message.id = request.id;
  message.subId = subId;
  message.flags = flags;
  message.errorFlags = errorFlags;
  message.connectionId = mModel.connectionId;
  message.packetNumber = request.packetNumber;
  message.data = data;
  return message.bytes();
}

Bytes NspEmulator::ack(const ReceivedRequest& request, const Bytes& data) const {
  return reply(request, request.subId, Wire::kFlagDevice | Wire::kFlagAck, 0, data);
}

// Carries no data and leaves out the ack flag that ack() sets.
Bytes NspEmulator::error(const ReceivedRequest& request, std::uint8_t errorFlags) const {
  return reply(request, request.subId, Wire::kFlagDevice, errorFlags, {});
}

EmulatorLayer::EmulatorLayer(NspEmulator& emulator)
    : ProtocolBase("NspEmulator"), mEmulator(emulator) {}

std::uint32_t EmulatorLayer::receivePacket(Tessarine::ProtocolPacket* packet) {
  packet->resetRead();
  const unsigned int count = packet->getDataAvailable();
  const std::uint8_t* bytes = packet->getDataPtr(0);
  if (count == 0 || !bytes) return Tessarine::kProtocolSuccess;
  // The replies go down the stack while receive is still reading, so it works on its own copy of
  // the bytes, not on the packet's buffer.
  const Bytes copy(bytes, bytes + count);
  mEmulator.receive(copy.data(), copy.size(), [this](const Bytes& message) {
    // Without a layer below, the reply is dropped; the request has still been carried out and
    // recorded.
    if (!mpLower) return;
    Tessarine::ProtocolPacket out(message.data(), static_cast<unsigned int>(message.size()));
    mpLower->transmitPacket(&out);
  });
  return Tessarine::kProtocolSuccess;
}

// The emulator is the top of its stack and sends through mpLower itself, so nothing is accepted
// from above.
std::uint32_t EmulatorLayer::transmitPacket(Tessarine::ProtocolPacket*) {
  return Tessarine::kProtocolFailure;
}

void EmulatorLayer::resetReceive() { mEmulator.resetReceive(); }

}  // namespace NspEmu
