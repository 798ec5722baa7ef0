// Tests of the BXml codec: encoding device trees, decoding custom-mode
// images (every truncation of every valid image included) and the
// hardview text form. Images are put together by hand from the layout.
#include "customformats/BXmlConverter.h"

#include <gtest/gtest.h>

#include <boost/lexical_cast.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <memory>
#include <sstream>

#include "WatchFixtures.h"
#include "support/LogCapture.h"

namespace {

using namespace WatchFixtures;
using Tessarine::Quarnel::BXmlConverter;
using Tessarine::Quarnel::BXmlIdMapping;
using Tessarine::Quarnel::BXmlTagMapping;

// Trees are compared as XML text, so a failed check prints both documents in full instead of only
// reporting that two trees differ. Child order and repeated keys show in that text and therefore
// count in the comparison.
std::string xml(const ptree& tree) {
  std::ostringstream out;
  boost::property_tree::write_xml(out, tree);
  return out.str();
}

// GoogleTest builds a new fixture object for each test, so the two mappings and the converter
// start fresh every time.
class BXmlConverterTest : public testing::Test {
 protected:
  // Decodes a copy of the bytes in a buffer of exactly size bytes (the
  // sanitizer sees any read past it).
  std::uint32_t decode(const Bytes& bytes, ptree& tree, bool utf8, std::size_t size) {
    // make_unique zero-fills the array, so when size is larger than the image the tail reads as
    // zeros, like an unused part of a bigger block. A size of 0 still gives a valid pointer, to an
    // array without elements.
    auto buffer = std::make_unique<std::uint8_t[]>(size);
    // The smaller of the two sizes is copied: a short size cuts the image, and a long one must not
    // read past the end of the vector.
    std::memcpy(buffer.get(), bytes.data(), std::min(size, bytes.size()));
    return converter.convertBinaryToTree(buffer.get(), tree, static_cast<std::uint32_t>(size),
                                         utf8);
  }
  // Decodes with the image's own length as input size, so its last byte is also the last byte of
  // the buffer.
  std::uint32_t decode(const Bytes& bytes, ptree& tree, bool utf8) {
    return decode(bytes, tree, utf8, bytes.size());
  }
  // Returns the bytes the converter says it wrote. A result equal to room stands for "did not
  // fit", so a tree that does not fit comes back as room bytes and fails a comparison with the
  // short expected image.
  Bytes encode(const ptree& tree, bool utf8, std::uint32_t room = 1024) {
    // The filler is not zero, so padding or a zero value that the converter counts but does not
    // write shows up as 0xEE in the comparison.
    Bytes out(room, 0xEE);
    const std::uint32_t written = converter.convertTreeToBinary(tree, out.data(), room, utf8);
    out.resize(written);
    return out;
  }

  BXmlTagMapping tags;
  BXmlIdMapping ids;
  // Must stay below tags and ids: members are constructed in the order of declaration, and both
  // mappings have to exist when they are passed to this constructor.
  BXmlConverter converter{tags, ids};
};

// --- The worked example ----------------------------------------------------

const Bytes kExample = {
    0x03, 0x00, 0x2A, 0x00,                                      // DEVICE_CUSTOM, 42
    0x00, 0x01, 0x18, 0x00,                                      // EXERCISE_MODES, 24
    0x0B, 0x01, 0x02, 0x00, 0x02, 0x00,                          // EXERCISE_MODES_TYPE, 2
    0x01, 0x01, 0x0E, 0x00,                                      // EXERCISE_MODES_MODE, 14
    0x0C, 0x01, 0x0A, 0x00,                                      // EXERCISE_MODES_RULES, 10
    0x0D, 0x01, 0x06, 0x00, 0x05, 0x00, 0x01, 0x00, 0x00, 0x00,  // EXERCISE_MODES_RULE
    0x00, 0x02, 0x0A, 0x00,                                      // SPORT_MODES, 10
    0x10, 0x02, 0x06, 0x00,                                      // SPORT_MODE, 6
    0x13, 0x02, 0x02, 0x00, 0x03, 0x00,                          // SPORT_MODE_ACTIVITY_ID, 3
};

// The tree form of kExample, built from the inside out. Numeric content becomes DATA children with
// an index, a name, a type and a value as text. EXERCISE_MODES_TYPE is different: its two content
// bytes, 02 00, are a value id that the tree holds as the name MT_EXERCISE, without DATA children.
ptree exampleTree() {
  const ptree rule = element({{"DATA", data(0, "RULEIDX", "uint16", "5")},
                              {"DATA", data(1, "USERULE", "uint16", "1")},
                              {"DATA", data(2, "LOGRULE", "uint16", "0")}});
  const ptree mode = element({{"EXERCISE_MODES_RULES", element({{"EXERCISE_MODES_RULE", rule}})}});
  const ptree modes =
      element({{"EXERCISE_MODES_TYPE", ptree("MT_EXERCISE")}, {"EXERCISE_MODES_MODE", mode}});
  const ptree activity = element({{"DATA", data(0, "SPORT_MODE_ACTIVITY_ID", "uint16", "3")}});
  const ptree sportModes =
      element({{"SPORT_MODE", element({{"SPORT_MODE_ACTIVITY_ID", activity}})}});
  return element(
      {{"DEVICE_CUSTOM", element({{"EXERCISE_MODES", modes}, {"SPORT_MODES", sportModes}})}});
}

TEST_F(BXmlConverterTest, WorkedExampleEncodesToItsBytes) {
  // The example has no text fields, so the UTF-8 flag must make no difference to the bytes.
  EXPECT_EQ(encode(exampleTree(), false), kExample);
  EXPECT_EQ(encode(exampleTree(), true), kExample);
}

TEST_F(BXmlConverterTest, WorkedExampleDecodesToItsTree) {
  // The input size is an upper limit, not the length of the image. With 10240 the 46 bytes are
  // followed by zeros, and the result must still be 46: the root's length of 42 plus its 4-byte
  // header.
  for (std::size_t size : {std::size_t{46}, std::size_t{10240}}) {
    SCOPED_TRACE(size);
    ptree tree;
    EXPECT_EQ(decode(kExample, tree, false, size), 46u);
    EXPECT_EQ(xml(tree), xml(exampleTree()));
  }
}

TEST_F(BXmlConverterTest, DecodingAppendsToTheGivenTree) {
  ptree tree;
  // An entry from before the decode, which has to be there afterwards, in front of the decoded
  // nodes.
  tree.put("other", "kept");
  ASSERT_EQ(decode(kExample, tree, false), 46u);
  ASSERT_EQ(decode(kExample, tree, false), 46u);
  ptree expected;
  expected.put("other", "kept");
  // The second decode adds a second DEVICE_CUSTOM next to the first; it neither merges with it nor
  // replaces it. The temporary tree lives until the end of the statement, so push_back copies the
  // child in time.
  for (int i = 0; i < 2; ++i) expected.push_back(*exampleTree().begin());
  EXPECT_EQ(xml(tree), xml(expected));
}

// --- A complete image --------------------------------------------------------

// One field of the settings block after the name: its tree form and its
// bytes, from the layout's field table.
struct SettingsRow {
  const char* name;
  const char* type;
  // Held in 32 bits to take the widest field; settingsFieldBytes brings it down to the width that
  // type names.
  std::uint32_t value;
};

// The order is the byte order of the block, so rows can't be moved. The six INT_TIMER_1 rows come
// three times under the same names, once per timer, and only their position tells them apart.
// Sizes: 16 words make 32 bytes, three timers of 12 bytes make 36, and the last 3 words make 6,
// together 74.
const SettingsRow kSettingsRows[] = {
    {"ACTIVITYID", "uint16", 3},
    {"CMIDLOW", "uint16", 0x1111},
    {"CMIDHIGH", "uint16", 0x2222},
    {"USEHW", "uint16", 1},
    {"ALTIBAROMODE", "uint16", 2},
    {"GPSPOWERMODE", "uint16", 3},
    {"RECORDINGINTERVAL", "uint16", 4},
    {"AUTOLAP", "uint16", 1000},
    {"HRHIGH", "uint16", 180},
    {"HRLOW", "uint16", 60},
    {"HRLIMITSUSE", "uint16", 1},
    {"AUTOSTART", "uint16", 0},
    {"AUTOPAUSE", "uint16", 1},
    {"AUTOSCROLLING", "uint16", 5},
    {"INT_TIMER_FLAGS", "uint16", 7},
    {"INT_TIMER_COUNT", "uint16", 3},
    {"INT_TIMER_1_FLAGS", "uint8", 1},
    {"INT_TIMER_1_TYPE", "uint8", 2},
    {"INT_TIMER_1_MAXLIMIT", "uint16", 300},
    {"INT_TIMER_1_MINLIMIT", "uint16", 100},
    {"INT_TIMER_1_PADDING", "uint16", 0},
    {"INT_TIMER_1_LEN", "uint32", 70000},
    {"INT_TIMER_1_FLAGS", "uint8", 3},
    {"INT_TIMER_1_TYPE", "uint8", 4},
    {"INT_TIMER_1_MAXLIMIT", "uint16", 400},
    {"INT_TIMER_1_MINLIMIT", "uint16", 200},
    {"INT_TIMER_1_PADDING", "uint16", 0},
    {"INT_TIMER_1_LEN", "uint32", 0xFFFFFFFF},
    {"INT_TIMER_1_FLAGS", "uint8", 255},
    {"INT_TIMER_1_TYPE", "uint8", 0},
    {"INT_TIMER_1_MAXLIMIT", "uint16", 65535},
    {"INT_TIMER_1_MINLIMIT", "uint16", 1},
    {"INT_TIMER_1_PADDING", "uint16", 0},
    {"INT_TIMER_1_LEN", "uint32", 1},
    {"BACKLIGHT_MODE", "uint16", 1},
    {"DISPLAY_INVERT", "uint16", 0},
    {"NAVIGATION_SELECTION", "uint16", 2},
};

// Joins the rows' values in table order without tags or lengths between them. A reader can find a
// field only by adding up the widths before it.
Bytes settingsFieldBytes() {
  Bytes out;
  for (const SettingsRow& row : kSettingsRows) {
    // Made a std::string so that == compares the text; on two const char pointers it would compare
    // addresses. Whatever is neither uint8 nor uint16 is written as four bytes, so a new row needs
    // one of the three type names.
    const std::string type = row.type;
    const Bytes field = type == "uint8"    ? u8(row.value)
                        : type == "uint16" ? u16(row.value)
                                           : u32(row.value);
    out.insert(out.end(), field.begin(), field.end());
  }
  return out;
}

// The settings block's DATA elements: the name, then the rows.
ptree settingsTree(const std::string& nameType, const std::string& name) {
  ptree block;
  block.push_back({"DATA", data(0, "EXERCISENAME", nameType, name)});
  // Index 0 is taken by the name, so the 37 rows get 1 to 37 and the block has 38 DATA elements.
  int index = 1;
  for (const SettingsRow& row : kSettingsRows)
    block.push_back({"DATA", data(index++, row.name, row.type, std::to_string(row.value))});
  return block;
}

// A mode with settings, one display (its setting and a field with a
// setting and a shortcut) and two rules (the second empty); a mode without
// anything; two sport modes, the second empty.
Bytes completeImage(bool utf8) {
  // The text mode decides the width, the character encoding and, in the next statement, the tag:
  // 64 bytes of UTF-8 under tag 259, or 16 bytes of ISO 8859-1 under tag 258, where the accented
  // letter is the single byte E9.
  const Bytes name = utf8 ? text("Lauf \xC3\xBC", 64) : text("Trail \xE9", 16);
  const Bytes settings = el(utf8 ? 259 : 258, {name, settingsFieldBytes()});
  const Bytes displays =
      el(261, {el(262, {el(263, {u16(256), u16(1)}),
                        el(264, {el(265, {u16(0), u16(10)}), el(266, {u16(5)})})})});
  const Bytes rules = el(268, {el(269, {u16(5), u16(1), u16(0)}), el(269)});
  // The type value has to come first in the mode list, before any mode. The last el(257) has a
  // header and no content, which is how an empty mode looks in the image.
  const Bytes modes = el(256, {value(267, 2), el(257, {settings, displays, rules}), el(257)});
  // The 24-byte name under tag 530 holds ISO 8859-1 whatever utf8 says, while the 64-byte name
  // under tag 533 changes its text with the flag.
  const Bytes sportModes =
      el(512, {el(528, {el(530, {text("Jogging \xE9", 24)}), el(531, {u16(3)}), el(532, {u16(1)}),
                        el(533, {text(utf8 ? "Laufen \xC3\xBC" : "Running", 64)})}),
               el(528)});
  return el(3, {modes, sportModes});
}

// The tree that completeImage(utf8) must decode to. Text in a tree is UTF-8 in both modes, so the
// image's byte E9 appears here as C3 A9. Elements without content are nodes without children; they
// are kept, not dropped.
ptree completeTree(bool utf8) {
  const ptree settings =
      utf8 ? settingsTree("string64", "Lauf \xC3\xBC") : settingsTree("string16", "Trail \xC3\xA9");
  const ptree display = element(
      {{"EXERCISE_MODES_DISP_SETTING", element({{"DATA", data(0, "TEMPLATE", "uint16", "256")},
                                                {"DATA", data(1, "TYPE", "uint16", "1")}})},
       {"EXERCISE_MODES_DISP_FIELD",
        element({{"EXERCISE_MODES_DISP_FIELD_SETTING",
                  element({{"DATA", data(0, "INDEX", "uint16", "0")},
                           {"DATA", data(1, "TYPE", "uint16", "10")}})},
                 {"EXERCISE_MODES_DISP_FIELD_SHORTCUT",
                  element({{"DATA", data(0, "TYPE", "uint16", "5")}})}})}});
  const ptree rules =
      element({{"EXERCISE_MODES_RULE", element({{"DATA", data(0, "RULEIDX", "uint16", "5")},
                                                {"DATA", data(1, "USERULE", "uint16", "1")},
                                                {"DATA", data(2, "LOGRULE", "uint16", "0")}})},
               {"EXERCISE_MODES_RULE", ptree()}});
  const ptree mode =
      element({{utf8 ? "EXERCISE_MODES_SETTING_NAME_LEN64" : "EXERCISE_MODES_SETTING", settings},
               {"EXERCISE_MODES_DISPLAYS", element({{"EXERCISE_MODES_DISPLAY", display}})},
               {"EXERCISE_MODES_RULES", rules}});
  const ptree modes = element({{"EXERCISE_MODES_TYPE", ptree("MT_EXERCISE")},
                               {"EXERCISE_MODES_MODE", mode},
                               {"EXERCISE_MODES_MODE", ptree()}});
  // For the sport mode's single-value elements, whose one DATA child repeats the element's own
  // name.
  const auto item = [](const std::string& name, const std::string& type, const std::string& v) {
    return element({{"DATA", data(0, name, type, v)}});
  };
  const ptree sportMode = element(
      {{"SPORT_MODE_SETTING_NAME", item("SPORT_MODE_SETTING_NAME", "string24", "Jogging \xC3\xA9")},
       {"SPORT_MODE_ACTIVITY_ID", item("SPORT_MODE_ACTIVITY_ID", "uint16", "3")},
       {"SPORT_MODE_EXERCISE", item("SPORT_MODE_EXERCISE", "uint16", "1")},
       {"SPORT_MODE_SETTING_NAME_LEN64",
        item("SPORT_MODE_SETTING_NAME_LEN64", "string64", utf8 ? "Laufen \xC3\xBC" : "Running")}});
  const ptree sportModes = element({{"SPORT_MODE", sportMode}, {"SPORT_MODE", ptree()}});
  return element(
      {{"DEVICE_CUSTOM", element({{"EXERCISE_MODES", modes}, {"SPORT_MODES", sportModes}})}});
}

TEST_F(BXmlConverterTest, CompleteImageDecodes) {
  for (bool utf8 : {false, true}) {
    SCOPED_TRACE(utf8);
    const Bytes image = completeImage(utf8);
    ptree tree;
    // The count must cover the whole image; a smaller one would mean that the decoder stopped
    // early, even if the tree looked right.
    EXPECT_EQ(decode(image, tree, utf8), image.size());
    EXPECT_EQ(xml(tree), xml(completeTree(utf8)));
  }
}

TEST_F(BXmlConverterTest, CompleteTreeEncodesToTheImage) {
  // The sport mode's 24-byte name goes out as ISO 8859-1 on both: only a
  // watch without UTF-8 is given it in this form.
  EXPECT_EQ(encode(completeTree(false), false), completeImage(false));
}

TEST_F(BXmlConverterTest, SettingsBlockIsNinetyOr138Bytes) {
  // The 74 field bytes plus the name: 16 + 74 = 90 and 64 + 74 = 138. A width changed in
  // kSettingsRows shows here first.
  EXPECT_EQ(settingsFieldBytes().size() + 16, 90u);
  EXPECT_EQ(settingsFieldBytes().size() + 64, 138u);
  // The converter's field list leaves out the name, so it has 37 entries and not 38.
  EXPECT_EQ(BXmlConverter::fullSettingsFields().size(), 37u);
}

// Every cut of every valid image decodes to 0 or to what fits in the cut,
// reading nothing past it.
TEST_F(BXmlConverterTest, EveryTruncationOfAValidImageIsRefusedOrAPrefix) {
  struct Image {
    const char* what;
    Bytes bytes;
    bool utf8;
  };
  const Image images[] = {{"worked example", kExample, false},
                          {"complete image", completeImage(false), false},
                          {"complete image, UTF-8", completeImage(true), true}};
  for (const Image& image : images) {
    SCOPED_TRACE(image.what);
    // Starts at an empty input and ends one byte short of the whole image, which the decoding
    // tests cover. The buffer in decode has exactly this many bytes, so in a sanitizer build a
    // read past the cut is reported even when the returned count is acceptable.
    for (std::size_t size = 0; size < image.bytes.size(); ++size) {
      SCOPED_TRACE(size);
      ptree tree;
      const std::uint32_t consumed = decode(image.bytes, tree, image.utf8, size);
      EXPECT_TRUE(consumed == 0 || consumed <= size) << consumed;
    }
  }
}

TEST_F(BXmlConverterTest, HeaderEndingAtTheEndOfTheInputIsRead) {
  // The sport-mode list is empty and its header takes the last 4 bytes.
  const Bytes image = el(3, {el(256, {value(267, 2)}), el(512)});
  ptree tree;
  // The image has 18 bytes and the last header begins at offset 14. Since 14 + 4 = 18, a bounds
  // check that demanded even one byte after the header would refuse this valid image.
  EXPECT_EQ(decode(image, tree, false), image.size());
  EXPECT_EQ(tree.get<std::string>("DEVICE_CUSTOM.EXERCISE_MODES.EXERCISE_MODES_TYPE"),
            "MT_EXERCISE");
  EXPECT_TRUE(tree.get_child_optional("DEVICE_CUSTOM.SPORT_MODES"));

  std::uint16_t tag = 0, length = 0, id = 0;
  const Bytes node = value(267, 2);
  // A value node needs its 4-byte header and the 2-byte id, so a size of 6 is just enough and 5 is
  // refused. Tag, id and length are all 16-bit outputs, so exchanging two of them still compiles.
  EXPECT_TRUE(converter.parseBinaryNode(node.data(), 0, tag, id, length, 6));
  EXPECT_EQ(id, 2);
  EXPECT_FALSE(converter.parseBinaryNode(node.data(), 0, tag, id, length, 5));
  // A header read from offset 2 ends at 2 + 4 = 6, the size itself, and is accepted; from offset 3
  // it would end at 7 and is refused. Only the bounds matter here: at these offsets the bytes are
  // not a real header.
  EXPECT_TRUE(converter.parseBinaryTag(node.data(), 2, tag, length, 6));
  EXPECT_FALSE(converter.parseBinaryTag(node.data(), 3, tag, length, 6));
}

TEST_F(BXmlConverterTest, MalformedImagesGiveZero) {
  // A valid mode and a valid sport-mode list. Most cases pair one broken part with one of these,
  // so that the refusal comes from the broken part alone.
  const Bytes mode = el(257, {el(268, {el(269, {u16(1), u16(1), u16(1)})})});
  const Bytes sportModes = el(512, {el(528, {el(531, {u16(3)})})});
  const auto image = [&](const Bytes& modeList, const Bytes& sport) {
    return el(3, {modeList, sport});
  };
  struct Case {
    const char* what;
    Bytes bytes;
  };
  Bytes rootTooLong = kExample;
  // Byte 2 is the low byte of the root's length. The size passed to the decoder stays 46.
  rootTooLong[2] = 0x2F;  // 47 > 46 bytes
  Bytes unknownRoot = kExample;
  // Byte 0 is the low byte of the root tag and byte 1 is 0, so the root now reads as tag 4 instead
  // of 3.
  unknownRoot[0] = 0x04;  // tag 260 is not defined
  Bytes settingsCrossingTheEnd =
      el(3, {el(256, {value(267, 2), el(257, {el(258, {text("x", 16)})})})});
  // Offset 20 is reached through the root header (4), the list header (4), the value element (6),
  // the mode header (4) and the block's own tag (2). The lengths around the block keep their old
  // values.
  settingsCrossingTheEnd[20] = 30;  // the block claims 30 bytes; 16 follow
  Bytes shortModeList = image(el(256, {value(267, 2), mode}), sportModes);
  shortModeList[6] = 2;  // the list's length: 2, less than its value element's 6
  shortModeList[7] = 0;
  Bytes settingPastTheEnd =
      el(3, {el(256, {value(267, 2), el(257, {el(261, {el(262, {el(263, {u16(1)})})})})})});
  // Offset 28 is the low length byte of element 263, whose header starts at 26. Here, too, the
  // enclosing lengths stay as they were, so only the innermost element claims too much.
  settingPastTheEnd[28] = 4;  // the display setting claims 4 bytes; 2 follow
  // Some cases use a defined tag in the wrong place, such as a rule (269) inside a display field
  // or a sport mode inside a sport mode: a tag must be known and also fit its parent. In the case
  // with the empty 531 element the input ends right after that header, so its two value bytes lie
  // past the end. That works only because the sport-mode list is the last part of the image.
  const Case cases[] = {
      {"root length above the input size", rootTooLong},
      {"unknown root tag", unknownRoot},
      {"unknown value id", image(el(256, {value(267, 33), mode}), sportModes)},
      {"unknown tag for the value element", image(el(256, {value(260, 2), mode}), sportModes)},
      {"mode list shorter than its value element", shortModeList},
      {"unknown tag as a mode", image(el(256, {value(267, 2), el(260)}), sportModes)},
      {"field item that is neither setting nor shortcut",
       image(
           el(256, {value(267, 2),
                    el(257, {el(261, {el(262, {el(264, {el(269, {u16(1), u16(2), u16(3)})})})})})}),
           sportModes)},
      {"display holding an unknown tag",
       image(el(256, {value(267, 2), el(257, {el(261, {el(262, {el(260, {u16(1), u16(2)})})})})}),
             sportModes)},
      {"display setting cut short by the end", settingPastTheEnd},
      {"sport-mode item of another tag",
       image(el(256, {value(267, 2), mode}), el(512, {el(528, {el(528)})}))},
      {"sport-mode value cut short by the end",
       cat({image(el(256, {value(267, 2), mode}), el(512, {el(528, {el(531)})}))})},
      {"settings block crossing the end", settingsCrossingTheEnd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new tree for each case, because a failed decode may leave nodes behind.
    ptree tree;
    EXPECT_EQ(decode(c.bytes, tree, false), 0u);
  }
}

TEST_F(BXmlConverterTest, NodesDecodedBeforeAFailureStay) {
  Bytes bytes = kExample;
  // Offset 32 follows the root header (4) and the whole mode list (4 + 24 bytes), so everything
  // before the sport-mode list is still valid and is decoded first.
  bytes[32] = 0x04;  // the sport-mode list's tag becomes 516, not defined
  ptree tree;
  EXPECT_EQ(decode(bytes, tree, false), 0u);
  // With several children of one name, a path takes the first. DATA is therefore the rule's
  // RULEIDX, with the value 5. Callers can't take a non-empty tree as success; only the returned
  // count tells.
  EXPECT_EQ(
      tree.get<std::string>("DEVICE_CUSTOM.EXERCISE_MODES.EXERCISE_MODES_MODE.EXERCISE_MODES_RULES."
                            "EXERCISE_MODES_RULE.DATA.VALUE"),
      "5");
  EXPECT_FALSE(tree.get_child_optional("DEVICE_CUSTOM.SPORT_MODES"));
}

// A watch whose text form changed with a firmware update still reads the
// blocks written before: the tag gives the name width.
TEST_F(BXmlConverterTest, EitherSettingsFormReadsInEitherTextMode) {
  for (const bool written : {false, true}) {
    const Bytes image = completeImage(written);
    for (const bool reading : {false, true}) {
      SCOPED_TRACE(std::to_string(written) + " read as " + std::to_string(reading));
      ptree tree;
      // All four pairs of written and read mode must use up the whole image. If the flag chose the
      // name width instead of the tag, a 16-byte name would be read as 64 bytes, or the reverse,
      // and the fields after it would shift.
      EXPECT_EQ(decode(image, tree, reading), image.size());
      const ptree& modes = tree.get_child("DEVICE_CUSTOM.EXERCISE_MODES");
      std::vector<std::string> keys;
      for (const auto& child : modes) keys.push_back(child.first);
      EXPECT_EQ(keys, (std::vector<std::string>{"EXERCISE_MODES_TYPE", "EXERCISE_MODES_MODE",
                                                "EXERCISE_MODES_MODE"}));
      // The path leads to the first of the two modes, the one with settings; the second is empty.
      EXPECT_TRUE(modes.get_child_optional(
          std::string("EXERCISE_MODES_MODE.") +
          (written ? "EXERCISE_MODES_SETTING_NAME_LEN64" : "EXERCISE_MODES_SETTING")));
    }
  }
}

// The encoder writes no sport-mode list for a host without sport modes; such
// an image ends with the exercise modes.
TEST_F(BXmlConverterTest, ImageWithoutSportModesEndsAfterTheModes) {
  // The root's content ends exactly where the mode list ends. Having no bytes left there is a
  // normal end, unlike an unknown tag in the same place, which makes the decode return 0.
  const Bytes image = el(3, {el(256, {value(267, 2), el(257)})});
  ptree tree;
  EXPECT_EQ(decode(image, tree, false), image.size());
  EXPECT_FALSE(tree.get_child_optional("DEVICE_CUSTOM.SPORT_MODES"));
  EXPECT_TRUE(tree.get_child_optional("DEVICE_CUSTOM.EXERCISE_MODES.EXERCISE_MODES_MODE"));
}

// A legacy display setting holds the template's value id alone; it is read
// without reaching into the fields after it.
TEST_F(BXmlConverterTest, LegacyDisplaySettingReadsTheTemplateAlone) {
  // This field follows the 2-byte setting directly. If the setting were read at its full 4 bytes,
  // TYPE would take the field's tag, 08 01, and show up as 264.
  const Bytes field = el(264, {el(265, {u16(0), u16(6)})});
  const Bytes image =
      el(3, {el(256, {value(267, 2), el(257, {el(261, {el(262, {el(263, {u16(261)}), field})})})}),
             el(512)});
  ptree tree;
  EXPECT_EQ(decode(image, tree, false), image.size());
  const ptree& display = tree.get_child(
      "DEVICE_CUSTOM.EXERCISE_MODES.EXERCISE_MODES_MODE.EXERCISE_MODES_DISPLAYS."
      "EXERCISE_MODES_DISPLAY");
  // One DATA child, the template: the missing TYPE is left out, not filled in with 0.
  EXPECT_EQ(display.get_child("EXERCISE_MODES_DISP_SETTING").size(), 1u);
  EXPECT_EQ(display.get<std::string>("EXERCISE_MODES_DISP_SETTING.DATA.VALUE"), "261");
  EXPECT_EQ(display.get<std::string>("EXERCISE_MODES_DISP_FIELD.EXERCISE_MODES_DISP_FIELD_SETTING."
                                     "DATA.VALUE"),
            "0");
}

// A settings block shorter or longer than the field list: the decode goes
// on after the block's own length.
TEST_F(BXmlConverterTest, SettingsBlockEndsAtItsLength) {
  // Placed after the settings block as a marker: its template, 257, is found only if the decoder
  // goes on at the block's end as given by its length.
  const Bytes displays = el(261, {el(262, {el(263, {u16(257), u16(2)})})});
  const Bytes sportModes = el(512, {el(528, {el(531, {u16(6)})})});
  const auto imageWith = [&](const Bytes& settings) {
    return el(3, {el(256, {value(267, 2), el(257, {settings, displays})}), sportModes});
  };
  const char* const kDisplayTemplate =
      "DEVICE_CUSTOM.EXERCISE_MODES.EXERCISE_MODES_MODE.EXERCISE_MODES_DISPLAYS."
      "EXERCISE_MODES_DISPLAY.EXERCISE_MODES_DISP_SETTING.DATA.VALUE";

  // Fewer fields than the full list, read with the list the watch gives.
  {
    // The name fills all 16 bytes with no zero at the end, so reading must stop at the width. The
    // block is 16 + 2 + 2 = 20 bytes long, and 0x0102 is stored as 02 01 and decodes to 258.
    const Bytes image = imageWith(el(258, {text("ABCDEFGHIJKLMNOP", 16), u16(2), u16(0x0102)}));
    const BXmlConverter::SettingsField fields[] = {{"ACTIVITYID", BXmlConverter::BXML_UINT16},
                                                   {"CMIDLOW", BXmlConverter::BXML_UINT16}};
    // The decode helper takes no field list, so the exact-size buffer is built here by hand.
    auto buffer = std::make_unique<std::uint8_t[]>(image.size());
    std::memcpy(buffer.get(), image.data(), image.size());
    ptree tree;
    EXPECT_EQ(converter.convertBinaryToTree(buffer.get(), tree, image.size(), false, fields),
              image.size());
    const ptree& block =
        tree.get_child("DEVICE_CUSTOM.EXERCISE_MODES.EXERCISE_MODES_MODE.EXERCISE_MODES_SETTING");
    EXPECT_EQ(xml(block),
              xml(element({{"DATA", data(0, "EXERCISENAME", "string16", "ABCDEFGHIJKLMNOP")},
                           {"DATA", data(1, "ACTIVITYID", "uint16", "2")},
                           {"DATA", data(2, "CMIDLOW", "uint16", "258")}})));
    EXPECT_EQ(tree.get<std::string>(kDisplayTemplate), "257");
  }
  // More bytes than the full list covers.
  {
    // The block has 94 bytes, 4 more than the 90 of the full list. If they were not skipped, the
    // next header would start with EF BE and be read as tag 0xBEEF.
    const Bytes image =
        imageWith(el(258, {text("Bike", 16), settingsFieldBytes(), u32(0xDEADBEEF)}));
    ptree tree;
    // The extra bytes count as consumed but give no DATA element, which leaves the name and the 37
    // fields.
    EXPECT_EQ(decode(image, tree, false), image.size());
    EXPECT_EQ(tree.get_child("DEVICE_CUSTOM.EXERCISE_MODES.EXERCISE_MODES_MODE."
                             "EXERCISE_MODES_SETTING")
                  .size(),
              38u);
    EXPECT_EQ(tree.get<std::string>(kDisplayTemplate), "257");
  }
}

// --- Encoding edge cases -------------------------------------------------------

ptree dataOf(const std::string& type, const char* value) {
  ptree node;
  node.put("TYPE", type);
  // A null value leaves VALUE out altogether, which is a different input from an empty text. Index
  // and name are also left out, as these encodings depend on TYPE and VALUE.
  if (value) node.put("VALUE", value);
  return node;
}

// A tree of one element holding one DATA child.
ptree withData(const std::string& elementName, const std::string& type, const char* value) {
  return element({{elementName, element({{"DATA", dataOf(type, value)}})}});
}

TEST_F(BXmlConverterTest, EncoderEdgeCases) {
  // Text and a DATA child in one element: the value name wins and the child is not written, so the
  // result is the 6-byte value node alone.
  ptree valueWithChildren = element({{"EXERCISE_MODES_TYPE", ptree("MT_EXERCISE")}});
  valueWithChildren.get_child("EXERCISE_MODES_TYPE").push_back({"DATA", dataOf("uint16", "7")});
  // A name without a known id still gives the element, 07 01 for tag 263, with length 0.
  const ptree unknownTemplate =
      element({{"EXERCISE_MODES_DISP_SETTING", ptree("PID_RUNNER_GPS_TEMPLATE_23_DRILL")}});
  ptree unknownChild = element({{"EXERCISE_MODES_MODE", ptree()}});
  // The known rule comes after the unknown element, so the case shows that encoding goes on behind
  // the skipped one and that the mode's length counts only the rule's 4 bytes.
  unknownChild.get_child("EXERCISE_MODES_MODE")
      .push_back({"INTERVALTIMER1", dataOf("uint16", "9")});
  unknownChild.get_child("EXERCISE_MODES_MODE").push_back({"EXERCISE_MODES_RULE", ptree()});

  struct Case {
    const char* what;
    ptree tree;
    bool utf8;
    Bytes expected;
  };
  // Numbers keep their low bits: 300 is 0x12C and gives 2C, and 70000 is 0x11170 and gives 0x1170.
  // What can't be parsed gives 0. That is why 4294967295 as uint16 gives 0 and not FFFF: it is
  // already out of range before it is narrowed, while uint32 accepts it. A text as long as its
  // width has no closing zero. In UTF-8 the cut falls between characters: "abc" plus a two-byte
  // letter needs 5 bytes, so string4 keeps "abc" and one zero.
  const Case cases[] = {
      {"value name with children", valueWithChildren, false, value(267, 2)},
      {"unknown template name, no children", unknownTemplate, false, {0x07, 0x01, 0x00, 0x00}},
      {"string24 padded", withData("SPORT_MODE_SETTING_NAME", "string24", "Cycling"), false,
       el(530, {text("Cycling", 24)})},
      {"string24 cut",
       withData("SPORT_MODE_SETTING_NAME", "string24", "abcdefghijklmnopqrstuvwxyz0123"), false,
       el(530, {text("abcdefghijklmnopqrstuvwx", 24)})},
      {"string to ISO 8859-1", withData("SPORT_MODE_SETTING_NAME", "string4", "ab\xC3\xA9"), false,
       el(530, {u8('a'), u8('b'), u8(0xE9), u8(0)})},
      {"string cut on a UTF-8 watch keeps whole characters",
       withData("SPORT_MODE_SETTING_NAME", "string4", "abc\xC3\xA9"), true,
       el(530, {text("abc", 4)})},
      {"string0 writes nothing", withData("SPORT_MODE_SETTING_NAME", "string0", "abc"), false,
       el(530)},
      {"uint8 300", withData("SPORT_MODE", "uint8", "300"), false, el(528, {u8(0x2C)})},
      {"uint8 abc", withData("SPORT_MODE", "uint8", "abc"), false, el(528, {u8(0)})},
      {"uint8 without VALUE", withData("SPORT_MODE", "uint8", nullptr), false, el(528, {u8(0)})},
      {"uint8 -1", withData("SPORT_MODE", "uint8", "-1"), false, el(528, {u8(0xFF)})},
      {"uint16 70000", withData("SPORT_MODE", "uint16", "70000"), false, el(528, {u16(0x1170)})},
      {"uint32", withData("SPORT_MODE", "uint32", "4294967295"), false, el(528, {u32(0xFFFFFFFF)})},
      {"uint32 -2", withData("SPORT_MODE", "uint32", "-2"), false, el(528, {u32(0xFFFFFFFE)})},
      {"uint32 beyond 32 bits", withData("SPORT_MODE", "uint32", "4294967296"), false,
       el(528, {u32(0)})},
      {"uint16 beyond a signed 32-bit number", withData("SPORT_MODE", "uint16", "4294967295"),
       false, el(528, {u16(0)})},
      {"unknown TYPE", withData("SPORT_MODE", "int16", "5"), false, el(528)},
      {"no TYPE", withData("SPORT_MODE", "", "5"), false, el(528)},
      {"unknown element skipped", unknownChild, false, el(257, {el(269)})},
      {"empty element", element({{"SPORT_MODES", ptree()}}), false, el(512)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(encode(c.tree, c.utf8), c.expected);
  }
}

TEST_F(BXmlConverterTest, UnknownElementIsLogged) {
  ptree tree = element({{"EXERCISE_MODES_MODE", element({{"INTERVALTIMER1", ptree("1")}})}});
  // Has to exist before the encode, since it can only hold what is logged during its lifetime.
  TestSupport::LogCapture log(LOG_LEVEL_ERROR);
  EXPECT_EQ(encode(tree, false), el(257));
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "Unknown node <INTERVALTIMER1> in bxml conversion tree"));
}

TEST_F(BXmlConverterTest, ResultEqualToTheRoomMeansNoFit) {
  const std::uint32_t needed = static_cast<std::uint32_t>(kExample.size());
  struct Case {
    std::uint32_t room;
    std::uint32_t result;
  };
  // For the 46-byte example, room for 47 returns 46, a success. Room for 46 also returns 46, which
  // equals the room and so counts as no fit, although the bytes would fill it exactly. A caller
  // must offer at least one byte more than the image needs. Rooms of 3 and 0 can't even take the
  // root's header.
  for (const Case& c : {Case{needed + 1, needed}, Case{needed, needed},
                        Case{needed - 1, needed - 1}, Case{5, 5}, Case{3, 3}, Case{0, 0}}) {
    SCOPED_TRACE(c.room);
    // Exactly room bytes, so a write past them is caught.
    auto out = std::make_unique<std::uint8_t[]>(std::max<std::uint32_t>(c.room, 1));
    EXPECT_EQ(converter.convertTreeToBinary(exampleTree(), out.get(), c.room, false), c.result);
  }
  // Each kind of field at the edge of the room.
  for (const char* type : {"uint8", "uint16", "uint32", "string3"}) {
    SCOPED_TRACE(type);
    const ptree tree = withData("SPORT_MODE", type, "1");
    // The full encodings have 5, 6, 8 and 7 bytes. With one byte less than that the last field
    // doesn't fit, and the result is again the room itself.
    const Bytes full = encode(tree, false);
    auto out = std::make_unique<std::uint8_t[]>(full.size());
    EXPECT_EQ(converter.convertTreeToBinary(tree, out.get(), full.size() - 1, false),
              full.size() - 1);
  }
}

TEST_F(BXmlConverterTest, ContentBeyondTheLengthFieldDoesNotFit) {
  // 65,536 content bytes cannot be given in a 16-bit length.
  const std::uint32_t room = 70000;
  auto out = std::make_unique<std::uint8_t[]>(room);
  TestSupport::LogCapture log(LOG_LEVEL_ERROR);
  EXPECT_EQ(converter.convertTreeToBinary(withData("SPORT_MODE", "string65536", "x"), out.get(),
                                          room, false),
            room);
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "Node <SPORT_MODE> too long for bxml (65536 bytes)"));
  // 65,535 do.
  EXPECT_EQ(converter.convertTreeToBinary(withData("SPORT_MODE", "string65535", "x"), out.get(),
                                          room, false),
            65539u);
  // Bytes 2 and 3 are the element's length after its 2-byte tag; FF FF is 65,535, the largest
  // value it can give. The total of 65,539 adds the 4-byte header.
  EXPECT_EQ(out[2], 0xFF);
  EXPECT_EQ(out[3], 0xFF);
}

TEST_F(BXmlConverterTest, StringTypeWithoutWidthThrows) {
  // What follows "string" must be a plain number: letters, a sign and a space are all refused. The
  // exception goes through to the caller of either conversion, unlike an unknown type name, which
  // is passed over.
  for (const char* type : {"stringabc", "string-1", "string 8"}) {
    SCOPED_TRACE(type);
    EXPECT_THROW(encode(withData("SPORT_MODE", type, "x"), false), boost::bad_lexical_cast);
    // The hardview conversion rewrites the tree it is given, so it needs a variable of its own and
    // not a temporary.
    ptree tree = withData("SPORT_MODE", type, "x");
    EXPECT_THROW(converter.convertTreeToHardviewXml(tree, false), boost::bad_lexical_cast);
  }
  // "string" alone is no string type: nothing is written.
  EXPECT_EQ(encode(withData("SPORT_MODE", "string", "x"), false), el(528));
}

// --- Hardview ----------------------------------------------------------------------

TEST_F(BXmlConverterTest, HardviewOfTheWorkedExample) {
  ptree tree = exampleTree();
  converter.convertTreeToHardviewXml(tree, false);
  // An element that already holds a value name has no DATA children to turn into text and keeps
  // its name.
  EXPECT_EQ(tree.get<std::string>("DEVICE_CUSTOM.EXERCISE_MODES.EXERCISE_MODES_TYPE"),
            "MT_EXERCISE");
  const ptree& rule = tree.get_child(
      "DEVICE_CUSTOM.EXERCISE_MODES.EXERCISE_MODES_MODE.EXERCISE_MODES_RULES.EXERCISE_MODES_RULE");
  // The three DATA children are replaced by one line of text, in their order, with a semicolon
  // after each value, the last included.
  EXPECT_EQ(rule.data(), "5; 1; 0;");
  EXPECT_TRUE(rule.empty());
  EXPECT_EQ(tree.get<std::string>("DEVICE_CUSTOM.SPORT_MODES.SPORT_MODE.SPORT_MODE_ACTIVITY_ID"),
            "3;");
}

TEST_F(BXmlConverterTest, HardviewTokens) {
  const auto node = [](std::initializer_list<std::pair<const char*, const char*>> fields) {
    ptree tree;
    // add_child returns a reference to the node inside tree, so the fields pushed below land in
    // the tree that is returned.
    ptree& element = tree.add_child("SPORT_MODE", ptree());
    for (const auto& [type, value] : fields) element.push_back({"DATA", dataOf(type, value)});
    return tree;
  };
  struct Case {
    const char* what;
    ptree tree;
    bool utf8;
    std::string line;
  };
  // Tokens are 16-bit words with the low part first. Bytes 1 and 2 join to 1 + 2 * 256 = 513, and
  // 70000 = 65536 + 4464 gives 4464 and then 1. A byte with no second byte to pair with stands
  // alone. Text gets a token that names its width but is not shortened to it: string2 still shows
  // all three characters.
  const Case cases[] = {
      {"two bytes, a word and a text",
       node({{"uint8", "1"}, {"uint8", "2"}, {"uint32", "70000"}, {"string16", "Run"}}), false,
       "513; 4464; 1; BXML_STRING_16:\"Run\";"},
      {"three bytes", node({{"uint8", "1"}, {"uint8", "2"}, {"uint8", "3"}}), false, "513; 3;"},
      {"last byte alone", node({{"uint16", "7"}, {"uint8", "9"}}), false, "7; 9;"},
      {"byte without value", node({{"uint8", nullptr}}), false, "0;"},
      {"text not cut, ISO 8859-1", node({{"string2", "\xC3\xA9t\xC3\xA9"}}), false,
       "BXML_STRING_2:\"\xE9t\xE9\";"},
      {"text on a UTF-8 watch", node({{"string2", "\xC3\xA9t\xC3\xA9"}}), true,
       "BXML_STRING_2:\"\xC3\xA9t\xC3\xA9\";"},
      {"unknown types give no token", node({{"int8", "1"}, {"uint16", "2"}}), false, "2;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The conversion works in place and the table is const, so it runs on a copy.
    ptree tree = c.tree;
    converter.convertTreeToHardviewXml(tree, c.utf8);
    EXPECT_EQ(tree.get_child("SPORT_MODE").data(), c.line);
    EXPECT_TRUE(tree.get_child("SPORT_MODE").empty());
  }
}

TEST_F(BXmlConverterTest, HardviewLeavesUnknownElementsAndNodesWithoutData) {
  // Two elements that must stay as they are: one known but without DATA, which gets no text, and
  // one with DATA but an unknown name, which keeps its children and is logged.
  ptree tree = element({{"SPORT_MODES", element({{"SPORT_MODE", ptree()}})},
                        {"NOT_A_TAG", element({{"DATA", dataOf("uint16", "1")}})}});
  // Copied before the call, because the conversion changes its argument.
  const ptree before = tree;
  TestSupport::LogCapture log(LOG_LEVEL_ERROR);
  converter.convertTreeToHardviewXml(tree, false);
  EXPECT_EQ(xml(tree), xml(before));
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "Unknown node <NOT_A_TAG> in bxml conversion tree"));
}

}  // namespace
