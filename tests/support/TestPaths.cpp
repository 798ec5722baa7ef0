/*
 * Looks the folders up afresh on each call; a variable that is set but empty still wins over the
 * default.
 */
#include <cstdlib>

#include "support/TempDir.h"

namespace TestSupport {

std::filesystem::path sourceDir() {
  const char* dir = std::getenv("HOLVINE_SOURCE_DIR");
  return dir ? dir : HOLVINE_SOURCE_DIR_DEFAULT;
}

std::filesystem::path binaryDir() {
  const char* dir = std::getenv("HOLVINE_BINARY_DIR");
  return dir ? dir : HOLVINE_BINARY_DIR_DEFAULT;
}

}  // namespace TestSupport
