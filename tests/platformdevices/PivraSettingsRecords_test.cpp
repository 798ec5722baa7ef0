// The watch's settings record list: plain keys, array elements gathered in
// index order, the end mark, records that run past the buffer, malformed
// indexes, and credential values kept out of the log.
#include "platformdevices/pivra/PivraSettingsRecords.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/LogCapture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace pt = boost::property_tree;

// Lowest byte first: 0xFFFFFFF0 goes out as F0 FF FF FF.
void put32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// One record with zero-terminated fields.
void record(Bytes& out, const std::string& key, const std::string& value) {
  // Both lengths count the closing zero. Key "A.B" with value "1" gives lengths 4 and 2, and a
  // record of 8 + 4 + 2 = 14 bytes.
  put32(out, static_cast<std::uint32_t>(key.size() + 1));
  put32(out, static_cast<std::uint32_t>(value.size() + 1));
  out.insert(out.end(), key.begin(), key.end());
  out.push_back(0);
  out.insert(out.end(), value.begin(), value.end());
  out.push_back(0);
}

pt::ptree parse(const Bytes& bytes) {
  return parseVintaSettings(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

TEST(SettingsRecords, KeysAndArrays) {
  Bytes b;
  record(b, "General.Units", "metric");
  record(b, "Laps[1].Type", "manual");
  record(b, "Laps[0].Type", "auto");
  record(b, "Laps[0].Distance", "1000");
  // An array element with no key after its index has nowhere to put its value and is dropped.
  record(b, "Empty[3]", "dropped");
  // A key length of zero ends the list, so the record after it must not show up in the tree.
  put32(b, 0);
  record(b, "After.End", "never");
  const pt::ptree tree = parse(b);
  EXPECT_EQ(tree.get<std::string>("General.Units"), "metric");
  EXPECT_FALSE(tree.get_child_optional("After"));
  EXPECT_FALSE(tree.get_child_optional("Empty"));
  // Elements in index order, their children under "Laps".
  std::vector<std::pair<std::string, std::string>> laps;
  for (const auto& [key, child] : tree.get_child("Laps")) laps.emplace_back(key, child.data());
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Type", "auto"}, {"Distance", "1000"}, {"Type", "manual"}};
  EXPECT_EQ(laps, expected);
}

TEST(SettingsRecords, BadInputStopsOrSkips) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  Bytes good;
  record(good, "A.B", "1");
  Bytes crossing = good;
  put32(crossing, 4);
  // The record's end is 14 + 8 + 4 + 0xFFFFFFF0, which in 32 bits wraps round to 10 and would look
  // as if it lay inside the 26 bytes.
  put32(crossing, 0xFFFFFFF0u);  // value length past the end (and past 32 bits with k)
  crossing.insert(crossing.end(), {'K', 'e', 'y', 0});
  Bytes cutHeader = good;
  cutHeader.insert(cutHeader.end(), {5, 0, 0});
  Bytes badIndex = good;
  // A letter as index, a missing bracket and a number too large each cost their own record; "C"
  // behind them must still be read.
  record(badIndex, "Laps[x].Type", "1");
  record(badIndex, "Laps[2.Type", "1");
  record(badIndex, "Laps[99999999999999999999999].Type", "1");
  record(badIndex, "C", "2");
  Bytes noZero = good;
  // The lengths cover the text alone here, so the parser has to take "DE" and "xy" by length and
  // not look for a zero.
  put32(noZero, 2);
  put32(noZero, 2);
  noZero.insert(noZero.end(), {'D', 'E', 'x', 'y'});
  Bytes deep = good;
  std::string deepKey = "a";
  // One part more than the limit: a limit of 3 would give "a.a.a.a".
  for (unsigned i = 0; i < kMaxSettingsRecordDepth; ++i) deepKey += ".a";
  record(deep, deepKey, "1");
  const std::vector<Case> cases = {
      {"four zero bytes", Bytes(4, 0), {}, {"A"}},
      {"empty", {}, {}, {"A"}},
      {"record crossing the end", crossing, {"A.B"}, {"Key"}},
      {"header cut short", cutHeader, {"A.B"}, {}},
      {"malformed indexes skipped", badIndex, {"A.B", "C"}, {"Laps"}},
      {"fields without a zero", noZero, {"A.B", "DE"}, {}},
      {"key too deep", deep, {"A.B"}, {"a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const pt::ptree tree = parse(c.bytes);
    for (const auto& path : c.present) EXPECT_TRUE(tree.get_child_optional(path)) << path;
    for (const auto& path : c.absent) EXPECT_FALSE(tree.get_child_optional(path)) << path;
  }
  // A null pointer gives an empty tree even when the length claims 100 bytes.
  EXPECT_TRUE(parseVintaSettings(nullptr, 100).empty());
}

TEST(SettingsRecords, CredentialValuesAreMaskedInTheLog) {
  Bytes b;
  record(b, "Personal.KestrovaCredentials.UserKey", "s3cr3t-key");
  record(b, "Personal.Name", "walker");
  TestSupport::LogCapture log;
  const pt::ptree tree = parse(b);
  EXPECT_EQ(tree.get<std::string>("Personal.Name"), "walker");
  EXPECT_FALSE(log.contains("s3cr3t-key"));
  // The key stays readable in the log and its value is replaced; an ordinary setting is logged in
  // full.
  EXPECT_TRUE(log.contains("Personal.KestrovaCredentials.UserKey = ***"));
  EXPECT_TRUE(log.contains("Personal.Name = walker"));
}

}  // namespace
