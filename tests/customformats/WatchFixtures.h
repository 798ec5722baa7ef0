// What the customisation format tests share: watches built from an
// identity record and the options of a row of the built-in device
// catalogue (no host), and BXml bytes put together by hand from the
// format's layout (tag, content length, content; little-endian), so no
// fixture comes from the codec under test.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/property_tree/ptree.hpp>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "device/DeviceCatalogue.h"
#include "devicebase/NspEndDevice.h"

namespace WatchFixtures {

using ptree = boost::property_tree::ptree;
using Bytes = std::vector<std::uint8_t>;

// The smallest device class over the NSP base.
class TestWatch : public NspEndDevice {
 public:
  using NspEndDevice::NspEndDevice;
  std::string getDeviceFamily() override { return "TestFamily"; }
};

// The first catalogue row of that display name; the watch reports its
// model as name, the given software version, and carries the row's
// options and model.
inline std::unique_ptr<TestWatch> watchFromCatalogue(const std::string& rowName,
                                                     NspVersion software) {
  static const ptree catalogue = Tessarine::readBuiltinDeviceCatalogue(0x1234);
  for (const ptree* row : Tessarine::catalogueRows(catalogue)) {
    if (row->get<std::string>("<xmlattr>.name", "") != rowName) continue;
    const std::string model = row->get<std::string>("<xmlattr>.model", "");
    NspExtendedDeviceInfo info;
    std::memcpy(info.name, model.data(), std::min(model.size(), sizeof info.name));
    std::memcpy(info.serial, "2213000123", 10);
    info.swVersion = software;
    info.hwVersion = NspVersion{'G', 1, 0};
    info.maxPacketSize = 512;
    auto watch = std::make_unique<TestWatch>(info, nullptr);
    watch->setFriendlyName(rowName);
    watch->setModel(model);
    watch->setOptions(row->get_child("options"));
    return watch;
  }
  ADD_FAILURE() << "no catalogue row " << rowName;
  return nullptr;
}

// --- BXml bytes ------------------------------------------------------------

inline Bytes u8(unsigned value) { return {static_cast<std::uint8_t>(value)}; }
inline Bytes u16(unsigned value) {
  return {static_cast<std::uint8_t>(value & 0xFF), static_cast<std::uint8_t>((value >> 8) & 0xFF)};
}
inline Bytes u32(std::uint32_t value) {
  return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
          static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}
// The bytes of text in a field of width bytes: cut, or padded with zeros.
inline Bytes text(const std::string& value, std::size_t width) {
  Bytes out(width, 0);
  std::memcpy(out.data(), value.data(), std::min(width, value.size()));
  return out;
}
inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}
// An element: tag, content length, content.
inline Bytes el(unsigned tag, std::initializer_list<Bytes> content = {}) {
  const Bytes body = cat(content);
  return cat({u16(tag), u16(static_cast<unsigned>(body.size())), body});
}
// A value element.
inline Bytes value(unsigned tag, unsigned id) { return cat({u16(tag), u16(2), u16(id)}); }

// --- Device trees ------------------------------------------------------------

// A DATA element {INDEX, NAME, TYPE, VALUE}.
inline ptree data(int index, const std::string& name, const std::string& type,
                  const std::string& value) {
  ptree node;
  node.push_back({"INDEX", ptree(std::to_string(index))});
  node.push_back({"NAME", ptree(name)});
  node.push_back({"TYPE", ptree(type)});
  node.push_back({"VALUE", ptree(value)});
  return node;
}
// An element holding the children in order.
inline ptree element(std::initializer_list<std::pair<std::string, ptree>> children) {
  ptree node;
  for (const auto& child : children) node.push_back(child);
  return node;
}

}  // namespace WatchFixtures
