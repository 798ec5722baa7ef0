// Port descriptions: kinds, comparison, copies and match trees.
#include "tessarine/PortInfo.h"

#include "common/StringUtil.h"

namespace Tessarine {
namespace {

struct TypeName {
  const char* hostName;
  const char* logName;
};

constexpr TypeName kTypeNames[] = {
    {nullptr, "PORT_TYPE_UNKNOWN"},
    {"SERIAL", "PORT_TYPE_SERIAL"},
    {"CDC", "PORT_TYPE_USB_CDC"},
    {"HID", "PORT_TYPE_USB_HID"},
    {"NETWORK", "PORT_TYPE_NETWORK"},
    {"NETWORK_SERVER", "PORT_TYPE_NETWORK_SERVER"},
    {"PROXY", "PORT_TYPE_PROXY"},
    {"BLE_CENTRAL", "PORT_TYPE_BLE_CENTRAL"},
    {"BLE_PERIPHERAL", "PORT_TYPE_BLE_PERIPHERAL"},
    {"BLE", "PORT_TYPE_BLE"},
};

}  // namespace

const char* portTypeLogName(std::uint32_t type) {
  constexpr std::uint32_t count = sizeof(kTypeNames) / sizeof(kTypeNames[0]);
  return type < count ? kTypeNames[type].logName : "unknown";
}

PortType portHostNameToType(const std::string& name) {
  constexpr std::uint32_t count = sizeof(kTypeNames) / sizeof(kTypeNames[0]);
  for (std::uint32_t i = 1; i < count; ++i)
    if (name == kTypeNames[i].hostName) return static_cast<PortType>(i);
  return PORT_TYPE_UNKNOWN;
}

PortInfo::PortInfo(PortType type) : mPortType(type) {}

PortInfo::~PortInfo() = default;

bool PortInfo::compare(const PortInfo& other) const { return mPortType == other.mPortType; }

void PortInfo::copyTo(PortInfo& target) const { target.mPortType = mPortType; }

void PortInfo::createMatchTree(boost::property_tree::ptree&) const {}

PortInfo& PortInfo::operator=(const PortInfo& other) {
  if (&other != this) other.copyTo(*this);
  return *this;
}

UsbDriverData::~UsbDriverData() { clear(); }

void UsbDriverData::clear() {
  if (mRelease) mRelease(mDevice, mContext);
  mDevice = nullptr;
  mRelease = nullptr;
  mAddRef = nullptr;
  mContext = nullptr;
}

UsbPortInfo::UsbPortInfo(PortType type, std::uint16_t vendorId, std::uint16_t productId)
    : PortInfo(type), mVendorId(vendorId), mProductId(productId) {}

UsbPortInfo::~UsbPortInfo() = default;

UsbPortInfo& UsbPortInfo::operator=(const UsbPortInfo& other) {
  PortInfo::operator=(other);
  return *this;
}

bool UsbPortInfo::compare(const PortInfo& other) const {
  const auto* usb = dynamic_cast<const UsbPortInfo*>(&other);
  if (!usb || !PortInfo::compare(other)) return false;
  if (mVendorId != usb->mVendorId || mProductId != usb->mProductId || mBus != usb->mBus ||
      mLocation != usb->mLocation)
    return false;
  return mPath.empty() || usb->mPath.empty() || mPath == usb->mPath;
}

void UsbPortInfo::copyTo(PortInfo& target) const {
  PortInfo::copyTo(target);
  auto* usb = dynamic_cast<UsbPortInfo*>(&target);
  if (!usb || usb == this) return;
  usb->mVendorId = mVendorId;
  usb->mProductId = mProductId;
  usb->mBus = mBus;
  usb->mLocation = mLocation;
  usb->mPath = mPath;
  usb->mDriverData.clear();
  usb->mDriverData.mDevice = mDriverData.mDevice;
  usb->mDriverData.mRelease = mDriverData.mRelease;
  usb->mDriverData.mAddRef = mDriverData.mAddRef;
  usb->mDriverData.mContext = mDriverData.mContext;
  if (mDriverData.mAddRef) mDriverData.mAddRef(mDriverData.mDevice, mDriverData.mContext);
}

void UsbPortInfo::createMatchTree(boost::property_tree::ptree& tree) const {
  tree.put("vid", Util::HexToString(mVendorId));
  tree.put("pid", Util::HexToString(mProductId));
}

SerialPortInfo::SerialPortInfo(std::string devicePath, std::string description)
    : PortInfo(PORT_TYPE_SERIAL),
      mDevicePath(std::move(devicePath)),
      mDescription(std::move(description)) {}

SerialPortInfo::~SerialPortInfo() = default;

SerialPortInfo& SerialPortInfo::operator=(const SerialPortInfo& other) {
  PortInfo::operator=(other);
  return *this;
}

bool SerialPortInfo::compare(const PortInfo& other) const {
  const auto* serial = dynamic_cast<const SerialPortInfo*>(&other);
  return serial && PortInfo::compare(other) && mDevicePath == serial->mDevicePath;
}

void SerialPortInfo::copyTo(PortInfo& target) const {
  PortInfo::copyTo(target);
  if (auto* serial = dynamic_cast<SerialPortInfo*>(&target)) serial->mDevicePath = mDevicePath;
}

void SerialPortInfo::createMatchTree(boost::property_tree::ptree& tree) const {
  tree.put("type", "serial");
  tree.put("description", mDescription);
}

}  // namespace Tessarine
