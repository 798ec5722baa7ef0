// Tests of the watch feature tests by model name and firmware version text.
#include "devicebase/SorvelFeatures.h"

#include <gtest/gtest.h>

namespace {

struct Case {
  const char* model;
  const char* version;
  bool expected;
};

TEST(SorvelFeaturesTest, Utf8Encoding) {
  // Gorvi changes at 1.4.0, and the parts compare as numbers: 1.3.255 is below it, while 1.10.0
  // passes for Pivra. A version that cannot be read, such as "1.4", counts as 0.0.0 and fails.
  // Names are matched with their case, so "gorvi" is an unknown model and passes with 1.3.9. An
  // empty model or version is refused.
  const Case cases[] = {
      {"Gorvi", "1.3.9", false},    {"Gorvi", "1.4.0", true},
      {"Hollin", "1.3.255", false}, {"Pivra", "1.10.0", true},
      {"Quarnel", "9.9.9", false},  {"Quarnel", "0.0.1", false},
      {"Marsk", "2.0.0", false},    {"Plenn", "2.0.0", false},
      {"Tovel", "2.0.0", false},    {"Navpuck", "2.0.0", false},
      {"Zerra", "0.1.0", true},     {"Somebody", "0.1.0", true},
      {"Gorvi", "", false},         {"Zerra", "", false},
      {"", "2.0.0", false},         {"gorvi", "1.3.9", true},
      {"Gorvi", "1..4.0", true},    {"Gorvi", "1.4", false},
      {"Gorvi", "1.4.x", false},    {"Gorvi", "not a version", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.model) + " " + c.version);
    EXPECT_EQ(SorvelFeatures::supportsUtf8Encoding(c.model, c.version), c.expected);
  }
}

TEST(SorvelFeaturesTest, AltiGraphRoutePoints) {
  // Fendra changes at 1.6.0 and Pivra at 2.2.20. Mirrow passes even with "garbage", which reads as
  // 0.0.0, because it has no lower limit, while the same text fails for Pivra. An empty version is
  // refused even for Zerra.
  const Case cases[] = {
      {"Fendra", "1.6.0", true},   {"Fendra", "1.5.9", false},  {"Fendra", "2.3.0", true},
      {"Pivra", "2.2.19", false},  {"Pivra", "2.2.20", true},   {"Gorvi", "3.0.0", true},
      {"Hollin", "2.2.20", true},  {"Zerra", "0.0.1", true},    {"Mirrow", "0.0.0", true},
      {"Quarnel", "9.0.0", false}, {"Zerra", "", false},        {"", "3.0.0", false},
      {"Pivra", "garbage", false}, {"Mirrow", "garbage", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.model) + " " + c.version);
    EXPECT_EQ(SorvelFeatures::supportAltiGraphRoutePoints(c.model, c.version), c.expected);
  }
}

TEST(SorvelFeaturesTest, WaypointsAndMarkupModes) {
  for (const char* model : {"Fendra", "Mirrow"}) {
    SCOPED_TRACE(model);
    EXPECT_TRUE(SorvelFeatures::needsWaypointAltitude(model));
    EXPECT_FALSE(SorvelFeatures::needsWaypointMapping(model));
  }
  // The mapping is the default for names that are not matched, including the empty one and
  // "fendra" in lower case.
  for (const char* model : {"Quarnel", "Pivra", "", "fendra"}) {
    SCOPED_TRACE(model);
    EXPECT_FALSE(SorvelFeatures::needsWaypointAltitude(model));
    EXPECT_TRUE(SorvelFeatures::needsWaypointMapping(model));
  }
  EXPECT_FALSE(SorvelFeatures::supportsZmlCustomModes("Pivra", "2.2.20"));
  EXPECT_FALSE(SorvelFeatures::supportsZmlCustomModes("Quarnel", "1.0.0"));
}

TEST(SorvelFeaturesTest, VersionTextThatCannotBeReadIsZero) {
  const NspVersion zero{};
  EXPECT_EQ(SorvelFeatures::versionOf("2.2.20"), (NspVersion{2, 2, 20}));
  // A fourth part is ignored.
  EXPECT_EQ(SorvelFeatures::versionOf("1.2.3.4"), (NspVersion{1, 2, 3}));
  // Reading is all or nothing: "1.4" gives zero and not 1.4.0.
  for (const char* text : {"", "1.4", "1.4.70000", "a.b.c", "-1.2.3", " 1.2.3"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(SorvelFeatures::versionOf(text), zero);
  }
}

}  // namespace
