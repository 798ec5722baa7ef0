// The order of the splash program's launch: open the display, load the main
// interface file, wake its objects (which holds the launch pause), show the
// windows that are visible at launch, finish launching, run until ended from
// outside, close the interface. Each step is supplied by the caller.
#pragma once

#include <chrono>

namespace Splash {

// How long the main thread is held while the interface wakes, so that the
// window shows and animates only afterwards.
constexpr std::chrono::seconds kLaunchPause{5};

enum LaunchExitCode : int {
  kExitEnded = 0,        // ended from outside
  kExitNoDisplay = 1,    // the display could not be opened
  kExitNoInterface = 2,  // the main interface file could not be loaded
  kExitFailed = 3,       // the program could not start for another reason
};

// The launch steps. All run on the main thread, in the order above.
class LaunchSteps {
 public:
  virtual ~LaunchSteps() = default;
  virtual bool openDisplay() = 0;         // false: nothing else runs
  virtual bool loadMainInterface() = 0;   // false: nothing else runs
  virtual void awakeFromInterface() = 0;  // may block (the launch pause)
  virtual bool terminationRequested() = 0;
  virtual void showWindowsVisibleAtLaunch() = 0;
  virtual void finishLaunching() = 0;
  virtual void runUntilTerminated() = 0;  // returns once ended from outside
  virtual void closeInterface() = 0;      // runs whenever the interface loaded
};

// Runs the steps and returns the program's exit code. A termination that
// arrives while the interface wakes ends the launch before any window shows.
int runLaunchSequence(LaunchSteps& steps);

}  // namespace Splash
