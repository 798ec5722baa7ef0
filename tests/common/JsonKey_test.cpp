// Member names of JSON objects: a key reads, compares and orders as its
// text, whether held in place (up to 15 bytes) or on the heap, with NULs
// and bytes above 0x7F inside.
#include <gtest/gtest.h>

#include <algorithm>
#include <compare>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/Json.h"

namespace {

using Util::Json::Key;
using Util::Json::Object;
using Util::Json::Value;

std::vector<std::string> texts() {
  using namespace std::string_literals;
  return {""s,
          "a"s,
          "\0"s,
          "\0\0"s,
          "a\0"s,
          "a\0b"s,
          "ab"s,
          "b"s,
          "\x7f"s,
          "\x80"s,
          "\xff\xfe"s,
          "Time"s,
          "Temperature"s,
          "abcdefghijklmn"s,    // 14 bytes
          "abcdefghijklmno"s,   // 15: the longest held in place
          "abcdefghijklmnop"s,  // 16: on the heap
          "abcdefghijklmno\0"s,
          "abcdefghijklmnn\xff"s,
          std::string(40, 'x'),
          std::string(40, 'x') + "\0"s,
          std::string(15, '\0'),
          std::string(16, '\0')};
}

TEST(JsonKey, ReadsAndComparesAsItsText) {
  const std::vector<std::string> all = texts();
  for (const std::string& a : all) {
    SCOPED_TRACE(testing::PrintToString(a));
    const Key key(a);
    EXPECT_EQ(key.size(), a.size());
    EXPECT_EQ(key.empty(), a.empty());
    EXPECT_EQ(key.view(), a);
    EXPECT_EQ(std::string(key), a);
    EXPECT_EQ(key.c_str()[key.size()], '\0');
    std::ostringstream out;
    out << key;
    EXPECT_EQ(out.str(), a);
    EXPECT_EQ("<" + key + ">", "<" + a + ">");

    Key copy(key);
    Key assigned("something else entirely, on the heap");
    assigned = key;
    Key moved(std::move(copy));
    EXPECT_EQ(moved, key);
    EXPECT_EQ(assigned, key);
    EXPECT_TRUE(copy.empty());

    for (const std::string& b : all) {
      SCOPED_TRACE(testing::PrintToString(b));
      const Key other(b);
      EXPECT_EQ(key == other, a == b);
      EXPECT_EQ(key <=> other, a <=> b);
      EXPECT_EQ(key < other, a < b);
      EXPECT_EQ(key == b, a == b);
      EXPECT_EQ(key <=> b, a <=> b);
      EXPECT_EQ(key == std::string_view(b), a == b);
      EXPECT_EQ(b < key, b < a);
    }
  }
  EXPECT_TRUE(Key("HR") == "HR");
  EXPECT_TRUE("HR" < Key("Time"));
  EXPECT_EQ(Key(static_cast<const char*>(nullptr)), "");
}

TEST(JsonKey, ObjectsKeepMembersInTextOrderAndFindThemByAnyText) {
  const std::vector<std::string> all = texts();
  Object object;
  for (std::size_t i = all.size(); i-- > 0;) object.emplace(all[i], Value(static_cast<int>(i)));
  std::vector<std::string> sorted = all;
  std::sort(sorted.begin(), sorted.end());
  ASSERT_EQ(object.size(), sorted.size());
  std::size_t at = 0;
  for (const auto& [name, member] : object) EXPECT_EQ(name, sorted[at++]);
  for (std::size_t i = 0; i < all.size(); ++i) {
    SCOPED_TRACE(testing::PrintToString(all[i]));
    ASSERT_NE(object.find(all[i]), object.end());
    EXPECT_EQ(object.find(all[i])->second.get_int(), static_cast<int>(i));
    EXPECT_EQ(object.find(std::string_view(all[i])), object.find(all[i]));
    EXPECT_EQ(object.at(all[i]).get_int(), static_cast<int>(i));
  }
  EXPECT_EQ(object.find("not there"), object.end());
  object["Time"] = Value(7);
  EXPECT_EQ(object.at("Time").get_int(), 7);
}

}  // namespace
