// The point-of-interest name check over a table of names.
#include <gtest/gtest.h>

#include <string>

#include "common/PoiName.h"

namespace {

// Runs a table of names through Kestrova::isValidPOIName and compares each verdict with the
// expected one. Names outside ASCII are spelled as UTF-8 byte escapes, so a row fixes exactly
// which lead and follower bytes are accepted.
struct Case {
  const char* label;
  std::string name;
  bool valid;
};

TEST(PoiName, AcceptsOnlyTheWatchCharacters) {
  const Case cases[] = {
      {"empty", "", true},
      {"letters digits blanks parentheses", "Camp 2 (North) a-z", true},
      {"ascii punctuation", "!\"%'()+,-./:?", true},
      {"Ærø", "\xC3\x86r\xC3\xB8", true},
      {"Öl", "\xC3\x96l", true},
      {"degree sign", "12\xC2\xB0", true},
      {"after C2 the allowed few", "\xC2\x8C\xC2\x9C\xC2\x9F", true},
      {"trailing lead byte C3", "Caf\xC3", true},
      {"trailing lead byte C2", "x\xC2", true},
      {"ÿ and ß", "\xC3\xBF\xC3\x9F", true},
      {"ð", "\xC3\xB0", false},
      {"×", "\xC3\x97", false},
      {"Ð", "\xC3\x90", false},
      {"Þ", "\xC3\x9E", false},
      {"÷", "\xC3\xB7", false},
      {"þ", "\xC3\xBE", false},
      {"underscore", "a_b", false},
      {"number sign", "#1", false},
      {"semicolon", "a;b", false},
      {"at sign", "me@home", false},
      {"tab", "a\tb", false},
      {"DEL", "a\x7F", false},
      {"other C2 follower", "\xC2\xA9", false},
      {"continuation without lead", "\xA9", false},
      {"two continuations after one lead", "\xC3\x86\x86", false},
      {"other lead byte", "\xC4\x80", false},
      {"four-byte character", "\xF0\x9F\x98\x80", false},
  };
  // The rows pin a check on bytes rather than whole characters: a C2 or C3 at the very end passes,
  // yet a second continuation byte after one lead is refused. The label is streamed so that a
  // failure names its row.
  for (const Case& c : cases) EXPECT_EQ(Kestrova::isValidPOIName(c.name), c.valid) << c.label;
}

}  // namespace
