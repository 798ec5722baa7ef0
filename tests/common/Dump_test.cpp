// Tests of the tree and hexadecimal dumps.
#include "common/Dump.h"

#include <gtest/gtest.h>

#include <boost/property_tree/xml_parser.hpp>
#include <cstdio>
#include <sstream>

#include "support/TempDir.h"

namespace pt = boost::property_tree;

namespace {

std::vector<std::uint8_t> range(unsigned count) {
  std::vector<std::uint8_t> v;
  for (unsigned i = 0; i < count; ++i) v.push_back(static_cast<std::uint8_t>(i));
  return v;
}

std::string captureDumpHex16(const char* title, const std::uint8_t* data, unsigned length) {
  testing::internal::CaptureStdout();
  Util::dumpHex16(title, data, length);
  // The dump may still sit in the C library's buffer; it has to be flushed before the captured
  // text is read.
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

TEST(TreeDumpTest, XmlIndentedByTabs) {
  pt::ptree tree;
  tree.put("root.a", "1");
  tree.put("root.b.c", "x");
  const std::string expected =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<root>\n"
      "\t<a>1</a>\n"
      "\t<b>\n"
      "\t\t<c>x</c>\n"
      "\t</b>\n"
      "</root>\n";
  // The three forms, returning a string, writing to a stream and writing to a file, must give the
  // same text, so all are compared with one expected value.
  EXPECT_EQ(Util::dumpTree(tree), expected);
  std::ostringstream out;
  Util::streamDumpTree(out, tree);
  EXPECT_EQ(out.str(), expected);

  TestSupport::TempDir dir;
  Util::dumpTree(tree, (dir / "tree.xml").string());
  EXPECT_EQ(TestSupport::readFile(dir / "tree.xml"), expected);
  // The parent directory does not exist and is not created; the failure comes out as the XML
  // writer's exception.
  EXPECT_THROW(Util::dumpTree(tree, (dir / "no" / "tree.xml").string()), pt::xml_parser_error);
}

TEST(HexDumpTest, DumpHex) {
  // Digits are lower case and padded to two, with a blank between bytes but none at the end.
  const std::uint8_t b[] = {0x00, 0xAB};
  EXPECT_EQ(Util::dumpHex(b, 2), "00 ab");
  EXPECT_EQ(Util::dumpHex(b, 0), "");
}

TEST(HexDumpTest, DumpHex16OfAShortText) {
  const std::string hello = "Hello";
  const std::string out =
      captureDumpHex16("t", reinterpret_cast<const std::uint8_t*>(hello.data()), 5);
  // The row is filled up as if it had 16 bytes: 11 are missing at three characters each, which
  // makes the 33 blanks before the text column.
  EXPECT_EQ(out, "t:\n  0000 48 65 6c 6c 6f" + std::string(33, ' ') + "  Hello\n");
}

TEST(HexDumpTest, DumpHex16OfSeventeenBytes) {
  std::vector<std::uint8_t> data = range(17);
  // 0x7F and 0x80 lie just past the last printable ASCII character, the tilde set below, so they
  // must show as dots.
  data[1] = 0x7F;
  data[2] = 0x80;
  data[3] = 'A';
  data[16] = '~';
  // With a null title the title line is left out altogether. The second row has one byte, so 15
  // missing ones give 45 blanks.
  const std::string out = captureDumpHex16(nullptr, data.data(), 17);
  EXPECT_EQ(out,
            "  0000 00 7f 80 41 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f  ...A............\n"
            "  0010 7e" +
                std::string(45, ' ') + "  ~\n");
  // Zero is a multiple of 16: no padding, an empty character column.
  EXPECT_EQ(captureDumpHex16("empty", nullptr, 0), "empty:\n  \n");
}

TEST(HexDumpTest, StreamDumpHexWithBaseOffset) {
  const std::vector<std::uint8_t> data = range(20);
  std::ostringstream out;
  // The base is added to the printed offsets and does not move the data pointer. The second row
  // has 4 of 16 bytes, so 12 times 3 blanks fill it.
  Util::streamDumpHex(out, data.data(), 20, 0x1000);
  EXPECT_EQ(out.str(),
            "00001000: 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f \n"
            "00001010: 10 11 12 13 " +
                std::string(36, ' ') + "\n");
  // A stream left in hexadecimal would print ff here.
  out << 255;
  EXPECT_TRUE(out.str().size() > 3 && out.str().substr(out.str().size() - 3) == "255");
}

TEST(HexDumpTest, StreamDumpHexOfNothingLeavesDecimalBase) {
  std::ostringstream out;
  // The stream starts in hexadecimal, so the 31 below would print as 1f unless the call sets the
  // decimal base even with no bytes to dump.
  out << std::hex;
  Util::streamDumpHex(out, nullptr, 0, 0);
  EXPECT_EQ(out.str(), "");
  out << 31;
  EXPECT_EQ(out.str(), "31");
}

}  // namespace
