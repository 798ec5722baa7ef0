// A received HID report of any length (as much as a read delivered): the
// payload taken from it never reaches beyond the bytes read nor beyond
// 62 bytes.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "ports/HidReportDriver.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > Tessarine::HidReportDriver::kReportSize)
    size = Tessarine::HidReportDriver::kReportSize;
  // An exact-size copy, so reading past what was received is caught.
  std::unique_ptr<std::uint8_t[]> report(new std::uint8_t[size ? size : 1]);
  for (std::size_t i = 0; i < size; ++i) report[i] = data[i];
  const std::uint32_t count =
      Tessarine::HidReportDriver::payloadLength(report.get(), static_cast<std::uint32_t>(size));
  if (count > Tessarine::HidReportDriver::kMaxPayload) std::abort();
  if (count > 0 && 2 + count > size) std::abort();
  std::uint32_t sum = 0;
  for (std::uint32_t i = 0; i < count; ++i) sum += report[2 + i];
  (void)sum;
  return 0;
}
