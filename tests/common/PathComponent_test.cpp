// Tests of the safe path component check and of the serial-to-name
// conversion, including what a name that passes does when joined to a
// real directory.
#include "common/PathComponent.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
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

bool endsOnUtf8Boundary(const std::string& text) {
  // Every multi-byte character has as many continuation bytes as its lead
  // byte announces.
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    i += length;
  }
  return true;
}

TEST(PathComponentTest, LongNamesAreCutWithAHashOfTheWholeName) {
  const std::string longSerial(5000, 'S');
  const std::string umlauts = [] {
    std::string s;
    for (int i = 0; i < 200; ++i) s += "\xc3\xa4";  // 400 bytes of two-byte characters
    return s;
  }();
  const std::string euro = [] {
    std::string s = "x";
    for (int i = 0; i < 100; ++i) s += "\xe2\x82\xac";  // three-byte characters after one byte
    return s;
  }();
  const struct {
    std::string name;
    std::string keptExtension;
  } cases[] = {
      {longSerial, ""},
      {longSerial + "A", ""},
      {longSerial + "B", ""},
      {"log-" + longSerial + "-2020-01-01T10_00_00.xml", ".xml"},
      {"log-" + longSerial + "-2020-01-01T10_00_01.xml", ".xml"},
      {umlauts, ""},
      {umlauts + "\xc3\xb6", ""},
      {"a" + umlauts, ""},
      {euro, ""},
      {euro + ".bin", ".bin"},
      {std::string(300, '.'), ""},
  };
  std::set<std::string> distinct;
  for (const auto& c : cases) {
    const std::string fitted = Util::fitPathComponent(c.name);
    EXPECT_LE(fitted.size(), Util::kMaxFileNameBytes) << c.name.size();
    EXPECT_GE(fitted.size(), Util::kMaxFileNameBytes - 3) << c.name.size();  // no more cut than one character
    EXPECT_TRUE(Util::isSafePathComponent(fitted));
    EXPECT_TRUE(endsOnUtf8Boundary(fitted)) << fitted;
    EXPECT_TRUE(fitted.ends_with(c.keptExtension)) << fitted;
    EXPECT_TRUE(distinct.insert(fitted).second) << fitted;
  }
}

TEST(PathComponentTest, LongSerialsGiveDistinctNamesWithinTheLimit) {
  const std::string a = std::string(4999, '7') + "a";
  const std::string b = std::string(4999, '7') + "b";
  const std::string nameA = Util::toSafePathComponent(a);
  const std::string nameB = Util::toSafePathComponent(b);
  // Short enough for the file and the temporary file of a durable write.
  EXPECT_LE(nameA.size() + 4, 255u);
  EXPECT_LE(nameB.size() + 4, 255u);
  EXPECT_NE(nameA, nameB);
  EXPECT_TRUE(Util::isSafePathComponent(nameA));
  // A name of that length can really be created.
  TestSupport::TempDir dir;
  const fs::path file = dir.path() / nameA;
  std::ofstream(file) << "x";
  EXPECT_TRUE(fs::exists(file));
  // A caller that adds text around the component asks for less room.
  EXPECT_LE(Util::toSafePathComponent(a, 200).size(), 200u);
}

TEST(PathComponentTest, NamesThatFitStayAsTheyAre) {
  const std::string cases[] = {
      "",
      "1234567890",
      "log-0001-2020-01-01T10_00_00.xml",
      "Tauchg\xc3\xa4nge",
      std::string(Util::kMaxFileNameBytes, 'x'),
      std::string(Util::kMaxFileNameBytes - 4, 'x') + ".xml",
  };
  for (const auto& name : cases) {
    EXPECT_EQ(Util::fitPathComponent(name), name);
  }
  // Serials of every length up to the limit keep their names.
  for (const std::size_t length : {std::size_t{1}, std::size_t{64}, Util::kMaxFileNameBytes})
    EXPECT_EQ(Util::toSafePathComponent(std::string(length, '9')), std::string(length, '9'));
  EXPECT_EQ(Util::fitPathComponent(std::string(Util::kMaxFileNameBytes + 1, '9')).size(),
            Util::kMaxFileNameBytes);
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
