// Tests of the conversion between UTF-8 and the watches' ISO 8859 text.
#include "common/Iso8859.h"

#include <gtest/gtest.h>

namespace {

// Builds text from byte values. Appending one char at a time keeps zero bytes, which a string
// literal turned into a string would end at.
std::string b(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

TEST(Iso8859Test, ToDeviceText) {
  struct Case {
    const char* what;
    std::string utf8;
    std::string device;
  };
  // Two-byte characters keep the low eight bits of their code: C3 BC gives (3 << 6) | 0x3C = 0xFC,
  // and C4 81, code 0x101, gives 0x01. A lead C3 with nothing usable after it gives 3 << 6 = 0xC0.
  // C2 A0 comes through as A0, while a lone A0 is dropped. Longer characters vanish together with
  // those continuation bytes that belong to them.
  const Case cases[] = {
      {"umlaut and sharp s", "\xC3\xBC\xC3\x9F", b({0xFC, 0xDF})},
      {"e acute", "caf\xC3\xA9", "caf" + b({0xE9})},
      {"braces, bar, tilde", "a{b}~c|d", "abcd"},
      {"tab and line ends", "a\tb\r\nc", "abc"},
      {"euro sign dropped whole", "\xE2\x82\xAC", b({})},
      {"three-byte characters between letters", "a\xE2\x82\xAC" "b\xE2\x80\xA6" "c", "abc"},
      {"four-byte character with a continuation in 161-191", "x\xF0\x9F\xA5\xBAy", "xy"},
      {"three-byte character cut short at the end", "a\xE2\xA9", "a"},
      {"three-byte character cut short before a letter", "a\xE2\xA9z", "az"},
      {"three-byte lead before a two-byte letter", "\xE2\xC3\xA9", b({0xE9})},
      {"continuation after a complete three-byte character passes",
       "\xE2\x82\xAC\xA9", b({0xA9})},
      {"ligature OE", "\xC5\x92", b({0xBC})},
      {"ligature oe", "\xC5\x93", b({0xBD})},
      {"Y diaeresis", "\xC5\xB8", b({0xBE})},
      {"other two-byte letter keeps low eight bits", "\xC4\x81", b({0x01})},
      {"no-break space dropped", "a\xC2\xA0z", b({'a', 0xA0, 'z'})},
      {"lone continuation byte passes", "a\xA9z", b({'a', 0xA9, 'z'})},
      {"0x7F and 0x80-0xA0 alone are dropped", b({'a', 0x7F, 0x80, 0xA0, 'z'}), "az"},
      {"four-byte character dropped whole", "\xF0\x9F\x98\x80", b({})},
      {"two-byte lead at the end", b({'a', 0xC3}), b({'a', 0xC0})},
      {"two-byte lead before the zero byte", b({'a', 0xC3, 0x00, 0xA9}), b({'a', 0xC0})},
      {"stops at the first zero byte", b({'a', 0x00, 'b'}), "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Util::ConvertToISO8859(c.utf8), c.device);
  }
}

TEST(Iso8859Test, FromDeviceText) {
  // These three bytes have the meaning they have in ISO 8859-15, but 0xA4 below stays the currency
  // sign of ISO 8859-1 and does not become the euro sign.
  EXPECT_EQ(Util::ConvertFromISO8859(b({0xBC})), "\xC5\x92");
  EXPECT_EQ(Util::ConvertFromISO8859(b({0xBD})), "\xC5\x93");
  EXPECT_EQ(Util::ConvertFromISO8859(b({0xBE})), "\xC5\xB8");
  EXPECT_EQ(Util::ConvertFromISO8859(b({0xA4})), "\xC2\xA4");
  EXPECT_EQ(Util::ConvertFromISO8859(b({0xE9, 0xFF})), "\xC3\xA9\xC3\xBF");
  // A zero byte is carried over in this direction; in the other it ends the text.
  EXPECT_EQ(Util::ConvertFromISO8859(b({'a', 0x00, 'b'})), b({'a', 0x00, 'b'}));
  EXPECT_EQ(Util::ConvertFromISO8859(""), "");
}

TEST(Iso8859Test, EveryHighByteSurvivesTheRoundTrip) {
  // Holds for 0x80 to 0xA0 too, which are dropped when alone: 0x85 turns into the pair C2 85, and
  // the pair is converted back to 0x85.
  for (int v = 0x80; v <= 0xFF; ++v) {
    SCOPED_TRACE(v);
    const std::string one = b({v});
    EXPECT_EQ(Util::ConvertToISO8859(Util::ConvertFromISO8859(one)), one);
  }
}

TEST(Iso8859Test, AsciiSurvivesExceptControlsAndBraces) {
  // Starts at 1 because a zero byte ends the text on the way to the device.
  for (int v = 1; v < 0x80; ++v) {
    SCOPED_TRACE(v);
    const std::string one = b({v});
    // The losses happen on the way to the device. Space, 0x20, is the lowest byte that survives.
    const bool dropped = v < 0x20 || v == '{' || v == '|' || v == '}' || v == '~' || v == 0x7F;
    EXPECT_EQ(Util::ConvertToISO8859(Util::ConvertFromISO8859(one)), dropped ? "" : one);
  }
}

}  // namespace
