// The training-program image of the first GPS watch family.
#include "customformats/QuarnelTrainingProgram.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "common/DateTime.h"
#include "common/Iso8859.h"
#include "common/StringUtil.h"
#include "core/Log.h"
#include "customformats/FieldText.h"
#include "devicebase/SorvelFeatures.h"

using Tessarine::Serialization::StructMap;
namespace Ser = Tessarine::Serialization;

const StructMap QuarnelTrainingProgram::trainingProgItemMap[] = {
    {"Activity.ID", 2, Ser::TYPE_UINT16, 2, Unit::None},
    {"ID", 4, Ser::TYPE_UINT32, 4, Unit::None},
    {"Distance", 8, Ser::TYPE_UINT32, 4, Unit::None},
    {"Duration", 12, Ser::TYPE_UINT16, 2, Unit::Minute},
    {nullptr, 0, Ser::TYPE_END, 0, Unit::None},
};

const StructMap QuarnelTrainingProgram::trainingProgHeadMap[] = {
    {"zml.DeviceSettings.Personal.HeartRateZones.Moderate", 4, Ser::TYPE_UINT8, 1, Unit::Percent},
    {"zml.DeviceSettings.Personal.HeartRateZones.Hard", 5, Ser::TYPE_UINT8, 1, Unit::Percent},
    {"zml.DeviceSettings.Personal.HeartRateZones.VeryHard", 6, Ser::TYPE_UINT8, 1, Unit::Percent},
    {"zml.DeviceSettings.Personal.HeartRateZones.Maximal", 7, Ser::TYPE_UINT8, 1, Unit::Percent},
    {nullptr, 0, Ser::TYPE_END, 0, Unit::None},
};

namespace {

constexpr std::uint32_t kHeaderSize = QuarnelTrainingProgram::headerSize();
constexpr std::uint32_t kMaxRecords = 0xFFFF;
constexpr int kMaxDayOffset = 255;
// The bytes of a record that the item map fills.
constexpr std::size_t kItemFieldsBegin = 2;
constexpr std::size_t kItemFieldsEnd = 14;
constexpr std::size_t kNameOffset = 16;

const char* const kIntensities[] = {"Easy", "Moderate", "Hard", "VeryHard", "Maximal"};

std::uint8_t intensityOf(const std::string& text) {
  for (std::uint8_t i = 0; i < std::size(kIntensities); ++i)
    if (text == kIntensities[i]) return i;
  return 0;
}

// "Activity.ID" as an unsigned 16-bit number; the property tree's errors
// when it is absent or no such number.
std::uint16_t activityIdOf(const boost::property_tree::ptree& item) {
  const std::string text = item.get<std::string>("Activity.ID");
  const auto id = Tessarine::Quarnel::Detail::plainDecimal(text, 0xFFFF);
  if (!id)
    throw boost::property_tree::ptree_bad_data(
        "conversion of data to type \"unsigned short\" failed", text);
  return static_cast<std::uint16_t>(*id);
}

void putLe16(std::uint8_t* bytes, std::uint16_t value) {
  bytes[0] = static_cast<std::uint8_t>(value & 0xFF);
  bytes[1] = static_cast<std::uint8_t>(value >> 8);
}

}  // namespace

QuarnelTrainingProgram::QuarnelTrainingProgram(const ptree& hostTree)
    : QuarnelTrainingProgram(hostTree, kDefaultLocation, kDefaultImageSize) {}

QuarnelTrainingProgram::QuarnelTrainingProgram(const ptree& hostTree, std::uint32_t location,
                                               std::uint32_t imageSize)
    : mLocation(location), mImageSize(imageSize) {
  convert(hostTree);
}

QuarnelTrainingProgram::~QuarnelTrainingProgram() = default;

void QuarnelTrainingProgram::convert(const ptree& hostTree) {
  const auto plans = hostTree.get_child_optional("zml.Plans");
  if (!plans || mImageSize < kHeaderSize) return;

  mImage = std::make_unique<std::uint8_t[]>(mImageSize);
  std::memset(mImage.get(), 0xFF, mImageSize);
  std::uint8_t record[kRecordSize];
  std::memset(record, 0xFF, sizeof record);

  const bool utf8 = SorvelFeatures::supportsUtf8Encoding(
      hostTree.get<std::string>("device.model", ""),
      hostTree.get<std::string>("device.version.software", ""));
  std::uint64_t position = kHeaderSize;
  std::uint32_t count = 0;
  std::string firstDate;
  bool haveFirstDate = false;
  unsigned itemNumber = 0;

  for (const auto& [key, item] : *plans) {
    mEmpty = false;
    ++itemNumber;
    // A value the item lacks stores 0, never the previous item's.
    std::memset(record + kItemFieldsBegin, 0, kItemFieldsEnd - kItemFieldsBegin);
    if (!Ser::TreeToStruct(trainingProgItemMap, record, item)) return;

    const std::string date = item.get<std::string>("Date");
    int dayOffset = 0;
    if (haveFirstDate) dayOffset = Util::DateOffset(firstDate, date);

    std::string name;
    if (const auto localized = item.get_optional<std::string>("Activity.LocalizedName"))
      name = *localized;
    else
      name = "Activity " + Util::toString(activityIdOf(item));
    const std::uint8_t intensity = intensityOf(item.get<std::string>("Intensity"));

    if (dayOffset < 0 || dayOffset > kMaxDayOffset) {
      HLOG_ERROR(
          "QuarnelTrainingProgram: plan item %u dated %s is %d days from the first item (%s); "
          "the watch takes 0 to 255 days: item skipped",
          itemNumber, date.c_str(), dayOffset, firstDate.c_str());
      continue;
    }
    if (!haveFirstDate) {
      firstDate = date;
      haveFirstDate = true;
    }
    record[0] = static_cast<std::uint8_t>(dayOffset);
    record[1] = 0;
    record[14] = intensity;

    if (!utf8) name = Util::ConvertToISO8859(name);
    std::memset(record + kNameOffset, 0, kRecordSize - kNameOffset);
    const std::size_t kept = utf8 ? Tessarine::Quarnel::Detail::utf8Cut(name, kNameSize)
                                  : std::min<std::size_t>(name.size(), kNameSize);
    std::memcpy(record + kNameOffset, name.data(), kept);

    if (position + kRecordSize > mImageSize || count >= kMaxRecords) {
      HLOG_ERROR("QuarnelTrainingProgram: plan item %u dropped: the image holds %u records",
                 itemNumber, count);
      continue;
    }
    std::memcpy(mImage.get() + position, record, kRecordSize);
    position += kRecordSize;
    ++count;
  }

  if (count == 0) {
    mValid = true;
    return;
  }
  std::memset(mImage.get() + 4, 0, 4);
  if (!Ser::TreeToStruct(trainingProgHeadMap, mImage.get(), hostTree)) return;
  const Date first = Util::StringToDeviceDate(firstDate);
  putLe16(mImage.get(), first.year);
  mImage[2] = first.month;
  mImage[3] = first.day;
  putLe16(mImage.get() + 8, static_cast<std::uint16_t>(count));
  mImage[10] = 0xFF;
  mImage[11] = 0xFF;
  mValid = true;
}
