// Feeds one answer text to the settings and points-of-interest updates of
// a device tree, and checks the guarded escape conversion: it never makes a
// text longer and never brings a '"' or '\' byte in that was not there.
#include <boost/property_tree/ptree.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "cloud/ParvelService.h"
#include "core/Log.h"

namespace {

std::size_t countOf(const std::string& text, char c) {
  std::size_t n = 0;
  for (const char ch : text) n += ch == c;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = [] {
    Holvine::setDebugLevel(LOG_LEVEL_ERROR + 1);
    return true;
  }();
  (void)quiet;
  const std::string answer(reinterpret_cast<const char*>(data), size);
  const std::string converted = Ombrel::ParvelService::convertPlainEscapes(answer);
  if (converted.size() > answer.size() || countOf(converted, '"') > countOf(answer, '"') ||
      countOf(converted, '\\') > countOf(answer, '\\'))
    std::abort();

  boost::property_tree::ptree tree;
  tree.put("device.serial", "S1");
  tree.put("zml.DeviceSettings.Units", "metric");
  tree.put("zml.WayPoints.Point.Name", "home");
  (void)Ombrel::ParvelService::applySettingsAnswer(tree, answer);
  (void)Ombrel::ParvelService::applyPoisAnswer(tree, answer);
  return 0;
}
