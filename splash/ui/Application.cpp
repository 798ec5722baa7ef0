// The application object of the window layer over GTK and the program entry
// that runs it.
#include "ui/Application.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <string>

#include "launch/LaunchSequence.h"
#include "ui/InterfaceFile.h"
#include "ui/Window.h"

namespace Splash {

namespace {

// Runs the program over GTK around one Application, reachable through gCurrent. applicationMain
// constructs it and calls run, which passes a Launch to runLaunchSequence; the steps of Launch
// then call back into the Application. The launch pause and the event loop both learn of
// termination through mSignals. mWindows is kept from back to front, and raising windows and
// choosing the key window rely on that order.
Application* gCurrent = nullptr;

std::string programName(int argc, char** argv) {
  if (argc < 1 || argv == nullptr || argv[0] == nullptr) return "splash";
  gchar* base = g_path_get_basename(argv[0]);
  std::string name(base);
  g_free(base);
  return name;
}

}  // namespace

// The launch steps over GTK.
class Application::Launch : public LaunchSteps {
 public:
  Launch(Application& app, int argc, char** argv)
      : mApp(app), mArgc(argc), mArgv(argv), mName(programName(argc, argv)) {}

  bool openDisplay() override {
    if (mApp.openDisplay(mArgc, mArgv)) return true;
    const char* display = gdk_get_display_arg_name();
    // A display named on the command line is reported in preference to the environment's.
    if (display == nullptr) display = g_getenv("DISPLAY");
    g_printerr("%s: cannot open display %s\n", mName.c_str(),
               display != nullptr ? display : "(none set)");
    return false;
  }

  bool loadMainInterface() override { return mApp.loadMainInterface(); }

  void awakeFromInterface() override { mApp.mInterface->awakeFromNib(); }

  bool terminationRequested() override { return mApp.terminationRequested(); }

  void showWindowsVisibleAtLaunch() override {
    for (Window* window : mApp.mInterface->windowsVisibleAtLaunch()) window->orderFront();
  }

  void finishLaunching() override {
    if (mApp.mDelegate != nullptr) mApp.mDelegate->applicationDidFinishLaunching();
  }

  void runUntilTerminated() override {
    const guint watch = g_unix_fd_add(mApp.mSignals.fd(), G_IO_IN, &Launch::onSignal, this);
    // A signal read before the watch existed no longer makes the descriptor readable, so the
    // remembered flag is checked before the loop is entered. One that arrives after this check
    // leaves the descriptor readable, and the loop quits through onSignal.
    if (!mApp.terminationRequested()) gtk_main();
    g_source_remove(watch);
  }

  void closeInterface() override {
    mApp.mInterface.reset();
    mApp.mDelegate = nullptr;
    // The event loop has ended and will not send queued requests any more, so they are flushed
    // here.
    if (GdkDisplay* display = gdk_display_get_default()) gdk_display_flush(display);
  }

 private:
  static gboolean onSignal(gint, GIOCondition, gpointer data) {
    auto* self = static_cast<Launch*>(data);
    // The check also reads the descriptor, which would otherwise stay readable and call this
    // again. gtk_main_quit needs a running main loop.
    if (self->mApp.terminationRequested() && gtk_main_level() > 0) gtk_main_quit();
    return G_SOURCE_CONTINUE;
  }

  Application& mApp;
  int mArgc;
  char** mArgv;
  std::string mName;
};

Application::Application(const BundleInfo& bundle) : mBundle(bundle) {
  // The members are already built at this point, so throwing destroys mSignals again, while
  // gCurrent keeps naming the first instance.
  if (gCurrent != nullptr) throw std::logic_error("an application already exists");
  gCurrent = this;
}

Application::~Application() {
  // The interface refers back to this application, so it is destroyed while shared() and the other
  // members still work.
  mInterface.reset();
  gCurrent = nullptr;
}

Application& Application::shared() {
  if (gCurrent == nullptr) throw std::logic_error("no application exists");
  return *gCurrent;
}

Application* Application::current() { return gCurrent; }

int Application::run(int argc, char** argv) {
  Launch launch(*this, argc, argv);
  return runLaunchSequence(launch);
}

bool Application::openDisplay(int& argc, char**& argv) {
  static bool named = false;
  if (!named) {
    // GLib expects the application name to be set only once, so a repeated call skips it, even
    // after a failed opening.
    named = true;
    g_set_application_name(mBundle.displayName.c_str());
  }
  if (!gtk_init_check(&argc, &argv)) return false;
  // Set after the toolkit's start-up, which would put its own class in.
  gdk_set_program_class(mBundle.identifier.c_str());
  return true;
}

bool Application::loadMainInterface() {
  std::string error;
  mInterface = loadInterfaceFile(*this, mBundle.mainInterface, error);
  if (mInterface) return true;
  g_printerr("%s: cannot load the interface file \"%s\": %s\n", g_get_prgname(),
             mBundle.mainInterface.c_str(), error.c_str());
  return false;
}

void Application::activateIgnoringOtherApps() {
  arrangeInFront();
  // Walking backwards starts at the frontmost window, and the first one that qualifies ends the
  // search.
  for (auto it = mWindows.rbegin(); it != mWindows.rend(); ++it) {
    if ((*it)->isVisible() && (*it)->canBecomeKeyWindow()) {
      (*it)->makeKeyWindow();
      break;
    }
  }
}

void Application::arrangeInFront() {
  // Raising from back to front keeps the order: with A, B, C, the last one raised is C, which
  // stays on top.
  for (Window* window : mWindows) {
    if (window->isVisible()) window->raise();
  }
}

void Application::sleepOnMainThread(std::chrono::milliseconds duration) {
  // The result can be dropped because terminationRequested() still reports a signal that cut the
  // pause short.
  mSignals.pause(duration);
}

void Application::addWindow(Window* window) {
  mWindows.push_back(window);
  if (mBundle.agent) {
    gtk_window_set_skip_taskbar_hint(window->gtkWindow(), TRUE);
    gtk_window_set_skip_pager_hint(window->gtkWindow(), TRUE);
  }
}

void Application::windowOrderedFront(Window* window) {
  auto it = std::find(mWindows.begin(), mWindows.end(), window);
  // The rotation moves the window to the end and keeps the order of the others: ordering A front
  // in A, B, C gives B, C, A. An unregistered window changes nothing.
  if (it != mWindows.end()) std::rotate(it, it + 1, mWindows.end());
}

void Application::removeWindow(Window* window) {
  mWindows.erase(std::remove(mWindows.begin(), mWindows.end(), window), mWindows.end());
}

int applicationMain(int argc, char** argv) {
  try {
    // When run throws, app is destroyed before the handler prints, so the signal mask is already
    // restored by then.
    Application app(bundleInfo());
    return app.run(argc, argv);
  } catch (const std::exception& e) {
    g_printerr("%s: %s\n", programName(argc, argv).c_str(), e.what());
    return kExitFailed;
  }
}

}  // namespace Splash
