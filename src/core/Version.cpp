// Version text of the library and its normalisation.
#include "core/Version.h"

#include <boost/algorithm/string/split.hpp>
#include <boost/lexical_cast.hpp>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <stdexcept>

namespace {

// Turns the built-in text into a three-number version and a revision. getVersionString has
// rescueHolvineVersionString cut the text and stores the remainder in kRevision under
// revisionMutex, where getRevision reads it. The major, minor and patch getters parse the text
// anew through getVersionString on each call, so they set the revision too.
constexpr const char* kBuiltInVersion = "2.25.0-1-g3330006f2";
std::mutex revisionMutex;
std::string kRevision;

}  // namespace

namespace Util {

std::string rescueHolvineVersionString(std::string text, std::string& rest) {
  std::string noSpaces;
  for (char c : text)
    if (c != ' ') noSpaces += c;
  // Skips any prefix before the first digit, so "v2.5" is read as "2.5".
  std::size_t firstDigit = 0;
  while (firstDigit < noSpaces.size() &&
         !std::isdigit(static_cast<unsigned char>(noSpaces[firstDigit])))
    ++firstDigit;
  if (firstDigit == noSpaces.size()) throw std::out_of_range("rescueHolvineVersionString: no digit");
  std::string numbers = noSpaces.substr(firstDigit);
  rest.clear();
  std::size_t n = 0;
  while (n < numbers.size() &&
         (std::isdigit(static_cast<unsigned char>(numbers[n])) || numbers[n] == '.'))
    ++n;
  if (n < numbers.size()) {
    // For the built-in text this is "-1-g3330006f2", with "2.25.0" left in numbers.
    rest = numbers.substr(n);
    numbers.resize(n);
  }
  const std::vector<std::string> pieces = Holvine::breakVersion(numbers);
  // Missing pieces stay 0, so "2.5" becomes "2.5.0"; a fourth piece is dropped and does not go
  // into rest.
  std::uint16_t parts[3] = {0, 0, 0};
  for (std::size_t i = 0; i < 3 && i < pieces.size(); ++i)
    parts[i] = boost::lexical_cast<std::uint16_t>(pieces[i]);
  char buf[32];
  // Major and minor are reduced to 0 to 255, so 257 prints as 1; patch keeps its 16 bits.
  std::snprintf(buf, sizeof buf, "%d.%d.%d", parts[0] % 256, parts[1] % 256, parts[2]);
  return buf;
}

}  // namespace Util

namespace Holvine {

std::vector<std::string> breakVersion(const std::string& text) {
  std::vector<std::string> tokens;
  boost::algorithm::split(tokens, text, [](char c) { return c == '.'; });
  std::vector<std::string> out;
  for (auto& t : tokens)
    if (!t.empty()) out.push_back(t);
  return out;
}

std::string getVersionString() {
  std::string rest;
  const std::string version = Util::rescueHolvineVersionString(kBuiltInVersion, rest);
  std::lock_guard<std::mutex> lock(revisionMutex);
  kRevision = rest;
  return version;
}

std::string getRevision() {
  std::lock_guard<std::mutex> lock(revisionMutex);
  return kRevision;
}

int getBuildNumber() { return 0; }

std::string getBuildDate() {
  char buf[64];
  // Both macros expand when this source is compiled, so the date does not move when only other
  // sources are rebuilt.
  std::snprintf(buf, sizeof buf, "%s %s", __DATE__, __TIME__);
  return buf;
}

namespace {
unsigned versionPart(std::size_t index) {
  const auto tokens = breakVersion(getVersionString());
  // The normalised version has three pieces, so indexes 0 to 2 are valid; at() throws for a larger
  // one.
  return boost::lexical_cast<unsigned>(tokens.at(index));
}
}  // namespace

unsigned getVersionMajor() { return versionPart(0); }
unsigned getVersionMinor() { return versionPart(1); }
unsigned getVersionPatch() { return versionPart(2); }

}  // namespace Holvine
