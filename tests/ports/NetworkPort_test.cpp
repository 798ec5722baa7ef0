// Network ports over loopback TCP: the client host against a listener of
// the test, the server host against a client of the test.
#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <thread>

#include "core/Settings.h"
#include "loopback/RecordingLayer.h"
#include "ports/NetworkPort.h"
#include "ports/NetworkPortHost.h"
#include "ports/PortManager.h"
#include "ports/UsbDriverFactory.h"
#include "ports/PortTestHelpers.h"
#include "support/OwnListeners.h"
#include "tessarine/TestHelpers.h"

using namespace Tessarine;
using boost::asio::ip::tcp;
using TessarineTest::Bytes;
using TessarineTest::LogCapture;

namespace {

// A listener on a free loopback port, played by the test.
struct Listener {
  // Built before the acceptor, whose initializer uses it; it is never run, because the test
  // accepts, reads and writes with blocking calls.
  boost::asio::io_context io;
  tcp::acceptor acceptor{io, tcp::endpoint(boost::asio::ip::make_address_v4("127.0.0.1"), 0)};
  // The acceptor binds to port 0, which lets the system choose a free port, so the number has to
  // be read back from the bound socket.
  std::uint16_t port() const { return acceptor.local_endpoint().port(); }
};

boost::property_tree::ptree options(std::uint16_t port, const char* address = "127.0.0.1") {
  boost::property_tree::ptree o;
  o.put("tcpaddress", address);
  o.put("tcpport", std::to_string(port));
  return o;
}

// Polls the host until it lists something (the connect completes inside
// getAvailablePorts), with a safety limit.
PortInfoArray listUntilOffered(PortHost& host) {
  // The loop ends with the first listing that has entries, so the host is handed an empty array
  // each time. If the limit passes first, the array comes back empty and the caller's size check
  // fails.
  PortInfoArray ports;
  const auto limit = std::chrono::steady_clock::now() + PortsTest::kHangLimit;
  while (ports.empty() && std::chrono::steady_clock::now() < limit) {
    host.getAvailablePorts(ports);
    if (ports.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return ports;
}

TEST(NetworkPortHost, ConnectsToALoopbackListenerAndCarriesBytesBothWays) {
  Listener listener;
  NetworkPortHost host;
  // This must come before the accept below, which blocks without a limit until the connect set off
  // here reaches the listener.
  host.setOptions(options(listener.port()));
  tcp::socket peer(listener.io);
  listener.acceptor.accept(peer);

  const PortInfoArray ports = listUntilOffered(host);
  ASSERT_EQ(ports.size(), 1u);
  // A cast to a reference throws std::bad_cast for another type, which fails the test. The
  // reference points into the listing, so that array has to outlive it.
  const auto& info = dynamic_cast<const NetworkPortInfo&>(*ports[0]);
  EXPECT_EQ(info.mAddress, "127.0.0.1");
  EXPECT_EQ(info.mPort, listener.port());
  EXPECT_FALSE(info.mServer);
  EXPECT_EQ(info.mPortType, PORT_TYPE_NETWORK);
  boost::property_tree::ptree tree;
  info.createMatchTree(tree);
  EXPECT_EQ(tree.get<std::string>("type"), "network");

  IPort::Ptr port = host.createPort(info);
  ASSERT_TRUE(port);
  ASSERT_TRUE(port->open());
  EXPECT_TRUE(port->configure());
  EXPECT_TRUE(port->isAlive()) << "connected and quiet";
  auto top = std::make_shared<Loopback::RecordingLayer>();
  linkLayers(port, top);

  const Bytes out = TessarineTest::sequence(3000);
  ASSERT_EQ(top->send(out), kProtocolSuccess);
  Bytes got(out.size());
  // Blocks until the whole buffer is filled, so it does not matter into how many pieces TCP splits
  // the 3000 bytes.
  boost::asio::read(peer, boost::asio::buffer(got));
  EXPECT_EQ(got, out);

  // Longer than the 1024 bytes pollUntil allows for one unit, so the data must arrive in at least
  // two reads and be joined in order.
  const Bytes in = TessarineTest::sequence(1500, 3);
  boost::asio::write(peer, boost::asio::buffer(in));
  const Bytes received = PortsTest::pollUntil(*port, *top, in.size());
  EXPECT_EQ(received, in);
  EXPECT_TRUE(port->isAlive()) << "nothing waiting, still connected";

  peer.close();
  // The close reaches the port's socket with some delay, so isAlive() is asked repeatedly until it
  // turns false or the limit ends the loop.
  bool alive = true;
  const auto closeLimit = std::chrono::steady_clock::now() + PortsTest::kHangLimit;
  while (alive && std::chrono::steady_clock::now() < closeLimit) alive = port->isAlive();
  EXPECT_FALSE(alive) << "the peer closed the connection";

  // The host gives the port up while the test still holds its shared pointer, so the object can be
  // asked for its state afterwards.
  host.deletePort(port);
  PortInfoArray after;
  host.getAvailablePorts(after);
  EXPECT_TRUE(after.empty()) << "a closed connection is no longer offered";
  EXPECT_FALSE(port->isAlive());
  port->deleteProtocols();
}

TEST(NetworkPortHost, ConnectsOncePerAddressAndNeverRetries) {
  Listener listener;
  // The port number is read before the local listener is destroyed, which leaves a number that was
  // just free and now refuses connections.
  const std::uint16_t closedPort = [] {
    Listener l;
    return l.port();
  }();  // closed again: nobody listens there
  NetworkPortHost host;
  LogCapture log(LOG_LEVEL_TRACE);
  host.setOptions(options(listener.port()));
  // The same address and port a second time must not start another connect, so the "Resolving"
  // message is still counted once.
  host.setOptions(options(listener.port()));
  EXPECT_EQ(log.count("NetworkPortHost::asyncConnect: Resolving"), 1u);

  host.setOptions(options(closedPort));
  PortInfoArray ports;
  const auto failLimit = std::chrono::steady_clock::now() + PortsTest::kHangLimit;
  while (!log.contains("Connection failed") && std::chrono::steady_clock::now() < failLimit) {
    // Emptied before each listing, so that the check after the loop sees only the last round. The
    // listings also drive the failed connect to the point where it is logged.
    ports.clear();
    host.getAvailablePorts(ports);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_TRUE(log.contains("NetworkPortHost::HandleConnect: Connection failed"));
  host.setOptions(options(closedPort));
  // The count covers the whole capture: one for the listener's port and one for the closed port.
  // The repeated request for the closed port adds none, although its first attempt failed.
  EXPECT_EQ(log.count("NetworkPortHost::asyncConnect: Resolving"), 2u) << "not retried";
  for (const auto& info : ports)
    EXPECT_NE(dynamic_cast<const NetworkPortInfo&>(*info).mPort, closedPort);

  // No connection for a description: a port that does not open.
  IPort::Ptr stray = host.createPort(NetworkPortInfo(false, "127.0.0.1", 1));
  // A description without a connection still gives a port object, not null; the failure shows only
  // in open().
  ASSERT_TRUE(stray);
  EXPECT_FALSE(stray->open());
  std::uint8_t buffer[4];
  // Starts at 9 so that the 0 expected below proves that read() wrote the count. Reading the
  // unopened port succeeds with no bytes instead of reporting an error.
  std::uint32_t n = 9;
  EXPECT_TRUE(stray->read(buffer, sizeof(buffer), &n));
  EXPECT_EQ(n, 0u);
}

TEST(NetworkPortHost, DefaultsAndKeys) {
  // The port may be passed as a 16-bit number or as text; both give the address, a colon and the
  // port.
  EXPECT_EQ(NetworkPortHost::combineAddr("127.0.0.1", std::uint16_t{7074}), "127.0.0.1:7074");
  EXPECT_EQ(NetworkPortHost::combineAddr("10.0.0.1", "80"), "10.0.0.1:80");
  NetworkPortHost host;
  LogCapture log(LOG_LEVEL_TRACE);
  // An empty tree leaves both keys out, so the address and port in the message are the host's
  // defaults. Only the message is checked, so nothing has to listen there.
  host.setOptions(boost::property_tree::ptree());
  EXPECT_TRUE(log.contains("Resolving 127.0.0.1:7074"));
}

TEST(NetworkPortInfo, ServerFlagMakesADifferentPort) {
  NetworkPortInfo client(false, "127.0.0.1", 7074);
  NetworkPortInfo server(true, "127.0.0.1", 7074);
  EXPECT_FALSE(client == server);
  EXPECT_EQ(server.mPortType, PORT_TYPE_NETWORK_SERVER);
  // Starts with another flag, address and port than the server description, so the equality after
  // the assignment cannot be left over from construction.
  NetworkPortInfo copy(false, "", 0);
  copy = server;
  EXPECT_TRUE(copy == server);
  boost::property_tree::ptree tree;
  server.createMatchTree(tree);
  EXPECT_EQ(tree.get<std::string>("type"), "network_server");
}

TEST(NetworkServerPortHost, AcceptsALoopbackClientOnItsPort) {
  // Port 0 asks for any free port; getListeningPort() must then give the number really bound,
  // which the client below connects to.
  NetworkServerPortHost host("127.0.0.1", 0);
  ASSERT_NE(host.getListeningPort(), 0);
  PortInfoArray ports;
  // The server's port is listed before any client has connected, unlike the client host's, which
  // appears only with its connection.
  host.getAvailablePorts(ports);
  ASSERT_EQ(ports.size(), 1u);
  const auto& info = dynamic_cast<const NetworkPortInfo&>(*ports[0]);
  EXPECT_TRUE(info.mServer);
  EXPECT_EQ(info.mAddress, "127.0.0.1");
  EXPECT_EQ(info.mPort, host.getListeningPort());

  {
    LogCapture log(LOG_LEVEL_TRACE);
    IPort::Ptr early = host.createPort(info);
    ASSERT_TRUE(early);
    EXPECT_FALSE(early->open()) << "no client yet";
    EXPECT_TRUE(log.contains("probably no connection yet"));
  }

  boost::asio::io_context io;
  tcp::socket client(io);
  // The connect can complete while the connection still waits in the listener's queue, before the
  // host has taken it. That is why the loop below tries again instead of expecting the first
  // open() to work.
  client.connect(tcp::endpoint(boost::asio::ip::make_address_v4("127.0.0.1"), info.mPort));
  IPort::Ptr port;
  const auto limit = std::chrono::steady_clock::now() + PortsTest::kHangLimit;
  while (std::chrono::steady_clock::now() < limit) {
    port = host.createPort(info);
    if (port->open()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Opens a port that the loop has already opened, so a repeated open() must succeed too. If the
  // loop ran into its limit, this is where the test stops.
  ASSERT_TRUE(port && port->open());
  const Bytes hello{1, 2, 3};
  // The pointer for the written count may be null.
  ASSERT_TRUE(port->write(hello.data(), 3, nullptr));
  Bytes got(3);
  boost::asio::read(client, boost::asio::buffer(got));
  EXPECT_EQ(got, hello);
  host.deletePort(port);
  EXPECT_FALSE(port->isAlive());
}

TEST(NetworkServerPortHost, ListensOnLoopbackUnlessConfigured) {
  EXPECT_EQ(PortSettings().networkServerAddress, "127.0.0.1");
  // Port 7074 may be taken here; the address is what counts.
  const auto listening = [](const PortSettings& settings) {
    Tessarine::UsbDriverFactory usbDrivers;
    PortManager manager{usbDrivers};
    // The settings go in before the host is added, because the manager makes the host from them;
    // the other order would leave the host on the default address.
    manager.setSettings(settings);
    manager.addPortHost(PORT_TYPE_NETWORK_SERVER);
    const auto host = std::dynamic_pointer_cast<NetworkServerPortHost>(
        manager.getPortHost(PORT_TYPE_NETWORK_SERVER));
    // A missing host gives a text that matches no address, so the comparison fails readably
    // instead of following a null pointer.
    return host ? host->getListeningAddress() : std::string("no host");
  };
  {
    NetworkServerPortHost byDefault;
    EXPECT_EQ(byDefault.getListeningAddress(), "127.0.0.1");
  }
  EXPECT_EQ(listening({}), "127.0.0.1");
  boost::property_tree::ptree tree;
  // Another loopback address than the default, so a setting lost on the way from the tree through
  // PortSettings to the host would show.
  tree.put(kServerAddressSetting, "127.0.0.2");
  // The start-up's address, handed to the port manager.
  EXPECT_EQ(
      listening({kDefaultMakerVendorId, Holvine::Settings::fromTree(tree).networkServerAddress}),
      "127.0.0.2");

  LogCapture log;
  // An address that cannot be parsed does not make the constructor throw: the host logs it and
  // still lists one port, which does not open.
  NetworkServerPortHost unusable("not an address", 0);
  EXPECT_TRUE(log.contains("NetworkServerPortHost: address 'not an address' unusable"));
  PortInfoArray ports;
  unusable.getAvailablePorts(ports);
  ASSERT_EQ(ports.size(), 1u);
  IPort::Ptr port = unusable.createPort(*ports[0]);
  ASSERT_TRUE(port);
  EXPECT_FALSE(port->open());
}

// A bind that fails (the port taken, or an address that is not local)
// leaves no listening socket at all: listening on the unbound socket
// would have bound it to a random port of every address.
TEST(NetworkServerPortHost, FailedBindLeavesNoListener) {
  // Opened before the snapshot of listeners below, so it belongs to the expected state; its port
  // is also the one the first case finds taken.
  Listener occupier;  // a listener of the test on a free loopback port
  const auto before = TestSupport::ownListeners();
  ASSERT_EQ(before.size(), 1u) << "the test's own listener is seen";
  // The first case fails on the port, the second on the address: it comes from a block reserved
  // for documentation, and port 0 rules out a conflict over the number.
  const struct {
    const char* address;
    std::uint16_t port;
  } cases[] = {{"127.0.0.1", occupier.port()}, {"192.0.2.1", 0}};
  for (const auto& c : cases) {
    LogCapture log;
    NetworkServerPortHost host(c.address, c.port);
    EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "NetworkServerPortHost: bind failed with")) << c.address;
    // The missing message alone would also fit a listen that succeeded on the unbound socket; the
    // comparison of listeners after it excludes that. It runs while the host is still alive, so a
    // socket the host kept would be counted.
    EXPECT_FALSE(log.contains("listen failed")) << c.address;
    EXPECT_EQ(TestSupport::ownListeners(), before) << c.address;

    // The host stays usable: it offers its port, which never opens.
    PortInfoArray ports;
    host.getAvailablePorts(ports);
    ASSERT_EQ(ports.size(), 1u);
    IPort::Ptr port = host.createPort(*ports[0]);
    ASSERT_TRUE(port);
    EXPECT_FALSE(port->open()) << c.address;
  }
}

}  // namespace
