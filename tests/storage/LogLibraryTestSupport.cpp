// The probe runner of the log library tests.
#include "LogLibraryTestSupport.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <array>
#include <cstdlib>
#include <sstream>

namespace StorageTest {
namespace {

// Inside single quotes the shell takes everything literally except the quote itself. That one
// closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The user name serves as the group name too, so a group of that name must exist. Supplementary
// groups are dropped, or the caller's rights would carry over.
std::string asUserPrefix(const std::string& user) {
  return "setpriv --reuid=" + quoted(user) + " --regid=" + quoted(user) + " --clear-groups ";
}

}  // namespace

bool probeRunsAs(const std::string& user, const std::filesystem::path& dataDirectory) {
  // The paths are quoted twice, once for the inner sh and once for the outer shell that
  // std::system starts.
  const std::string line = asUserPrefix(user) + "sh -c " +
                           quoted("test -x " + quoted(HOLVINE_LOGLIBRARY_PROBE) + " && test -r " +
                                  quoted((dataDirectory / "library.xml").string())) +
                           " >/dev/null 2>&1";
  return std::system(line.c_str()) == 0;
}

std::vector<std::string> runProbe(const std::filesystem::path& dataDirectory,
                                  const std::vector<std::string>& commands,
                                  const std::string& asUser) {
  std::string line;
  if (!asUser.empty()) line = asUserPrefix(asUser);
  line += quoted(HOLVINE_LOGLIBRARY_PROBE) + " " + quoted(dataDirectory.string());
  for (const auto& c : commands) line += " " + quoted(c);
  FILE* pipe = ::popen(line.c_str(), "r");
  EXPECT_NE(pipe, nullptr) << line;
  // EXPECT_NE does not leave the function, so the null pipe has to be handled here.
  if (!pipe) return {};
  std::string output;
  std::array<char, 4096> buffer;
  std::size_t n;
  // Reads to the end before pclose, so the probe never writes into a closed pipe.
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
    output.append(buffer.data(), n);
  EXPECT_EQ(::pclose(pipe), 0) << line << "\n" << output;

  std::vector<std::string> answers;
  std::istringstream in(output);
  while (std::getline(in, line))
    if (line.rfind("= ", 0) == 0) answers.push_back(line.substr(2));
  return answers;
}

}  // namespace StorageTest
