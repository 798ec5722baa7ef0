// How a window is asked to look and behave: its style bits (title bar, close
// button, resizing), its backing store, whether its window-system window is
// made at once, and its level; and what each means for a desktop window.
#pragma once

namespace Splash {

// Style bits; no bit set is the borderless style.
enum WindowStyleMask : unsigned {
  kBorderlessWindowMask = 0,
  kTitledWindowMask = 1u << 0,
  kClosableWindowMask = 1u << 1,
  kMiniaturizableWindowMask = 1u << 2,
  kResizableWindowMask = 1u << 3,
};

enum class BackingStore { Retained = 0, Nonretained = 1, Buffered = 2 };

struct WindowStyle {
  unsigned styleMask = kBorderlessWindowMask;
  BackingStore backing = BackingStore::Buffered;
  bool defer = false;  // false: the window-system window is made with the window
};

constexpr int kNormalWindowLevel = 0;
constexpr int kFloatingWindowLevel = 3;

// The borderless, buffered, not deferred style.
WindowStyle borderlessStyle();

// The style bits that a window description with these traits asks for.
unsigned styleMaskFor(bool decorated, bool resizable, bool deletable);

// What the style means on the desktop.
struct WindowTraits {
  bool decorated = false;  // title bar and frame drawn by the window manager
  bool resizable = false;
  bool deletable = false;  // offers a close button
};
WindowTraits traitsFor(unsigned styleMask);

// Levels above the normal one keep the window above normal windows.
bool keepsAbove(int level);

// By default only windows with a title bar can become the key window.
bool canBecomeKeyByDefault(unsigned styleMask);

}  // namespace Splash
