// The fixture of the tests that talk to the service double: clears the
// proxy variables, starts the double on loopback, fixes the system version
// the user agent shows, and makes the test certificates once per program.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "ServiceDouble.h"
#include "TestPki.h"
#include "platform/SystemInfo_fake.h"
#include "web/WebConnection.h"

namespace WebTest {

inline void clearProxyVariables() {
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                           "ALL_PROXY", "no_proxy", "NO_PROXY"})
    unsetenv(name);
}

class WebDoubleTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sFolder =
        std::filesystem::temp_directory_path() / ("holvine-web-pki-" + std::to_string(::getpid()));
    std::filesystem::create_directories(sFolder);
    sPki = std::make_unique<ServiceDouble::TestPki>(ServiceDouble::TestPki::generate(sFolder));
  }
  static void TearDownTestSuite() {
    sPki.reset();
    std::error_code ignored;
    std::filesystem::remove_all(sFolder, ignored);
  }

  // Before the members of derived fixtures are made: connections take
  // their user agent when they are constructed.
  WebDoubleTest() {
    mSystem.reading.osVersion = "10.13.6";
    Platform::setSystemInfoSourceForTesting(&mSystem);
  }
  ~WebDoubleTest() override { Platform::setSystemInfoSourceForTesting(nullptr); }

  void SetUp() override {
    clearProxyVariables();
    server.start();
  }
  void TearDown() override {
    server.stop();
    clearProxyVariables();
  }

  const ServiceDouble::TestPki& pki() const { return *sPki; }
  const std::filesystem::path& folder() const { return sFolder; }

  ServiceDouble::Server server;

 private:
  Platform::FakeSystemInfoSource mSystem;
  static inline std::filesystem::path sFolder;
  static inline std::unique_ptr<ServiceDouble::TestPki> sPki;
};

}  // namespace WebTest
