// Loading of the splash program's main interface file from its resources.
#include "MainMenu.h"

#include <mutex>

// Turns the GtkBuilder description stored in the program's resources into live window, progress
// and delegate objects. loadInterfaceFile registers the resource, parses it and hands the builder
// to fromBuilder, which checks both widgets before it constructs anything. The returned MainMenu
// owns the objects, while the application gets only a raw pointer to the delegate, which the
// destructor takes back.
extern "C" void splash_resources_register_resource(void);

namespace Splash {

std::unique_ptr<MainMenu> MainMenu::fromBuilder(Application& app, GtkBuilder* builder,
                                                std::string& error) {
  GObject* windowObject = gtk_builder_get_object(builder, "window");
  GObject* barObject = gtk_builder_get_object(builder, "progress");
  // The type is checked as well as the id, because the GTK cast macros further down do not reject
  // an object of the wrong type.
  if (windowObject == nullptr || !GTK_IS_WINDOW(windowObject)) {
    error = "it holds no window \"window\"";
    return nullptr;
  }
  if (barObject == nullptr || !GTK_IS_PROGRESS_BAR(barObject)) {
    error = "it holds no progress bar \"progress\"";
    return nullptr;
  }
  GtkWindow* gtkWindow = GTK_WINDOW(windowObject);
  const WindowStyle requested{.styleMask = styleMaskFor(gtk_window_get_decorated(gtkWindow),
                                                        gtk_window_get_resizable(gtkWindow),
                                                        gtk_window_get_deletable(gtkWindow)),
                              .backing = BackingStore::Buffered,
                              .defer = true};

  // The constructor is private, so std::make_unique cannot reach it.
  std::unique_ptr<MainMenu> menu(new MainMenu(app));
  menu->mWindow = std::make_unique<MainWindow>(gtkWindow, requested);
  menu->mWindow->setTitle(app.bundle().displayName);
  menu->mProgress = std::make_shared<ProgressIndicator>(GTK_PROGRESS_BAR(barObject));
  menu->mProgress->setIndeterminate(true);
  menu->mDelegate = std::make_unique<varkelAppDelegate>();
  menu->mDelegate->progress = menu->mProgress;
  menu->mDelegate->setWindow(menu->mWindow.get());
  app.setDelegate(menu->mDelegate.get());
  return menu;
}

MainMenu::~MainMenu() {
  // The application does not own the delegate, so its pointer is cleared before mDelegate is
  // destroyed. A delegate that was set later by someone else is left in place.
  if (mApp.delegate() == mDelegate.get()) mApp.setDelegate(nullptr);
}

void MainMenu::awakeFromNib() { mDelegate->awakeFromNib(); }

std::vector<Window*> MainMenu::windowsVisibleAtLaunch() const { return {mWindow.get()}; }

std::unique_ptr<InterfaceFile> loadInterfaceFile(Application& app, std::string_view name,
                                                 std::string& error) {
  if (name != "MainMenu") {
    error = "the program has no such interface file";
    return nullptr;
  }
  static std::once_flag registered;
  std::call_once(registered, [] { splash_resources_register_resource(); });

  GtkBuilder* builder = gtk_builder_new();
  GError* gerror = nullptr;
  std::unique_ptr<MainMenu> menu;
  if (gtk_builder_add_from_resource(builder, MainMenu::kResourcePath, &gerror)) {
    menu = MainMenu::fromBuilder(app, builder, error);
  } else {
    error = gerror->message;
    g_error_free(gerror);
  }
  // GTK keeps its own reference to a top-level window, so the window and its contents outlive the
  // builder.
  g_object_unref(builder);
  return menu;
}

}  // namespace Splash
