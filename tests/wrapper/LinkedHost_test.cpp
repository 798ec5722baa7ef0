// A host linked against libHolvineWrapper.so catches the library's
// exceptions by their own types.
#include <gtest/gtest.h>

#include <filesystem>

#include "HolvineApi.h"
#include "core/Exceptions.h"
#include "support/TempDir.h"

namespace {

TEST(LinkedHost, CatchesHolvineExceptionByType) {
  TestSupport::TempDir dir;
  const auto config = dir / "config";
  std::filesystem::create_directories(config);
  bool caught = false;
  try {
    init_Mac((dir / "data").c_str(), config.c_str(), "host.log", nullptr, nullptr, nullptr,
             nullptr, nullptr);
  } catch (const HolvineException& e) {
    caught = true;
    EXPECT_STREQ(e.what(), "ServiceAdapter.xml file is missing.");
  }
  EXPECT_TRUE(caught);
  deinit();
}

}  // namespace
