// The in-memory NSP device that the emulator plays: its identity record,
// clock, battery, memories and session, the faults it can be told to
// show, and the record of the requests it received. Plain values; the
// emulator guards them with its own lock.
#pragma once

#include <array>
#include <climits>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "NspWire.h"

namespace NspEmu {

// Three numbers as the device stores them: major, minor, patch (16 bits).
struct Version {
  std::uint8_t major = 0;
  std::uint8_t minor = 0;
  std::uint16_t patch = 0;
};

struct Identity {
  std::string name = "EMUWATCH";  // at most 16 bytes go on the wire
  std::string serial = "EMU0000001";
  Version software{1, 2, 3};
  Version hardware{71, 1, 0};
  Version bootLoader{0, 9, 4};
  std::uint32_t maxPacketSize = 1024;
  // Answer the query with the 48-byte record (sub-id 2) or the basic
  // 40-byte one (sub-id 1).
  bool extendedQuery = true;
};

// The clock as the device holds it: raw fields, not checked, so a test
// can make it report an impossible date.
struct Clock {
  std::uint16_t year = 2020;
  std::uint8_t month = 1;
  std::uint8_t day = 1;
  std::uint8_t hours = 0;
  std::uint8_t minutes = 0;
  std::uint16_t milliseconds = 0;  // of the minute
};

struct DeviceModel {
  Identity identity;
  // Given to the host in the query reply.
  std::uint16_t assignedConnectionId = 0x1234;
  Clock clock;
  std::uint8_t batteryState = 0;
  std::uint8_t batteryLevel = 80;
  // Application status words answered to message 11, sub-id 38.
  std::uint32_t appStatus[2] = {0, 0};
  // Memories by message id (4 flash, 5 RAM, 6 EEPROM, 7 external flash).
  std::map<std::uint8_t, Bytes> memories;

  // Session and power state, as the commands leave them.
  bool queried = false;  // a query has assigned the connection id
  std::uint16_t connectionId = 0;
  Version hostVersion;  // what the host sent with its query
  bool loggedIn = false;
  std::array<std::uint8_t, 8> loginCode{};
  unsigned int resets = 0;
  bool updateMode = false;
};

// Faults the device shows; keyed by (message id, sub-id).
struct Behaviour {
  using Message = std::pair<std::uint8_t, std::uint8_t>;
  static constexpr unsigned int kAlways = UINT_MAX;

  // Receives and records everything, answers nothing.
  bool silent = false;
  // Requests of a foreign connection id (once a query assigned one) are
  // recorded and not answered, as the device drops them.
  bool requireConnection = true;
  // Answered with these error flags instead of being carried out.
  std::map<Message, std::uint8_t> errorReplies;
  // Answered so many more times with the retry flag (kAlways: for ever)
  // before being carried out.
  std::map<Message, unsigned int> retryReplies;
  // Before each real reply, sends a copy stamped with another connection
  // id and with its data bytes inverted.
  bool decoyOtherConnection = false;
};

// One message as the emulator received it.
using ReceivedRequest = WireMessage;

}  // namespace NspEmu
