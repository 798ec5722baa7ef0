// The device catalogue: the XML document that lists the devices the library
// looks for, how each is recognised on a port, the protocol stack it needs,
// the device class that serves it and its options.
//
// The host keeps it as "Devices.xml" in its configuration directory; the
// library also carries a built-in copy, used when no file is given. Rows are
// the children "device" of the root "devices", in document order.
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace Tessarine {

// The built-in catalogue text, with the maker's USB vendor id (the caller
// has it from the library settings) written in as "0x%04x".
std::string builtinDeviceCatalogue(std::uint16_t makerVendorId);

// Reads a catalogue document (no whitespace trimming; attributes become
// "<xmlattr>.name"). Throws HolvineException when the text is not
// well-formed XML, is nested deeper or is larger than the XML readers
// accept (core/XmlFile.h), or has no "devices" root.
boost::property_tree::ptree readDeviceCatalogue(std::istream& in);
// readDeviceCatalogue of the built-in text for that vendor id.
boost::property_tree::ptree readBuiltinDeviceCatalogue(std::uint16_t makerVendorId);

// The rows of a read catalogue: the children "device" of "devices", in
// document order (comments and other children are left out).
std::vector<const boost::property_tree::ptree*> catalogueRows(
    const boost::property_tree::ptree& catalogue);

namespace detail {
// The generated template; "@MAKER_VID@" stands for the maker's vendor id.
const char* builtinCatalogueTemplate();
}  // namespace detail

}  // namespace Tessarine
