// Network ports: a device's byte stream over one TCP (IPv4) connection.
// Tessarine::NetworkPortInfo describes the connection (address, port
// number, whether it was accepted by the server host); Tessarine::
// NetworkPort is the port over one connected socket.
//
// Threads: no thread is started for networking. All operations run on
// the thread that uses the port (the device manager's worker, the
// polling thread, the task threads); reads and writes of one port come
// from one thread at a time each, as for every port. close may come from any
// thread: it waits for a read, write or probe in progress (mSocketMutex),
// so none of them meets a socket half closed.
// The port keeps the I/O service its socket belongs to alive.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>

#include "tessarine/IPort.h"
#include "tessarine/PortInfo.h"

namespace Tessarine {

class NetworkPortInfo : public PortInfo {
 public:
  NetworkPortInfo(bool server, std::string address, std::uint16_t port);
  ~NetworkPortInfo() override;
  using PortInfo::operator=;
  NetworkPortInfo& operator=(const NetworkPortInfo& other);

  // Same type, address, port number and server flag.
  bool compare(const PortInfo& other) const override;
  void copyTo(PortInfo& target) const override;
  // "type" = "network_server" for the server's port, else "network".
  void createMatchTree(boost::property_tree::ptree& tree) const override;

  std::string mAddress;
  std::uint16_t mPort;
  bool mServer;
};

class NetworkPort : public PortBase {
 public:
  using Socket = boost::asio::ip::tcp::socket;
  using IoService = std::shared_ptr<boost::asio::io_context>;

  // A fresh, unconnected socket on the service.
  NetworkPort(const NetworkPortInfo& info, IoService io);
  // Adopts a socket (connected or not; may be null) of the service.
  NetworkPort(const NetworkPortInfo& info, IoService io, std::shared_ptr<Socket> socket);
  ~NetworkPort() override;

  bool configure() override { return true; }
  // True when the socket is open (connected).
  bool open() override;
  // Closes the socket; an error is logged.
  void close() override;
  // Sends every byte, blocking until sent.
  bool write(const std::uint8_t* data, std::uint32_t length, std::uint32_t* written) override;
  // Takes what is waiting on the socket, up to the capacity; never waits.
  bool read(std::uint8_t* buffer, std::uint32_t capacity, std::uint32_t* received) override;
  // Waits on the socket's readiness, at most limit; a socket whose peer has
  // closed its side (ready, nothing to read) waits out the limit.
  void waitForData(std::chrono::microseconds limit) override;
  // Closing waits out a wait in progress, so callers wait in short steps.
  bool wakesOnData() const override { return false; }
  const char* getName() const override { return "NetworkPort"; }
  // False when the socket is closed, the peer closed the connection or
  // it was reset; a quiet, open connection is alive.
  bool isAlive() override;

  std::shared_ptr<Socket> socket() const { return mpSocket; }

 private:
  IoService mpIo;  // declared first: outlives the socket
  std::shared_ptr<Socket> mpSocket;
  // Shared by read, write and isAlive; close holds it alone.
  std::shared_mutex mSocketMutex;
};

}  // namespace Tessarine
