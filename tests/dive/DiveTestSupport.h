// What the dive tests share: a test model loaded with a builder's image,
// the walk's dives in tree order, and small dives named by their minute.
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <memory>
#include <string>
#include <vector>

#include "RingImageBuilder.h"
#include "TestDiveModel.h"

namespace DiveTest {

namespace pt = boost::property_tree;
using DiveRing::Bytes;
using DiveRing::DiveData;
using DiveRing::RingImageBuilder;
using DiveRing::RingLayout;
using DiveRing::TestDiveModel;

// The test model's layout as the builder takes it.
inline RingLayout modelLayout(const DiveAbs::Config& config = TestDiveModel::defaultConfig()) {
  RingLayout layout;
  layout.memorySize = DiveAbs::kMemorySize;
  layout.logAreaStart = config.logAreaStart;
  layout.logAreaSize = config.logAreaSize;
  return layout;
}

inline std::unique_ptr<TestDiveModel> modelWith(
    const Bytes& image, const DiveAbs::Config& config = TestDiveModel::defaultConfig()) {
  auto model = std::make_unique<TestDiveModel>(config);
  model->loadImage(image.data(), image.size());
  return model;
}

// A dive told apart by its start minute, with a few depth rows.
inline DiveData minuteDive(int minute, int rows = 2) {
  DiveData::TestHeader header;
  header.minute = minute;
  header.descriptors = {DiveRing::descriptor('d', 1, 0x11)};
  Bytes rowBytes;
  for (int r = 0; r < rows; ++r) DiveRing::putU16(rowBytes, static_cast<std::uint16_t>(10 * r));
  DiveData data;
  data.testHeader(header).samples(1, static_cast<std::uint16_t>(rows), rowBytes);
  return data;
}

// The start minutes of the "log" children, in tree order.
inline std::vector<int> minutes(const pt::ptree& logs) {
  std::vector<int> out;
  for (const auto& [key, dive] : logs) {
    if (key != "log") continue;
    const std::string text = dive.get<std::string>("header.DateTime", "");
    out.push_back(text.size() >= 16 ? std::stoi(text.substr(14, 2)) : -1);
  }
  return out;
}

inline pt::ptree parse(TestDiveModel& model) {
  pt::ptree logs;
  model.ParseLogs(logs);
  return logs;
}

}  // namespace DiveTest
