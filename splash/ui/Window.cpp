// Top-level windows of the window layer over GTK.
#include "ui/Window.h"

#include "ui/Application.h"

namespace Splash {

namespace {

// Adds or drops event kinds, on the realized window too.
void setEventKinds(GtkWidget* widget, GdkEventMask kinds, bool on) {
  if (on) {
    gtk_widget_add_events(widget, kinds);
    return;
  }
  if (!gtk_widget_get_realized(widget)) {
    gtk_widget_set_events(widget, gtk_widget_get_events(widget) & ~kinds);
    return;
  }
  GdkWindow* window = gtk_widget_get_window(widget);
  gdk_window_set_events(window, static_cast<GdkEventMask>(gdk_window_get_events(window) & ~kinds));
}

}  // namespace

Window::Window(GtkWindow* window, const WindowStyle& style) : mWindow(window), mStyle(style) {
  g_object_ref_sink(mWindow);
  const WindowTraits traits = traitsFor(style.styleMask);
  gtk_window_set_decorated(mWindow, traits.decorated);
  gtk_window_set_resizable(mWindow, traits.resizable);
  gtk_window_set_deletable(mWindow, traits.deletable);
  gtk_window_set_type_hint(mWindow, GDK_WINDOW_TYPE_HINT_NORMAL);
  g_signal_connect(mWindow, "button-press-event", G_CALLBACK(&Window::onButtonPress), this);
  g_signal_connect(mWindow, "delete-event", G_CALLBACK(&Window::onDelete), this);
  if (Application* app = Application::current()) app->addWindow(this);
  if (!style.defer) gtk_widget_realize(GTK_WIDGET(mWindow));
}

Window::~Window() {
  if (Application* app = Application::current()) app->removeWindow(this);
  g_signal_handlers_disconnect_by_data(mWindow, this);
  gtk_widget_destroy(GTK_WIDGET(mWindow));
  g_object_unref(mWindow);
}

bool Window::canBecomeKeyWindow() const { return canBecomeKeyByDefault(mStyle.styleMask); }

void Window::setTitle(const std::string& title) { gtk_window_set_title(mWindow, title.c_str()); }

void Window::setMovableByWindowBackground(bool movable) {
  mMovable = movable;
  if (movable) setEventKinds(GTK_WIDGET(mWindow), GDK_BUTTON_PRESS_MASK, true);
}

void Window::setAcceptsMouseMovedEvents(bool accepts) {
  setEventKinds(GTK_WIDGET(mWindow), GDK_POINTER_MOTION_MASK, accepts);
}

void Window::setLevel(int level) {
  mLevel = level;
  gtk_window_set_keep_above(mWindow, keepsAbove(level));
}

void Window::applyFocusPolicy() {
  const bool canBecomeKey = canBecomeKeyWindow();
  gtk_window_set_accept_focus(mWindow, canBecomeKey);
  gtk_window_set_focus_on_map(mWindow, canBecomeKey);
}

void Window::orderFront() {
  applyFocusPolicy();
  gtk_widget_show(GTK_WIDGET(mWindow));
  raise();
  if (Application* app = Application::current()) app->windowOrderedFront(this);
}

void Window::raise() {
  if (GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(mWindow))) gdk_window_raise(window);
}

void Window::makeKeyWindow() {
  if (!canBecomeKeyWindow() || !isVisible()) return;
  applyFocusPolicy();
  if (GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(mWindow))) {
    gdk_window_focus(window, GDK_CURRENT_TIME);
  }
}

void Window::makeKeyAndOrderFront() {
  orderFront();
  makeKeyWindow();
}

void Window::orderOut() { gtk_widget_hide(GTK_WIDGET(mWindow)); }

bool Window::isVisible() const { return gtk_widget_get_visible(GTK_WIDGET(mWindow)); }

gboolean Window::onButtonPress(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<Window*>(data);
  if (!self->mMovable || event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_PRIMARY) {
    return FALSE;
  }
  gtk_window_begin_move_drag(self->mWindow, static_cast<gint>(event->button),
                             static_cast<gint>(event->x_root), static_cast<gint>(event->y_root),
                             event->time);
  return TRUE;
}

gboolean Window::onDelete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<Window*>(data);
  // A window without a close button ignores close requests; the window lives
  // as long as its object in any case.
  if (traitsFor(self->mStyle.styleMask).deletable) self->orderOut();
  return TRUE;
}

}  // namespace Splash
