// The NSP device commands: query, alive check, login and logout, clock,
// battery, application status, reset and update mode.
#include "tasks/NspDeviceCommands.h"

#include <cstring>
#include <exception>

#include "core/Log.h"
#include "core/Version.h"
#include "tessarine/LittleEndian.h"
#include "tessarine/NspVersion.h"

namespace Task::NSP {

namespace {

void clearData(NspPacket& packet, std::uint32_t size) {
  packet.header.dataSize = size;
  std::memset(packet.data, 0, size);
}

}  // namespace

std::uint32_t validatedMaxPacketSize(std::uint32_t reported) {
  if (reported > kMaxPacketSizeLimit) {
    HLOG_INFO("Device reports %u bytes per request; using %u, the most a request can carry",
              reported, kMaxPacketSizeLimit);
    return kMaxPacketSizeLimit;
  }
  if (reported < kMinUsableMaxPacketSize) {
    HLOG_ERROR("Device reports an unusable %u bytes per request; using %u instead", reported,
               kFallbackMaxPacketSize);
    return kFallbackMaxPacketSize;
  }
  return reported;
}

// --- QueryDevice -------------------------------------------------------

QueryDevice::QueryDevice(EndDevice* device) : NspTask(NSP_MSG_ID_QUERY, device) {}

const char* QueryDevice::getName() const { return "NSP::QueryDevice"; }

void QueryDevice::preparePacket(NspPacket& packet) {
  mInfo = NspExtendedDeviceInfo();
  packet.header.subId = NSP_MSG_SUBID_QUERY;
  clearData(packet, 4);
  NspVersion version;
  try {
    version = NspVersion::fromString(Holvine::getVersionString());
  } catch (const std::exception&) {
    // The built-in version always parses; a broken one sends 0.0.0.
  }
  version.toBytes(packet.data);
}

bool QueryDevice::processResponsePacket(NspPacket& packet) {
  HLOG_TRACE("taskQueryDevice:processPacket");
  const NspHeader& header = packet.header;
  if (header.subId == NSP_MSG_SUBID_QUERY_RESPONSE ||
      header.subId == NSP_MSG_SUBID_EXTENDED_QUERY_RESPONSE) {
    const bool extended = header.subId == NSP_MSG_SUBID_EXTENDED_QUERY_RESPONSE;
    if (!requireData(packet,
                     extended ? NspExtendedDeviceInfo::kSize : NspExtendedDeviceInfo::kBasicSize))
      return true;
    std::uint8_t record[NspExtendedDeviceInfo::kSize] = {};
    if (extended) {
      HLOG_DEBUG("taskQueryDevice: got extended response");
      std::memcpy(record, packet.data, NspExtendedDeviceInfo::kSize);
      mInfo = NspExtendedDeviceInfo::fromBytes(record);
      HLOG_INFO(
          "device: '%s', serial: '%s', hw version %d.%d.%d, sw version %d.%d.%d, bsl "
          "version %d.%d.%d",
          mInfo.getName().c_str(), mInfo.getSerial().c_str(), mInfo.hwVersion.major,
          mInfo.hwVersion.minor, mInfo.hwVersion.patch, mInfo.swVersion.major,
          mInfo.swVersion.minor, mInfo.swVersion.patch, mInfo.bslVersion.major,
          mInfo.bslVersion.minor, mInfo.bslVersion.patch);
    } else {
      HLOG_DEBUG("taskQueryDevice: got response");
      std::memcpy(record, packet.data, NspExtendedDeviceInfo::kBasicSize);
      mInfo = NspExtendedDeviceInfo::fromBytes(record);
      mInfo.bslVersion = NspVersion();
      mInfo.maxPacketSize = kFallbackMaxPacketSize;
      HLOG_INFO("device: '%s', serial: '%s', hw version %d.%d.%d, sw version %d.%d.%d",
                mInfo.getName().c_str(), mInfo.getSerial().c_str(), mInfo.hwVersion.major,
                mInfo.hwVersion.minor, mInfo.hwVersion.patch, mInfo.swVersion.major,
                mInfo.swVersion.minor, mInfo.swVersion.patch);
    }
    mInfo.maxPacketSize = validatedMaxPacketSize(mInfo.maxPacketSize);
    mConnectionId = header.connectionId;
    mpHost->setConnectionId(header.connectionId);
    setTaskDone(TaskResult::OK);
    return true;
  }
  if (header.subId == NSP_MSG_SUBID_QUERY && (header.errorFlags & NSP_ERROR_FLAG_NOT_SUPPORTED)) {
    HLOG_DEBUG("device doesn't support this task");
    setTaskDone(TaskResult::NOT_SUPPORTED);
    return true;
  }
  return false;
}

// --- IsAlive -----------------------------------------------------------

IsAlive::IsAlive(EndDevice* device) : NspTask(NSP_MSG_ID_LOGIN, device) {}

const char* IsAlive::getName() const { return "NSP::IsAlive"; }

void IsAlive::preparePacket(NspPacket& packet) {
  packet.header.subId = NSP_MSG_SUBID_IS_ALIVE;
  packet.header.dataSize = 0;
}

bool IsAlive::processResponsePacket(NspPacket& packet) {
  if (packet.header.subId != NSP_MSG_SUBID_ALIVE) return false;
  setTaskDone(TaskResult::OK);
  return true;
}

// --- Login and Logout --------------------------------------------------

Login::Login(const std::uint8_t* code, EndDevice* device)
    : NspCommandTask(NSP_MSG_ID_LOGIN, NSP_MSG_SUBID_LOGIN, device) {
  std::memcpy(mCode.data(), code, kCodeSize);
}

const char* Login::getName() const { return "NSP::Login"; }

void Login::preparePacket(NspPacket& packet) {
  NspCommandTask::preparePacket(packet);
  packet.header.dataSize = kSentSize;
  std::memcpy(packet.data, mCode.data(), kSentSize);
}

Logout::Logout(EndDevice* device)
    : NspCommandTask(NSP_MSG_ID_LOGIN, NSP_MSG_SUBID_LOGOUT, device) {}

const char* Logout::getName() const { return "NSP::Logout"; }

// --- Clock -------------------------------------------------------------

SetTime::SetTime(const boost::posix_time::time_duration& time, EndDevice* device)
    : NspCommandTask(NSP_MSG_ID_SET, NSP_MSG_SUBID_SET_TIME, device), mTime(time) {}

const char* SetTime::getName() const { return "NSP::SetTime"; }

void SetTime::preparePacket(NspPacket& packet) {
  NspCommandTask::preparePacket(packet);
  clearData(packet, 8);
  packet.data[4] = static_cast<std::uint8_t>(mTime.total_seconds() / 3600);
  packet.data[5] = static_cast<std::uint8_t>(mTime.minutes());
  Tessarine::writeLe16(packet.data + 6, static_cast<std::uint16_t>(mTime.seconds() * 1000));
}

GetTime::GetTime(EndDevice* device)
    : NspCommandTask(NSP_MSG_ID_SET, NSP_MSG_SUBID_GET_TIME, device) {}

const char* GetTime::getName() const { return "NSP::GetTime"; }

bool GetTime::processResponsePacket(NspPacket& packet) {
  if (packet.header.subId != NSP_MSG_SUBID_GET_TIME) return false;
  if (!requireData(packet, 4)) return true;
  const std::uint16_t milliseconds = Tessarine::readLe16(packet.data + 2);
  mTime = boost::posix_time::hours(packet.data[0]) + boost::posix_time::minutes(packet.data[1]) +
          boost::posix_time::seconds(milliseconds / 1000);
  setTaskDone(TaskResult::OK);
  return true;
}

SetDate::SetDate(const boost::gregorian::date& date, EndDevice* device)
    : NspCommandTask(NSP_MSG_ID_SET, NSP_MSG_SUBID_SET_DATE, device), mDate(date) {}

const char* SetDate::getName() const { return "NSP::SetDate"; }

void SetDate::preparePacket(NspPacket& packet) {
  NspCommandTask::preparePacket(packet);
  clearData(packet, 8);
  Tessarine::writeLe16(packet.data, static_cast<std::uint16_t>(mDate.year()));
  packet.data[2] = static_cast<std::uint8_t>(mDate.month());
  packet.data[3] = static_cast<std::uint8_t>(mDate.day());
}

GetDate::GetDate(EndDevice* device)
    : NspCommandTask(NSP_MSG_ID_SET, NSP_MSG_SUBID_GET_DATE, device) {}

const char* GetDate::getName() const { return "NSP::GetDate"; }

bool GetDate::processResponsePacket(NspPacket& packet) {
  if (packet.header.subId != NSP_MSG_SUBID_GET_DATE) return false;
  if (!requireData(packet, 4)) return true;
  // The date library checks the ranges and throws its range error.
  mDate = boost::gregorian::date(Tessarine::readLe16(packet.data), packet.data[2], packet.data[3]);
  setTaskDone(TaskResult::OK);
  return true;
}

// --- Battery and application status -------------------------------------

GetBatteryStatus::GetBatteryStatus(EndDevice* device)
    : NspCommandTask(NSP_MSG_ID_SET, NSP_MSG_SUBID_GET_BATTERY_STATUS, device) {}

const char* GetBatteryStatus::getName() const { return "NSP::GetBatteryStatus"; }

bool GetBatteryStatus::processResponsePacket(NspPacket& packet) {
  if (!isAcknowledgement(packet)) return true;
  if (!requireData(packet, kStatusSize)) return true;
  std::memcpy(mData.data(), packet.data, kStatusSize);
  setTaskDone(TaskResult::OK);
  return true;
}

AppStatus::AppStatus(NspMsgId msgId, NspMsgSubId subId, EndDevice* device)
    : NspCommandTask(msgId, subId, device) {}

const char* AppStatus::getName() const { return "NSP::AppStatus"; }

bool AppStatus::processResponsePacket(NspPacket& packet) {
  if (!isAcknowledgement(packet)) return true;
  if (!requireData(packet, kStatusSize)) return true;
  std::memcpy(mData.data(), packet.data, kStatusSize);
  setTaskDone(TaskResult::OK);
  return true;
}

std::uint32_t AppStatus::getWord(unsigned int index) const {
  return index < 2 ? Tessarine::readLe32(mData.data() + 4 * index) : 0;
}

// --- System ------------------------------------------------------------

SystemReset::SystemReset(EndDevice* device)
    : NspCommandTask(NSP_MSG_ID_SYSTEM, NSP_MSG_SUBID_RESET, device) {}

const char* SystemReset::getName() const { return "NSP::SystemReset"; }

SystemUpdateMode::SystemUpdateMode(EndDevice* device)
    : NspCommandTask(NSP_MSG_ID_SYSTEM, NSP_MSG_SUBID_UPDATE_MODE, device) {}

const char* SystemUpdateMode::getName() const { return "NSP::SystemUpdateMode"; }

}  // namespace Task::NSP
