// The text work of the log: which addresses e-mail hiding finds and what
// it keeps around them, that it runs in constant stack on huge texts, and
// the escapes of control characters.
#include <gtest/gtest.h>
#include <pthread.h>

#include <string>

#include "core/Log.h"
#include "core/LogText.h"

namespace {

struct TextCase {
  const char* in;
  const char* out;
};

TEST(HideEmails, HidesEveryAddressFormAndKeepsTheTextAround) {
  const TextCase cases[] = {
      // Plain addresses and the text around them.
      {"mail john.doe+dive@example.com now", "mail *** now"},
      {"a@b.cc and x_y@sub.host.org", "*** and ***"},
      {"login of diver@example.org failed.", "login of *** failed."},
      {"(a@b.org), <c@d.org>; e@f.org-", "(***), <***>; ***-"},
      {"a@example.com123", "***"},
      {"a@-x.com and b@.y.org", "*** and ***"},
      // Addresses run together: each one is hidden.
      {"a@b.org.c@d.org", "******"},
      {"a@x.com123@y.org", "******"},
      {"a@b@c.org", "a@***"},
      // Domains without dots, or with a one-letter end.
      {"user@host", "***"},
      {"user@host.c", "***"},
      {"root@localhost:8080 up", "***:8080 up"},
      // UTF-8 local parts and internationalised domains.
      {"j\xc3\xb6rg.m\xc3\xbcller@example.de", "***"},
      {"info@b\xc3\xbc"
       "cher.example",
       "***"},
      {"\xe7\x94\xa8\xe6\x88\xb7@\xe4\xbe\x8b\xe5\xad\x90.\xe5\xb9\xbf\xe5\x91\x8a", "***"},
      {"\xc2\xabjean@exemple.fr\xc2\xbb", "\xc2\xab***\xc2\xbb"},
      {"\xe5\x90\x8d:taro@\xe4\xbe\x8b.jp\xe3\x80\x82", "\xe5\x90\x8d:***\xe3\x80\x82"},
      // Quoted local parts.
      {"\"john doe\"@x.org says", "*** says"},
      {"from \"john \\\"jd\\\" doe\"@x.org", "from ***"},
      {"said \"hi\" to \"a b\"@x.org", "said \"hi\" to ***"},
      {"\"unclosed@x.org", "\"***"},
      // Address literals.
      {"user@[192.0.2.1] down", "*** down"},
      {"user@[IPv6:2001:db8::1]", "***"},
      // The percent-encoded separator.
      {"user%40example.com", "***"},
      {"https://x.org/?mail=user%40example.com&x=1", "https://x.org/?mail=***&x=1"},
      // Not addresses: kept as they are.
      {"no address here", "no address here"},
      {"@ alone", "@ alone"},
      {"user@", "user@"},
      {"@example.com", "@example.com"},
      {"a@@b.org", "a@@b.org"},
      {"task@3 and x@1.2.3.4", "task@3 and x@1.2.3.4"},
      {"user@[not-an-address]", "user@[not-an-address]"},
      {"user@[192.0.2.1", "user@[192.0.2.1"},
      {"100%40", "100%40"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Util::HideEmails(c.in), c.out) << c.in;
}

struct HugeTexts {
  std::string addresses;  // many addresses of every form, about 1 MB
  std::string longLocal;  // one local part of 1 MB before a domain
  std::string atSigns;    // 1 MB of '@'
  std::string hiddenAddresses, hiddenLongLocal, hiddenAtSigns;
};

void* hideHugeTexts(void* argument) {
  auto* texts = static_cast<HugeTexts*>(argument);
  texts->hiddenAddresses = Util::HideEmails(texts->addresses);
  texts->hiddenLongLocal = Util::HideEmails(texts->longLocal);
  texts->hiddenAtSigns = Util::HideEmails(texts->atSigns);
  return nullptr;
}

// Host threads may have small stacks: a megabyte of text must be handled
// on a thread with 256 KiB of stack.
TEST(HideEmails, MegabyteTextsOnASmallStack) {
  HugeTexts texts;
  const std::string piece = "see user@example.com \"q q\"@x.org a@[192.0.2.1] b%40c.de; ";
  std::string expectedPiece = "see *** *** *** ***; ";
  std::string expected;
  while (texts.addresses.size() < (1u << 20)) {
    texts.addresses += piece;
    expected += expectedPiece;
  }
  texts.longLocal = std::string(1u << 20, 'a') + "@example.com!";
  texts.atSigns = std::string(1u << 20, '@');

  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, 256 * 1024), 0);
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attributes, hideHugeTexts, &texts), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);

  EXPECT_TRUE(texts.hiddenAddresses == expected);
  EXPECT_EQ(texts.hiddenLongLocal, "***!");
  EXPECT_TRUE(texts.hiddenAtSigns == texts.atSigns);
}

TEST(EscapeControlCharacters, EscapesControlsAndKeepsPrintableText) {
  const TextCase cases[] = {
      {"a\nb", "a\\nb"},
      {"\r\t", "\\r\\t"},
      {"\x1b[31mred", "\\x1b[31mred"},
      {"\x01\x1f\x7f", "\\x01\\x1f\\x7f"},
      {"next\xc2\x85line", "next\\u0085line"},
      {"a\xe2\x80\xa8"
       "b\xe2\x80\xa9",
       "a\\u2028b\\u2029"},
      {"caf\xc3\xa9 \xe4\xbe\x8b \xe2\x80\xa6", "caf\xc3\xa9 \xe4\xbe\x8b \xe2\x80\xa6"},
      {"C:\\dir\\n and \\x1b", "C:\\dir\\n and \\x1b"},
      {"latin-1 \xe9 and cut \xe2\x80", "latin-1 \xe9 and cut \xe2\x80"},
      {"plain text", "plain text"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Holvine::detail::escapeControlCharacters(c.in), c.out) << c.in;
}

}  // namespace
