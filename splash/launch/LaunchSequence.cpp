// The launch order of the splash program.
#include "launch/LaunchSequence.h"

namespace Splash {

int runLaunchSequence(LaunchSteps& steps) {
  if (!steps.openDisplay()) return kExitNoDisplay;
  if (!steps.loadMainInterface()) return kExitNoInterface;
  steps.awakeFromInterface();
  if (!steps.terminationRequested()) {
    steps.showWindowsVisibleAtLaunch();
    steps.finishLaunching();
    steps.runUntilTerminated();
  }
  steps.closeInterface();
  return kExitEnded;
}

}  // namespace Splash
