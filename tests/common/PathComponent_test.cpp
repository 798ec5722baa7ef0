// Tests of the safe path component check and of the serial-to-name
// conversion, including what a name that passes does when joined to a
// real directory.
#include "common/PathComponent.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

TEST(PathComponentTest, CheckTable) {
  const struct {
    std::string name;
    bool safe;
  } cases[] = {
      {"library.xml", true},
      {"log-0001.xml", true},
      {"descr+A1B2+1.2.3", true},
      {"timeline-A1-2015-06-01T12:00:00.xml", true},
      {"...", true},  // an ordinary (if odd) name
      {".hidden", true},
      {"with blank", true},
      {"Tauchg\xc3\xa4nge", true},
      {"", false},
      {".", false},
      {"..", false},
      {"/etc/passwd", false},
      {"../library.xml", false},
      {"a/b", false},
      {"a/", false},
      {"a\\b", false},
      {"..\\x", false},
      {std::string("a\0b", 3), false},
  };
  for (const auto& c : cases) EXPECT_EQ(Util::isSafePathComponent(c.name), c.safe) << c.name;
}

TEST(PathComponentTest, SerialsKeepOrdinaryNamesAndLoseEverythingElse) {
  const struct {
    std::string serial;
    std::string name;
  } cases[] = {
      {"1234567890", "1234567890"},
      {"AB-12_cd", "AB-12_cd"},
      {"", "_"},
      {".", "_"},
      {"..", "__"},
      {"../../etc", "______etc"},
      {"a/b\\c", "a_b_c"},
      {"S 1.2", "S_1_2"},
      {std::string("x\0y", 3), "x_y"},
      {"\xc3\xa4", "__"},
  };
  for (const auto& c : cases) {
    const std::string name = Util::toSafePathComponent(c.serial);
    EXPECT_EQ(name, c.name) << c.serial;
    EXPECT_TRUE(Util::isSafePathComponent(name)) << c.serial;
  }
}

TEST(PathComponentTest, SafeNamesStayInsideTheDirectory) {
  TestSupport::TempDir dir;
  for (const std::string serial : {"..", "../x", "/tmp", "a/../../b"}) {
    const fs::path joined = dir.path() / Util::toSafePathComponent(serial);
    EXPECT_EQ(joined.parent_path(), dir.path()) << serial;
    EXPECT_EQ(joined.lexically_normal().parent_path(), dir.path()) << serial;
  }
}

TEST(PathComponentTest, DeSlashTable) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"a\\\\\\\\b", "a//b"},  // four: one slash for the first three, one for the last
      {"a\\\\\\b", "a/b"},
      {"a\\\\b", "a/b"},
      {"a\\b", "a/b"},
      {"a\\\\\\\\\\b", "a//b"},  // five: three, then two
      {"a/./b", "a/b"},
      {"a\\.\\b", "a/b"},      // backslashes first, then the "." component
      {"a/././b", "a/./b"},    // not overlapping, not rescanned
      {"C:\\fw\\x.zip", "C:/fw/x.zip"},
      {"http://h/fw.zip", "http://h/fw.zip"},
      {"", ""},
  };
  for (const auto& c : cases) {
    std::string text = c.in;
    Util::deSlash(text);
    EXPECT_EQ(text, c.out) << c.in;
  }
}

}  // namespace
