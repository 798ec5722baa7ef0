// The two network port hosts.
//
// Tessarine::NetworkPortHost (type NETWORK) connects as a client to the
// address and port of its options ("tcpaddress", default "127.0.0.1";
// "tcpport", default "7074"), once per address and port while the host
// lives; a connected socket is offered as a port in every discovery pass
// while it is open.
//
// Tessarine::NetworkServerPortHost (type NETWORK_SERVER) listens on port
// 7074 of its address (the setting "NetworkServer.address", loopback by
// default) and offers one port, which opens once a client has connected.
//
// Threads: no thread is started. The connection handlers run inside
// getAvailablePorts, on the discovery thread; setOptions (with its
// synchronous resolve) runs on the thread that loads the catalogue. The
// client host's connection map is guarded by mMutex, which is never held
// while the I/O service runs.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "tessarine/PortHost.h"

namespace Tessarine {

constexpr std::uint16_t kDefaultNetworkPort = 7074;

class NetworkPortHost : public PortHost {
 public:
  using Socket = boost::asio::ip::tcp::socket;

  struct SocketData {
    bool connected = false;
    std::shared_ptr<Socket> socket;
  };

  NetworkPortHost();
  // Clears every connection and closes its socket.
  ~NetworkPortHost() override;

  // Runs the connection handlers that are ready, then appends a
  // description for every connected, open connection.
  void getAvailablePorts(PortInfoArray& ports) override;
  // A port over the description's connection; one that does not open
  // when there is no such connection.
  IPort::Ptr createPort(const PortInfo& info) override;
  // Closes the port.
  void deletePort(const IPort::Ptr& port) override;
  // Connects to "tcpaddress":"tcpport" unless that was asked for before.
  void setOptions(const boost::property_tree::ptree& options) override;

  // "address:port".
  static std::string combineAddr(const std::string& address, std::uint16_t port);
  static std::string combineAddr(const std::string& address, const std::string& port);

 private:
  void connect(const std::string& address, const std::string& port);

  std::shared_ptr<boost::asio::io_context> mpIo;
  std::map<std::string, SocketData> mConnections;  // guarded by mMutex
  std::mutex mMutex;
};

class NetworkServerPortHost : public PortHost {
 public:
  // Listens on port 7074 of the loopback address (kDefaultServerAddress).
  NetworkServerPortHost();
  // Listens on the given address and port (0: a free port, see
  // getListeningPort). Failing steps are logged; the host stays usable
  // and simply never offers an open port. After a failed bind or listen
  // the socket is closed: no listener anywhere.
  NetworkServerPortHost(const std::string& address, std::uint16_t port);
  ~NetworkServerPortHost() override;

  // Always one description: the listening address and port.
  void getAvailablePorts(PortInfoArray& ports) override;
  // A port over a waiting client's connection, taken without waiting;
  // with no client waiting, a port that does not open.
  IPort::Ptr createPort(const PortInfo& info) override;
  void deletePort(const IPort::Ptr& port) override;

  std::uint16_t getListeningPort() const { return mListeningPort; }
  const std::string& getListeningAddress() const { return mAddress; }

 private:
  std::shared_ptr<boost::asio::io_context> mpIo;
  std::shared_ptr<boost::asio::ip::tcp::acceptor> mpAcceptor;
  std::string mAddress;
  std::uint16_t mListeningPort;
};

}  // namespace Tessarine
