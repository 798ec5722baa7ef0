// A top-level window of the window layer over GTK, with the style, level,
// key-window and ordering operations the program's windows build on.
// Main thread only.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "launch/WindowStyle.h"

namespace Splash {

class Window {
 public:
  // Takes over a top-level GtkWindow (from an interface file, or new) whose
  // size is the content size, and gives it the style: decorations, resizing
  // and close button from the style bits; without deferral its window-system
  // window is made at once, hidden. The application registers the window.
  Window(GtkWindow* window, const WindowStyle& style);
  virtual ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Whether the window may become the key window (take the keyboard focus).
  // By default only a window with a title bar may.
  virtual bool canBecomeKeyWindow() const;

  const WindowStyle& style() const { return mStyle; }
  void setTitle(const std::string& title);

  // Dragging the window's background with the first button moves it.
  void setMovableByWindowBackground(bool movable);
  bool isMovableByWindowBackground() const { return mMovable; }
  // The window receives pointer motion events.
  void setAcceptsMouseMovedEvents(bool accepts);
  void setLevel(int level);
  int level() const { return mLevel; }

  // Shows the window and raises it above the application's other windows.
  void orderFront();
  // Raises the window without changing its place among the application's
  // windows.
  void raise();
  // Gives the window the keyboard focus, when it can become key.
  void makeKeyWindow();
  void makeKeyAndOrderFront();
  // Hides the window.
  void orderOut();
  bool isVisible() const;

  GtkWindow* gtkWindow() const { return mWindow; }

 private:
  static gboolean onButtonPress(GtkWidget* widget, GdkEventButton* event, gpointer self);
  static gboolean onDelete(GtkWidget* widget, GdkEvent* event, gpointer self);
  void applyFocusPolicy();

  GtkWindow* mWindow;
  WindowStyle mStyle;
  bool mMovable = false;
  int mLevel = kNormalWindowLevel;
};

}  // namespace Splash
