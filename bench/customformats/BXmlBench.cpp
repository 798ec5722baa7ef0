// The BXml codec's share of one custom-mode conversion: encoding a device
// tree of about 10 KB (20 modes of 8 displays with 3 fields each, 10 sport
// modes) into the 10,240-byte buffer, and decoding images of 10, 40 and
// 160 KB beside the property tree library copying the same tree (the
// cost of the nodes alone). Each conversion builds its own tables, as the
// converters do.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <boost/property_tree/ptree.hpp>
#include <malloc.h>
#include <string>
#include <vector>

#include "customformats/BXmlConverter.h"

namespace {

using boost::property_tree::ptree;
using Tessarine::Quarnel::BXmlConverter;
using Tessarine::Quarnel::BXmlIdMapping;
using Tessarine::Quarnel::BXmlTagMapping;

constexpr std::uint32_t kRoom = 10240;

void addData(ptree& element, int index, const std::string& name, const std::string& type,
             const std::string& value) {
  ptree data;
  data.push_back({"INDEX", ptree(std::to_string(index))});
  data.push_back({"NAME", ptree(name)});
  data.push_back({"TYPE", ptree(type)});
  data.push_back({"VALUE", ptree(value)});
  element.push_back({"DATA", data});
}

ptree deviceTree(int modeCount = 20) {
  ptree modes;
  modes.push_back({"EXERCISE_MODES_TYPE", ptree("MT_EXERCISE")});
  for (int m = 0; m < modeCount; ++m) {
    ptree mode;
    ptree& settings = mode.push_back({"EXERCISE_MODES_SETTING", ptree()})->second;
    int index = 0;
    addData(settings, index++, "EXERCISENAME", "string16", "Mode " + std::to_string(m));
    for (const BXmlConverter::SettingsField& field : BXmlConverter::fullSettingsFields()) {
      const char* type = field.type == BXmlConverter::BXML_UINT8    ? "uint8"
                         : field.type == BXmlConverter::BXML_UINT16 ? "uint16"
                                                                    : "uint32";
      addData(settings, index, field.name, type, std::to_string(index));
      ++index;
    }
    ptree& displays = mode.push_back({"EXERCISE_MODES_DISPLAYS", ptree()})->second;
    for (int d = 0; d < 8; ++d) {
      ptree display;
      ptree& setting = display.push_back({"EXERCISE_MODES_DISP_SETTING", ptree()})->second;
      addData(setting, 0, "TEMPLATE", "uint16", std::to_string(256 + d));
      addData(setting, 1, "TYPE", "uint16", "1");
      for (int f = 0; f < 3; ++f) {
        ptree field;
        ptree& fieldSetting =
            field.push_back({"EXERCISE_MODES_DISP_FIELD_SETTING", ptree()})->second;
        addData(fieldSetting, 0, "INDEX", "uint16", std::to_string(f));
        addData(fieldSetting, 1, "TYPE", "uint16", std::to_string(10 + f));
        display.push_back({"EXERCISE_MODES_DISP_FIELD", field});
      }
      displays.push_back({"EXERCISE_MODES_DISPLAY", display});
    }
    modes.push_back({"EXERCISE_MODES_MODE", mode});
  }
  ptree sportModes;
  for (int s = 0; s < 10; ++s) {
    ptree sportMode;
    ptree& name = sportMode.push_back({"SPORT_MODE_SETTING_NAME", ptree()})->second;
    addData(name, 0, "SPORT_MODE_SETTING_NAME", "string24", "Sport mode " + std::to_string(s));
    ptree& activity = sportMode.push_back({"SPORT_MODE_ACTIVITY_ID", ptree()})->second;
    addData(activity, 0, "SPORT_MODE_ACTIVITY_ID", "uint16", std::to_string(s));
    ptree& exercise = sportMode.push_back({"SPORT_MODE_EXERCISE", ptree()})->second;
    addData(exercise, 0, "SPORT_MODE_EXERCISE", "uint16", std::to_string(s % 20));
    sportModes.push_back({"SPORT_MODE", sportMode});
  }
  ptree custom;
  custom.push_back({"EXERCISE_MODES", modes});
  custom.push_back({"SPORT_MODES", sportModes});
  ptree tree;
  tree.push_back({"DEVICE_CUSTOM", custom});
  return tree;
}

void BM_EncodeDeviceTree(benchmark::State& state) {
  const ptree tree = deviceTree();
  std::vector<std::uint8_t> buffer(kRoom);
  std::uint32_t written = 0;
  for (auto _ : state) {
    const BXmlTagMapping tags;
    const BXmlIdMapping ids;
    written = BXmlConverter(tags, ids).convertTreeToBinary(tree, buffer.data(), kRoom, false);
    benchmark::DoNotOptimize(buffer.data());
  }
  if (written >= kRoom) state.SkipWithError("the tree does not fit the buffer");
  state.counters["image_bytes"] = written;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * written);
}
BENCHMARK(BM_EncodeDeviceTree);

// An image of about kb KB: one image of 20 modes per 10 KB up to 40 KB
// (an element's length has 16 bits, so one image stays below 64 KB), and
// back-to-back 40 KB images beyond that, decoded one after the other
// into the same tree.
struct SizedImage {
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint32_t> imageSizes;
};

SizedImage sizedImage(int kb) {
  const int perImage = std::min(kb, 40);
  const int images = kb / perImage;
  const BXmlTagMapping tags;
  const BXmlIdMapping ids;
  std::vector<std::uint8_t> one(65536, 0);
  const std::uint32_t written = BXmlConverter(tags, ids).convertTreeToBinary(
      deviceTree(20 * perImage / 10), one.data(), static_cast<std::uint32_t>(one.size()), false);
  SizedImage sized;
  for (int i = 0; i < images; ++i) {
    sized.bytes.insert(sized.bytes.end(), one.begin(), one.begin() + written);
    sized.imageSizes.push_back(written);
  }
  return sized;
}

// Releases the tree and hands the freed memory back, so every iteration
// starts from the same heap (the small blocks a large tree leaves behind
// otherwise make the next one's allocations slower, the more the larger).
void releaseTree(ptree& tree) {
  ptree().swap(tree);
  malloc_trim(0);
}

// Decodes the images into tree; the bytes consumed.
std::uint32_t decodeAll(const SizedImage& sized, ptree& tree) {
  const BXmlTagMapping tags;
  const BXmlIdMapping ids;
  const BXmlConverter converter(tags, ids);
  std::uint32_t offset = 0;
  for (const std::uint32_t size : sized.imageSizes) {
    if (converter.convertBinaryToTree(sized.bytes.data() + offset, tree, size, false) != size)
      return 0;
    offset += size;
  }
  return offset;
}

// Decoding (tables built per conversion, the tree released outside the
// timed part); bytes_per_second is the figure, and ns_per_byte should
// stay the same at every size.
void BM_DecodeImage(benchmark::State& state) {
  const SizedImage sized = sizedImage(static_cast<int>(state.range(0)));
  std::uint32_t consumed = 0;
  for (auto _ : state) {
    ptree tree;
    consumed = decodeAll(sized, tree);
    state.PauseTiming();
    releaseTree(tree);
    state.ResumeTiming();
  }
  if (consumed != sized.bytes.size()) state.SkipWithError("the image did not decode whole");
  state.counters["image_bytes"] = consumed;
  state.counters["ns_per_byte"] = benchmark::Counter(
      static_cast<double>(consumed), benchmark::Counter::kIsIterationInvariantRate |
                                         benchmark::Counter::kInvert);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * consumed);
  state.SetComplexityN(consumed);
}
BENCHMARK(BM_DecodeImage)->Arg(10)->Arg(40)->Arg(160)->Complexity(benchmark::oN);

// The reference: the property tree library making the same tree by
// copying the decoded one and releasing it, per byte of image.
void BM_DecodeReferenceTreeCopy(benchmark::State& state) {
  const SizedImage sized = sizedImage(static_cast<int>(state.range(0)));
  ptree decoded;
  const std::uint32_t consumed = decodeAll(sized, decoded);
  for (auto _ : state) {
    ptree copy(decoded);
    state.PauseTiming();
    releaseTree(copy);
    state.ResumeTiming();
  }
  state.counters["image_bytes"] = consumed;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * consumed);
  state.SetComplexityN(consumed);
}
BENCHMARK(BM_DecodeReferenceTreeCopy)->Arg(10)->Arg(40)->Arg(160)->Complexity(benchmark::oN);

void BM_BuildTables(benchmark::State& state) {
  for (auto _ : state) {
    const BXmlTagMapping tags;
    const BXmlIdMapping ids;
    benchmark::DoNotOptimize(&tags);
    benchmark::DoNotOptimize(&ids);
  }
}
BENCHMARK(BM_BuildTables);

}  // namespace
