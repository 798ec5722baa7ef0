// The settings record list of the third-generation watch, read into a
// tree with every length checked against the buffer.
#include "platformdevices/pivra/PivraSettingsRecords.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <map>
#include <string>

#include "common/Credentials.h"
#include "core/Log.h"
#include "tessarine/LittleEndian.h"

namespace pt = boost::property_tree;

namespace {

// The zero-terminated text of a field (the whole field without a zero).
std::string fieldText(const std::uint8_t* field, std::uint32_t size) {
  const auto* begin = reinterpret_cast<const char*>(field);
  return std::string(begin, strnlen(begin, size));
}

}  // namespace

// Each record is two little-endian 32-bit lengths, then key and value: a key of 5 bytes and a
// value of 3 take 16 bytes. A damaged record ends the reading, and the records before it are still
// returned.
pt::ptree parseVintaSettings(const std::uint8_t* buffer, std::uint32_t length) {
  pt::ptree result;
  // Sorted by number, so element 10 follows element 2 whatever order the records came in.
  std::map<std::string, std::map<unsigned long, pt::ptree>> arrays;
  if (!buffer) return result;
  std::uint64_t offset = 0;
  while (offset < length) {
    const std::uint64_t left = length - offset;
    if (left < 4) {
      HLOG_ERROR("parseVintaSettings: record at %llu cut short",
                 static_cast<unsigned long long>(offset));
      break;
    }
    const std::uint32_t k = Tessarine::readLe32(buffer + offset);
    // Tested before the second length is required, so four zero bytes are enough to end the list.
    if (k == 0) break;
    if (left < 8) {
      HLOG_ERROR("parseVintaSettings: record at %llu cut short",
                 static_cast<unsigned long long>(offset));
      break;
    }
    const std::uint32_t v = Tessarine::readLe32(buffer + offset + 4);
    // Summed in 64 bits: two lengths of 0x80000000 would add up to 0 in 32 bits and pass.
    if (std::uint64_t{8} + k + v > left) {
      HLOG_ERROR("parseVintaSettings: record at %llu (%u + %u bytes) runs past the end (%u)",
                 static_cast<unsigned long long>(offset), k, v, length);
      break;
    }
    const std::string key = fieldText(buffer + offset + 8, k);
    const std::string value = fieldText(buffer + offset + 8 + k, v);
    offset += std::uint64_t{8} + k + v;
    HLOG_DEBUG("%s = %s", key.c_str(),
               Util::isCredentialsKey(key) ? Util::kMaskedCredential : value.c_str());
    if (static_cast<unsigned>(std::count(key.begin(), key.end(), '.')) >= kMaxSettingsRecordDepth) {
      HLOG_ERROR("parseVintaSettings: key deeper than %u levels", kMaxSettingsRecordDepth);
      break;
    }

    const std::size_t open = key.find('[');
    if (open == std::string::npos) {
      // A repeated plain key overwrites the earlier value.
      result.put(key, value);
      continue;
    }
    const std::size_t close = key.find(']', open);
    unsigned long index = 0;
    const char* first = key.data() + open + 1;
    const char* last = close == std::string::npos ? first : key.data() + close;
    // The brackets must hold digits only; "a[].b" and "a[1x].b" lose just their own record.
    const auto parsed = std::from_chars(first, last, index);
    if (close == std::string::npos || parsed.ec != std::errc() || parsed.ptr != last) {
      HLOG_DEBUG("parseVintaSettings: no array index in a key, record skipped");
      continue;
    }
    // "Modes[2].Name" puts its value under Name in element 2 of Modes. A key ending at the bracket
    // has no child name, so its value is not kept.
    std::string rest = key.substr(close + 1);
    if (!rest.empty() && rest.front() == '.') rest.erase(0, 1);
    pt::ptree& element = arrays[key.substr(0, open)][index];
    if (!rest.empty()) element.put(rest, value);
  }
  // add_child appends, so elements 0 and 1 yield two Modes.Name entries in index order, without
  // their numbers.
  for (auto& [name, elements] : arrays)
    for (auto& [index, element] : elements)
      for (auto& [childKey, child] : element) result.add_child(name + "." + childKey, child);
  return result;
}
