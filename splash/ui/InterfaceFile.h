// An interface file: a GTK builder document of windows and their contents,
// loaded into the objects it describes, with their connections made. It owns
// those objects until it goes.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Splash {

class Application;
class Window;

class InterfaceFile {
 public:
  virtual ~InterfaceFile() = default;
  // Tells the objects that want it that loading is complete.
  virtual void awakeFromNib() = 0;
  // The windows to show once the objects are awake.
  virtual std::vector<Window*> windowsVisibleAtLaunch() const = 0;
};

// Loads the program's interface file of that name. The program supplies this
// function for the interface files it ships. Returns null with the reason in
// `error` when there is no such file or it cannot be loaded.
std::unique_ptr<InterfaceFile> loadInterfaceFile(Application& app, std::string_view name,
                                                 std::string& error);

}  // namespace Splash
