// SerialEmu::EmulatorProcess: an emulator program (csp-emulator,
// acw-emulator) run as a child process by a test: started with its
// arguments, its first line ("pty <path>") read, its further output
// lines read on request, lines written to its standard input (a pipe of
// the test's), stopped with SIGTERM.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace SerialEmu {

class EmulatorProcess {
 public:
  // Starts the program and reads where it serves; std::runtime_error when
  // it does not start or does not say.
  EmulatorProcess(const std::string& program, const std::vector<std::string>& arguments);
  // Stops it when still running.
  ~EmulatorProcess();
  EmulatorProcess(const EmulatorProcess&) = delete;
  EmulatorProcess& operator=(const EmulatorProcess&) = delete;

  const std::string& ptyPath() const { return mPtyPath; }
  // Reads the program's further output lines until one contains text
  // (true) or the time is up (false); the lines read are kept.
  bool waitForOutput(const std::string& text, std::chrono::milliseconds timeout);
  // Writes the line and a line feed to the program's standard input;
  // false when that fails.
  bool tell(const std::string& line);
  // Every output line read after the first one.
  const std::vector<std::string>& output() const { return mLines; }
  // Sends SIGTERM and waits: the exit code, or -1 when it did not exit by
  // itself.
  int stop();

 private:
  pid_t mChild = -1;
  int mOutput = -1;
  int mInput = -1;
  std::string mPtyPath;
  std::vector<std::string> mLines;
  std::string mPartial;
};

}  // namespace SerialEmu
