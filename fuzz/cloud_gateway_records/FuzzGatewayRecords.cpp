// Feeds one answer text, as the gateway's answer with status 200, to the
// firmware questions and image download, the device record, the rules
// read and post and the timeline read, and checks what each promises: an
// image is exactly the answer's bytes, a failed read leaves the caller's
// tree as it was, a posted rule keeps its plain source, and a timeline
// read adds exactly one "Samples".
#include <boost/property_tree/ptree.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cloud/ParvelService.h"
#include "core/Log.h"
#include "platform/HttpTransport_fake.h"

namespace {

namespace pt = boost::property_tree;

Platform::FakeHttpTransport& transport() {
  static Platform::FakeHttpTransport fake;
  return fake;
}

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = [] {
    Holvine::setDebugLevel(LOG_LEVEL_ERROR + 1);
    Platform::setHttpTransportForTesting(&transport());
    return true;
  }();
  (void)ready;
  Platform::FakeHttpTransport& fake = transport();
  fake.requests.clear();
  fake.response = {};
  fake.response.headerReceived = true;
  fake.response.status = 200;
  fake.body.assign(reinterpret_cast<const char*>(data), size);

  Ombrel::ParvelService service("app-key", std::string("http://gw.invalid/parvel-dev"));
  pt::ptree before;
  before.put("kept", "yes");

  pt::ptree device;
  device.put("device.model", "M");
  device.put("device.version.hardware", "H");
  pt::ptree out = before;
  if (service.getFirmwareVersion(out, "", device) != 200) check(out == before);
  out = before;
  if (service.getFirmwareInfo(out, "https://files.invalid/a.bin") != 200) check(out == before);

  Ombrel::WebService::Buffer image;
  std::uint32_t length = 0;
  if (service.downloadFirmware("https://files.invalid/a.bin", &image, &length) == 200) {
    check(image && length == size && std::memcmp(image.get(), data, size) == 0);
  } else {
    check(!image && length == 0);
  }

  out = before;
  if (service.getUserDevice(out, "S", "M", "1.0") != 200) check(out == before);
  out = before;
  if (service.getRules(out, "") != 200) check(out == before);

  pt::ptree rule;
  rule.put("Source", "when a then b");
  (void)service.postRule(rule);
  check(rule.get<std::string>("Source") == "when a then b");

  pt::ptree query;
  query.put("Source", "watch");
  std::error_code error;
  pt::ptree queried = query;
  if (service.getTimeline(queried, error) == 200) {
    check(queried.count("Samples") == 1 && queried.size() == query.size() + 1);
  } else {
    check(queried == query);
  }

  // The rules answer read directly, and the whole text decoded as a
  // source: never longer than the text.
  try {
    const pt::ptree rules = Ombrel::ParvelService::readRulesAnswer(fake.body);
    (void)rules;
  } catch (const std::exception&) {
  }
  const std::string decoded = Ombrel::ParvelService::decodeRuleSource(fake.body);
  check(decoded.size() <= fake.body.size());
  return 0;
}
