// The serial port: line options, the receive thread, duplex-mode writes
// and the RTS line.
#include "ports/SerialPort.h"

#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <boost/asio/post.hpp>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <limits>
#include <optional>
#include <stdexcept>

#include "core/Log.h"

namespace Tessarine {
namespace {

using boost::asio::serial_port_base;
namespace errc = boost::system::errc;

constexpr auto kReceiveTurn = std::chrono::seconds(5);
constexpr std::size_t kReceiveChunk = 1024;

// The numeric baud rate as a serial port option: input and output speed
// through cfsetspeed, which takes the rate itself. A rate the terminal
// driver does not know is an invalid argument.
class Baudrate {
 public:
  explicit Baudrate(std::uint32_t rate) : mRate(rate) {}
  BOOST_ASIO_SYNC_OP_VOID store(termios& storage, boost::system::error_code& ec) const {
    if (::cfsetspeed(&storage, static_cast<speed_t>(mRate)) != 0)
      ec = errc::make_error_code(errc::invalid_argument);
    else
      ec = boost::system::error_code();
    BOOST_ASIO_SYNC_OP_VOID_RETURN(ec);
  }

 private:
  std::uint32_t mRate;
};

// A number of the option tree that fits T; none when absent, unparsable
// or too large.
template <typename T>
std::optional<T> optionNumber(const boost::property_tree::ptree& options, const char* key) {
  const auto text = options.get_optional<std::string>(key);
  if (!text) return std::nullopt;
  std::uint64_t value = 0;
  const char* first = text->data();
  const char* last = first + text->size();
  const auto [end, error] = std::from_chars(first, last, value);
  if (error != std::errc() || end != last || value > std::numeric_limits<T>::max())
    return std::nullopt;
  return static_cast<T>(value);
}

std::string lowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

void pauseMs(double milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<long long>(milliseconds)));
}

}  // namespace

SerialPort::SerialPort(const SerialPortInfo& info)
    : PortBase(info),
      mDevicePath(info.mDevicePath),
      mDescription(info.mDescription),
      mSerialPort(mIoService),
      mTurnTimer(mIoService) {}

SerialPort::~SerialPort() {
  close();
  boost::system::error_code ignored;
  mSerialPort.close(ignored);
}

void SerialPort::setError(const boost::system::error_code& error) {
  std::lock_guard<std::mutex> lock(mErrorMutex);
  mError = error;
}

bool SerialPort::isAlive() {
  std::lock_guard<std::mutex> lock(mErrorMutex);
  return !mError;
}

bool SerialPort::open() {
  if (mReadThread.joinable()) return true;
  boost::system::error_code error;
  if (!mSerialPort.is_open()) mSerialPort.open(mDevicePath, error);
  if (!error && !claimExclusively()) {
    boost::system::error_code ignored;
    mSerialPort.close(ignored);
    error = errc::make_error_code(errc::device_or_resource_busy);
  }
  setError(error);
  if (error) return false;
  mRunning.store(true);
  mReadThread = std::thread(&SerialPort::receiveLoop, this);
  return true;
}

bool SerialPort::claimExclusively() {
  const int fd = mSerialPort.native_handle();
  // One program per line: a second one would split the device's bytes
  // with the first. The lock goes with the descriptor when it closes.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) {
      HLOG_ERROR("SerialPort: port busy: %s is in use by another program", mDevicePath.c_str());
    } else {
      HLOG_ERROR("SerialPort: cannot lock %s (errno %d)", mDevicePath.c_str(), errno);
    }
    return false;
  }
  // Terminal drivers also refuse further opens of the line (programs
  // without the lock); one that cannot is still ours by the lock.
  if (::ioctl(fd, TIOCEXCL) != 0)
    HLOG_DEBUG("SerialPort: %s takes no exclusive mode (errno %d)", mDevicePath.c_str(), errno);
  return true;
}

void SerialPort::close() {
  mRunning.store(false);
  if (!mReadThread.joinable()) return;
  // End the turn in progress: the cancel runs on the receive thread.
  boost::asio::post(mIoService, [this] {
    boost::system::error_code ignored;
    mSerialPort.cancel(ignored);
    mTurnTimer.cancel();
  });
  mReadThread.join();
  releaseExclusively();
}

void SerialPort::releaseExclusively() {
  if (!mSerialPort.is_open()) return;
  // The line stays open until destruction, but is no longer ours alone: a
  // new port object (or program) may take it over.
  const int fd = mSerialPort.native_handle();
  ::ioctl(fd, TIOCNXCL);
  ::flock(fd, LOCK_UN);
}

void SerialPort::receiveLoop() {
  std::array<std::uint8_t, kReceiveChunk> buffer;
  while (mRunning.load()) {
    std::size_t received = 0;
    mIoService.restart();
    mTurnTimer.expires_after(kReceiveTurn);
    mSerialPort.async_read_some(boost::asio::buffer(buffer),
                                [&](const boost::system::error_code& error, std::size_t count) {
                                  if (!error && count > 0) {
                                    received = count;
                                    mTurnTimer.cancel();
                                  }
                                });
    mTurnTimer.async_wait([this](const boost::system::error_code& error) {
      if (!error) {
        boost::system::error_code ignored;
        mSerialPort.cancel(ignored);
      }
    });
    mIoService.run();
    if (received > 0) {
      std::lock_guard<std::mutex> lock(mRxMutex);
      mRxQueue.insert(mRxQueue.end(), buffer.begin(), buffer.begin() + received);
      mRxArrived.notify_all();
    }
  }
}

bool SerialPort::read(std::uint8_t* buffer, std::uint32_t capacity, std::uint32_t* received) {
  if (!mRunning.load()) return false;
  std::lock_guard<std::mutex> lock(mRxMutex);
  const std::uint32_t count = takeBytes(mRxQueue, buffer, capacity);
  if (received) *received = count;
  return true;
}

void SerialPort::waitForData(std::chrono::microseconds limit) {
  std::unique_lock<std::mutex> lock(mRxMutex);
  mRxArrived.wait_for(lock, limit, [this] { return !mRxQueue.empty(); });
}

bool SerialPort::configure() {
  try {
    const auto stopBitsValue = optionNumber<std::uint8_t>(mOptions, "stopbits").value_or(1);
    const auto baudrate = optionNumber<std::uint32_t>(mOptions, "baudrate").value_or(115200);
    const std::string parityText = lowerCase(mOptions.get<std::string>("parity", "n"));
    const std::string flowText = lowerCase(mOptions.get<std::string>("flow", "none"));
    const auto bits = optionNumber<std::uint8_t>(mOptions, "bits").value_or(8);
    const std::string duplex = mOptions.get<std::string>("duplex", "duplex");

    if (duplex == "duplex")
      mDuplexMode.store(DUPLEX);
    else if (duplex == "ACW")
      mDuplexMode.store(ACW);
    else if (duplex == "ACW2")
      mDuplexMode.store(ACW2);
    else
      HLOG_ERROR("SerialPort: invalid duplexmode'%s'", duplex.c_str());

    serial_port_base::stop_bits stopBits(serial_port_base::stop_bits::one);
    if (stopBitsValue == 2) {
      stopBits = serial_port_base::stop_bits(serial_port_base::stop_bits::two);
    } else if (stopBitsValue != 1) {
      HLOG_ERROR("SerialPort: invalid stopbits value %d", stopBitsValue);
    }

    serial_port_base::parity parity(serial_port_base::parity::none);
    if (parityText == "odd" || parityText == "o") {
      parity = serial_port_base::parity(serial_port_base::parity::odd);
    } else if (parityText == "even" || parityText == "e") {
      parity = serial_port_base::parity(serial_port_base::parity::even);
    } else if (parityText != "none" && parityText != "n") {
      HLOG_ERROR("SerialPort: invalid parity type '%s'", parityText.c_str());
    }

    serial_port_base::flow_control flow(serial_port_base::flow_control::none);
    if (flowText == "sw" || flowText == "xon") {
      flow = serial_port_base::flow_control(serial_port_base::flow_control::software);
    } else if (flowText != "none") {
      if (flowText != "hw" && flowText != "cts")
        HLOG_ERROR("SerialPort: invalid flow control '%s'", flowText.c_str());
      flow = serial_port_base::flow_control(serial_port_base::flow_control::hardware);
    }

    if (bits < 5 || bits > 8) throw std::invalid_argument("character size");
    const serial_port_base::character_size characterSize(bits);

    // Each setting is read, changed and written back at once; the first
    // one refused ends the configuration.
    boost::system::error_code error;
    auto apply = [&](const auto& option, const char* name) {
      mSerialPort.set_option(option, error);
      if (error)
        HLOG_ERROR("SerialPort::configure failed: %s = %d", name,
                   static_cast<int>(option.value()));
      return !error;
    };
    if (!apply(stopBits, "serial_port::stop_bits") ||
        !apply(characterSize, "serial_port::character_size") ||
        !apply(parity, "serial_port::parity") || !apply(flow, "serial_port::flow_control"))
      return false;
    mSerialPort.set_option(Baudrate(baudrate), error);
    if (error) {
      HLOG_ERROR("SerialPort::configure failed: baudrate = %d", static_cast<int>(baudrate));
      return false;
    }
    return true;
  } catch (const std::exception&) {
    HLOG_ERROR("Failed to configure serialport");
    return false;
  }
}

bool SerialPort::RTS(bool on) {
  const int fd = mSerialPort.native_handle();
  termios settings{};
  if (::tcgetattr(fd, &settings) != 0) {
    HLOG_ERROR("SerialPort::configure failed: RTS setting");
    return false;
  }
  int lines = on ? TIOCM_RTS : 0;
  (void)::ioctl(fd, TIOCMSET, &lines);
  if (::tcsetattr(fd, TCSANOW, &settings) != 0) {
    HLOG_ERROR("SerialPort::configure failed: RTS setting");
    return false;
  }
  return true;
}

boost::system::error_code SerialPort::writeAll(const std::uint8_t* data, std::uint32_t length) {
  // The asio object belongs to the receive thread; the write goes to the
  // descriptor itself, waiting while the line's buffer is full.
  const int fd = mSerialPort.native_handle();
  std::uint32_t done = 0;
  while (done < length) {
    const ssize_t n = ::write(fd, data + done, length - done);
    if (n > 0) {
      done += static_cast<std::uint32_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd waiting{fd, POLLOUT, 0};
      if (::poll(&waiting, 1, -1) < 0 && errno != EINTR)
        return boost::system::error_code(errno, boost::system::system_category());
      continue;
    }
    return boost::system::error_code(n < 0 ? errno : EIO, boost::system::system_category());
  }
  return {};
}

bool SerialPort::write(const std::uint8_t* data, std::uint32_t length, std::uint32_t* written) {
  serial_port_base::baud_rate rate;
  boost::system::error_code rateError;
  mSerialPort.get_option(rate, rateError);
  if (rateError) {
    HLOG_ERROR("Serial Port unavailable");
    return false;
  }

  boost::system::error_code error;
  switch (getDuplexMode()) {
    case DUPLEX:
      if (rate.value() == 9600) {
        RTS(false);
        error = writeAll(data, length);
        pauseMs(length * 1.1 + 3.0);
        RTS(true);
      } else {
        error = writeAll(data, length);
      }
      break;
    case ACW:
      pauseMs(500);
      RTS(true);
      error = writeAll(data, length);
      pauseMs(200);
      RTS(false);
      break;
    case ACW2:
      RTS(true);
      error = writeAll(data, length);
      pauseMs(length * 1.04 + 2.0);
      RTS(false);
      pauseMs(700);
      break;
  }
  setError(error);
  if (error) return false;
  if (written) *written = length;
  return true;
}

}  // namespace Tessarine
