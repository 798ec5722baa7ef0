/*
 * Reads and writes whole files in binary mode, so a test gets back the exact bytes it wrote,
 * newlines and NULs included.
 */
#include "support/TempDir.h"

#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace TestSupport {

std::string readFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& file, const std::string& content) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << content;
}

}  // namespace TestSupport
