// The registrations every discovery test relies on, made once per test
// program: the library's own (protocol layers, USB drivers, device
// classes, the version comparison of the catalogue rules), then the test
// device classes.
#include <gtest/gtest.h>

#include "DiscoveryTestSupport.h"
#include "discovery/Registration.h"

namespace {

class DiscoveryEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    tessarineInitialize();
    DiscoveryTest::registerTestClasses();
  }
};

const testing::Environment* const kEnvironment =
    testing::AddGlobalTestEnvironment(new DiscoveryEnvironment);

}  // namespace
