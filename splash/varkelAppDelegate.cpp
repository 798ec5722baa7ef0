// The splash program's application delegate.
#include "varkelAppDelegate.h"

#include "launch/LaunchSequence.h"

namespace Splash {

void varkelAppDelegate::awakeFromNib() { Application::shared().sleepOnMainThread(kLaunchPause); }

void varkelAppDelegate::applicationDidFinishLaunching() {
  Application::shared().activateIgnoringOtherApps();
  if (progress) progress->startAnimation();
}

}  // namespace Splash
