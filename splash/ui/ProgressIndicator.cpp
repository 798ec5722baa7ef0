// Progress indicators of the window layer over GTK.
#include "ui/ProgressIndicator.h"

namespace Splash {

ProgressIndicator::ProgressIndicator(GtkProgressBar* bar) : mBar(bar) { g_object_ref_sink(mBar); }

ProgressIndicator::~ProgressIndicator() {
  mAnimating = false;
  updateTimer();
  g_object_unref(mBar);
}

void ProgressIndicator::setIndeterminate(bool indeterminate) {
  if (indeterminate == mIndeterminate) return;
  mIndeterminate = indeterminate;
  if (!indeterminate) gtk_progress_bar_set_fraction(mBar, 0.0);
  updateTimer();
}

void ProgressIndicator::startAnimation() {
  mAnimating = true;
  updateTimer();
}

void ProgressIndicator::stopAnimation() {
  mAnimating = false;
  updateTimer();
}

void ProgressIndicator::updateTimer() {
  const bool pulsing = mAnimating && mIndeterminate;
  if (pulsing && mTimer == 0) {
    gtk_progress_bar_pulse(mBar);
    mTimer = g_timeout_add(static_cast<guint>(kPulseInterval.count()), &ProgressIndicator::onPulse,
                           this);
  } else if (!pulsing && mTimer != 0) {
    g_source_remove(mTimer);
    mTimer = 0;
  }
}

gboolean ProgressIndicator::onPulse(gpointer data) {
  gtk_progress_bar_pulse(static_cast<ProgressIndicator*>(data)->mBar);
  return G_SOURCE_CONTINUE;
}

}  // namespace Splash
