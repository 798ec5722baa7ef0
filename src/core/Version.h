// The library version: built-in text "2.25.0-1-g3330006f2", normalised to
// three numbers ("2.25.0") with the rest kept as the revision.
#pragma once

#include <string>
#include <vector>

namespace Holvine {

std::string getVersionString();
// Empty until getVersionString() has run once.
std::string getRevision();
int getBuildNumber();
// Compile date and time, "Mmm dd yyyy hh:mm:ss".
std::string getBuildDate();
unsigned getVersionMajor();
unsigned getVersionMinor();
unsigned getVersionPatch();
// Splits a version text at '.', dropping empty pieces.
std::vector<std::string> breakVersion(const std::string& text);

}  // namespace Holvine

namespace Util {
// Normalises a version text to "major.minor.patch" and hands back in rest
// what followed the numbers. Throws std::out_of_range for a text without
// digits and boost::bad_lexical_cast for a piece above 65535.
std::string rescueHolvineVersionString(std::string text, std::string& rest);
}  // namespace Util
