// The network port hosts: the client with its connection map, and the
// listening server.
#include "ports/NetworkPortHost.h"

#include <boost/asio/connect.hpp>
#include <cstdlib>
#include <exception>
#include <vector>

#include "core/Log.h"
#include "ports/NetworkPort.h"
#include "ports/PortSettings.h"

namespace Tessarine {

using boost::asio::ip::tcp;

// Turns TCP connections into ports for the discovery pass, by dialling out on one side and
// listening on the other. For the client, setOptions starts a connect and files its socket under
// an "address:port" key; the completion handler runs later, inside getAvailablePorts, and marks
// the entry as ready to be listed. createPort rebuilds the key and shares the map's socket with
// the port, so closing the port also ends the listing. The server lists one unchanging
// description, and its createPort learns by a non-waiting accept whether a client is there.
NetworkPortHost::NetworkPortHost()
    : PortHost(PORT_TYPE_NETWORK), mpIo(std::make_shared<boost::asio::io_context>()) {}

NetworkPortHost::~NetworkPortHost() {
  std::lock_guard<std::mutex> lock(mMutex);
  // Ports made by createPort share these sockets, so they lose their connection here too.
  for (auto& [key, data] : mConnections) {
    data.connected = false;
    if (data.socket && data.socket->is_open()) {
      boost::system::error_code ignored;
      data.socket->close(ignored);
    }
  }
}

std::string NetworkPortHost::combineAddr(const std::string& address, std::uint16_t port) {
  return combineAddr(address, std::to_string(port));
}

std::string NetworkPortHost::combineAddr(const std::string& address, const std::string& port) {
  return address + ":" + port;
}

void NetworkPortHost::setOptions(const boost::property_tree::ptree& options) {
  const std::string address = options.get<std::string>("tcpaddress", "127.0.0.1");
  const std::string port = options.get<std::string>("tcpport", std::to_string(kDefaultNetworkPort));
  bool known;
  {
    // The lock covers the lookup alone: connect takes mMutex itself, and one thread must not lock
    // a std::mutex twice.
    std::lock_guard<std::mutex> lock(mMutex);
    known = mConnections.count(combineAddr(address, port)) != 0;
  }
  if (!known) connect(address, port);
}

void NetworkPortHost::connect(const std::string& address, const std::string& port) {
  const std::string key = combineAddr(address, port);
  try {
    HLOG_TRACE("NetworkPortHost::asyncConnect: Resolving %s", key.c_str());
    tcp::resolver resolver(*mpIo);
    boost::system::error_code error;
    const tcp::resolver::results_type endpoints =
        resolver.resolve(tcp::v4(), address, port, tcp::resolver::address_configured, error);
    // No map entry exists yet, so after a failed resolve the next setOptions with this address
    // tries again. A connect that fails later leaves its entry behind and is not repeated.
    if (error) {
      HLOG_ERROR("NetworkPortHost::asyncConnect: Resolve failed with %s", error.message().c_str());
      return;
    }
    HLOG_TRACE("NetworkPortHost::asyncConnect: Connecting %s", key.c_str());
    auto socket = std::make_shared<Socket>(*mpIo);
    {
      std::lock_guard<std::mutex> lock(mMutex);
      SocketData& data = mConnections[key];
      data.connected = false;
      data.socket = socket;
    }
    // The handler knows its key itself: a failed connect has no endpoint
    // to take it from.
    boost::asio::async_connect(
        *socket, endpoints,
        [this, key, socket](const boost::system::error_code& result, const tcp::endpoint&) {
          std::lock_guard<std::mutex> lock(mMutex);
          SocketData& data = mConnections[key];
          if (result) {
            HLOG_ERROR("NetworkPortHost::HandleConnect: Connection failed (%s) to %s",
                       result.message().c_str(), key.c_str());
            data.connected = false;
            if (data.socket && data.socket->is_open()) {
              boost::system::error_code ignored;
              data.socket->close(ignored);
            }
          } else {
            HLOG_TRACE("NetworkPortHost::HandleConnect: Connected %s", key.c_str());
            data.connected = true;
          }
        });
  } catch (const std::exception& e) {
    HLOG_ERROR("NetworkPortHost::asyncConnect: (%s) Failed: %s", key.c_str(), e.what());
  }
}

void NetworkPortHost::getAvailablePorts(PortInfoArray& ports) {
  {
    boost::system::error_code ignored;
    // A poll that runs out of work leaves the service stopped, and a stopped service runs no
    // handlers, so a later connect would never be seen to complete. The lock is taken after the
    // poll because the handler locks mMutex itself.
    mpIo->restart();
    mpIo->poll(ignored);
  }
  std::lock_guard<std::mutex> lock(mMutex);
  for (const auto& [key, data] : mConnections) {
    // An open socket is not enough, as it is already open while the connect is pending; the
    // handler's flag is needed too. The open check drops connections whose port has since been
    // closed.
    if (!data.connected || !data.socket || !data.socket->is_open()) continue;
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
      const std::size_t colon = key.find(':', start);
      pieces.push_back(key.substr(start, colon == std::string::npos ? colon : colon - start));
      if (colon == std::string::npos) break;
      start = colon + 1;
    }
    if (pieces.size() != 2) continue;
    const int port = std::atoi(pieces[1].c_str());
    // Checked before narrowing to 16 bits, where 70000 would turn into 4464.
    if (port < 0 || port > 0xFFFF) continue;
    ports.push_back(
        std::make_shared<NetworkPortInfo>(false, pieces[0], static_cast<std::uint16_t>(port)));
  }
}

IPort::Ptr NetworkPortHost::createPort(const PortInfo& info) {
  const auto* network = dynamic_cast<const NetworkPortInfo*>(&info);
  if (!network) return nullptr;
  std::shared_ptr<Socket> socket;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    // For an address without an entry this yields a null socket; the port accepts that, and its
    // open returns false.
    socket = mConnections[combineAddr(network->mAddress, network->mPort)].socket;
  }
  return std::make_shared<NetworkPort>(*network, mpIo, socket);
}

void NetworkPortHost::deletePort(const IPort::Ptr& port) {
  if (port) port->close();
}

NetworkServerPortHost::NetworkServerPortHost()
    : NetworkServerPortHost(kDefaultServerAddress, kDefaultNetworkPort) {}

NetworkServerPortHost::NetworkServerPortHost(const std::string& address, std::uint16_t port)
    : PortHost(PORT_TYPE_NETWORK_SERVER),
      mpIo(std::make_shared<boost::asio::io_context>()),
      mAddress(address),
      mListeningPort(port) {
  mpIo->run();
  // Created before any step that can fail, since createPort and the destructor use the acceptor
  // without a null test.
  mpAcceptor = std::make_shared<tcp::acceptor>(*mpIo);
  boost::system::error_code error;
  const boost::asio::ip::address bindAddress = boost::asio::ip::make_address_v4(address, error);
  if (error) {
    HLOG_ERROR("NetworkServerPortHost: address '%s' unusable: %s", address.c_str(),
               error.message().c_str());
    return;
  }
  mpAcceptor->open(tcp::v4(), error);
  if (error) HLOG_ERROR("NetworkServerPortHost: open failed with %s", error.message().c_str());
  mpAcceptor->set_option(tcp::acceptor::reuse_address(true), error);
  if (error)
    HLOG_ERROR("NetworkServerPortHost: set_option failed with %s", error.message().c_str());
  // Makes accept report would-block at once when no client waits, instead of holding up the
  // discovery pass.
  mpAcceptor->non_blocking(true, error);
  if (error)
    HLOG_ERROR("NetworkServerPortHost: non_blocking failed with %s", error.message().c_str());
  mpAcceptor->bind(tcp::endpoint(bindAddress, port), error);
  if (error) {
    // Listening on an unbound socket would bind it to a random port of
    // every address: without the configured endpoint there is no listener.
    HLOG_ERROR("NetworkServerPortHost: bind failed with %s", error.message().c_str());
    boost::system::error_code ignored;
    mpAcceptor->close(ignored);
    return;
  }
  mpAcceptor->listen(3, error);
  if (error) {
    HLOG_ERROR("NetworkServerPortHost: listen failed with %s", error.message().c_str());
    boost::system::error_code ignored;
    mpAcceptor->close(ignored);
    return;
  }
  // With port 0 the system picks a port at bind, so the real number is read back here.
  const tcp::endpoint local = mpAcceptor->local_endpoint(error);
  if (!error) mListeningPort = local.port();
}

NetworkServerPortHost::~NetworkServerPortHost() {
  boost::system::error_code ignored;
  mpAcceptor->close(ignored);
}

void NetworkServerPortHost::getAvailablePorts(PortInfoArray& ports) {
  ports.push_back(std::make_shared<NetworkPortInfo>(true, mAddress, mListeningPort));
}

IPort::Ptr NetworkServerPortHost::createPort(const PortInfo& info) {
  const auto* network = dynamic_cast<const NetworkPortInfo*>(&info);
  if (!network) return nullptr;
  auto port = std::make_shared<NetworkPort>(*network, mpIo);
  boost::system::error_code error;
  mpAcceptor->accept(*port->socket(), error);
  if (error)
    HLOG_TRACE("NetworkServerPortHost::createPort: accept failed (%s), probably no connection yet",
               error.message().c_str());
  // Returned even without a client: its socket is then not open, so the manager's open fails with
  // a trace message and a later pass tries again. A null result would be logged as an error.
  return port;
}

void NetworkServerPortHost::deletePort(const IPort::Ptr& port) {
  if (port) port->close();
}

}  // namespace Tessarine
