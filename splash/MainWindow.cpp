// The splash program's main window.
#include "MainWindow.h"

#include "ui/Application.h"

namespace Splash {

// Sets up the borderless main window and brings it forward together with the application's other
// visible windows.
MainWindow::MainWindow(GtkWindow* window, const WindowStyle& /*requested*/)
    : Window(window, borderlessStyle()) {
  setMovableByWindowBackground(true);
  setAcceptsMouseMovedEvents(true);
  setLevel(kNormalWindowLevel);
}

bool MainWindow::canBecomeKeyWindow() const { return true; }

void MainWindow::setWindowVisible() {
  makeKeyAndOrderFront();
  // shared() throws std::logic_error when no Application exists.
  Application::shared().arrangeInFront();
}

}  // namespace Splash
