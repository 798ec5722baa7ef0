// Credentials kept out of written and logged trees.
#include "common/Credentials.h"

namespace Util {

bool isCredentialsKey(const std::string& key) {
  return key.find(kCredentialsKeyPart) != std::string::npos;
}

boost::property_tree::ptree withoutCredentials(const boost::property_tree::ptree& tree) {
  boost::property_tree::ptree copy(tree.data());
  for (const auto& [key, child] : tree)
    if (!isCredentialsKey(key)) copy.push_back({key, withoutCredentials(child)});
  return copy;
}

}  // namespace Util
