// The Tesmo2 model's log header (version 1 with two or three gas entries,
// version 2 with three, told apart by their tag; the series' technical
// header in three layouts) and its version 2 gas-change block.
#include "core/Log.h"
#include "dive/upgraded/Tesmo2Device.h"

namespace {

using ptree = boost::property_tree::ptree;

std::uint32_t le16(const std::uint8_t* b) { return static_cast<std::uint32_t>(b[0] | (b[1] << 8)); }

// Gases of state 0 carry no values, "Helium" is written also for 0 %, the
// start time is taken as stored and the used cylinder pressure goes to the
// entry of the most helium among all entries.
//                           size  map  modes pres gas# flagD flags start end gases count
const NerioUpgradeDevice::HeaderLayout kLayoutV1Two{
    Tesmo2Device::kHeaderSizeV1Two, NerioUpgradeDevice::kTechnicalHeaderV1, 4, 34, 39, 40, 44,
    46, 70, 94, 106,
    /*timeFromReset=*/0, /*previousDepth=*/0, /*heliumTissues=*/false, /*gasCount=*/2,
    /*gasMaxState=*/2, /*heliumAlways=*/true, /*offGasValues=*/false,
    /*rawStartTime=*/true, /*pressureOverAllGases=*/true};
const NerioUpgradeDevice::HeaderLayout kLayoutV1Three{
    Tesmo2Device::kHeaderSizeV1Three, NerioUpgradeDevice::kTechnicalHeaderV1, 4, 34, 39, 40, 44,
    46, 70, 94, 112,
    /*timeFromReset=*/0, /*previousDepth=*/0, /*heliumTissues=*/false, /*gasCount=*/3,
    /*gasMaxState=*/2, /*heliumAlways=*/true, /*offGasValues=*/false,
    /*rawStartTime=*/true, /*pressureOverAllGases=*/true};
const NerioUpgradeDevice::HeaderLayout kLayoutV2{
    Tesmo2Device::kHeaderSizeV2, NerioUpgradeDevice::kTechnicalHeaderV2, 4, 38, 44, 48, 52,
    54, 78, 102, 120,
    /*timeFromReset=*/46, /*previousDepth=*/34, /*heliumTissues=*/false, /*gasCount=*/3,
    /*gasMaxState=*/2, /*heliumAlways=*/true, /*offGasValues=*/false,
    /*rawStartTime=*/true, /*pressureOverAllGases=*/true};

}  // namespace

std::uint32_t Tesmo2Device::ParseLogHeader(std::uint32_t position, std::uint32_t size,
                                           ptree& tree) {
  if (size < 4) return 0;
  std::uint8_t bytes[4];
  ReadLog(bytes, position, 4);
  const std::uint32_t tag = le16(bytes) | (le16(bytes + 2) << 16);
  if (tag == kHeaderTagV1Two || tag == kHeaderTagV1Three) {
    mHeaderV2 = false;
    return ParseLogHeaderV1(position, size, tree);
  }
  if (tag == kHeaderTagV2) {
    mHeaderV2 = true;
    return ParseLogHeaderV2(position, size, tree);
  }
  HLOG_ERROR("Invalid log tag: %08x/%08x", tag, kHeaderTagV1Three);
  return 0;
}

std::uint32_t Tesmo2Device::ParseLogHeaderV1(std::uint32_t position, std::uint32_t size,
                                             ptree& tree) {
  std::uint8_t bytes[4];
  ReadLog(bytes, position, 4);
  const std::uint32_t tag = le16(bytes) | (le16(bytes + 2) << 16);
  return parseHeader(position, size, tree, tag == kHeaderTagV1Two ? tag : kHeaderTagV1Three);
}

std::uint32_t Tesmo2Device::ParseLogHeaderV2(std::uint32_t position, std::uint32_t size,
                                             ptree& tree) {
  return parseHeader(position, size, tree, kHeaderTagV2);
}

std::uint32_t Tesmo2Device::parseHeader(std::uint32_t position, std::uint32_t size, ptree& tree,
                                        std::uint32_t tag) {
  const HeaderLayout& layout =
      tag == kHeaderTagV2 ? kLayoutV2 : (tag == kHeaderTagV1Two ? kLayoutV1Two : kLayoutV1Three);
  return parseTechnicalHeader(layout, position, size, tree);
}

std::uint32_t Tesmo2Device::ParseGasChange(std::uint32_t position, std::uint32_t size,
                                           ptree& tree) {
  if (!mHeaderV2 || size < 5) return DiveAbs::ParseGasChange(position, size, tree);
  std::uint8_t b[5];
  ReadLog(b, position, 5);
  HLOG_DEBUG("GasChange Mix: %d", b[0] & 0x0F);
  HLOG_DEBUG("Seconds from previous sample %d s", b[4]);
  ptree sample;
  sample.put("Time", mCurrentTime + b[4]);
  sample.put("Events.GasSwitch.GasNumber", (b[0] & 0x0F) + 1);
  auto samples = tree.get_child_optional("Samples");
  if (samples)
    samples->add_child("Sample", sample);
  else
    tree.add_child("Samples.Sample", sample);
  return 5;
}
