// Child processes, a private Xvfb server and an Xlib probe for the splash
// program's window tests.
#include "XServer.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

extern char** environ;

namespace SplashTest {

namespace fs = std::filesystem;

// ---- Child processes ----

ChildProcess::~ChildProcess() {
  if (running()) {
    ::kill(mPid, SIGKILL);
    int status = 0;
    while (::waitpid(mPid, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

bool ChildProcess::start(const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::string>& environment, const fs::path& outputFile) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    const auto eq = entry.find('=');
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const std::string& change : environment) {
    const auto eq = change.find('=');
    if (eq == std::string::npos) {
      env.erase(change);
    } else {
      env[change.substr(0, eq)] = change.substr(eq + 1);
    }
  }
  std::vector<std::string> envStrings;
  for (const auto& [name, value] : env) envStrings.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);

  std::vector<std::string> argStrings{program};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : argStrings) argv.push_back(s.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);

  // The child starts with no signal blocked and the usual dispositions, even
  // where the test itself has taken termination signals.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGUSR1}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  const int err = posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) return false;
  mPid = pid;
  mStatus.reset();
  return true;
}

bool ChildProcess::running() {
  if (mPid < 0 || mStatus) return false;
  int status = 0;
  const pid_t r = ::waitpid(mPid, &status, WNOHANG);
  if (r == mPid) {
    mStatus = status;
    return false;
  }
  return r == 0;
}

bool ChildProcess::signal(int sig) { return running() && ::kill(mPid, sig) == 0; }

std::optional<int> ChildProcess::waitForExit(std::chrono::milliseconds timeout) {
  waitUntil([this] { return !running(); }, timeout, 5ms);
  return mStatus;
}

std::string describeStatus(int status) {
  std::ostringstream out;
  if (WIFEXITED(status)) {
    out << "exit status " << WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    out << "killed by signal " << WTERMSIG(status) << " (" << strsignal(WTERMSIG(status)) << ")";
  } else {
    out << "wait status " << status;
  }
  return out.str();
}

// ---- Xvfb ----

namespace {

std::optional<fs::path> findProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (dir.empty()) continue;
    const fs::path candidate = fs::path(dir) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

std::string tailOf(const fs::path& file) {
  std::ifstream in(file);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return all.size() > 600 ? all.substr(all.size() - 600) : all;
}

}  // namespace

std::unique_ptr<Xvfb> Xvfb::start(std::string& why) {
  const auto program = findProgram("Xvfb");
  if (!program) {
    why = "Xvfb is not installed (scripts/install-deps.sh installs it)";
    return nullptr;
  }
  int fds[2];
  if (::pipe(fds) != 0) {
    why = std::string("pipe: ") + std::strerror(errno);
    return nullptr;
  }
  ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);

  static std::atomic<int> counter{0};
  std::unique_ptr<Xvfb> server(new Xvfb());
  server->mLogFile = fs::temp_directory_path() / ("splash-xvfb-" + std::to_string(::getpid()) +
                                                  "-" + std::to_string(counter++) + ".log");
  const bool started = server->mProcess.start(program->string(),
                                              {"-displayfd", std::to_string(fds[1]), "-screen", "0",
                                               "1024x768x24", "-nolisten", "tcp", "-noreset"},
                                              {}, server->mLogFile);
  ::close(fds[1]);
  if (!started) {
    ::close(fds[0]);
    why = "Xvfb could not be started";
    return nullptr;
  }

  // Xvfb writes its display number once it accepts connections.
  std::string number;
  const auto end = std::chrono::steady_clock::now() + 30s;
  while (number.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd pfd{.fd = fds[0], .events = POLLIN, .revents = 0};
    const int ready = ::poll(&pfd, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char buffer[32];
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    number.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  while (!number.empty() && (number.back() == '\n' || number.back() == '\r')) number.pop_back();
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
    why = "Xvfb did not come up: " + tailOf(server->mLogFile);
    return nullptr;
  }
  server->mDisplay = ":" + number;
  return server;
}

Xvfb::~Xvfb() {
  if (mProcess.signal(SIGTERM)) mProcess.waitForExit(10s);
  std::error_code ec;
  fs::remove(mLogFile, ec);
}

// ---- Images ----

Box differingBox(const Image& a, const Image& b) {
  Box box{.left = a.width, .top = a.height, .right = -1, .bottom = -1};
  if (a.width != b.width || a.height != b.height) {
    return Box{.left = 0, .top = 0, .right = a.width - 1, .bottom = a.height - 1};
  }
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      if (a.at(x, y) == b.at(x, y)) continue;
      box.left = std::min(box.left, x);
      box.right = std::max(box.right, x);
      box.top = std::min(box.top, y);
      box.bottom = std::max(box.bottom, y);
    }
  }
  if (box.right < 0) return Box{};
  return box;
}

// ---- Probe ----

namespace {

std::set<::Display*>& probeDisplays() {
  static std::set<::Display*> displays;
  return displays;
}

XErrorHandler gPreviousHandler = nullptr;

// Errors on a probe's own connection (a window that went away meanwhile) are
// answers, not faults; the rest go to the handler that was there before.
int probeErrorHandler(::Display* display, XErrorEvent* event) {
  if (probeDisplays().count(display) != 0) return 0;
  return gPreviousHandler != nullptr ? gPreviousHandler(display, event) : 0;
}

}  // namespace

std::unique_ptr<XProbe> XProbe::open(const std::string& displayName) {
  ::Display* display = XOpenDisplay(displayName.c_str());
  if (display == nullptr) return nullptr;
  std::unique_ptr<XProbe> probe(new XProbe());
  probe->mDisplay = display;
  probe->mRoot = DefaultRootWindow(display);
  if (probeDisplays().empty()) gPreviousHandler = XSetErrorHandler(&probeErrorHandler);
  probeDisplays().insert(display);
  XSelectInput(display, probe->mRoot, SubstructureNotifyMask);
  XSync(display, False);
  return probe;
}

XProbe::~XProbe() {
  probeDisplays().erase(mDisplay);
  XCloseDisplay(mDisplay);
  if (probeDisplays().empty()) XSetErrorHandler(gPreviousHandler);
}

void XProbe::pump(std::chrono::milliseconds wait) {
  XFlush(mDisplay);
  if (XPending(mDisplay) == 0 && wait.count() > 0) {
    pollfd pfd{.fd = ConnectionNumber(mDisplay), .events = POLLIN, .revents = 0};
    ::poll(&pfd, 1, static_cast<int>(wait.count()));
  }
  const Atom protocols = XInternAtom(mDisplay, "WM_PROTOCOLS", False);
  const Atom ping = XInternAtom(mDisplay, "_NET_WM_PING", False);
  while (XPending(mDisplay) > 0) {
    XEvent event;
    XNextEvent(mDisplay, &event);
    if (event.type == MapNotify) {
      mMapped.emplace(event.xmap.window, std::chrono::steady_clock::now());
    } else if (event.type == ClientMessage && event.xclient.window == mRoot &&
               event.xclient.message_type == protocols &&
               static_cast<Atom>(event.xclient.data.l[0]) == ping) {
      mPongs.push_back(event.xclient.data.l[1]);
    }
  }
}

std::vector<::Window> XProbe::toplevelsNamed(const std::string& name) {
  std::vector<::Window> found;
  ::Window rootReturn = 0, parent = 0;
  ::Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(mDisplay, mRoot, &rootReturn, &parent, &children, &count) == 0) return found;
  for (unsigned i = 0; i < count; ++i) {
    const ::Window child = children[i];
    std::string title = text(child, "_NET_WM_NAME");
    if (title.empty()) title = text(child, "WM_NAME");
    if (title != name) continue;
    const std::vector<long> leader = cardinals(child, "WM_CLIENT_LEADER");
    if (!leader.empty() && static_cast<::Window>(leader[0]) == child) continue;
    found.push_back(child);
  }
  if (children != nullptr) XFree(children);
  return found;
}

::Window XProbe::waitForToplevel(const std::string& name, std::chrono::milliseconds timeout) {
  ::Window window = 0;
  waitUntil(
      [&] {
        pump(0ms);
        const auto found = toplevelsNamed(name);
        if (!found.empty()) window = found.front();
        return window != 0;
      },
      timeout, 5ms);
  return window;
}

bool XProbe::exists(::Window window) { return mapState(window) >= 0; }

int XProbe::mapState(::Window window) {
  XWindowAttributes attributes;
  if (XGetWindowAttributes(mDisplay, window, &attributes) == 0) return -1;
  return attributes.map_state;
}

bool XProbe::waitForMapState(::Window window, int state, std::chrono::milliseconds timeout) {
  return waitUntil(
      [&] {
        pump(0ms);
        return mapState(window) == state;
      },
      timeout);
}

std::optional<std::chrono::steady_clock::time_point> XProbe::firstMapped(::Window window) {
  pump(0ms);
  const auto it = mMapped.find(window);
  if (it == mMapped.end()) return std::nullopt;
  return it->second;
}

bool XProbe::waitUntilGone(::Window window, std::chrono::milliseconds timeout) {
  return waitUntil(
      [&] {
        pump(0ms);
        return !exists(window);
      },
      timeout);
}

namespace {

struct Property {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned char* data = nullptr;
  ~Property() {
    if (data != nullptr) XFree(data);
  }
};

bool readProperty(::Display* display, ::Window window, const char* name, Property& out) {
  const Atom atom = XInternAtom(display, name, False);
  unsigned long after = 0;
  return XGetWindowProperty(display, window, atom, 0, 4096, False, AnyPropertyType, &out.type,
                            &out.format, &out.count, &after, &out.data) == Success &&
         out.type != None;
}

}  // namespace

std::vector<std::string> XProbe::atoms(::Window window, const char* property) {
  std::vector<std::string> names;
  Property p;
  if (!readProperty(mDisplay, window, property, p) || p.type != XA_ATOM || p.format != 32) {
    return names;
  }
  const auto* values = reinterpret_cast<const Atom*>(p.data);
  for (unsigned long i = 0; i < p.count; ++i) {
    char* atomName = XGetAtomName(mDisplay, values[i]);
    if (atomName != nullptr) {
      names.emplace_back(atomName);
      XFree(atomName);
    }
  }
  return names;
}

std::vector<long> XProbe::cardinals(::Window window, const char* property) {
  std::vector<long> values;
  Property p;
  if (!readProperty(mDisplay, window, property, p) || p.format != 32) return values;
  const auto* longs = reinterpret_cast<const long*>(p.data);
  values.assign(longs, longs + p.count);
  return values;
}

std::string XProbe::text(::Window window, const char* property) {
  Property p;
  if (!readProperty(mDisplay, window, property, p) || p.format != 8) return {};
  return std::string(reinterpret_cast<const char*>(p.data), p.count);
}

std::pair<std::string, std::string> XProbe::wmClass(::Window window) {
  XClassHint hint{nullptr, nullptr};
  std::pair<std::string, std::string> result;
  if (XGetClassHint(mDisplay, window, &hint) != 0) {
    if (hint.res_name != nullptr) result.first = hint.res_name;
    if (hint.res_class != nullptr) result.second = hint.res_class;
    if (hint.res_name != nullptr) XFree(hint.res_name);
    if (hint.res_class != nullptr) XFree(hint.res_class);
  }
  return result;
}

std::optional<bool> XProbe::acceptsInput(::Window window) {
  XWMHints* hints = XGetWMHints(mDisplay, window);
  if (hints == nullptr) return std::nullopt;
  std::optional<bool> input;
  if ((hints->flags & InputHint) != 0) input = hints->input != False;
  XFree(hints);
  return input;
}

std::pair<int, int> XProbe::position(::Window window) {
  int x = 0, y = 0;
  ::Window child = 0;
  XTranslateCoordinates(mDisplay, window, mRoot, 0, 0, &x, &y, &child);
  return {x, y};
}

std::pair<int, int> XProbe::size(::Window window) {
  XWindowAttributes attributes;
  if (XGetWindowAttributes(mDisplay, window, &attributes) == 0) return {0, 0};
  return {attributes.width, attributes.height};
}

::Window XProbe::inputFocus() {
  ::Window focus = 0;
  int revert = 0;
  XGetInputFocus(mDisplay, &focus, &revert);
  return focus;
}

bool XProbe::waitForFocus(::Window window, std::chrono::milliseconds timeout) {
  return waitUntil([&] { return inputFocus() == window; }, timeout);
}

std::vector<::Window> XProbe::stackingOrder() {
  std::vector<::Window> order;
  ::Window rootReturn = 0, parent = 0;
  ::Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(mDisplay, mRoot, &rootReturn, &parent, &children, &count) != 0) {
    order.assign(children, children + count);
    if (children != nullptr) XFree(children);
  }
  return order;
}

Image XProbe::grab(::Window window) {
  Image image;
  const auto [width, height] = size(window);
  if (width <= 0 || height <= 0) return image;
  XImage* x = XGetImage(mDisplay, window, 0, 0, static_cast<unsigned>(width),
                        static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (x == nullptr) return image;
  image.width = width;
  image.height = height;
  image.pixels.resize(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int col = 0; col < width; ++col) {
      image.pixels[static_cast<std::size_t>(y) * width + col] = XGetPixel(x, col, y);
    }
  }
  XDestroyImage(x);
  return image;
}

bool XProbe::hasXTest() {
  int event = 0, error = 0, major = 0, minor = 0;
  return XTestQueryExtension(mDisplay, &event, &error, &major, &minor) != False;
}

void XProbe::movePointer(int x, int y) {
  XTestFakeMotionEvent(mDisplay, -1, x, y, CurrentTime);
  XSync(mDisplay, False);
}

void XProbe::pressButton(unsigned button) {
  XTestFakeButtonEvent(mDisplay, button, True, CurrentTime);
  XSync(mDisplay, False);
}

void XProbe::releaseButton(unsigned button) {
  XTestFakeButtonEvent(mDisplay, button, False, CurrentTime);
  XSync(mDisplay, False);
}

namespace {

void sendProtocolMessage(::Display* display, ::Window window, const char* protocol, long data1,
                         long data2) {
  XEvent event;
  std::memset(&event, 0, sizeof event);
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, protocol, False));
  event.xclient.data.l[1] = data1;
  event.xclient.data.l[2] = data2;
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
}

}  // namespace

void XProbe::requestClose(::Window window) {
  sendProtocolMessage(mDisplay, window, "WM_DELETE_WINDOW", CurrentTime, 0);
}

bool XProbe::ping(::Window window, std::chrono::milliseconds timeout) {
  const long token = mNextPing++;
  sendProtocolMessage(mDisplay, window, "_NET_WM_PING", token, static_cast<long>(window));
  return waitUntil(
      [&] {
        pump(10ms);
        return std::find(mPongs.begin(), mPongs.end(), token) != mPongs.end();
      },
      timeout, 0ms);
}

}  // namespace SplashTest
