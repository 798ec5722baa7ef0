// Running an emulator program as a child process.
#include "serial-emulation/EmulatorProcess.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

namespace SerialEmu {

// Starts a program with pipes on its standard input and output, and takes the pseudo-terminal path
// from its first output line. After that, tell feeds its input, while waitForOutput collects its
// later lines in mLines, which grows over the object's life. Nothing reads the output between
// calls, so it waits in the pipe. stop ends the child and reaps it, and the destructor calls it
// before closing both pipe ends.
EmulatorProcess::EmulatorProcess(const std::string& program,
                                 const std::vector<std::string>& arguments) {
  int out[2], in[2];
  if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
  if (::pipe(in) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    throw std::runtime_error("pipe failed");
  }
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  mChild = ::fork();
  if (mChild < 0) throw std::runtime_error("fork failed");
  if (mChild == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(in[0], STDIN_FILENO);
    ::close(out[0]);
    ::close(in[1]);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(in[0]);
  mOutput = out[0];
  mInput = in[1];
  std::string line;
  // Read one byte at a time so that nothing past the first line feed is consumed; later output
  // stays in the pipe for waitForOutput.
  char c = 0;
  while (::read(mOutput, &c, 1) == 1 && c != '\n') line += c;
  // If execv fails, the child exits with 127 and the pipe closes, so line is empty and this
  // throws. stop is called here because the destructor does not run for a constructor that throws.
  if (line.rfind("pty ", 0) != 0) {
    stop();
    throw std::runtime_error(program + " did not say where it serves: " + line);
  }
  mPtyPath = line.substr(4);
}

EmulatorProcess::~EmulatorProcess() {
  stop();
  if (mOutput >= 0) ::close(mOutput);
  if (mInput >= 0) ::close(mInput);
}

bool EmulatorProcess::tell(const std::string& line) {
  const std::string text = line + "\n";
  std::size_t done = 0;
  // A pipe may take only part of the text, so the loop goes on from the first unwritten byte.
  while (mInput >= 0 && done < text.size()) {
    const ssize_t n = ::write(mInput, text.data() + done, text.size() - done);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return done == text.size();
}

bool EmulatorProcess::waitForOutput(const std::string& text, std::chrono::milliseconds timeout) {
  const auto contains = [&text](const std::string& line) {
    return line.find(text) != std::string::npos;
  };
  // Lines kept by earlier calls count too, so text that was read before this call is found at
  // once.
  for (const std::string& line : mLines)
    if (contains(line)) return true;
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (mOutput >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd fd{mOutput, POLLIN, 0};
    if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) return false;
    char buffer[4096];
    const ssize_t n = ::read(mOutput, buffer, sizeof buffer);
    if (n <= 0) return false;
    bool found = false;
    for (ssize_t i = 0; i < n; ++i) {
      if (buffer[i] != '\n') {
        // An unfinished line stays in mPartial across reads and calls, and is not searched until
        // its line feed comes.
        mPartial += buffer[i];
        continue;
      }
      mLines.push_back(std::move(mPartial));
      mPartial.clear();
      found = found || contains(mLines.back());
    }
    // Checked only after the whole buffer is split, so lines that follow the match are kept as
    // well.
    if (found) return true;
  }
  return false;
}

int EmulatorProcess::stop() {
  if (mChild <= 0) return -1;
  ::kill(mChild, SIGTERM);
  int status = 0;
  ::waitpid(mChild, &status, 0);
  // Makes a second stop, such as the destructor's, return -1 without signalling a process id that
  // is already reaped.
  mChild = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace SerialEmu
