// Tests of the device catalogue reader and the built-in catalogue: its rows,
// the maker's vendor id from the settings, and which rows a port can reach.
#include "device/DeviceCatalogue.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/Exceptions.h"
#include "ports/PortSettings.h"
#include "tessarine/MatchPort.h"
#include "tessarine/PortInfo.h"

namespace Tessarine {
namespace {

using boost::property_tree::ptree;

struct MakerVendorId {
  explicit MakerVendorId(const char* value) {
    setPortSettings({*parseUsbId(value), kDefaultServerAddress});
  }
  ~MakerVendorId() { setPortSettings({}); }
};

MatchPort portRule(const ptree& row) {
  return MatchPort(portHostNameToType(row.get<std::string>("port.<xmlattr>.type")),
                   row.get<std::string>("port.driver", "not_valid"), row.get_child("port.match"));
}

// The 1-based numbers of the rows whose port rules take port.
std::vector<int> rowsTaking(const std::vector<const ptree*>& rows, const PortInfo& port) {
  std::vector<int> taken;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (portRule(*rows[i]).match(port)) taken.push_back(static_cast<int>(i + 1));
  }
  return taken;
}

TEST(DeviceCatalogue, BuiltinCopyHasFortyEightCompleteRows) {
  const ptree catalogue = readBuiltinDeviceCatalogue();
  const auto rows = catalogueRows(catalogue);
  ASSERT_EQ(rows.size(), 48u);
  int bootupdate = 0;
  std::map<std::string, int> logVersions;
  for (const ptree* row : rows) {
    SCOPED_TRACE(row->get<std::string>("<xmlattr>.name", "?"));
    EXPECT_TRUE(row->get_optional<std::string>("<xmlattr>.name"));
    EXPECT_TRUE(row->get_optional<std::string>("<xmlattr>.type"));
    EXPECT_NE(portHostNameToType(row->get<std::string>("port.<xmlattr>.type", "")),
              PORT_TYPE_UNKNOWN);
    EXPECT_TRUE(row->get_child_optional("port.match"));
    EXPECT_TRUE(row->get_child_optional("host.match.device"));
    EXPECT_TRUE(row->get_child_optional("protocols.protocol"));
    if (row->get("options.firmware.bootupdate", "") == "true") ++bootupdate;
    if (auto log = row->get_child_optional("options.log")) {
      ++logVersions[log->get<std::string>("<xmlattr>.version")];
      EXPECT_EQ(log->get<std::string>("<xmlattr>.type"), "PMEM");
    }
  }
  EXPECT_EQ(bootupdate, 36);
  EXPECT_EQ(logVersions, (std::map<std::string, int>{{"1.0", 4}, {"2.0", 17}}));

  // Spot checks of values the device classes read.
  const ptree& row2 = *rows[1];
  EXPECT_EQ(row2.get<std::string>("<xmlattr>.model"), "Tovel");
  EXPECT_EQ(row2.get<unsigned>("options.custommodeconfig.rulestoresize"), 200000u);
  EXPECT_EQ(row2.get<unsigned>("options.custommodeconfig.rulestorelocation"), 600000u);
  EXPECT_TRUE(row2.get_child_optional("options.trainingprogram"));
  const ptree& speed = row2.get_child("options.log.training.periodic");
  int samples = 0;
  for (const auto& [key, sample] : speed) {
    if (key != "sample") continue;
    ++samples;
    if (sample.get<int>("id") == 4) {
      EXPECT_EQ(sample.get<std::string>("name"), "Speed");
      EXPECT_EQ(sample.get<std::string>("value.unit"), "m/s");
      EXPECT_EQ(sample.get<double>("value.scale"), 0.01);
      EXPECT_EQ(sample.get<int>("value.ignoreif"), 65535);
    }
  }
  EXPECT_EQ(samples, 26 + 2 + 5 + 1);
  const ptree& acw = *rows[47];
  EXPECT_EQ(acw.get<std::string>("port.options.parity"), "odd");
  EXPECT_EQ(acw.get<std::string>("port.options.baudrate"), "2400");
  EXPECT_EQ(acw.get<std::string>("protocols.protocol.<xmlattr>.type"), "ACWProt");
  EXPECT_EQ(rows[0]->get<std::string>("<xmlattr>.model", ""), "");
}

TEST(DeviceCatalogue, MakerVendorIdComesFromTheSettings) {
  {
    MakerVendorId vid("0x1a2B");
    const std::string text = builtinDeviceCatalogue();
    EXPECT_EQ(text.find("@MAKER_VID@"), std::string::npos);
    EXPECT_NE(text.find("<vid>0x1a2b</vid>"), std::string::npos);
    const auto catalogue = readBuiltinDeviceCatalogue();
    EXPECT_EQ(catalogueRows(catalogue)[0]->get<std::string>("port.match.vid"), "0x1a2b");
  }
  const auto catalogue = readBuiltinDeviceCatalogue();
  EXPECT_EQ(catalogueRows(catalogue)[4]->get<std::string>("port.match.vid"), "0x0000");
}

TEST(DeviceCatalogue, PortsReachTheRowsTheirRulesName) {
  MakerVendorId vid("0x1a2b");
  const ptree catalogue = readBuiltinDeviceCatalogue();
  const auto rows = catalogueRows(catalogue);

  // One product id tries every generation of its model; the software
  // version decides among them later.
  EXPECT_EQ(rowsTaking(rows, UsbPortInfo(PORT_TYPE_USB_HID, 0x1a2b, 0x001a)),
            (std::vector<int>{5, 7, 9, 11, 13, 15, 25}));
  const auto firstGeneration = rowsTaking(rows, UsbPortInfo(PORT_TYPE_USB_HID, 0x1a2b, 0x0010));
  EXPECT_EQ(firstGeneration, (std::vector<int>{17, 18, 19, 20, 21}));
  std::set<std::string> classes;
  for (int n : firstGeneration) classes.insert(rows[n - 1]->get<std::string>("<xmlattr>.type"));
  EXPECT_EQ(classes.size(), 4u);
  // Another maker's device with the same product id reaches none.
  EXPECT_TRUE(rowsTaking(rows, UsbPortInfo(PORT_TYPE_USB_HID, 0x1a2c, 0x001a)).empty());

  // The serial rows; the ACW row's "Any" description takes every serial
  // port, and row 30 (serial, but with USB rules) takes none.
  EXPECT_EQ(rowsTaking(rows, SerialPortInfo("/dev/ttyX", "Varkel USB Serial Port")),
            (std::vector<int>{37, 38, 39, 40, 41, 42, 43, 44, 47, 48}));
  EXPECT_EQ(rowsTaking(rows, SerialPortInfo("/dev/ttyX", "Other adapter")), (std::vector<int>{48}));
}

TEST(DeviceCatalogue, ReadsDocumentsAndRejectsBrokenOnes) {
  std::istringstream good(
      "<?xml version=\"1.0\"?><devices><!-- a comment --><device name=\" A \" type=\"T\">"
      "<port type=\"SERIAL\"><match><type>serial</type></match></port></device>"
      "<other/><device name=\"B\" type=\"U\"/></devices>");
  const ptree catalogue = readDeviceCatalogue(good);
  const auto rows = catalogueRows(catalogue);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]->get<std::string>("<xmlattr>.name"), " A ");  // no trimming
  EXPECT_EQ(rows[1]->get<std::string>("<xmlattr>.type"), "U");

  for (const char* bad :
       {"", "<devices>", "<devices><device name=\"x>", "<catalogue/>", "not xml"}) {
    SCOPED_TRACE(bad);
    std::istringstream in(bad);
    EXPECT_THROW(readDeviceCatalogue(in), HolvineException);
  }
}

}  // namespace
}  // namespace Tessarine
