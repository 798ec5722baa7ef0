// The registrations every discovery test relies on, made once per test
// program: the communication layer's (protocol layers, USB drivers, the
// version comparison of the catalogue rules) with no library device class,
// then the test device classes.
#include <gtest/gtest.h>

#include "DiscoveryTestSupport.h"
#include "discovery/Registration.h"

namespace {

class DiscoveryEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    Discovery::registerCommunication(DiscoveryTest::testParts(), {});
    DiscoveryTest::registerTestClasses();
  }
};

const testing::Environment* const kEnvironment =
    testing::AddGlobalTestEnvironment(new DiscoveryEnvironment);

}  // namespace
