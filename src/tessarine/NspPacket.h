// The NSP message record: a 12-byte header and a data area of 1044 bytes,
// with the flag bits, error flag bits, message ids and sub-ids of the
// protocol and the texts the header log prints for them.
//
// On the wire the header is these 12 bytes, multi-byte fields
// little-endian:
//   0 id, 1 subId, 2 flags, 3 errorFlags, 4 connectionId (16 bits),
//   6 packetNumber (16 bits), 8 dataSize (32 bits)
// followed by dataSize data bytes.
#pragma once

#include <cstdint>
#include <string>

// Message id and sub-id; only the low byte goes on the wire.
using NspMsgId = std::uint32_t;
using NspMsgSubId = std::uint32_t;

struct NspHeader {
  std::uint8_t id = 0;
  std::uint8_t subId = 0;
  std::uint8_t flags = 0;
  std::uint8_t errorFlags = 0;
  std::uint16_t connectionId = 0;
  std::uint16_t packetNumber = 0;
  std::uint32_t dataSize = 0;
};
static_assert(sizeof(NspHeader) == 12);

constexpr unsigned int kNspHeaderSize = 12;
constexpr unsigned int kNspMaxDataSize = 1044;

struct NspPacket {
  NspHeader header;
  std::uint8_t data[kNspMaxDataSize];
};
static_assert(sizeof(NspPacket) == 1056);

// The header's wire form: 12 bytes in, 12 bytes out.
NspHeader decodeNspHeader(const std::uint8_t* bytes);
void encodeNspHeader(const NspHeader& header, std::uint8_t* bytes);

// Flag bits; bits 0 and 1 are the sender address (1 computer, 2 device).
constexpr std::uint8_t NSP_FLAG_PC = 0x01;
constexpr std::uint8_t NSP_FLAG_DEVICE = 0x02;
constexpr std::uint8_t NSP_FLAG_REQUIRE_ACK = 0x04;
constexpr std::uint8_t NSP_FLAG_ACK = 0x08;
constexpr std::uint8_t NSP_FLAG_ENCRYPTED = 0x10;
constexpr std::uint8_t NSP_FLAG_DATA_CONTINUE = 0x20;
constexpr std::uint8_t NSP_FLAG_ADDRESS_MASK = 0x03;

// Error flag bits.
constexpr std::uint8_t NSP_ERROR_FLAG_FAILED = 0x01;
constexpr std::uint8_t NSP_ERROR_FLAG_NOT_SUPPORTED = 0x02;
constexpr std::uint8_t NSP_ERROR_FLAG_RETRY = 0x04;

// Message ids.
enum : NspMsgId {
  NSP_MSG_ID_QUERY = 0,
  NSP_MSG_ID_LOGIN = 1,
  NSP_MSG_ID_SYSTEM = 2,
  NSP_MSG_ID_SET = 3,
  NSP_MSG_ID_FLASH = 4,
  NSP_MSG_ID_RAM = 5,
  NSP_MSG_ID_EEPROM = 6,
  NSP_MSG_ID_EXT_FLASH = 7,
  NSP_MSG_ID_LOG = 8,
  NSP_MSG_ID_DIAGNOSTICS = 9,
  NSP_MSG_ID_DEBUG = 10,
  NSP_MSG_ID_APP_CUSTOM = 11,
  NSP_MSG_ID_SYSTEM_TESTS = 13,
  NSP_MSG_ID_FIRMWARE = 14,
  NSP_MSG_ID_FILESYSTEM = 15,
  NSP_MSG_ID_FILE = 16,
  NSP_MSG_ID_SETTINGS = 17,
};

// Sub-ids, by message id.
enum : NspMsgSubId {
  NSP_MSG_SUBID_QUERY = 0,
  NSP_MSG_SUBID_QUERY_RESPONSE = 1,
  NSP_MSG_SUBID_EXTENDED_QUERY_RESPONSE = 2,

  NSP_MSG_SUBID_LOGIN = 0,
  NSP_MSG_SUBID_LOGOUT = 1,
  NSP_MSG_SUBID_IS_ALIVE = 2,
  NSP_MSG_SUBID_ALIVE = 3,

  NSP_MSG_SUBID_RESET = 0,
  NSP_MSG_SUBID_SLEEP = 1,
  NSP_MSG_SUBID_UPDATE_MODE = 2,
  NSP_MSG_SUBID_START_APP = 3,
  NSP_MSG_SUBID_POWEROFF = 4,

  NSP_MSG_SUBID_SET_TIME = 0,
  NSP_MSG_SUBID_GET_TIME = 1,
  NSP_MSG_SUBID_SET_DATE = 2,
  NSP_MSG_SUBID_GET_DATE = 3,
  NSP_MSG_SUBID_SET_ALTITUDE = 4,
  NSP_MSG_SUBID_GET_BATTERY_STATUS = 6,

  // Flash, RAM, EEPROM and external flash.
  NSP_MSG_SUBID_READ = 0,
  NSP_MSG_SUBID_WRITE = 1,
  NSP_MSG_SUBID_ERASE = 2,
  NSP_MSG_SUBID_CHECKSUM = 3,

  NSP_MSG_SUBID_DISPLAY_CAPTURE_START = 0,
  NSP_MSG_SUBID_DISPLAY_CAPTURE_STOP = 1,
  NSP_MSG_SUBID_DISPLAY_SET = 2,
  NSP_MSG_SUBID_DISPLAY_TOGGLE_REVERSE = 3,
  NSP_MSG_SUBID_DISPLAY_TOGGLE_BACKLIGHT = 4,
  NSP_MSG_SUBID_EVENT_LOG_GET = 5,

  NSP_MSG_SUBID_SYSTEM_TESTS_PARAM_GET = 0,
  NSP_MSG_SUBID_SYSTEM_TESTS_PARAM_SET = 1,
  NSP_MSG_SUBID_SYSTEM_TESTS_ACCESS_QUERY = 2,
  NSP_MSG_SUBID_SYSTEM_TESTS_VIEW_QUERY = 3,

  NSP_MSG_SUBID_FIRMWARE_UPLOAD_START = 0,
  NSP_MSG_SUBID_FIRMWARE_UPLOAD_DATA = 1,

  NSP_MSG_SUBID_FILESYSTEM_MOUNT = 0,
  NSP_MSG_SUBID_FILESYSTEM_UNMOUNT = 1,
  NSP_MSG_SUBID_FILESYSTEM_SECTOR_READ = 2,
  NSP_MSG_SUBID_FILESYSTEM_SECTOR_WRITE = 3,
  NSP_MSG_SUBID_FILESYSTEM_IOCTL = 4,
  NSP_MSG_SUBID_FILESYSTEM_SPARSE_SECTOR_READ = 5,

  NSP_MSG_SUBID_FILE_OPEN = 0,
  NSP_MSG_SUBID_FILE_READ = 1,
  NSP_MSG_SUBID_FILE_WRITE = 2,
  NSP_MSG_SUBID_FILE_SEEK = 3,
  NSP_MSG_SUBID_FILE_DELETE = 4,
  NSP_MSG_SUBID_FILE_CLOSE = 5,
  NSP_MSG_SUBID_FILE_COPY = 6,
  NSP_MSG_SUBID_FILE_SIZE = 7,
  NSP_MSG_SUBID_FILE_DIRECTORY_OPEN = 8,
  NSP_MSG_SUBID_FILE_DIRECTORY_READ = 9,
  NSP_MSG_SUBID_FILE_DIRECTORY_CLOSE = 10,

  NSP_MSG_SUBID_SETTINGS_LOAD = 0,
  NSP_MSG_SUBID_SETTINGS_SAVE = 1,
  NSP_MSG_SUBID_SETTINGS_LOAD_FROM_FILE = 2,
  NSP_MSG_SUBID_SETTINGS_SAVE_TO_FILE = 3,
};

// Texts of the header log. Flag names are those of the set bits, each
// followed by one blank, in the order ACK, DEVICE, PC, REQUIRE_ACK,
// ENCRYPTED, DATA_CONTINUE ("NONE " for 0; bits 0x40 and 0x80 have no
// name). Error flag names follow the same rule: FAILED, NOT_SUPPORTED,
// RETRY.
std::string nspFlagNames(std::uint8_t flags);
std::string nspErrorFlagNames(std::uint8_t errorFlags);
// "<id name>, <sub-id name>", the sub-id as "UNKNOWN" when it has no name;
// "UNKNOWN!" alone for an id without a name.
std::string nspMessageName(std::uint8_t id, std::uint8_t subId);
