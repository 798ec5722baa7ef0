// The ways a test reaches the emulated NSP device (transport and frames),
// as a GoogleTest parameter with readable names.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>

#include "EmulatedConnection.h"

namespace TaskTest {

using Way = std::tuple<NspEmu::Transport, NspEmu::Framing>;

// "InProcess_none", "Tcp_serial_crc32", ...
inline std::string wayName(const testing::TestParamInfo<Way>& info) {
  std::string name = std::string(NspEmu::transportName(std::get<0>(info.param))) + "_" +
                     NspEmu::framingName(std::get<1>(info.param));
  for (char& c : name)
    if (c == '-') c = '_';
  return name;
}

// A test run over each way given to it.
class OverEveryWay : public testing::TestWithParam<Way> {
 protected:
  std::unique_ptr<NspEmu::EmulatedConnection> connect(NspEmu::DeviceModel model = {}) {
    return std::make_unique<NspEmu::EmulatedConnection>(std::get<1>(GetParam()), std::move(model),
                                                        std::get<0>(GetParam()));
  }
};

}  // namespace TaskTest
