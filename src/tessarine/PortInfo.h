// Descriptions of the ports that a port host finds: the port kinds
// (PortType), the common description (PortInfo) and its USB and serial
// forms. A description is made by its host during discovery, shared by
// reference count and only read afterwards; it takes no lock.
//
// Two descriptions denote the same port when compare() says so; the
// discovery pass uses this to tell a port that stays from a new one.
// createMatchTree() writes the keys that the catalogue's port rules are
// compared with.
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Tessarine {

class MatchPort;

enum PortType : std::uint32_t {
  PORT_TYPE_UNKNOWN = 0,
  PORT_TYPE_SERIAL = 1,
  PORT_TYPE_USB_CDC = 2,
  PORT_TYPE_USB_HID = 3,
  PORT_TYPE_NETWORK = 4,
  PORT_TYPE_NETWORK_SERVER = 5,
  PORT_TYPE_PROXY = 6,
  PORT_TYPE_BLE_CENTRAL = 7,
  PORT_TYPE_BLE_PERIPHERAL = 8,
  PORT_TYPE_BLE = 9,
};

// "PORT_TYPE_SERIAL" and so on; "unknown" for a value above 9.
const char* portTypeLogName(std::uint32_t type);

// The host type name as the device catalogue writes it ("SERIAL", "CDC",
// "HID", "NETWORK", "NETWORK_SERVER", "PROXY", "BLE_CENTRAL",
// "BLE_PERIPHERAL", "BLE"; exact case) to its type; anything else 0.
PortType portHostNameToType(const std::string& name);

class PortInfo {
 public:
  using Ptr = std::shared_ptr<PortInfo>;

  explicit PortInfo(PortType type);
  virtual ~PortInfo();
  PortInfo(const PortInfo&) = delete;

  // Same port? The base compares the port types.
  virtual bool compare(const PortInfo& other) const;
  // Copies this description's fields into target (the base: the type).
  virtual void copyTo(PortInfo& target) const;
  // Writes the keys the port rules are compared with (the base: none).
  virtual void createMatchTree(boost::property_tree::ptree& tree) const;

  bool operator==(const PortInfo& other) const { return compare(other); }
  // other.copyTo(*this).
  PortInfo& operator=(const PortInfo& other);

  PortType mPortType;
  // The port's own description rule, attached by the discovery pass
  // when some catalogue rule takes the port; empty until then.
  std::shared_ptr<MatchPort> mMatchPort;
};

using PortInfoArray = std::vector<PortInfo::Ptr>;

// The platform device behind a USB description, with the functions that
// take and drop a reference on it. All empty at construction; the
// destructor drops the reference when mRelease is set. Not copyable: a
// copy that owns its own reference is made by UsbPortInfo::copyTo.
struct UsbDriverData {
  using RefFunction = void (*)(void* device, void* context);

  UsbDriverData() = default;
  ~UsbDriverData();
  UsbDriverData(const UsbDriverData&) = delete;
  UsbDriverData& operator=(const UsbDriverData&) = delete;

  // Drops the reference held (when any) and empties all four fields.
  void clear();

  void* mDevice = nullptr;
  RefFunction mRelease = nullptr;
  RefFunction mAddRef = nullptr;
  void* mContext = nullptr;
};

class UsbPortInfo : public PortInfo {
 public:
  UsbPortInfo(PortType type, std::uint16_t vendorId, std::uint16_t productId);
  ~UsbPortInfo() override;
  // Assignments go through copyTo.
  using PortInfo::operator=;
  UsbPortInfo& operator=(const UsbPortInfo& other);

  // Same type, ids, bus and location, and (when both have one) the same
  // device path: two devices of one model are two ports.
  bool compare(const PortInfo& other) const override;
  // Copies type, ids, bus, location, path and driver data; the target
  // takes its own reference on the device (its earlier one is dropped).
  void copyTo(PortInfo& target) const override;
  // "vid" and "pid", each "0x%04x".
  void createMatchTree(boost::property_tree::ptree& tree) const override;

  std::uint16_t mVendorId;
  std::uint16_t mProductId;
  std::uint8_t mBus = 0;        // USB bus number; the HID host leaves it 0
  std::uint32_t mLocation = 0;  // device address (CDC) or socket location id (HID)
  // The enumerated device path a HID port opens; empty for CDC ports.
  std::string mPath;
  UsbDriverData mDriverData;
};

class SerialPortInfo : public PortInfo {
 public:
  SerialPortInfo(std::string devicePath, std::string description);
  ~SerialPortInfo() override;
  using PortInfo::operator=;
  SerialPortInfo& operator=(const SerialPortInfo& other);

  // Same type and byte-equal device paths; the description is not looked at.
  bool compare(const PortInfo& other) const override;
  // Copies type and device path; the target keeps its description.
  void copyTo(PortInfo& target) const override;
  // "type" = "serial", "description" = the description.
  void createMatchTree(boost::property_tree::ptree& tree) const override;

  std::string mDevicePath;
  std::string mDescription;
};

}  // namespace Tessarine
