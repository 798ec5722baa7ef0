// Reading the device catalogue and the built-in copy.
#include "device/DeviceCatalogue.h"

#include <boost/property_tree/xml_parser.hpp>
#include <cstdio>
#include <sstream>

#include "core/Exceptions.h"
#include "core/XmlFile.h"

namespace Tessarine {

namespace {
constexpr const char* kMakerVidMarker = "@MAKER_VID@";
}

std::string builtinDeviceCatalogue(std::uint16_t makerVendorId) {
  std::string text = detail::builtinCatalogueTemplate();
  char vid[8];
  std::snprintf(vid, sizeof vid, "0x%04x", static_cast<unsigned>(makerVendorId));
  const std::string marker = kMakerVidMarker;
  for (std::size_t at = text.find(marker); at != std::string::npos;
       at = text.find(marker, at + 6)) {
    text.replace(at, marker.size(), vid);
  }
  return text;
}

boost::property_tree::ptree readDeviceCatalogue(std::istream& in) {
  boost::property_tree::ptree tree;
  try {
    Holvine::readXmlStream(in, tree, 0, "Devices.xml");
  } catch (const boost::property_tree::xml_parser_error& e) {
    throw HolvineException(std::string("Device catalogue is not valid XML: ") + e.what());
  }
  if (!tree.get_child_optional("devices")) {
    throw HolvineException("Device catalogue has no \"devices\" root");
  }
  return tree;
}

boost::property_tree::ptree readBuiltinDeviceCatalogue(std::uint16_t makerVendorId) {
  std::istringstream in(builtinDeviceCatalogue(makerVendorId));
  return readDeviceCatalogue(in);
}

std::vector<const boost::property_tree::ptree*> catalogueRows(
    const boost::property_tree::ptree& catalogue) {
  std::vector<const boost::property_tree::ptree*> rows;
  const auto devices = catalogue.get_child_optional("devices");
  if (!devices) return rows;
  for (const auto& [name, child] : *devices) {
    if (name == "device") rows.push_back(&child);
  }
  return rows;
}

}  // namespace Tessarine
