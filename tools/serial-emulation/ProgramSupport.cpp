// The shared part of the emulator programs.
#include "serial-emulation/ProgramSupport.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iterator>
#include <thread>

namespace SerialEmu {

namespace {

// Reads numbers and files for the emulator programs and runs their serving loop. The signal
// handler only sets this flag, which serveUntilStopped looks at every 50 ms, so start's work goes
// on in other threads meanwhile.
volatile std::sig_atomic_t gStop = 0;

void onSignal(int) { gStop = 1; }

}  // namespace

bool parseNumber(const char* text, unsigned long maximum, unsigned long& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtoul(text, &end, 0);
  // With maximum 255, "0x10" gives 16, while "", "12x" and "256" are refused; value is overwritten
  // even then.
  return errno == 0 && end != text && *end == '\0' && value <= maximum && text[0] != '-';
}

std::optional<Bytes> readFile(const char* path, std::size_t maximum) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() > maximum) return std::nullopt;
  return bytes;
}

int serveUntilStopped(const char* program, const std::function<std::string()>& start) {
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  try {
    const std::string path = start();
    std::printf("pty %s\n", path.c_str());
    // Output to a pipe is buffered in blocks, so without the flush a parent waiting for this line
    // would not see it.
    std::fflush(stdout);
    while (!gStop) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", program, e.what());
    return 1;
  }
  return 0;
}

}  // namespace SerialEmu
