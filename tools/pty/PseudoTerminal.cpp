// Pseudo-terminal pairs over openpty, and the explicit serial listing.
#include "pty/PseudoTerminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace Tessarine::Pty {
namespace {

constexpr const char* kVariable = "HOLVINE_SERIAL_PORTS";

}  // namespace

PseudoTerminal::PseudoTerminal() {
  char name[256] = {};
  if (::openpty(&mMaster, &mSlave, name, nullptr, nullptr) != 0)
    throw std::runtime_error("openpty failed");
  mSlavePath = name;
  // Raw on both sides until the library applies its own settings.
  termios raw{};
  if (::tcgetattr(mSlave, &raw) == 0) {
    ::cfmakeraw(&raw);
    ::tcsetattr(mSlave, TCSANOW, &raw);
  }
  ::fcntl(mMaster, F_SETFL, ::fcntl(mMaster, F_GETFL) | O_NONBLOCK);
}

PseudoTerminal::~PseudoTerminal() {
  closeMaster();
  if (mSlave >= 0) ::close(mSlave);
}

bool PseudoTerminal::writeMaster(const Bytes& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(mMaster, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      pollfd p{mMaster, POLLOUT, 0};
      ::poll(&p, 1, 100);
    } else {
      return false;
    }
  }
  return true;
}

Bytes PseudoTerminal::readMaster(std::size_t count, std::chrono::milliseconds timeout) {
  Bytes got;
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (got.size() < count) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{mMaster, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    std::uint8_t buffer[1024];
    const ssize_t n = ::read(mMaster, buffer, std::min(sizeof(buffer), count - got.size()));
    if (n > 0) got.insert(got.end(), buffer, buffer + n);
    if (n < 0 && errno != EAGAIN && errno != EINTR) break;
  }
  return got;
}

void PseudoTerminal::closeMaster() {
  if (mMaster >= 0) ::close(mMaster);
  mMaster = -1;
}

SerialListing::SerialListing(const std::vector<std::string>& paths) {
  if (const char* value = std::getenv(kVariable)) {
    mHadValue = true;
    mPrevious = value;
  }
  set(paths);
}

SerialListing::~SerialListing() {
  if (mHadValue)
    ::setenv(kVariable, mPrevious.c_str(), 1);
  else
    ::unsetenv(kVariable);
}

void SerialListing::set(const std::vector<std::string>& paths) {
  if (paths.empty()) {
    ::unsetenv(kVariable);
    return;
  }
  std::string list;
  for (const std::string& path : paths) {
    if (!list.empty()) list += ':';
    list += path;
  }
  ::setenv(kVariable, list.c_str(), 1);
}

}  // namespace Tessarine::Pty
