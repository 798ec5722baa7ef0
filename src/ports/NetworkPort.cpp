// The network port and its description.
#include "ports/NetworkPort.h"

#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <thread>

#include <boost/asio/write.hpp>
#include <cerrno>
#include <exception>

#include "common/StringUtil.h"
#include "core/Log.h"

namespace Tessarine {

NetworkPortInfo::NetworkPortInfo(bool server, std::string address, std::uint16_t port)
    : PortInfo(server ? PORT_TYPE_NETWORK_SERVER : PORT_TYPE_NETWORK),
      mAddress(std::move(address)),
      mPort(port),
      mServer(server) {}

NetworkPortInfo::~NetworkPortInfo() = default;

NetworkPortInfo& NetworkPortInfo::operator=(const NetworkPortInfo& other) {
  PortInfo::operator=(other);
  return *this;
}

bool NetworkPortInfo::compare(const PortInfo& other) const {
  const auto* network = dynamic_cast<const NetworkPortInfo*>(&other);
  return network && PortInfo::compare(other) && mAddress == network->mAddress &&
         mPort == network->mPort && mServer == network->mServer;
}

void NetworkPortInfo::copyTo(PortInfo& target) const {
  PortInfo::copyTo(target);
  if (auto* network = dynamic_cast<NetworkPortInfo*>(&target)) {
    network->mAddress = mAddress;
    network->mPort = mPort;
    network->mServer = mServer;
  }
}

void NetworkPortInfo::createMatchTree(boost::property_tree::ptree& tree) const {
  tree.put("type", mServer ? "network_server" : "network");
}

NetworkPort::NetworkPort(const NetworkPortInfo& info, IoService io)
    : PortBase(info), mpIo(std::move(io)), mpSocket(std::make_shared<Socket>(*mpIo)) {}

NetworkPort::NetworkPort(const NetworkPortInfo& info, IoService io, std::shared_ptr<Socket> socket)
    : PortBase(info), mpIo(std::move(io)), mpSocket(std::move(socket)) {}

NetworkPort::~NetworkPort() { mpSocket.reset(); }

bool NetworkPort::open() {
  if (!mpSocket) {
    HLOG_TRACE("NetworkPort::open: socket is not connected");
    return false;
  }
  std::shared_lock<std::shared_mutex> lock(mSocketMutex);
  const bool connected = mpSocket->is_open();
  HLOG_TRACE("NetworkPort::open: socket is %s", connected ? "connected" : "not connected");
  return connected;
}

void NetworkPort::close() {
  if (!mpSocket) return;
  boost::system::error_code error;
  std::unique_lock<std::shared_mutex> lock(mSocketMutex);
  mpSocket->close(error);
  if (error) HLOG_ERROR("NetworkPort::close failed: %s", error.message().c_str());
}

bool NetworkPort::write(const std::uint8_t* data, std::uint32_t length, std::uint32_t* written) {
  if (!mpSocket) return false;
  std::shared_lock<std::shared_mutex> lock(mSocketMutex);
  try {
    boost::system::error_code error;
    const std::size_t count =
        boost::asio::write(*mpSocket, boost::asio::buffer(data, length), error);
    if (error) {
      HLOG_TRACE("NetworkPort::write got error %s", error.message().c_str());
      return false;
    }
    if (written) *written = static_cast<std::uint32_t>(count);
    if (count != 0 && Holvine::isLogged(LOG_LEVEL_TRACE))
      HLOG_TRACE("NetworkPort::write wrote %d bytes: %s", static_cast<int>(count),
                 Util::BufferToHexString(data, static_cast<unsigned int>(count)).c_str());
    return true;
  } catch (const std::exception& e) {
    HLOG_TRACE("NetworkPort::write threw exception: %s", e.what());
    return false;
  }
}

bool NetworkPort::read(std::uint8_t* buffer, std::uint32_t capacity, std::uint32_t* received) {
  if (!mpSocket) {
    if (received) *received = 0;
    return true;
  }
  std::shared_lock<std::shared_mutex> lock(mSocketMutex);
  try {
    std::size_t count = 0;
    if (received) *received = 0;
    if (!mpSocket->is_open()) {
      HLOG_TRACE("NetworkPort::read got error %s",
                 boost::system::error_code(boost::asio::error::bad_descriptor).message().c_str());
      return false;
    }
    if (capacity > 0) {
      // One call that never waits (MSG_DONTWAIT leaves the socket's mode
      // alone). Nothing waiting, an orderly close and a reset all take
      // nothing: telling them apart is left to isAlive.
      const ssize_t got = ::recv(mpSocket->native_handle(), buffer, capacity, MSG_DONTWAIT);
      if (got > 0) {
        count = static_cast<std::size_t>(got);
      } else if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        HLOG_TRACE(
            "NetworkPort::read: nothing taken: %s",
            boost::system::error_code(errno, boost::system::system_category()).message().c_str());
      }
    }
    if (received) *received = static_cast<std::uint32_t>(count);
    if (count != 0 && Holvine::isLogged(LOG_LEVEL_TRACE))
      HLOG_TRACE("NetworkPort::read got %d bytes: %s", static_cast<int>(count),
                 Util::BufferToHexString(buffer, static_cast<unsigned int>(count)).c_str());
    return true;
  } catch (const std::exception& e) {
    HLOG_TRACE("NetworkPort::read threw exception: %s", e.what());
    return false;
  }
}

void NetworkPort::waitForData(std::chrono::microseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  if (mpSocket && limit.count() > 0) {
    // Held across the wait, as for a read: close waits for it (at most
    // the limit) instead of closing the descriptor under the poll.
    std::shared_lock<std::shared_mutex> lock(mSocketMutex);
    if (mpSocket->is_open()) {
      pollfd entry{mpSocket->native_handle(), POLLIN | POLLRDHUP, 0};
      const timespec wait{static_cast<time_t>(limit.count() / 1000000),
                          static_cast<long>(limit.count() % 1000000) * 1000};
      if (::ppoll(&entry, 1, &wait, nullptr) <= 0) return;  // the limit passed (or a signal)
      // Readable with nothing to take is a peer that has closed its side;
      // only then is it worth asking how much is waiting.
      if ((entry.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) == 0) return;
      boost::system::error_code error;
      if (mpSocket->available(error) > 0 || error) return;
    }
  }
  // A closed socket, or nothing to take although the socket reports
  // readiness (the peer has closed its side): keep the caller's pace
  // rather than spin.
  std::this_thread::sleep_until(deadline);
}

bool NetworkPort::isAlive() {
  if (!mpSocket) {
    HLOG_TRACE("NetworkPort::isAlive: socket is closed");
    return false;
  }
  std::shared_lock<std::shared_mutex> lock(mSocketMutex);
  if (!mpSocket->is_open()) {
    HLOG_TRACE("NetworkPort::isAlive: socket is closed");
    return false;
  }
  // Peek at one byte without waiting. MSG_DONTWAIT leaves the socket's
  // own mode alone, so a read or write of another thread is not affected.
  std::uint8_t byte = 0;
  const ssize_t peeked = ::recv(mpSocket->native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  if (peeked > 0) {
    HLOG_TRACE("NetworkPort::isAlive: receive test returned %d", static_cast<int>(peeked));
    return true;
  }
  const boost::system::error_code error =
      peeked == 0 ? boost::asio::error::make_error_code(boost::asio::error::eof)
                  : boost::system::error_code(errno, boost::system::system_category());
  HLOG_TRACE("NetworkPort::isAlive: receive test threw error: %s", error.message().c_str());
  // Nothing waiting on an open connection is the would-block error; an
  // orderly close (end of stream) or a reset is not.
  return error == boost::asio::error::would_block || error == boost::asio::error::try_again;
}

}  // namespace Tessarine
