// The CDC host's libusb implementation, with libusb's transfer functions
// replaced at link time by recorders: what each operation asks of libusb
// (request type, time-out) and how it reads libusb's answers.
#include <gtest/gtest.h>
#include <libusb.h>

#include <cstdint>
#include <vector>

#include "ports/UsbCdcHost.h"
#include "ports/UsbPortHost.h"

namespace {

struct Call {
  std::uint8_t requestType = 0;
  std::uint8_t request = 0;
  std::uint16_t value = 0;
  std::uint16_t index = 0;
  std::uint16_t length = 0;
  unsigned int timeout = 0;
};

std::vector<Call> controlCalls;
std::vector<Call> bulkCalls;  // request: endpoint
int bulkResult = 0;
int bulkCount = 0;

// Any non-null handle will do: the recorders never look behind it.
Tessarine::UsbHandle fakeHandle() {
  static int device;
  return &device;
}

}  // namespace

extern "C" int LIBUSB_CALL libusb_control_transfer(libusb_device_handle*, uint8_t requestType,
                                                   uint8_t request, uint16_t value,
                                                   uint16_t index, unsigned char*,
                                                   uint16_t length, unsigned int timeout) {
  controlCalls.push_back(Call{requestType, request, value, index, length, timeout});
  return length;
}

extern "C" int LIBUSB_CALL libusb_bulk_transfer(libusb_device_handle*, unsigned char endpoint,
                                                unsigned char*, int length, int* transferred,
                                                unsigned int timeout) {
  bulkCalls.push_back(Call{0, endpoint, 0, 0, static_cast<std::uint16_t>(length), timeout});
  if (transferred) *transferred = bulkCount;
  return bulkResult;
}

namespace {

class LibusbImpl : public ::testing::Test {
 protected:
  void SetUp() override {
    controlCalls.clear();
    bulkCalls.clear();
    bulkResult = 0;
    bulkCount = 0;
  }
  std::unique_ptr<Tessarine::UsbPortHostImpl> impl = Tessarine::createLibusbImpl();
};

TEST_F(LibusbImpl, ControlTransfersWaitNoLongerThanTheControlTimeOut) {
  std::uint8_t data[8] = {};
  EXPECT_EQ(impl->sendControlData(fakeHandle(), 0x22, 0x0003, 1, data, 0), 0);
  EXPECT_EQ(impl->readControlData(fakeHandle(), 0x21, 0x0000, 2, data, 7), 7);
  ASSERT_EQ(controlCalls.size(), 2u);
  EXPECT_EQ(controlCalls[0].requestType, 0x40);  // vendor request, host to device
  EXPECT_EQ(controlCalls[0].request, 0x22);
  EXPECT_EQ(controlCalls[0].value, 0x0003);
  EXPECT_EQ(controlCalls[0].index, 1);
  EXPECT_EQ(controlCalls[1].requestType, 0xC0);  // vendor request, device to host
  EXPECT_EQ(controlCalls[1].length, 7);
  for (const Call& call : controlCalls) {
    // 0 would make libusb wait for ever on a device that does not answer.
    EXPECT_NE(call.timeout, 0u);
    EXPECT_EQ(call.timeout, Tessarine::UsbPortHost::kControlTimeoutMs);
  }
  // Without a device nothing reaches libusb.
  EXPECT_EQ(impl->sendControlData(nullptr, 0x22, 0, 0, data, 0), LIBUSB_ERROR_NO_DEVICE);
  EXPECT_EQ(controlCalls.size(), 2u);
}

TEST_F(LibusbImpl, BulkTransfersUseTheCallersTimeOutAndAReadTimeOutIsNoFailure) {
  std::uint8_t data[64] = {};
  std::int32_t transferred = -1;
  bulkCount = 5;
  EXPECT_EQ(impl->bulkRead(fakeHandle(), 0x81, data, 64, &transferred, 250), 5);
  EXPECT_EQ(transferred, 5);
  bulkResult = LIBUSB_ERROR_TIMEOUT;
  bulkCount = 3;
  EXPECT_EQ(impl->bulkRead(fakeHandle(), 0x81, data, 64, &transferred, 10), 3);
  bulkResult = LIBUSB_ERROR_IO;
  EXPECT_EQ(impl->bulkRead(fakeHandle(), 0x81, data, 64, &transferred, 10), LIBUSB_ERROR_IO);
  EXPECT_EQ(impl->bulkWrite(fakeHandle(), 0x02, data, 64, &transferred, 1500), LIBUSB_ERROR_IO);
  ASSERT_EQ(bulkCalls.size(), 4u);
  EXPECT_EQ(bulkCalls[0].timeout, 250u);
  EXPECT_EQ(bulkCalls[1].timeout, 10u);
  EXPECT_EQ(bulkCalls[3].request, 0x02);
  EXPECT_EQ(bulkCalls[3].timeout, 1500u);
}

}  // namespace
