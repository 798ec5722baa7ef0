// The splash program's application delegate: holds the launch pause while the
// interface wakes, then activates the program and starts the indicator.
#pragma once

#include <memory>

#include "ui/Application.h"
#include "ui/ProgressIndicator.h"

namespace Splash {

class MainWindow;

class varkelAppDelegate : public ApplicationDelegate {
 public:
  // Outlet to the main window's progress indicator (a strong reference).
  std::shared_ptr<ProgressIndicator> progress;

  // The main window; not owned (the interface file owns it).
  MainWindow* window() const { return _window; }
  void setWindow(MainWindow* window) { _window = window; }

  // Blocks the main thread for the launch pause, so that the window shows
  // and animates only afterwards.
  void awakeFromNib() override;
  // Activates the program ignoring other applications, then starts the
  // indicator's animation.
  void applicationDidFinishLaunching() override;

 private:
  MainWindow* _window = nullptr;
};

}  // namespace Splash
