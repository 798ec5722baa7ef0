// The splash program's window layer in the test process, on a private Xvfb
// server: the main window's style whatever its interface asks for, which
// windows take the focus, ordering to the front, and the main interface file
// with its connections.
// GoogleTest before the X headers, whose macros clash with its names.
#include <gtest/gtest.h>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdlib>

#include "MainMenu.h"
#include "MainWindow.h"
#include "XServer.h"
#include "ui/Application.h"
#include "ui/Window.h"

namespace {

using namespace Splash;
using namespace SplashTest;

// An interface that asks for everything a borderless window lacks.
constexpr const char* kTitledInterface = R"(<interface>
  <object class="GtkWindow" id="window">
    <property name="decorated">True</property>
    <property name="resizable">True</property>
    <property name="deletable">True</property>
    <property name="width_request">200</property>
    <property name="height_request">80</property>
    <child>
      <object class="GtkProgressBar" id="progress"><property name="visible">True</property></object>
    </child>
  </object>
</interface>)";

class WindowLayerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string why;
    sServer = Xvfb::start(why).release();
    if (sServer == nullptr) {
      sWhy = why;
      return;
    }
    setenv("DISPLAY", sServer->display().c_str(), 1);
    setenv("GDK_BACKEND", "x11", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    unsetenv("WAYLAND_DISPLAY");
    sApp = new Application(bundleInfo());
    static char name[] = "splash_window_test";
    static char* args[] = {name, nullptr};
    int argc = 1;
    char** argv = args;
    if (!sApp->openDisplay(argc, argv)) sWhy = "GTK cannot open " + sServer->display();
  }

  static void TearDownTestSuite() {
    delete sApp;
    sApp = nullptr;
    delete sServer;
    sServer = nullptr;
  }

  void SetUp() override {
    if (sServer == nullptr || !sWhy.empty())
      GTEST_SKIP() << "no X server can be used here: " << sWhy;
    mProbe = XProbe::open(sServer->display());
    ASSERT_NE(mProbe, nullptr);
  }

  static Application& app() { return *sApp; }

  // The window "window" of an interface given as text; GTK owns it.
  static GtkWindow* windowFromInterface(const char* text) {
    GtkBuilder* builder = gtk_builder_new_from_string(text, -1);
    GtkWindow* window = GTK_WINDOW(gtk_builder_get_object(builder, "window"));
    g_object_unref(builder);
    return window;
  }

  static GtkWindow* plainWindow() {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_set_size_request(window, 120, 60);
    return GTK_WINDOW(window);
  }

  // Lets GTK handle everything that has arrived, and the server everything
  // GTK sent.
  static void settle() {
    for (int round = 0; round < 3; ++round) {
      gdk_display_sync(gdk_display_get_default());
      while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    }
  }

  template <typename Done>
  static bool settleUntil(Done done) {
    return waitUntil(
        [&] {
          settle();
          return done();
        },
        10s);
  }

  static ::Window xid(const Splash::Window& window) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window.gtkWindow()));
    return gdk != nullptr ? GDK_WINDOW_XID(gdk) : 0;
  }

  std::ptrdiff_t stackIndex(::Window window) {
    const auto order = mProbe->stackingOrder();
    return std::find(order.begin(), order.end(), window) - order.begin();
  }

  std::unique_ptr<XProbe> mProbe;
  static Xvfb* sServer;
  static Application* sApp;
  static std::string sWhy;
};

Xvfb* WindowLayerTest::sServer = nullptr;
Application* WindowLayerTest::sApp = nullptr;
std::string WindowLayerTest::sWhy;

TEST_F(WindowLayerTest, MainWindowHasNoTitleBarEvenWhenTheInterfaceAsksForOne) {
  const WindowStyle titled{
      .styleMask = kTitledWindowMask | kClosableWindowMask | kResizableWindowMask,
      .backing = BackingStore::Retained,
      .defer = true};
  MainWindow window(windowFromInterface(kTitledInterface), titled);
  EXPECT_FALSE(gtk_window_get_decorated(window.gtkWindow()));
  EXPECT_FALSE(gtk_window_get_resizable(window.gtkWindow()));
  EXPECT_FALSE(gtk_window_get_deletable(window.gtkWindow()));
  EXPECT_EQ(window.style().styleMask, 0u);
  EXPECT_EQ(window.style().backing, BackingStore::Buffered);
  EXPECT_TRUE(window.isMovableByWindowBackground());
  EXPECT_EQ(window.level(), kNormalWindowLevel);

  // Not deferred: the window-system window exists at once, still hidden.
  settle();
  const ::Window x = xid(window);
  ASSERT_NE(x, 0u);
  EXPECT_EQ(mProbe->mapState(x), IsUnmapped);
  const std::vector<long> motif = mProbe->cardinals(x, "_MOTIF_WM_HINTS");
  ASSERT_GE(motif.size(), 3u);
  EXPECT_EQ(motif[2], 0) << "decorations asked for";

  // The same interface and style give a plain window its title bar.
  Splash::Window plain(windowFromInterface(kTitledInterface), titled);
  EXPECT_TRUE(gtk_window_get_decorated(plain.gtkWindow()));
  EXPECT_TRUE(gtk_window_get_deletable(plain.gtkWindow()));
}

TEST_F(WindowLayerTest, OnlyWindowsThatCanBecomeKeyTakeTheFocus) {
  Splash::Window borderless(plainWindow(), borderlessStyle());
  MainWindow main(windowFromInterface(kTitledInterface), borderlessStyle());
  EXPECT_FALSE(borderless.canBecomeKeyWindow());
  EXPECT_TRUE(main.canBecomeKeyWindow());

  borderless.makeKeyAndOrderFront();
  ASSERT_TRUE(settleUntil([&] { return mProbe->mapState(xid(borderless)) == IsViewable; }));
  EXPECT_EQ(mProbe->acceptsInput(xid(borderless)), std::optional<bool>(false));
  EXPECT_NE(mProbe->inputFocus(), xid(borderless));

  main.makeKeyAndOrderFront();
  EXPECT_TRUE(settleUntil([&] { return mProbe->inputFocus() == xid(main); }));
  EXPECT_EQ(mProbe->acceptsInput(xid(main)), std::optional<bool>(true));
}

TEST_F(WindowLayerTest, SetWindowVisibleBringsTheApplicationsWindowsToTheFront) {
  MainWindow first(windowFromInterface(kTitledInterface), borderlessStyle());
  MainWindow second(windowFromInterface(kTitledInterface), borderlessStyle());
  first.orderFront();
  second.orderFront();
  ASSERT_TRUE(settleUntil([&] {
    return mProbe->mapState(xid(first)) == IsViewable &&
           mProbe->mapState(xid(second)) == IsViewable;
  }));
  // Another program's window comes on top of both.
  ::Display* other = mProbe->display();
  const ::Window foreign = XCreateSimpleWindow(other, mProbe->root(), 0, 0, 300, 300, 0, 0, 0);
  XMapRaised(other, foreign);
  XSync(other, False);
  ASSERT_GT(stackIndex(foreign), stackIndex(xid(second)));

  first.setWindowVisible();
  EXPECT_TRUE(settleUntil([&] { return mProbe->inputFocus() == xid(first); }));
  EXPECT_GT(stackIndex(xid(first)), stackIndex(xid(second))) << "the window is not in front";
  EXPECT_GT(stackIndex(xid(second)), stackIndex(foreign)) << "the other window stayed behind";
  ASSERT_EQ(app().windows().size(), 2u);
  EXPECT_EQ(app().windows().back(), &first);

  XDestroyWindow(other, foreign);
  XSync(other, False);
}

TEST_F(WindowLayerTest, MainInterfaceHoldsTheWindowIndicatorAndDelegateConnected) {
  std::string error;
  std::unique_ptr<InterfaceFile> loaded = loadInterfaceFile(app(), "MainMenu", error);
  ASSERT_NE(loaded, nullptr) << error;
  auto* menu = dynamic_cast<MainMenu*>(loaded.get());
  ASSERT_NE(menu, nullptr);

  MainWindow* window = menu->window();
  ASSERT_NE(window, nullptr);
  EXPECT_STREQ(gtk_window_get_title(window->gtkWindow()), "Varkel Pelvra");
  EXPECT_FALSE(gtk_window_get_decorated(window->gtkWindow()));
  EXPECT_FALSE(window->isVisible());
  settle();
  EXPECT_EQ(mProbe->mapState(xid(*window)), IsUnmapped);

  varkelAppDelegate* delegate = menu->delegate();
  ASSERT_NE(delegate, nullptr);
  EXPECT_EQ(app().delegate(), delegate);
  EXPECT_EQ(delegate->window(), window);
  ASSERT_NE(delegate->progress, nullptr);
  EXPECT_EQ(delegate->progress, menu->progress());
  EXPECT_TRUE(delegate->progress->isIndeterminate());
  EXPECT_FALSE(delegate->progress->isAnimating());
  EXPECT_TRUE(gtk_widget_is_ancestor(GTK_WIDGET(delegate->progress->gtkProgressBar()),
                                     GTK_WIDGET(window->gtkWindow())));
  EXPECT_EQ(loaded->windowsVisibleAtLaunch(), std::vector<Splash::Window*>{window});

  loaded.reset();
  EXPECT_EQ(app().delegate(), nullptr);
  EXPECT_TRUE(app().windows().empty());

  EXPECT_EQ(loadInterfaceFile(app(), "NoSuchInterface", error), nullptr);
  EXPECT_FALSE(error.empty());
}

TEST_F(WindowLayerTest, FinishingTheLaunchActivatesAndStartsTheIndicator) {
  std::string error;
  std::unique_ptr<InterfaceFile> loaded = loadInterfaceFile(app(), "MainMenu", error);
  ASSERT_NE(loaded, nullptr) << error;
  auto* menu = static_cast<MainMenu*>(loaded.get());
  for (Splash::Window* window : loaded->windowsVisibleAtLaunch()) window->orderFront();
  app().delegate()->applicationDidFinishLaunching();

  EXPECT_TRUE(menu->progress()->isAnimating());
  EXPECT_TRUE(settleUntil([&] { return mProbe->inputFocus() == xid(*menu->window()); }));
}

}  // namespace
