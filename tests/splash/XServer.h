// Test support for the splash program's window tests: child processes, a
// private Xvfb server on a free display, and a probe that watches and drives
// that server through its own Xlib connection (window properties, map state,
// focus, stacking, screenshots, synthetic pointer input through XTEST).
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace SplashTest {

using namespace std::chrono_literals;

// A program started with posix_spawn; killed and reaped when the object goes
// while it still runs.
class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // `environment` changes the test's own environment: "NAME=value" sets,
  // "NAME" alone removes. Standard output and error go to `outputFile`.
  // Descriptors without close-on-exec are inherited.
  bool start(const std::string& program, const std::vector<std::string>& args,
             const std::vector<std::string>& environment, const std::filesystem::path& outputFile);

  pid_t pid() const { return mPid; }
  bool running();
  bool signal(int sig);
  // The wait status once the process has ended within the timeout.
  std::optional<int> waitForExit(std::chrono::milliseconds timeout);

 private:
  pid_t mPid = -1;
  std::optional<int> mStatus;
};

// Text form of a wait status, for failure messages.
std::string describeStatus(int status);

// A private X server.
class Xvfb {
 public:
  // Starts Xvfb on a free display. Null, with the reason in `why`, when no X
  // server can be started here.
  static std::unique_ptr<Xvfb> start(std::string& why);
  ~Xvfb();

  const std::string& display() const { return mDisplay; }

 private:
  Xvfb() = default;
  ChildProcess mProcess;
  std::filesystem::path mLogFile;
  std::string mDisplay;
};

struct Image {
  int width = 0;
  int height = 0;
  std::vector<unsigned long> pixels;  // row by row
  unsigned long at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// Bounding box of the pixels that differ between two images of one size.
struct Box {
  int left = 0, top = 0, right = -1, bottom = -1;  // inclusive; empty when right < left
  bool empty() const { return right < left; }
  int width() const { return right - left + 1; }
  int height() const { return bottom - top + 1; }
};
Box differingBox(const Image& a, const Image& b);

class XProbe {
 public:
  // Connects to the display and starts watching the top-level windows being
  // mapped. Null when the display cannot be opened.
  static std::unique_ptr<XProbe> open(const std::string& display);
  ~XProbe();
  XProbe(const XProbe&) = delete;
  XProbe& operator=(const XProbe&) = delete;

  ::Display* display() const { return mDisplay; }
  ::Window root() const { return mRoot; }

  // Top-level windows (children of the root) with that name, without the
  // client leader windows that toolkits make alongside their windows.
  std::vector<::Window> toplevelsNamed(const std::string& name);
  // The first such window within the timeout, or 0.
  ::Window waitForToplevel(const std::string& name, std::chrono::milliseconds timeout);

  bool exists(::Window window);
  // IsUnmapped, IsUnviewable or IsViewable; -1 when the window is gone.
  int mapState(::Window window);
  bool waitForMapState(::Window window, int state, std::chrono::milliseconds timeout);
  // When the probe first saw the window mapped (it watches from its start).
  std::optional<std::chrono::steady_clock::time_point> firstMapped(::Window window);
  bool waitUntilGone(::Window window, std::chrono::milliseconds timeout);

  // Window properties; empty when missing or of another type.
  std::vector<std::string> atoms(::Window window, const char* property);
  std::vector<long> cardinals(::Window window, const char* property);
  std::string text(::Window window, const char* property);
  // WM_CLASS as (instance, class).
  std::pair<std::string, std::string> wmClass(::Window window);
  // The input flag of WM_HINTS; nullopt when the window gives none.
  std::optional<bool> acceptsInput(::Window window);

  // Position of the window's origin on the root window.
  std::pair<int, int> position(::Window window);
  std::pair<int, int> size(::Window window);
  ::Window inputFocus();
  bool waitForFocus(::Window window, std::chrono::milliseconds timeout);
  // The root's children from bottom to top.
  std::vector<::Window> stackingOrder();

  // The window's pixels as the server has them.
  Image grab(::Window window);

  // Synthetic pointer input (XTEST), in root coordinates.
  bool hasXTest();
  void movePointer(int x, int y);
  void pressButton(unsigned button);
  void releaseButton(unsigned button);

  // Asks the window to close, as a window manager does.
  void requestClose(::Window window);
  // Pings the window's client and waits for its answer: every event sent to
  // the client before has reached it by then. False without an answer.
  bool ping(::Window window, std::chrono::milliseconds timeout);

 private:
  XProbe() = default;
  // Reads the events that have arrived, waiting up to `wait` for the first.
  void pump(std::chrono::milliseconds wait);

  ::Display* mDisplay = nullptr;
  ::Window mRoot = 0;
  long mNextPing = 1000;
  std::vector<long> mPongs;
  std::map<::Window, std::chrono::steady_clock::time_point> mMapped;
};

// Polls `done` until it is true or the timeout passes; the timeout is only a
// safety net.
template <typename Done>
bool waitUntil(Done done, std::chrono::milliseconds timeout, std::chrono::milliseconds step = 20ms);

}  // namespace SplashTest

#include <thread>

template <typename Done>
bool SplashTest::waitUntil(Done done, std::chrono::milliseconds timeout,
                           std::chrono::milliseconds step) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(step);
  }
}
