// Web-service credentials inside settings trees: subtrees whose key holds
// "Credentials" ("...KestrovaCredentials.UserKey") carry the user key and
// the like, and stay out of every file the library writes or sends.
// Stateless; safe from any thread.
#pragma once

#include <boost/property_tree/ptree.hpp>

namespace Holvine {

inline constexpr const char kCredentialsKeyPart[] = "Credentials";

// A copy of the tree without any subtree whose key holds the text.
inline boost::property_tree::ptree withoutCredentials(const boost::property_tree::ptree& tree) {
  boost::property_tree::ptree copy(tree.data());
  for (const auto& [key, child] : tree)
    if (key.find(kCredentialsKeyPart) == std::string::npos)
      copy.push_back({key, withoutCredentials(child)});
  return copy;
}

}  // namespace Holvine
