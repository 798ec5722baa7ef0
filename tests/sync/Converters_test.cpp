// The date converters and the list-of-lists helpers on their own.
#include "sync/Converters.h"

#include <gtest/gtest.h>

#include <boost/property_tree/xml_parser.hpp>
#include <sstream>
#include <stdexcept>

namespace {

namespace pt = boost::property_tree;

TEST(ConvertersTest, DateToYear) {
  // The year comes first, with a dash, slash or space between the parts and the month as a number
  // or a name. A time may follow after a space but not after a T. The whole date has to hold:
  // 2015-02-30 starts with a usable year and still fails.
  const struct {
    const char* text;
    int year;  // -1: fails
  } cases[] = {{"2015-03-12", 2015}, {"2015-Mar-12", 2015}, {"2015/03/12 10:00:00", 2015},
               {"2015 march 12", 2015}, {"12.03.2015", -1},   {"", -1},
               {"2015-03-12T10:00:00", -1}, {"2015-02-30", -1}, {"abc", -1},
               {"99999-01-01", -1}};
  for (const auto& c : cases) {
    if (c.year < 0)
      EXPECT_THROW(Converters::dateToYear(c.text), std::exception) << c.text;
    else
      EXPECT_EQ(Converters::dateToYear(c.text), c.year) << c.text;
  }
}

// 1400 is kept while 1399, 0 and 10001 all come back as 1900-01-01, so a year out of range gives a
// fixed date and no exception. dateOnly cuts at the T, which leaves nothing of a lone "T".
TEST(ConvertersTest, YearToDateAndDateOnly) {
  EXPECT_EQ(Converters::yearToDate(2015), "2015-01-01");
  EXPECT_EQ(Converters::yearToDate(1400), "1400-01-01");
  EXPECT_EQ(Converters::yearToDate(0), "1900-01-01");
  EXPECT_EQ(Converters::yearToDate(1399), "1900-01-01");
  EXPECT_EQ(Converters::yearToDate(10001), "1900-01-01");
  EXPECT_EQ(Converters::yearToDate(65535), "1900-01-01");
  EXPECT_EQ(Converters::dateOnly("2015-03-12T10:00:00"), "2015-03-12");
  EXPECT_EQ(Converters::dateOnly("2015-03-12"), "2015-03-12");
  EXPECT_EQ(Converters::dateOnly("T"), "");
  EXPECT_EQ(Converters::dateOnly(""), "");
}

TEST(ConvertersTest, MatchingListNodeTakesTheLastNameAndItsField) {
  pt::ptree node, list;
  std::istringstream rules(
      "<n><fieldMatch name=\"Id\"><field index=\"0\" value=\"5\"/><field index=\"0\" "
      "value=\"6\"/></fieldMatch><fieldMatch name=\"Other\"/>"
      "<fieldMatch name=\"Other\"><field index=\"1\" value=\"9\"/></fieldMatch></n>"
      "<m><fieldMatch name=\"Id\"><field index=\"0\" value=\"5\"/></fieldMatch>"
      "<fieldMatch><field index=\"0\" value=\"5\"/></fieldMatch></m>");
  pt::read_xml(rules, node);
  std::istringstream items(
      "<l><Item><Id>5</Id></Item><Item><Other>5</Other></Item><Thing><Other>5</Other></Thing></l>");
  pt::read_xml(items, list);
  const pt::ptree& n = node.get_child("n");
  const pt::ptree& l = list.get_child("l");
  // The later fieldMatch names Other; the value 5 comes from the first.
  const pt::ptree* found = Converters::Helpers::getMatchingListNode(n, l, "Item", 0);
  ASSERT_NE(found, nullptr);
  // Only the second Item has an Other, so this also shows that the first Item, whose Id is 5, was
  // passed over. Index 0 occurs twice, and the 5 that comes first wins over the 6.
  EXPECT_EQ(found->get<std::string>("Other", ""), "5");
  EXPECT_EQ(Converters::Helpers::getMatchingListNode(n, l, "Item", 1), nullptr);  // 9
  EXPECT_EQ(Converters::Helpers::getMatchingListNode(n, l, "Item", 3), nullptr);  // no field
  // A later fieldMatch without a name empties the name.
  EXPECT_EQ(Converters::Helpers::getMatchingListNode(node.get_child("m"), l, "Item", 0), nullptr);
  // The list does hold a Thing whose Other is 5; the null comes from index 2, for which no field
  // exists.
  EXPECT_EQ(Converters::Helpers::getMatchingListNode(n, l, "Thing", 2), nullptr);
}

}  // namespace
