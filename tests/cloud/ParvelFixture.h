// The fixture of the gateway client tests: the service double on loopback
// playing the gateway under "/parvel-dev", a real log library in a fresh
// data directory (the service's data directory), and a gateway client for
// the double's address with a small polling bound.
#pragma once

#include <gtest/gtest.h>

#include <boost/property_tree/json_parser.hpp>
#include <memory>
#include <sstream>
#include <string>

#include "ParvelRoutes.h"
#include "cloud/ParvelService.h"
#include "cloud/WebService.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "web/WebDoubleFixture.h"

namespace ParvelTest {

namespace pt = boost::property_tree;

constexpr const char* kBasePath = "/parvel-dev";
constexpr std::uint32_t kPollRounds = 5;

class OwnLibrary : public Holvine::LogLibrary {
 public:
  OwnLibrary() = default;
};

inline pt::ptree jsonTree(const std::string& text) {
  std::istringstream in(text);
  pt::ptree tree;
  pt::read_json(in, tree);
  return tree;
}

class ParvelTest : public WebTest::WebDoubleTest {
 protected:
  void SetUp() override {
    WebDoubleTest::SetUp();
    library.load(dir.path());
    settings.gatewayPollRounds = kPollRounds;
    settings.gatewayPollTime = std::chrono::seconds(3600);
    service = makeService(server.url() + kBasePath);
  }
  void TearDown() override {
    service.reset();
    WebDoubleTest::TearDown();
  }

  std::unique_ptr<Ombrel::ParvelService> makeService(const std::string& url) {
    auto made = std::make_unique<Ombrel::ParvelService>(
        "app-key", url, settings, Ombrel::WebServiceStores{&library, nullptr});
    made->setUser("someone@example.com");
    made->setUserkey("user-key");
    return made;
  }

  // A device node of the library, so that sync records land on it.
  void addDevice(const std::string& serial) {
    pt::ptree device;
    device.put("Serial", serial);
    device.put("Model", "M");
    ASSERT_TRUE(library.updateOrAddDevice(device));
  }

  // The requests to a path, in arrival order.
  std::vector<ServiceDouble::JournalEntry> requestsTo(const std::string& path) const {
    std::vector<ServiceDouble::JournalEntry> found;
    for (const auto& entry : server.journal())
      if (entry.path == path) found.push_back(entry);
    return found;
  }

  TestSupport::TempDir dir;
  OwnLibrary library;
  Ombrel::WebSettings settings;
  ServiceDouble::ParvelRoutes routes{server, kBasePath};
  std::unique_ptr<Ombrel::ParvelService> service;
};

}  // namespace ParvelTest
