// A progress indicator of the window layer over GTK: a progress bar that,
// while indeterminate and animating, pulses on a timer. Main thread only.
#pragma once

#include <gtk/gtk.h>

#include <chrono>

namespace Splash {

class ProgressIndicator {
 public:
  // Time between two pulses of an animating indeterminate indicator.
  static constexpr std::chrono::milliseconds kPulseInterval{80};

  // Takes a reference to the bar (from an interface file, or new).
  explicit ProgressIndicator(GtkProgressBar* bar);
  ~ProgressIndicator();
  ProgressIndicator(const ProgressIndicator&) = delete;
  ProgressIndicator& operator=(const ProgressIndicator&) = delete;

  void setIndeterminate(bool indeterminate);
  bool isIndeterminate() const { return mIndeterminate; }

  // An indeterminate indicator pulses until stopped; a determinate one only
  // records that it animates.
  void startAnimation();
  void stopAnimation();
  bool isAnimating() const { return mAnimating; }

  GtkProgressBar* gtkProgressBar() const { return mBar; }

 private:
  static gboolean onPulse(gpointer self);
  void updateTimer();

  GtkProgressBar* mBar;
  bool mIndeterminate = true;
  bool mAnimating = false;
  guint mTimer = 0;
};

}  // namespace Splash
