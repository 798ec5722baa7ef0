// Waiting for data on a port (waitForData): the network port on loopback
// TCP, the serial port on a pseudo-terminal and the in-process port end.
// Each wait ends once bytes are there to read, arriving before or during
// it, and otherwise lasts its limit; a connection whose peer has gone
// keeps the limit too instead of ending at once.
#include <gtest/gtest.h>

#include <boost/asio/write.hpp>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "loopback/LoopbackPort.h"
#include "ports/NetworkPort.h"
#include "ports/SerialPort.h"
#include "pty/PseudoTerminal.h"
#include "tessarine/ProtocolPacket.h"

using namespace Tessarine;
using namespace std::chrono_literals;
using boost::asio::ip::tcp;

namespace {

constexpr std::chrono::microseconds kLongLimit = 30s;  // never reached when data come
constexpr std::chrono::microseconds kShortLimit = 50ms;
// Well below the long limit, so "ended early" cannot be mistaken.
constexpr auto kEarly = 10s;

template <typename F>
std::chrono::steady_clock::duration timed(F f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::steady_clock::now() - start;
}

// A network port connected to a peer socket of the test.
struct TcpPair {
  std::shared_ptr<boost::asio::io_context> io = std::make_shared<boost::asio::io_context>();
  tcp::acceptor acceptor{*io, tcp::endpoint(boost::asio::ip::make_address_v4("127.0.0.1"), 0)};
  tcp::socket peer{*io};
  std::shared_ptr<NetworkPort> port;

  TcpPair() {
    auto socket = std::make_shared<tcp::socket>(*io);
    socket->connect(acceptor.local_endpoint());
    acceptor.accept(peer);
    port = std::make_shared<NetworkPort>(
        NetworkPortInfo(false, "127.0.0.1", acceptor.local_endpoint().port()), io, socket);
  }
};

TEST(PortWaiting, NetworkPortWaitEndsWhenBytesArriveDuringIt) {
  TcpPair tcp;
  auto sender = std::async(std::launch::async, [&] {
    std::this_thread::sleep_for(20ms);
    const std::uint8_t bytes[3] = {1, 2, 3};
    boost::asio::write(tcp.peer, boost::asio::buffer(bytes));
  });
  EXPECT_LT(timed([&] { tcp.port->waitForData(kLongLimit); }), kEarly);
  sender.get();
  std::uint8_t buffer[8];
  std::uint32_t received = 0;
  ASSERT_TRUE(tcp.port->read(buffer, sizeof buffer, &received));
  EXPECT_EQ(received, 3u);
}

TEST(PortWaiting, NetworkPortWaitEndsAtOnceWhenBytesAreWaiting) {
  TcpPair tcp;
  const std::uint8_t bytes[1] = {9};
  boost::asio::write(tcp.peer, boost::asio::buffer(bytes));
  EXPECT_LT(timed([&] { tcp.port->waitForData(kLongLimit); }), kEarly);
}

TEST(PortWaiting, NetworkPortWaitLastsItsLimitWhenNothingComes) {
  TcpPair tcp;
  EXPECT_GE(timed([&] { tcp.port->waitForData(kShortLimit); }), kShortLimit);
}

TEST(PortWaiting, NetworkPortWhosePeerHasGoneStillWaitsItsLimit) {
  TcpPair tcp;
  tcp.peer.close();
  // The socket now reports readiness for good, with nothing to read: a
  // wait that ended at once would make its poller spin.
  for (int i = 0; i < 3; ++i)
    EXPECT_GE(timed([&] { tcp.port->waitForData(kShortLimit); }), kShortLimit);
}

TEST(PortWaiting, SerialPortWaitEndsWhenTheReceiveThreadQueuesBytes) {
  Pty::PseudoTerminal pty;
  auto port = std::make_shared<SerialPort>(SerialPortInfo(pty.slavePath(), "test"));
  ASSERT_TRUE(port->open());
  auto sender = std::async(std::launch::async, [&] {
    std::this_thread::sleep_for(20ms);
    return pty.writeMaster({4, 5});
  });
  EXPECT_LT(timed([&] { port->waitForData(kLongLimit); }), kEarly);
  EXPECT_TRUE(sender.get());
  std::uint32_t total = 0;
  for (int i = 0; i < 100 && total < 2; ++i) {
    std::uint8_t buffer[8];
    std::uint32_t received = 0;
    ASSERT_TRUE(port->read(buffer, sizeof buffer, &received));
    total += received;
    if (total < 2) port->waitForData(kLongLimit);
  }
  EXPECT_EQ(total, 2u);
  EXPECT_GE(timed([&] { port->waitForData(kShortLimit); }), kShortLimit)
      << "with the queue read empty the wait is a wait again";
  port->close();
}

TEST(PortWaiting, InProcessEndWaitEndsForBytesQueuedBeforeOrDuringIt) {
  const Loopback::Bytes bytes{7, 8};
  const auto send = [&bytes](Loopback::LoopbackPort& end) {
    ProtocolPacket packet(bytes.data(), static_cast<unsigned int>(bytes.size()));
    end.transmitPacket(&packet);
  };
  const auto before = Loopback::PortPair::create();
  send(*before.device);
  EXPECT_LT(timed([&] { before.host->waitForData(kLongLimit); }), kEarly) << "already waiting";

  const auto during = Loopback::PortPair::create();
  auto sender = std::async(std::launch::async, [&] {
    std::this_thread::sleep_for(20ms);
    send(*during.device);
  });
  EXPECT_LT(timed([&] { during.host->waitForData(kLongLimit); }), kEarly) << "arriving meanwhile";
  sender.get();
  EXPECT_EQ(during.host->pendingBytes(), 2u);

  const auto quiet = Loopback::PortPair::create();
  EXPECT_GE(timed([&] { quiet.host->waitForData(kShortLimit); }), kShortLimit);
}

}  // namespace
