// The dive event and dive mode name tables: sizes, a few anchors from
// each table and the bounded look-up.
#include "tessarine/DiveEventNames.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

TEST(DiveEventNames, TablesHoldTheirEntries) {
  EXPECT_EQ(std::size(DIVEEVENTTYPES), 6u);
  EXPECT_EQ(std::size(DIVEEVENTTYPE), 13u);
  EXPECT_EQ(std::size(DIVEEVENTNAME), 44u);
  EXPECT_EQ(std::size(DiveModes), 11u);

  EXPECT_STREQ(DIVEEVENTTYPES[0], "Events.Unknow");
  EXPECT_STREQ(DIVEEVENTTYPES[5], "Types");
  EXPECT_STREQ(DIVEEVENTTYPE[7], "Warning Off");
  EXPECT_STREQ(DIVEEVENTTYPE[12], "Types");
  EXPECT_STREQ(DIVEEVENTNAME[0], "Unknow");
  EXPECT_STREQ(DIVEEVENTNAME[13], "Max.Depth");
  EXPECT_STREQ(DIVEEVENTNAME[14], "OLF80%");
  EXPECT_STREQ(DIVEEVENTNAME[22], "Mandatory Safety Stop Broken");
  EXPECT_STREQ(DIVEEVENTNAME[43], "SetPoint");
  EXPECT_STREQ(DiveModes[4], "EAN");
  EXPECT_STREQ(DiveModes[10], "CCR Trimix");
}

TEST(DiveEventNames, LookupStopsAtTheTableEnd) {
  EXPECT_STREQ(Tessarine::nameAt(DIVEEVENTNAME, 43), "SetPoint");
  EXPECT_EQ(Tessarine::nameAt(DIVEEVENTNAME, 44), nullptr);
  EXPECT_STREQ(Tessarine::nameAt(DiveModes, 10), "CCR Trimix");
  EXPECT_EQ(Tessarine::nameAt(DiveModes, 11), nullptr);
  EXPECT_EQ(Tessarine::nameAt(DIVEEVENTTYPES, 255), nullptr);
  for (const char* name : DIVEEVENTNAME) EXPECT_FALSE(std::string(name).empty());
}
