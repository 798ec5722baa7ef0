// Tolerant reads of single values of a log, for the passes that run over
// a whole finished log (filters, finalisation): a value that is missing or
// of another kind than the pass expects (a lap type the parser kept as a
// number, a time written as text) counts as absent, so one odd value does
// not cost the whole log. Private to src/devlogs.
#pragma once

#include <boost/optional.hpp>
#include <charconv>
#include <exception>
#include <string>
#include <system_error>

#include "devlogs/LogContainer.h"

namespace Logging {

// The number at key: a number, or text that is wholly a number; none
// otherwise.
inline boost::optional<double> readNumber(const Holvine::LogContainer& container,
                                          const std::string& key) {
  if (!container.hasProperty(key)) return boost::none;
  try {
    return container.getDouble(key);
  } catch (const std::exception&) {
  }
  try {
    const std::string text = container.getString(key);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc() && end == text.data() + text.size() && !text.empty()) return value;
  } catch (const std::exception&) {
  }
  return boost::none;
}

// The text at key; none when missing or not text (JSON numbers, objects).
inline boost::optional<std::string> readText(const Holvine::LogContainer& container,
                                             const std::string& key) {
  if (!container.hasProperty(key)) return boost::none;
  try {
    return container.getString(key);
  } catch (const std::exception&) {
    return boost::none;
  }
}

}  // namespace Logging
