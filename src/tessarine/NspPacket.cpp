// The NSP header's wire form and the names of its flags and messages.
#include "tessarine/NspPacket.h"

#include <cstddef>

#include "tessarine/LittleEndian.h"

NspHeader decodeNspHeader(const std::uint8_t* bytes) {
  NspHeader header;
  header.id = bytes[0];
  header.subId = bytes[1];
  header.flags = bytes[2];
  header.errorFlags = bytes[3];
  header.connectionId = Tessarine::readLe16(bytes + 4);
  header.packetNumber = Tessarine::readLe16(bytes + 6);
  header.dataSize = Tessarine::readLe32(bytes + 8);
  return header;
}

void encodeNspHeader(const NspHeader& header, std::uint8_t* bytes) {
  bytes[0] = header.id;
  bytes[1] = header.subId;
  bytes[2] = header.flags;
  bytes[3] = header.errorFlags;
  Tessarine::writeLe16(bytes + 4, header.connectionId);
  Tessarine::writeLe16(bytes + 6, header.packetNumber);
  for (int i = 0; i < 4; ++i) bytes[8 + i] = static_cast<std::uint8_t>(header.dataSize >> (8 * i));
}

namespace {

struct BitName {
  std::uint8_t bit;
  const char* name;
};

std::string bitNames(std::uint8_t value, const BitName* names, std::size_t count) {
  if (value == 0) return "NONE ";
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    if (value & names[i].bit) {
      text += names[i].name;
      text += ' ';
    }
  }
  return text;
}

struct MessageNames {
  const char* id;
  const char* const* subIds;
  std::size_t subIdCount;
};

constexpr const char* kQuery[] = {"NSP_MSG_SUBID_QUERY", "NSP_MSG_SUBID_QUERY_RESPONSE",
                                  "NSP_MSG_SUBID_EXTENDED_QUERY_RESPONSE"};
constexpr const char* kLogin[] = {"NSP_MSG_SUBID_LOGIN", "NSP_MSG_SUBID_LOGOUT",
                                  "NSP_MSG_SUBID_IS_ALIVE", "NSP_MSG_SUBID_ALIVE"};
constexpr const char* kSystem[] = {"NSP_MSG_SUBID_RESET", "NSP_MSG_SUBID_SLEEP",
                                   "NSP_MSG_SUBID_UPDATE_MODE", "NSP_MSG_SUBID_START_APP",
                                   "NSP_MSG_SUBID_POWEROFF"};
constexpr const char* kSet[] = {"NSP_MSG_SUBID_SET_TIME",          "NSP_MSG_SUBID_GET_TIME",
                                "NSP_MSG_SUBID_SET_DATE",          "NSP_MSG_SUBID_GET_DATE",
                                "NSP_MSG_SUBID_SET_ALTITUDE",      nullptr,
                                "NSP_MSG_SUBID_GET_BATTERY_STATUS"};
constexpr const char* kMemory[] = {"NSP_MSG_SUBID_READ", "NSP_MSG_SUBID_WRITE",
                                   "NSP_MSG_SUBID_ERASE", "NSP_MSG_SUBID_CHECKSUM"};
constexpr const char* kDebug[] = {"NSP_MSG_SUBID_DISPLAY_CAPTURE_START",
                                  "NSP_MSG_SUBID_DISPLAY_CAPTURE_STOP",
                                  "NSP_MSG_SUBID_DISPLAY_SET",
                                  "NSP_MSG_SUBID_DISPLAY_TOGGLE_REVERSE",
                                  "NSP_MSG_SUBID_DISPLAY_TOGGLE_BACKLIGHT",
                                  "NSP_MSG_SUBID_EVENT_LOG_GET"};
constexpr const char* kSystemTests[] = {
    "NSP_MSG_SUBID_SYSTEM_TESTS_PARAM_GET", "NSP_MSG_SUBID_SYSTEM_TESTS_PARAM_SET",
    "NSP_MSG_SUBID_SYSTEM_TESTS_ACCESS_QUERY", "NSP_MSG_SUBID_SYSTEM_TESTS_VIEW_QUERY"};
constexpr const char* kFirmware[] = {"NSP_MSG_SUBID_FIRMWARE_UPLOAD_START",
                                     "NSP_MSG_SUBID_FIRMWARE_UPLOAD_DATA"};
constexpr const char* kFilesystem[] = {
    "NSP_MSG_SUBID_FILESYSTEM_MOUNT",       "NSP_MSG_SUBID_FILESYSTEM_UNMOUNT",
    "NSP_MSG_SUBID_FILESYSTEM_SECTOR_READ", "NSP_MSG_SUBID_FILESYSTEM_SECTOR_WRITE",
    "NSP_MSG_SUBID_FILESYSTEM_IOCTL",       "NSP_MSG_SUBID_FILESYSTEM_SPARSE_SECTOR_READ"};
constexpr const char* kFile[] = {
    "NSP_MSG_SUBID_FILE_OPEN",           "NSP_MSG_SUBID_FILE_READ",
    "NSP_MSG_SUBID_FILE_WRITE",          "NSP_MSG_SUBID_FILE_SEEK",
    "NSP_MSG_SUBID_FILE_DELETE",         "NSP_MSG_SUBID_FILE_CLOSE",
    "NSP_MSG_SUBID_FILE_COPY",           "NSP_MSG_SUBID_FILE_SIZE",
    "NSP_MSG_SUBID_FILE_DIRECTORY_OPEN", "NSP_MSG_SUBID_FILE_DIRECTORY_READ",
    "NSP_MSG_SUBID_FILE_DIRECTORY_CLOSE"};
constexpr const char* kSettings[] = {"NSP_MSG_SUBID_SETTINGS_LOAD", "NSP_MSG_SUBID_SETTINGS_SAVE",
                                     "NSP_MSG_SUBID_SETTINGS_LOAD_FROM_FILE",
                                     "NSP_MSG_SUBID_SETTINGS_SAVE_TO_FILE"};

template <std::size_t N>
constexpr MessageNames names(const char* id, const char* const (&subIds)[N]) {
  return {id, subIds, N};
}

// Indexed by message id; a null id name has no entry.
const MessageNames kMessages[] = {
    names("NSP_MSG_ID_QUERY", kQuery),
    names("NSP_MSG_ID_LOGIN", kLogin),
    names("NSP_MSG_ID_SYSTEM", kSystem),
    names("NSP_MSG_ID_SET", kSet),
    names("NSP_MSG_ID_FLASH", kMemory),
    names("NSP_MSG_ID_RAM", kMemory),
    names("NSP_MSG_ID_EEPROM", kMemory),
    names("NSP_MSG_ID_EXT_FLASH", kMemory),
    {"NSP_MSG_ID_LOG", nullptr, 0},
    {"NSP_MSG_ID_DIAGNOSTICS", nullptr, 0},
    names("NSP_MSG_ID_DEBUG", kDebug),
    {"NSP_MSG_ID_APP_CUSTOM", nullptr, 0},
    {nullptr, nullptr, 0},
    names("NSP_MSG_ID_SYSTEM_TESTS", kSystemTests),
    names("NSP_MSG_ID_FIRMWARE", kFirmware),
    names("NSP_MSG_ID_FILESYSTEM", kFilesystem),
    names("NSP_MSG_ID_FILE", kFile),
    names("NSP_MSG_ID_SETTINGS", kSettings),
};

}  // namespace

std::string nspFlagNames(std::uint8_t flags) {
  static const BitName kNames[] = {
      {NSP_FLAG_ACK, "NSP_FLAG_ACK"},
      {NSP_FLAG_DEVICE, "NSP_FLAG_DEVICE"},
      {NSP_FLAG_PC, "NSP_FLAG_PC"},
      {NSP_FLAG_REQUIRE_ACK, "NSP_FLAG_REQUIRE_ACK"},
      {NSP_FLAG_ENCRYPTED, "NSP_FLAG_ENCRYPTED"},
      {NSP_FLAG_DATA_CONTINUE, "NSP_FLAG_DATA_CONTINUE"},
  };
  return bitNames(flags, kNames, std::size(kNames));
}

std::string nspErrorFlagNames(std::uint8_t errorFlags) {
  static const BitName kNames[] = {
      {NSP_ERROR_FLAG_FAILED, "NSP_ERROR_FLAG_FAILED"},
      {NSP_ERROR_FLAG_NOT_SUPPORTED, "NSP_ERROR_FLAG_NOT_SUPPORTED"},
      {NSP_ERROR_FLAG_RETRY, "NSP_ERROR_FLAG_RETRY"},
  };
  return bitNames(errorFlags, kNames, std::size(kNames));
}

std::string nspMessageName(std::uint8_t id, std::uint8_t subId) {
  if (id >= std::size(kMessages) || kMessages[id].id == nullptr) return "UNKNOWN!";
  const MessageNames& m = kMessages[id];
  const char* sub = subId < m.subIdCount ? m.subIds[subId] : nullptr;
  return std::string(m.id) + ", " + (sub ? sub : "UNKNOWN");
}
