// The application object of the splash program's window layer over GTK: it
// opens the display, loads the main interface file, holds the delegate and
// the windows, and runs the launch and the event loop until the program is
// ended from outside. One instance per process, on the main thread.
#pragma once

#include <chrono>
#include <memory>
#include <vector>

#include "launch/BundleInfo.h"
#include "launch/TerminationSignals.h"

namespace Splash {

class InterfaceFile;
class Window;

// Told of the application's launch. Called on the main thread.
class ApplicationDelegate {
 public:
  virtual ~ApplicationDelegate() = default;
  // The interface file that holds the delegate has loaded and is connected.
  virtual void awakeFromNib() {}
  // The windows visible at launch are shown; the event loop starts next.
  virtual void applicationDidFinishLaunching() {}
};

class Application {
 public:
  // Takes the termination signals (see TerminationSignals): construct it
  // first thing in main, before any other thread starts.
  explicit Application(const BundleInfo& bundle);
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // The one live instance; it must exist.
  static Application& shared();
  static Application* current();

  // The whole launch (see LaunchSequence); returns the exit code.
  int run(int argc, char** argv);

  // Sets the program's name and class and opens the display; takes the
  // toolkit's own options out of the arguments. False when no display can be
  // opened. Called once per process.
  bool openDisplay(int& argc, char**& argv);
  // Loads the bundle's main interface file; false (with a message on the
  // standard error) when it cannot be loaded.
  bool loadMainInterface();
  InterfaceFile* mainInterface() const { return mInterface.get(); }

  const BundleInfo& bundle() const { return mBundle; }

  // Not owned: the interface file that made the delegate owns it.
  void setDelegate(ApplicationDelegate* delegate) { mDelegate = delegate; }
  ApplicationDelegate* delegate() const { return mDelegate; }

  // Makes the application active whatever other application is active:
  // its first visible window that can become key becomes the key window.
  void activateIgnoringOtherApps();
  // Brings every visible window of the application in front of all other
  // windows, keeping their order among themselves.
  void arrangeInFront();

  // Blocks the main thread for the duration; returns early when the program
  // is ended from outside meanwhile.
  void sleepOnMainThread(std::chrono::milliseconds duration);
  bool terminationRequested() { return mSignals.requested(); }

  // Windows register themselves while they live, and say when they are
  // ordered to the front.
  void addWindow(Window* window);
  void removeWindow(Window* window);
  void windowOrderedFront(Window* window);
  // The application's windows from back to front.
  const std::vector<Window*>& windows() const { return mWindows; }

 private:
  class Launch;

  BundleInfo mBundle;
  TerminationSignals mSignals;
  ApplicationDelegate* mDelegate = nullptr;
  std::vector<Window*> mWindows;
  std::unique_ptr<InterfaceFile> mInterface;
};

// The program's entry: runs the application with the splash program's
// bundle information and returns its exit code.
int applicationMain(int argc, char** argv);

}  // namespace Splash
