// Texts with the bytes the JSON string writer treats apart (control
// characters, quotes, backslash, slash, UTF-8, bytes that are no UTF-8)
// and the literal each writing form gives: the strict form of service
// requests and JSON documents, and the property-tree form of stored
// timeline rows. Shared by the writer's tests and its callers' tests.
#pragma once

#include <string>
#include <vector>

namespace TestSupport {

struct JsonStringCase {
  const char* name;
  std::string text;
  std::string strict;        // the literal in the strict form
  std::string propertyTree;  // the literal in the property-tree form
};

inline const std::vector<JsonStringCase>& jsonStringCases() {
  static const std::string kReplacement = "\xEF\xBF\xBD";
  static const std::vector<JsonStringCase> cases = {
      {"empty", "", R"("")", R"("")"},
      {"control characters", "\b\f\n\r\t\x01\x1F\x7F", "\"\\b\\f\\n\\r\\t\\u0001\\u001f\x7F\"",
       "\"\\b\\f\\n\\r\\t\\u0001\\u001F\x7F\""},
      {"nul", std::string("a\0b", 3), R"("a\u0000b")", R"("a\u0000b")"},
      {"quotes, backslash and slash", R"(say "hi" \ a/b)", R"("say \"hi\" \\ a/b")",
       R"("say \"hi\" \\ a\/b")"},
      {"UTF-8", "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
       "\"\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\"",
       "\"\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\""},
      {"latin-1 byte", "caf\xE9", "\"caf" + kReplacement + "\"", "\"caf\xE9\""},
      {"sequence cut at the end", "ok\xE2\x82", "\"ok" + kReplacement + kReplacement + "\"",
       "\"ok\xE2\x82\""},
      {"surrogate between valid", "\xC3\xA9\xED\xA0\x80/",
       "\"\xC3\xA9" + kReplacement + kReplacement + kReplacement + "/\"",
       "\"\xC3\xA9\xED\xA0\x80\\/\""},
  };
  return cases;
}

}  // namespace TestSupport
