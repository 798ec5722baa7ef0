// The emulator on a pseudo-terminal or a TCP socket: the descriptor port
// at the bottom of its stack and the thread that serves it.
#include "FdDevice.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

#include "tessarine/ProtocolPacket.h"

namespace NspEmu {

namespace {

// The bottom layer over a descriptor: writes all bytes of each packet.
class FdPort : public Tessarine::ProtocolBase {
 public:
  explicit FdPort(int fd) : ProtocolBase("EmulatorFd"), mFd(fd) {}

  // A write may take only part of the bytes, so the loop goes on from done until all are written
  // or an error ends it.
  std::uint32_t transmitPacket(Tessarine::ProtocolPacket* packet) override {
    const std::vector<std::uint8_t>& bytes = packet->bytes();
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(mFd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      // The descriptor has no room: wait up to 100 ms for some, then try the same bytes again.
      if (n < 0 && errno == EAGAIN) {
        pollfd p{mFd, POLLOUT, 0};
        ::poll(&p, 1, 100);
        continue;
      }
      if (n <= 0) return Tessarine::kProtocolFailure;
      done += static_cast<std::size_t>(n);
    }
    return Tessarine::kProtocolSuccess;
  }

  std::uint32_t receivePacket(Tessarine::ProtocolPacket* packet) override {
    if (!mpUpper) return Tessarine::kProtocolFailure;
    packet->resetRead();
    return mpUpper->receivePacket(packet);
  }

  // This layer is the bottom of the stack and writes to its descriptor, so it has no use for a
  // lower one.
  void setLowerLayer(Ptr) override {}

 private:
  int mFd;
};

// Reads errno, so call it directly after the call that failed.
[[noreturn]] void fail(const char* what) {
  throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

}  // namespace

FdDevice::FdDevice(NspEmulator& emulator, Framing framing, Kind kind)
    : mEmulator(emulator), mFraming(framing), mKind(kind) {}

std::unique_ptr<FdDevice> FdDevice::openPty(NspEmulator& emulator, Framing framing) {
  std::unique_ptr<FdDevice> device(new FdDevice(emulator, framing, Kind::Pty));
  device->mPty = std::make_unique<Tessarine::Pty::PseudoTerminal>();
  device->mSlavePath = device->mPty->slavePath();
  // Started last: the thread uses mPty as soon as it runs.
  device->start();
  return device;
}

std::unique_ptr<FdDevice> FdDevice::listenTcp(NspEmulator& emulator, Framing framing,
                                              std::uint16_t port) {
  std::unique_ptr<FdDevice> device(new FdDevice(emulator, framing, Kind::Tcp));
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) fail("socket");
  device->mListenFd = fd;
  const int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) fail("bind");
  if (::listen(fd, 3) != 0) fail("listen");
  socklen_t length = sizeof address;
  // Port 0 lets the system choose, so the number actually bound is read back for port().
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  device->mPort = ntohs(address.sin_port);
  device->start();
  return device;
}

// The thread looks at mRunning at least after each 50 ms poll, so the join is short when no
// request is being handled. The listening socket is closed only after the join because run still
// polls it until then.
FdDevice::~FdDevice() {
  mRunning.store(false);
  if (mThread.joinable()) mThread.join();
  {
    std::lock_guard<std::mutex> lock(mLinkMutex);
    if (!mLinkPath.empty()) ::unlink(mLinkPath.c_str());
  }
  if (mKind == Kind::Tcp && mListenFd >= 0) ::close(mListenFd);
}

void FdDevice::start() { mThread = std::thread(&FdDevice::run, this); }

void FdDevice::run() {
  // The clock id is stored before mClockReady is set; cpuSeconds reads it only after seeing the
  // flag.
  pthread_getcpuclockid(pthread_self(), &mCpuClock);
  mClockReady.store(true);
  if (mKind == Kind::Pty) {
    serve(mPty->masterFd());
    return;
  }
  while (mRunning.load()) {
    pollfd p{mListenFd, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    const int connection = ::accept4(mListenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    const int one = 1;
    // Small replies go out at once instead of waiting to be merged with later ones.
    setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    {
      std::lock_guard<std::mutex> lock(mConnectionMutex);
      // Published so that dropConnection, called from another thread, can reach the connection
      // that serve is blocked on.
      mConnectionFd = connection;
    }
    serve(connection);
    std::lock_guard<std::mutex> lock(mConnectionMutex);
    // Closed and cleared under one lock: otherwise dropConnection could shut down a descriptor
    // number that the system has already given to something else.
    if (mConnectionFd >= 0) ::close(mConnectionFd);
    mConnectionFd = -1;
  }
}

// Reads until the device stops, or (TCP) the host closes the connection.
void FdDevice::serve(int fd) {
  // A message cut off by the previous connection would otherwise swallow the first bytes of this
  // one.
  mEmulator.resetReceive();
  auto port = std::make_shared<FdPort>(fd);
  // Built anew for each call, so the frame layers carry no half-received frame over from an
  // earlier host. The stack is unlinked when serve returns.
  LinkedStack stack(port, mFraming, std::make_shared<EmulatorLayer>(mEmulator));
  std::uint8_t buffer[4096];
  while (mRunning.load()) {
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, 50);
    if (ready < 0 && errno != EINTR) return;
    if (ready <= 0) continue;
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      Tessarine::ProtocolPacket packet(buffer, static_cast<unsigned int>(n));
      port->receivePacket(&packet);
      continue;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (mKind == Kind::Tcp) return;  // the host closed the connection
    // A pty whose slave side nobody holds reports hang-up; wait for it.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void FdDevice::dropConnection() {
  std::lock_guard<std::mutex> lock(mConnectionMutex);
  // Shut down, not closed: the thread's read then returns 0, serve returns, and run closes the
  // descriptor it owns.
  if (mConnectionFd >= 0) ::shutdown(mConnectionFd, SHUT_RDWR);
}

void FdDevice::linkAs(const std::string& path) {
  std::lock_guard<std::mutex> lock(mLinkMutex);
  ::unlink(path.c_str());
  if (::symlink(mSlavePath.c_str(), path.c_str()) != 0) fail("symlink");
  // Kept only once the link exists, so the destructor and setPresent act on a link that was really
  // made.
  mLinkPath = path;
}

void FdDevice::setPresent(bool present) {
  // Done before mLinkMutex is taken, so the two mutexes are not held together.
  if (!present) dropConnection();
  std::lock_guard<std::mutex> lock(mLinkMutex);
  // Without a linkAs call there is no name to take away or bring back, as with a TCP device.
  if (mLinkPath.empty()) return;
  if (present) {
    ::symlink(mSlavePath.c_str(), mLinkPath.c_str());
  } else {
    ::unlink(mLinkPath.c_str());
  }
}

double FdDevice::cpuSeconds() const {
  return mClockReady.load() ? threadCpuSeconds(mCpuClock) : 0.0;
}

}  // namespace NspEmu
