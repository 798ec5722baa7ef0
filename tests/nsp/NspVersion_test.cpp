// Three-number versions: parsing, printing, the record form and order.
#include "tessarine/NspVersion.h"

#include <gtest/gtest.h>

#include <boost/lexical_cast.hpp>
#include <string>

namespace {

struct ParseCase {
  const char* text;
  int major, minor, patch;
};

// Empty pieces are dropped before the numbers are taken. Major and minor keep their low 8 bits:
// 300 - 256 gives 44, and 256 gives 0.
TEST(NspVersion, ParsesThreeNumbers) {
  const ParseCase cases[] = {
      {"1.4.0", 1, 4, 0},           {"2.2.20", 2, 2, 20},
      {"1..4.0", 1, 4, 0},    // empty piece dropped
      {"1.2.3.4", 1, 2, 3},   // fourth piece ignored
      {"300.0.0", 44, 0, 0},  // low 8 bits of major
      {"0.256.65535", 0, 0, 65535}, {".1.2.3", 1, 2, 3},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.text);
    const NspVersion v = NspVersion::fromString(c.text);
    EXPECT_EQ(v.major, c.major);
    EXPECT_EQ(v.minor, c.minor);
    EXPECT_EQ(v.patch, c.patch);
  }
}

// Patch is range-checked where major wraps: 70000 does not fit 16 bits and throws, while 300 as
// major is accepted.
TEST(NspVersion, RejectsWhatIsNotThreeDecimalNumbers) {
  for (const char* text :
       {"", "1", "1.2", "1.2.70000", "a.b.c", "1.-2.3", "1.2.3x", "1. 2.3", "+1.2.3", "1.2.0x10"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(NspVersion::fromString(text), boost::bad_lexical_cast);
  }
}

TEST(NspVersion, PrintsAsDecimals) {
  EXPECT_EQ(NspVersion::fromString("1.4.0").toString(), "1.4.0");
  // 'G' is 71 in ASCII; an 8-bit field streamed as a character would print G here.
  EXPECT_EQ((NspVersion{'G', 1, 0}).toString(), "71.1.0");
  EXPECT_EQ((NspVersion{255, 255, 65535}).toString(), "255.255.65535");
}

TEST(NspVersion, RecordFormIsMajorMinorThenLittleEndianPatch) {
  // The low byte comes first, so patch is 0x12 * 256 + 0x34 = 0x1234.
  const std::uint8_t bytes[4] = {2, 25, 0x34, 0x12};
  const NspVersion v = NspVersion::fromBytes(bytes);
  EXPECT_EQ(v, (NspVersion{2, 25, 0x1234}));
  std::uint8_t out[4] = {};
  v.toBytes(out);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 4),
            std::string(reinterpret_cast<const char*>(bytes), 4));
}

TEST(NspVersion, OrdersByMajorMinorPatch) {
  const auto v = [](const char* t) { return NspVersion::fromString(t); };
  // Compared as text, 1.10.0 would come before 1.9.0.
  EXPECT_TRUE(v("1.9.0") < v("1.10.0"));
  EXPECT_FALSE(v("1.10.0") < v("1.9.0"));
  EXPECT_FALSE(v("2.0.0") < v("2.0.0"));
  EXPECT_TRUE(v("0.255.65535") < v("1.0.0"));
  // In record form these patches are FF 00 and 00 01, so comparing raw bytes would reverse them.
  EXPECT_TRUE(v("1.0.255") < v("1.0.256"));
}

}  // namespace
