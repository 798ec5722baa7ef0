// The PMEM store functions are part of the library's exported C interface.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

namespace {

// Names of the defined dynamic symbols of a shared library.
std::set<std::string> exportedNames(const std::string& library) {
  std::set<std::string> names;
  const std::string command = "nm -D --defined-only '" + library + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return names;
  char line[1024];
  while (std::fgets(line, sizeof line, pipe)) {
    std::istringstream fields(line);
    std::string address, type, name;
    if (fields >> address >> type >> name) names.insert(name);
  }
  pclose(pipe);
  return names;
}

TEST(PMemExports, StoreFunctionsAreExportedWithCLinkage) {
  const std::set<std::string> names = exportedNames(HOLVINE_WRAPPER_LIBRARY);
  ASSERT_FALSE(names.empty()) << HOLVINE_WRAPPER_LIBRARY;
  for (const char* name : {"PMem_Initialize", "PMem_Read", "PMem_Write", "PMem_Size", "PMem_Flush"})
    EXPECT_EQ(names.count(name), 1u) << name;
  // The logger stays inside the library.
  for (const std::string& name : names)
    EXPECT_EQ(name.find("PMemLogger_"), std::string::npos) << name;
}

}  // namespace
