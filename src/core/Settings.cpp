// Loading of the library settings file.
#include "core/Settings.h"

#include <boost/property_tree/xml_parser.hpp>
#include <exception>
#include <filesystem>

#include "core/Log.h"
#include "core/Paths.h"
#include "core/XmlFile.h"

namespace Holvine {

boost::property_tree::ptree& Settings::getSettings() {
  Settings& self = appInstance();
  if (self.mTree.empty()) {
    const std::string name = "HolvineSettings.xml";
    try {
      const std::filesystem::path file = getConfigFile(name);
      std::lock_guard<std::mutex> lock(self.mMutex);
      if (!std::filesystem::exists(file)) {
        HLOG_TRACE("%s file is missing. Using default values instead.", name.c_str());
      } else {
        readXmlFile(std::filesystem::absolute(file), self.mTree,
                    boost::property_tree::xml_parser::trim_whitespace);
      }
    } catch (const std::exception&) {
      self.mTree.clear();
      HLOG_ERROR("%s xml read error. Using default values instead.", name.c_str());
    }
  }
  if (auto node = self.mTree.get_child_optional("holvine.settings")) return *node;
  return self.mTree;
}

void Settings::reset() { appInstance().mTree.clear(); }

}  // namespace Holvine
