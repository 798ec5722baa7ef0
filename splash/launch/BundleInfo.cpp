// The splash program's bundle information and the reverse-DNS naming of its
// identifier.
#include "launch/BundleInfo.h"

namespace Splash {

namespace {

// Builds the program's single BundleInfo on first use and derives its identifier from a prefix and
// a cleaned product name. Only the product name passes through reverseDnsName; the prefix is used
// as it stands.
constexpr std::string_view kIdentifierPrefix = "Varkel.";
constexpr std::string_view kProductName = "splash";

bool keptInReverseDns(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.';
}

bool isUtf8Continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

std::string reverseDnsName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (keptInReverseDns(c)) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    out.push_back('-');
    // A lead byte swallows its continuation bytes, so the three bytes C3 A9 21 give "--", one dash
    // for the two-byte character and one for the exclamation mark. A stray continuation byte gets
    // a dash of its own.
    if (c >= 0xC0) {
      while (i + 1 < name.size() && isUtf8Continuation(static_cast<unsigned char>(name[i + 1]))) {
        ++i;
      }
    }
  }
  return out;
}

std::string bundleIdentifier(std::string_view prefix, std::string_view productName) {
  return std::string(prefix) + reverseDnsName(productName);
}

const BundleInfo& bundleInfo() {
  static const BundleInfo info{
      .displayName = "Varkel Pelvra",
      .identifier = bundleIdentifier(kIdentifierPrefix, kProductName),
      .mainInterface = "MainMenu",
      .agent = true,
  };
  return info;
}

}  // namespace Splash
