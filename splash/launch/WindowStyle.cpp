// Meaning of window styles and levels for a desktop window.
#include "launch/WindowStyle.h"

namespace Splash {

// Translates between style bits and the traits of a desktop window. styleMaskFor and traitsFor
// work in opposite directions, but the miniaturizable bit, set along with the title bit, has no
// trait of its own.
WindowStyle borderlessStyle() {
  return WindowStyle{
      .styleMask = kBorderlessWindowMask, .backing = BackingStore::Buffered, .defer = false};
}

unsigned styleMaskFor(bool decorated, bool resizable, bool deletable) {
  // A decorated, deletable window that cannot be resized gives 1 | 4 | 2 = 7.
  unsigned mask = kBorderlessWindowMask;
  if (decorated) mask |= kTitledWindowMask | kMiniaturizableWindowMask;
  if (resizable) mask |= kResizableWindowMask;
  if (deletable) mask |= kClosableWindowMask;
  return mask;
}

WindowTraits traitsFor(unsigned styleMask) {
  return WindowTraits{.decorated = (styleMask & kTitledWindowMask) != 0,
                      .resizable = (styleMask & kResizableWindowMask) != 0,
                      .deletable = (styleMask & kClosableWindowMask) != 0};
}

bool keepsAbove(int level) { return level > kNormalWindowLevel; }

bool canBecomeKeyByDefault(unsigned styleMask) { return (styleMask & kTitledWindowMask) != 0; }

}  // namespace Splash
