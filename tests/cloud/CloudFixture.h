// The fixture of the service object tests: the service double on loopback
// with the service's device, firmware and timeline routes, a log library
// and a timeline store of their own in a fresh data directory, the test
// rules, and a direct client for the double's address.
#pragma once

#include <gtest/gtest.h>

#include <boost/property_tree/json_parser.hpp>
#include <memory>
#include <sstream>
#include <string>

#include "KestrovaRoutes.h"
#include "cloud/WebServiceFactory.h"
#include "support/LogCapture.h"
#include "support/ProgramWide.h"
#include "support/TempDir.h"
#include "sync/ServiceAdapterFactory.h"
#include "web/WebDoubleFixture.h"

namespace CloudTest {

namespace pt = boost::property_tree;

class OwnLibrary : public Holvine::LogLibrary {
 public:
  OwnLibrary() = default;
};

// The rules the tests' service objects convert with.
inline ServiceAdapterFactory& testRules() { return TestSupport::programWide<ServiceAdapterFactory>(); }
inline void loadRules(const std::string& xml) { testRules().init(xml); }
inline void loadTestRules() { testRules().initFromFile(HOLVINE_CLOUD_RULES); }

inline pt::ptree jsonTree(const std::string& text) {
  std::istringstream in(text);
  pt::ptree tree;
  pt::read_json(in, tree);
  return tree;
}

class CloudTest : public WebTest::WebDoubleTest {
 protected:
  void SetUp() override {
    WebDoubleTest::SetUp();
    loadTestRules();
    library.load(dir.path());
    store = std::make_unique<TimelineSQLService::TimelineSqlService>(dir.path());
    service.reset(Ombrel::createWebService("app-key", server.url(), false, {}, stores()));
    ASSERT_TRUE(service);
    service->setUser("someone@example.com");
    service->setUserkey("user-key");
  }
  void TearDown() override {
    service.reset();
    store.reset();
    WebDoubleTest::TearDown();
  }

  // The test's library, timeline store and rules, for the service objects.
  Ombrel::WebServiceStores stores() { return {&library, store.get(), &testRules()}; }

  // A device node of the library.
  void addDevice(const std::string& serial, const std::string& realSerial,
                 const std::string& name = "", const std::string& swVersion = "1.9.0") {
    pt::ptree device;
    device.put("Serial", serial);
    if (!realSerial.empty()) device.put("RealSerial", realSerial);
    if (!name.empty()) device.put("Name", name);
    device.put("Model", "M");
    device.put("HwVersion", "H");
    device.put("Descriptors.SwVersion", swVersion);
    ASSERT_TRUE(library.updateOrAddDevice(device));
  }

  std::size_t requestsTo(const std::string& path) const {
    std::size_t n = 0;
    for (const auto& entry : server.journal())
      if (entry.path == path) ++n;
    return n;
  }

  TestSupport::TempDir dir;
  OwnLibrary library;
  std::unique_ptr<TimelineSQLService::TimelineSqlService> store;
  ServiceDouble::KestrovaRoutes routes{server};
  std::unique_ptr<Ombrel::WebService> service;
};

}  // namespace CloudTest
