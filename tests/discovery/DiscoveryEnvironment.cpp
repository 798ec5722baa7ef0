// The registrations every discovery test relies on: the protocol layers,
// the version comparison of the catalogue rules and the test device
// classes, made once per test program.
#include <gtest/gtest.h>

#include "DiscoveryTestSupport.h"
#include "tessarine/BleFrameProtocol.h"
#include "tessarine/CRC32Protocol.h"
#include "tessarine/CspProtocol.h"
#include "tessarine/MatchPort.h"
#include "tessarine/NspProtocol.h"
#include "tessarine/ProtocolFactory.h"
#include "tessarine/SerialFrameProtocol.h"
#include "tessarine/UsbFrameProtocol.h"

namespace {

class DiscoveryEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    Tessarine::setVersionMismatchTest(&Tessarine::nspVersionMismatch);
    Tessarine::ProtocolAdder<Tessarine::BleFrameProtocol>();
    Tessarine::ProtocolAdder<Tessarine::NspProtocol>();
    Tessarine::ProtocolAdder<Tessarine::CspProtocol>();
    Tessarine::ProtocolAdder<Tessarine::SerialFrameProtocol>();
    Tessarine::ProtocolAdder<Tessarine::UsbFrameProtocol>();
    Tessarine::ProtocolAdder<Tessarine::CRC32Protocol>();
    DiscoveryTest::registerTestClasses();
  }
};

const testing::Environment* const kEnvironment =
    testing::AddGlobalTestEnvironment(new DiscoveryEnvironment);

}  // namespace
