// UTF-8 and locale conversions to and from wide texts.
#include "core/WideText.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <langinfo.h>
#include <locale.h>
#include <vector>

namespace Util {

namespace {

// Two loops do the conversions here: decodeUtf8 turns bytes into wide characters and reports
// damage through a flag, and wideToUtf8 turns them back. The strict variants reuse these loops and
// return nothing where the lenient ones put U+FFFD. environmentToWide picks its path by the
// environment's codeset: plain ASCII or no locale goes to the strict UTF-8 decoder, anything else
// through mbsrtowcs under a temporary thread locale. A wchar_t is taken to hold a whole code
// point, so surrogate pairs are not combined.
bool isScalar(char32_t cp) { return cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF); }

// UTF-8 to UTF-32; malformed sequences become U+FFFD and set malformed.
std::wstring decodeUtf8(std::string_view text, bool& malformed) {
  malformed = false;
  std::wstring out;
  out.reserve(text.size());
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = s[i];
    std::size_t len = 0;
    char32_t cp = 0;
    // The smallest code point that needs this length. A smaller result is an overlong form: C0 80
    // decodes to 0, which is below 0x80, and is rejected.
    char32_t min = 0;
    if (c < 0x80) {
      out.push_back(static_cast<wchar_t>(c));
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2, cp = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3, cp = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4, cp = c & 0x07, min = 0x10000;
    } else {
      out.push_back(L'\xFFFD');
      malformed = true;
      ++i;
      continue;
    }
    // k counts the bytes that belong to the sequence and stops at the first one that is no
    // continuation byte. That byte is then decoded afresh: E2 82 41 gives one U+FFFD followed by
    // 'A'.
    std::size_t k = 1;
    for (; k < len && i + k < n && (s[i + k] & 0xC0) == 0x80; ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
    if (k < len || cp < min || !isScalar(cp)) {
      out.push_back(L'\xFFFD');
      malformed = true;
      i += k;
      continue;
    }
    out.push_back(static_cast<wchar_t>(cp));
    i += len;
  }
  return out;
}

}  // namespace

std::wstring utf8ToWide(std::string_view text) {
  bool malformed;
  return decodeUtf8(text, malformed);
}

std::string wideToUtf8(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (wchar_t wc : text) {
    char32_t cp = static_cast<char32_t>(wc);
    if (!isScalar(cp)) cp = 0xFFFD;
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

namespace {

// Strict UTF-8: none for a malformed, overlong or truncated sequence.
std::optional<std::wstring> strictUtf8ToWide(std::string_view text) {
  bool malformed;
  std::wstring out = decodeUtf8(text, malformed);
  if (malformed) return std::nullopt;
  return out;
}

// The environment's character type as a locale object of its own.
struct EnvironmentLocale {
  locale_t handle = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  ~EnvironmentLocale() {
    if (handle) freelocale(handle);
  }
};

}  // namespace

std::optional<std::string> wideToUtf8Strict(std::wstring_view text) {
  for (wchar_t wc : text) {
    // Checked before encoding, because wideToUtf8 would replace the value and leave no trace of
    // it.
    if (!isScalar(static_cast<char32_t>(wc))) return std::nullopt;
  }
  return wideToUtf8(text);
}

std::optional<std::wstring> environmentToWide(const char* text) {
  if (!text) return std::wstring();
  EnvironmentLocale environment;
  bool plain = !environment.handle;
  if (!plain) {
    const char* codeset = nl_langinfo_l(CODESET, environment.handle);
    // This is the codeset name glibc reports for the "C" and "POSIX" locales.
    plain = !codeset || std::strcmp(codeset, "ANSI_X3.4-1968") == 0;
  }
  if (plain) return strictUtf8ToWide(text);

  // The conversion runs under the environment's locale on this thread
  // only, and the thread's previous locale is put back at once.
  const locale_t previous = uselocale(environment.handle);
  const std::size_t len = std::strlen(text);
  // Each wide character uses up at least one byte, so len characters and the terminator are
  // enough.
  std::vector<wchar_t> buf(len + 1);
  std::mbstate_t state{};
  const char* source = text;
  const std::size_t n = std::mbsrtowcs(buf.data(), &source, len + 1, &state);
  uselocale(previous);
  // mbsrtowcs returns this value for an invalid sequence; otherwise n excludes the terminator.
  if (n == static_cast<std::size_t>(-1)) return std::nullopt;
  return std::wstring(buf.data(), n);
}

}  // namespace Util
