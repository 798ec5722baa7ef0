// Tessarine::SerialPort: a serial line (a USB serial adapter, or any tty
// such as a pseudo-terminal) as a port. It applies the line options of
// the catalogue row being tried, runs a receive thread that fills a byte
// queue, and writes with the RTS turnaround timing of the row's duplex
// mode.
//
// Line options (mOptions): "stopbits" 1|2, "baudrate" (any rate the
// terminal driver takes), "parity" none|n|odd|o|even|e and "flow"
// none|sw|xon|hw|cts (both in any case), "bits" 5..8, "duplex"
// duplex|ACW|ACW2 (exact case). Defaults: 1, 115200, none, none, 8, duplex.
//
// Threads: one receive thread per open port (boost.asio read with a 5 s
// turn); close() wakes it, so it ends at once. write and RTS run on the
// caller's thread on the descriptor directly, beside the pending read;
// writes are not serialised against each other. configure, open, close
// and isAlive run on the device manager's worker. The receive queue is
// guarded by mRxMutex, the last error by mErrorMutex; flags are atomic.
#pragma once

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/serial_port.hpp>
#include <boost/asio/steady_timer.hpp>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "ports/ByteQueue.h"
#include "tessarine/IPort.h"

namespace Tessarine {

class SerialPort : public PortBase {
 public:
  enum DuplexMode : std::uint8_t { DUPLEX = 0, ACW = 1, ACW2 = 2 };

  explicit SerialPort(const SerialPortInfo& info);
  // Stops the receive thread and closes the device.
  ~SerialPort() override;

  // Reads the options and applies them to the open line: stop bits,
  // character size, parity, flow control, baud rate. False (logged) when
  // a setting is refused or the options cannot be used.
  bool configure() override;
  // Opens the device for this program alone and starts the receive
  // thread; false when the device cannot be opened, or when another
  // program (or port object) holds it: a "port busy" ERROR line.
  bool open() override;
  // Stops the receive thread and gives up the exclusive claim (the device
  // stays open until destruction).
  void close() override;
  // Writes all bytes in one blocking write, with the duplex mode's RTS
  // steps and pauses around it. False when the line is gone or the write
  // failed.
  bool write(const std::uint8_t* data, std::uint32_t length, std::uint32_t* written) override;
  // Takes what the receive thread has queued; never waits. False once
  // the port is closed.
  bool read(std::uint8_t* buffer, std::uint32_t capacity, std::uint32_t* received) override;
  // Waits, at most limit, until the receive thread has queued bytes.
  void waitForData(std::chrono::microseconds limit) override;
  bool wakesOnData() const override { return true; }
  const char* getName() const override { return "serial"; }
  // True while the last open and write succeeded.
  bool isAlive() override;
  // Sets the modem lines to RTS alone (on) or to none (off).
  bool RTS(bool on);

  DuplexMode getDuplexMode() const { return static_cast<DuplexMode>(mDuplexMode.load()); }
  const std::string& getDevicePath() const { return mDevicePath; }
  const std::string& getDescription() const { return mDescription; }

 private:
  // Locks the open line for this program alone (flock, then the terminal's
  // exclusive mode); false, with a "port busy" ERROR line, when another
  // program holds it.
  bool claimExclusively();
  // Gives the claim up again (close).
  void releaseExclusively();
  void receiveLoop();
  void setError(const boost::system::error_code& error);
  // One blocking write of every byte on the descriptor.
  boost::system::error_code writeAll(const std::uint8_t* data, std::uint32_t length);

  std::atomic<std::uint8_t> mDuplexMode{DUPLEX};
  std::atomic<bool> mRunning{true};
  std::thread mReadThread;
  std::mutex mRxMutex;
  std::condition_variable mRxArrived;  // signalled when bytes are queued
  ByteQueue mRxQueue;                  // guarded by mRxMutex
  std::string mDevicePath;
  std::string mDescription;
  boost::asio::io_context mIoService;
  boost::asio::serial_port mSerialPort;
  boost::asio::steady_timer mTurnTimer;  // receive thread only
  mutable std::mutex mErrorMutex;
  boost::system::error_code mError;  // guarded by mErrorMutex
};

}  // namespace Tessarine
