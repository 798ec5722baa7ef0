// The text work of the log: hiding e-mail addresses and escaping control
// characters. Both are single forward scans with constant stack, so any
// text a host or a device hands to the log is safe on any thread.
#include "core/LogText.h"

#include <cstddef>
#include <cstdio>

namespace {

constexpr std::size_t npos = std::string::npos;
constexpr const char* kHiddenAddress = "***";
// Longest quoted local part looked back for ("..."@): the standard's 64
// octets with ample room for escapes.
constexpr std::size_t kMaxQuotedLocalPart = 256;
// Longest address literal between the brackets ("IPv6:" not counted).
constexpr std::size_t kMaxAddressLiteral = 64;

bool isAsciiAlnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isAsciiAlpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isHexDigit(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// One UTF-8 sequence at text[i]: its code point and length in bytes. An
// invalid, overlong or cut sequence gives code point -1 and length 1.
struct Utf8Char {
  long codePoint;
  std::size_t length;
};

Utf8Char decodeUtf8(const std::string& text, std::size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  if (lead < 0x80) return {lead, 1};
  std::size_t length;
  long codePoint;
  long smallest;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, codePoint = lead & 0x1F, smallest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, codePoint = lead & 0x0F, smallest = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, codePoint = lead & 0x07, smallest = 0x10000;
  } else {
    return {-1, 1};
  }
  if (text.size() - i < length) return {-1, 1};
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xC0) != 0x80) return {-1, 1};
    codePoint = (codePoint << 6) | (next & 0x3F);
  }
  if (codePoint < smallest || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
    return {-1, 1};
  return {codePoint, length};
}

// Characters beyond ASCII that may stand in a local part or a domain
// label: the letters, digits and marks of every script. Left out are the
// controls, the punctuation and symbol blocks (Latin-1 punctuation such
// as guillemets, general punctuation, arrows and other symbols, CJK and
// full-width punctuation, emoji), which in log texts follow an address
// rather than belong to it.
bool isWordCodePoint(long cp) {
  if (cp < 0xC0 || cp == 0xD7 || cp == 0xF7) return false;
  if (cp >= 0x2000 && cp <= 0x2BFF) return false;
  if (cp >= 0x3000 && cp <= 0x303F) return false;
  if (cp >= 0xFE30 && cp <= 0xFE4F) return false;
  if ((cp >= 0xFF00 && cp <= 0xFF0F) || (cp >= 0xFF1A && cp <= 0xFF20) ||
      (cp >= 0xFF3B && cp <= 0xFF40) || (cp >= 0xFF5B && cp <= 0xFF65))
    return false;
  if (cp == 0xFEFF || (cp >= 0xFFF0 && cp <= 0xFFFF)) return false;
  if (cp >= 0x1F000 && cp <= 0x1FBFF) return false;
  return true;
}

// Length of the word character (beyond ASCII) at i, 0 when there is none.
std::size_t wordCharAt(const std::string& text, std::size_t i) {
  const Utf8Char c = decodeUtf8(text, i);
  return c.codePoint >= 0x80 && isWordCodePoint(c.codePoint) ? c.length : 0;
}

// Length of the character at i when it may stand in an unquoted local
// part, else 0.
std::size_t localCharAt(const std::string& text, std::size_t i) {
  const auto c = static_cast<unsigned char>(text[i]);
  if (c < 0x80)
    return isAsciiAlnum(c) || c == '.' || c == '_' || c == '%' || c == '+' || c == '-' ? 1 : 0;
  return wordCharAt(text, i);
}

// Length of the character at i when it may stand in a domain label.
std::size_t labelCharAt(const std::string& text, std::size_t i) {
  const auto c = static_cast<unsigned char>(text[i]);
  if (c < 0x80) return isAsciiAlnum(c) || c == '-' ? 1 : 0;
  return wordCharAt(text, i);
}

// Length of the separator of local part and domain at i:
// "@" or its percent-encoded form "%40"; 0 when there is none.
std::size_t separatorAt(const std::string& text, std::size_t i) {
  if (text[i] == '@') return 1;
  if (text[i] == '%' && text.size() - i >= 3 && text[i + 1] == '4' && text[i + 2] == '0') return 3;
  return 0;
}

// End of the domain that starts at i, npos when none does. A domain is an
// address literal in brackets ("[192.0.2.1]", "[IPv6:2001:db8::1]") or a
// run of letters, digits, hyphens, word characters and dots holding at
// least one letter, with or without dots ("localhost"). Dots and hyphens
// at its end belong to the text after it. A run that goes on into the
// next separator ends at its last dot, the rest being the local part of
// the next address ("a@b.org.c@d.org"); without a dot the whole run is
// that local part. When the part before the last dot holds no letter the
// whole run is the domain.
std::size_t domainEnd(const std::string& text, std::size_t i) {
  const std::size_t n = text.size();
  if (i >= n) return npos;
  if (text[i] == '[') {
    std::size_t j = i + 1;
    if (n - j >= 5 && text.compare(j, 5, "IPv6:") == 0) j += 5;
    const std::size_t first = j;
    while (j < n && j - first < kMaxAddressLiteral &&
           (isHexDigit(static_cast<unsigned char>(text[j])) || text[j] == ':' || text[j] == '.'))
      ++j;
    if (j == first || j >= n || text[j] != ']') return npos;
    return j + 1;
  }
  std::size_t end = i;
  std::size_t lastDot = npos;
  while (end < n) {
    if (text[end] == '.') {
      lastDot = end++;
      continue;
    }
    const std::size_t k = labelCharAt(text, end);
    if (k == 0) break;
    end += k;
  }
  // The domain ending at e once dots and hyphens at its end are dropped,
  // when it holds a letter; npos otherwise.
  const auto withLetter = [&](std::size_t e) {
    while (e > i && (text[e - 1] == '.' || text[e - 1] == '-')) --e;
    for (std::size_t k = i; k < e; ++k) {
      const auto c = static_cast<unsigned char>(text[k]);
      if (c >= 0x80 || isAsciiAlpha(c)) return e;
    }
    return npos;
  };
  if (end < n && separatorAt(text, end)) {
    if (lastDot == npos) return npos;
    const std::size_t cut = withLetter(lastDot);
    if (cut != npos) return cut;
  }
  return withLetter(end);
}

}  // namespace

namespace Util {

// One pass from left to right. At each separator the local part before it
// is the run of local-part characters (or the quoted string) that ends
// there and began after the last hidden address; the domain is read
// forward. Each character is looked at a bounded number of times.
std::string HideEmails(const std::string& text) {
  if (text.find('@') == npos && text.find("%40") == npos) return text;
  const std::size_t n = text.size();
  std::string out;
  out.reserve(n);
  std::size_t copied = 0;        // text before this index is in out
  std::size_t runStart = 0;      // start of the local-part run ending at i
  std::size_t lastQuote = npos;  // the last two unescaped '"' before i
  std::size_t previousQuote = npos;
  std::size_t i = 0;
  while (i < n) {
    if (const std::size_t separator = separatorAt(text, i)) {
      std::size_t localStart = npos;
      if (i > 0 && lastQuote == i - 1 && previousQuote != npos && previousQuote >= copied &&
          lastQuote - previousQuote > 1 && i - previousQuote <= kMaxQuotedLocalPart) {
        localStart = previousQuote;  // "john doe"@
      } else {
        const std::size_t start = runStart > copied ? runStart : copied;
        if (start < i) localStart = start;
      }
      const std::size_t end = localStart == npos ? npos : domainEnd(text, i + separator);
      if (end != npos) {
        out.append(text, copied, localStart - copied);
        out += kHiddenAddress;
        copied = i = runStart = end;
        continue;
      }
    }
    if (text[i] == '"' && (i == 0 || text[i - 1] != '\\')) {
      previousQuote = lastQuote;
      lastQuote = i;
    }
    const std::size_t local = localCharAt(text, i);
    if (local) {
      i += local;
    } else {
      i += decodeUtf8(text, i).length;
      runStart = i;
    }
  }
  out.append(text, copied, npos);
  return out;
}

}  // namespace Util

namespace Holvine::detail {

std::string escapeControlCharacters(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  char escape[8];
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) {
      switch (c) {
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        default:
          std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned>(c));
          out += escape;
      }
      ++i;
      continue;
    }
    if (c == 0xC2 || c == 0xE2) {
      const Utf8Char u = decodeUtf8(text, i);
      if ((u.codePoint >= 0x80 && u.codePoint <= 0x9F) || u.codePoint == 0x2028 ||
          u.codePoint == 0x2029) {
        std::snprintf(escape, sizeof escape, "\\u%04lx", u.codePoint);
        out += escape;
        i += u.length;
        continue;
      }
    }
    out += static_cast<char>(c);
    ++i;
  }
  return out;
}

}  // namespace Holvine::detail
