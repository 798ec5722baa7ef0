// The splash program's main window: borderless whatever its interface file
// asks for, movable by dragging its background, able to become the key window,
// at the normal level.
#pragma once

#include "ui/Window.h"

namespace Splash {

class MainWindow : public Window {
 public:
  // The requested style is ignored: the window is always borderless, with a
  // buffered backing store and not deferred.
  MainWindow(GtkWindow* window, const WindowStyle& requested);

  // Always true, so that the borderless window can take the keyboard focus.
  bool canBecomeKeyWindow() const override;

  // Makes the window key and brings it to the front, then brings every window
  // of the application to the front.
  void setWindowVisible();
};

}  // namespace Splash
