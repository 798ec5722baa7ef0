// Holvine::Settings: the library settings read from "HolvineSettings.xml"
// in the configuration directory ("holvine.settings" node, or the whole
// document when it has none). Readers use get() with their own defaults.
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <mutex>

#include "core/Singleton.h"

namespace Holvine {

class Settings : public Util::Singleton<Settings> {
 public:
  virtual ~Settings() = default;

  // The settings tree, loaded from the file when still empty. A missing or
  // unreadable file is logged and gives an empty tree (never throws). Any
  // thread once loaded.
  static boost::property_tree::ptree& getSettings();

  // Empties the tree so the next getSettings() reads the file again. Only
  // while no other thread reads the settings.
  static void reset();

 private:
  friend class Util::Singleton<Settings>;
  Settings() = default;
  std::mutex mMutex;
  boost::property_tree::ptree mTree;
};

}  // namespace Holvine
