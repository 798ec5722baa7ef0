// The rule store image of the first GPS watch family.
#include "customformats/QuarnelRulesConverter.h"

#include <cstring>
#include <vector>

#include "core/Log.h"
#include "customformats/AreaChecksum.h"
#include "customformats/FieldText.h"
#include "device/EndDevice.h"
#include "tasks/DeviceTask.h"

namespace Tessarine::Quarnel {

namespace {

constexpr std::uint32_t kMaxRules = 0xFFFF;

std::uint32_t optionNumber(const EndDevice* device, const char* path) {
  if (!device) return 0;
  const auto node = device->getOptions().get_child_optional(path);
  if (!node) return 0;
  return static_cast<std::uint32_t>(Detail::plainDecimal(node->data(), UINT32_MAX).value_or(0));
}

void putLe32(std::uint8_t* bytes, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

QuarnelRulesConverter::QuarnelRulesConverter(EndDevice* device) : mpDevice(device) {}

QuarnelRulesConverter::~QuarnelRulesConverter() = default;

std::uint32_t QuarnelRulesConverter::getRuleStoreSize() const {
  return optionNumber(mpDevice, "custommodeconfig.rulestoresize");
}

std::uint32_t QuarnelRulesConverter::getRuleStoreLocation() const {
  return optionNumber(mpDevice, "custommodeconfig.rulestorelocation");
}

std::uint8_t QuarnelRulesConverter::lrcChkSize32Sum(const std::uint8_t* bytes,
                                                    std::uint32_t count) const {
  return Tessarine::lrcChkSize32Sum(bytes, count);
}

bool QuarnelRulesConverter::saveRuleTreeToDevice(const ptree& rules, std::uint8_t* buffer,
                                                 std::uint32_t& length, bool write) {
  const std::uint64_t storeSize = getRuleStoreSize();
  const std::uint32_t location = getRuleStoreLocation();
  if (storeSize == 0) {
    HLOG_ERROR("saveRuleTreeToDevice: rule store size unknown");
    return false;
  }
  if (location == 0) {
    HLOG_ERROR("saveRuleTreeToDevice: rule store location unknown");
    return false;
  }
  const std::uint64_t ruleCount = rules.size();
  if (ruleCount > kMaxRules) {
    HLOG_ERROR("saveRuleTreeToDevice: %llu rules, the store takes at most %u",
               static_cast<unsigned long long>(ruleCount), kMaxRules);
    return false;
  }
  // The count, its checksum and the offset table must fit before any rule.
  std::uint64_t position = 4 * ruleCount + 7;
  if (position > storeSize) {
    HLOG_ERROR("saveRules: Out of rule FLASH area");
    return false;
  }

  std::memset(buffer, 0xFF, storeSize);
  buffer[0] = static_cast<std::uint8_t>(ruleCount & 0xFF);
  buffer[1] = static_cast<std::uint8_t>(ruleCount >> 8);
  buffer[2] = lrcChkSize32Sum(buffer, 2);
  putLe32(buffer + 3, static_cast<std::uint32_t>(position));

  std::uint64_t ruleIndex = 0;
  for (const auto& [key, rule] : rules) {
    const auto bytes = rule.get_child_optional("binarydata");
    if (!bytes) {
      HLOG_ERROR("saveRuleTreeToDevice: rule %llu has no binarydata",
                 static_cast<unsigned long long>(ruleIndex));
      return false;
    }
    const std::uint64_t ruleStart = position;
    std::uint64_t byteIndex = 0;
    for (const auto& [byteKey, byteNode] : *bytes) {
      const auto value = Detail::plainDecimal(byteNode.data(), 0xFF);
      if (!value) {
        HLOG_ERROR("saveRuleTreeToDevice: rule %llu byte %llu is not a number from 0 to 255: %s",
                   static_cast<unsigned long long>(ruleIndex),
                   static_cast<unsigned long long>(byteIndex), byteNode.data().c_str());
        return false;
      }
      // A rule byte never takes the last two bytes of the store.
      if (position + 1 >= storeSize - 1) {
        HLOG_ERROR("saveRules: Out of rule FLASH area");
        return false;
      }
      buffer[position++] = static_cast<std::uint8_t>(*value);
      ++byteIndex;
    }
    if (position >= storeSize) {
      HLOG_ERROR("saveRules: Out of rule FLASH area");
      return false;
    }
    buffer[position] =
        lrcChkSize32Sum(buffer + ruleStart, static_cast<std::uint32_t>(position - ruleStart));
    ++position;
    ++ruleIndex;
    putLe32(buffer + 3 + 4 * ruleIndex, static_cast<std::uint32_t>(position));
  }

  const auto imageLength = static_cast<std::uint32_t>(position);
  if (!write) {
    length = imageLength;
    return true;
  }
  return writeImage(location, buffer, imageLength);
}

bool QuarnelRulesConverter::saveRuleTreeToDevice(const ptree& rules) {
  const std::uint32_t storeSize = getRuleStoreSize();
  if (storeSize == 0) {
    HLOG_ERROR("saveRuleTreeToDevice: rule store size unknown");
    return false;
  }
  std::vector<std::uint8_t> buffer(storeSize);
  std::uint32_t length = 0;
  return saveRuleTreeToDevice(rules, buffer.data(), length, true);
}

bool QuarnelRulesConverter::writeImage(std::uint32_t, const std::uint8_t*, std::uint32_t) {
  HLOG_ERROR("saveRules: Error in write: %s",
             Task::DeviceTask::taskResultStr(Task::TaskResult::NOT_IMPLEMENTED));
  return false;
}

}  // namespace Tessarine::Quarnel
