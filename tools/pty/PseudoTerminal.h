// A pseudo-terminal pair standing in for a serial device: the owner reads
// and writes the master end (the device side), the library opens the
// slave path. SerialListing puts slave paths into the explicit serial
// port list (HOLVINE_SERIAL_PORTS) so the serial port host finds them.
//
// Threads: one owner thread per object; the environment is changed only
// while no other thread enumerates serial ports.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace Tessarine::Pty {

using Bytes = std::vector<std::uint8_t>;

class PseudoTerminal {
 public:
  // Opens a pair; throws std::runtime_error when the system has none.
  PseudoTerminal();
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  const std::string& slavePath() const { return mSlavePath; }
  int masterFd() const { return mMaster; }
  // The slave end held by this object (keeps the line's settings
  // readable with tcgetattr); -1 once closed.
  int slaveFd() const { return mSlave; }

  // Writes every byte to the master (as the device would send them).
  bool writeMaster(const Bytes& bytes);
  // Reads from the master until count bytes came or the time-out passed;
  // returns what came.
  Bytes readMaster(std::size_t count, std::chrono::milliseconds timeout);
  // Closes the master end: the device is gone.
  void closeMaster();

 private:
  int mMaster = -1;
  int mSlave = -1;
  std::string mSlavePath;
};

// Sets HOLVINE_SERIAL_PORTS to the paths (colon-separated); an empty list
// unsets it. The previous value comes back when the object goes.
class SerialListing {
 public:
  explicit SerialListing(const std::vector<std::string>& paths = {});
  ~SerialListing();
  SerialListing(const SerialListing&) = delete;
  SerialListing& operator=(const SerialListing&) = delete;
  void set(const std::vector<std::string>& paths);

 private:
  bool mHadValue = false;
  std::string mPrevious;
};

}  // namespace Tessarine::Pty
