// What the splash program says about itself to the desktop: the name it shows
// and the identifier it is known by, and whether it runs as an agent (no task
// bar or pager entry, no menu).
#pragma once

#include <string>
#include <string_view>

namespace Splash {

struct BundleInfo {
  std::string displayName;    // window title and application name
  std::string identifier;     // reverse-DNS identifier, used as the program class
  std::string mainInterface;  // name of the interface file loaded at launch
  bool agent = false;         // kept out of the task bar and the pager
};

// The splash program's own bundle information.
const BundleInfo& bundleInfo();

// The identifier prefix followed by the product name in reverse-DNS form.
std::string bundleIdentifier(std::string_view prefix, std::string_view productName);

// A name made fit for a reverse-DNS identifier: ASCII letters, digits, '-' and
// '.' stay, every other character (a multi-byte UTF-8 character counts as one)
// becomes '-'.
std::string reverseDnsName(std::string_view name);

}  // namespace Splash
