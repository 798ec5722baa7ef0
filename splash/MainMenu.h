// The splash program's main interface file: the main window with its
// indeterminate progress indicator and the application delegate, with the
// delegate's outlets and the application's delegate connected.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

#include "MainWindow.h"
#include "ui/InterfaceFile.h"
#include "ui/ProgressIndicator.h"
#include "varkelAppDelegate.h"

namespace Splash {

class MainMenu : public InterfaceFile {
 public:
  // Where the shipped interface lies among the program's resources.
  static constexpr const char* kResourcePath = "/splash/MainMenu.ui";

  // Makes the objects from a builder that holds a window "window" with a
  // progress bar "progress". Null with the reason in `error` when either is
  // missing.
  static std::unique_ptr<MainMenu> fromBuilder(Application& app, GtkBuilder* builder,
                                               std::string& error);
  ~MainMenu() override;

  void awakeFromNib() override;
  std::vector<Window*> windowsVisibleAtLaunch() const override;

  MainWindow* window() const { return mWindow.get(); }
  varkelAppDelegate* delegate() const { return mDelegate.get(); }
  const std::shared_ptr<ProgressIndicator>& progress() const { return mProgress; }

 private:
  explicit MainMenu(Application& app) : mApp(app) {}

  Application& mApp;
  std::unique_ptr<MainWindow> mWindow;
  std::shared_ptr<ProgressIndicator> mProgress;
  std::unique_ptr<varkelAppDelegate> mDelegate;
};

}  // namespace Splash
