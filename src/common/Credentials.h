// Device trees may carry web-service credentials (a subtree whose key
// holds "Credentials", such as the watch's
// "zml.DeviceSettings.Personal.KestrovaCredentials"). Whatever the library
// writes to a file or a log line goes through these, so no credential
// leaves the process in a settings file, a dump or a log.
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <string>

namespace Util {

// What a key that names credentials holds.
inline constexpr const char kCredentialsKeyPart[] = "Credentials";

// The text a masked credential value is written as.
constexpr const char* kMaskedCredential = "***";

// True when the key (one element name or a dotted path) names credentials.
bool isCredentialsKey(const std::string& key);

// A copy of the tree without any subtree whose key names credentials.
boost::property_tree::ptree withoutCredentials(const boost::property_tree::ptree& tree);

}  // namespace Util
