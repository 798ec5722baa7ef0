// The in-memory NSP device that the emulator plays: its identity record,
// clock, battery, memories and session, its display, file system, data
// blocks (settings, descriptors, points of interest, binary areas, items
// by path) and firmware sink, the faults it can be told to show, and the
// record of the requests it received. Plain values; the emulator guards
// them with its own lock.
#pragma once

#include <array>
#include <chrono>
#include <climits>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "NspWatchModel.h"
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

// The remote display: one byte per pixel, rows of `width` bytes.
struct Display {
  int width = 128;
  int height = 64;
  Bytes pixels = Bytes(128 * 64, 0);
  bool captured = false;  // written rows are taken only while captured
  bool reversed = false;
};

// A file system of whole paths ("/dir/name"). Directories are listed
// explicitly; "/" and the drive root "0:" (paths "0:/dir/name", as the
// file-system dive computers name them) always exist.
struct FileSystem {
  static constexpr const char* kDriveRoot = "0:";

  std::map<std::string, Bytes> files;
  std::set<std::string> directories{"/", kDriveRoot};

  // The open file, its mode and position, and how many read requests it
  // has answered.
  struct OpenFile {
    std::string path;
    bool write = false;
    std::uint32_t position = 0;
    unsigned int reads = 0;
  };
  std::optional<OpenFile> open;

  // The open directory's entries (type 1 file, 2 directory) and how far
  // they have been listed.
  struct Listing {
    std::vector<std::pair<std::uint32_t, std::string>> entries;
    std::size_t next = 0;
  };
  std::optional<Listing> listing;

  // Names a directory lists first, in this order, as a device's own
  // directory holds them in the order they were made; the rest follow.
  std::map<std::string, std::vector<std::string>> listingOrder;

  // Entries per directory batch (fewer when they would not fit).
  unsigned int entriesPerBatch = 8;
  // At most this many bytes per read reply; 0 for as many as asked.
  std::uint32_t readLimit = 0;
  // The read request of an open file (0 for its first) that shows the
  // read fault; none: every read is carried out.
  std::optional<unsigned int> failedReadPiece;
  enum class ReadFault {
    Failed,    // answered with the failed flag
    Empty,     // answered with no bytes
    Oversized  // answered with one byte more than asked (when the file has it)
  };
  ReadFault readFault = ReadFault::Failed;
  // The size request's answer instead of the open file's size.
  std::optional<std::uint32_t> reportedSize;
};

// A block being saved piece by piece.
struct BlockInProgress {
  bool active = false;
  Bytes block;  // the header (when the pieces carry one) and the pieces so far
  std::array<std::uint8_t, 8> header{};
  std::uint32_t lastPositionWord = 0;
  unsigned int pieces = 0;
};

// The data blocks the device keeps and hands out piece by piece.
struct Blocks {
  Bytes settings;                    // message 17, sub-ids 0 (load) and 1 (save)
  Bytes descriptors;                 // message 17 sub-id 4, and message 18 sub-id 2
  Bytes pois;                        // message 11, sub-ids 36 (load) and 37 (save)
  Bytes binaryAreas;                 // message 11, sub-id 33
  std::uint16_t waypointAmount = 0;  // message 11, sub-id 2
  std::string settingsText;          // message 17, sub-ids 2 (write) and 3 (read)
  // Items by path (message 18: sub-id 0 reads them); the blocks written
  // with sub-id 1, in order.
  std::map<std::string, Bytes> pathItems;
  // The answer to a path read whose path is not among pathItems (none:
  // such a read fails).
  std::optional<Bytes> otherPathAnswer;
  std::vector<Bytes> pathSets;
  // Bytes of one piece in a load or path reply (at most 1018).
  std::uint32_t pieceSize = 1018;
  // Saves in progress and how many pieces the last complete save had.
  BlockInProgress settingsSave, poisSave, pathSet;
  unsigned int settingsSavePieces = 0;
};

// What an update leaves in the device (message 14, update mode only).
struct Firmware {
  bool started = false;
  bool v3 = false;  // the start carried the bytes alone
  Bytes header;
  Bytes image;  // the data pieces in order
  unsigned int pieces = 0;
  std::vector<std::string> messages;
  bool finished = false;
};

// A request of the device's own and the pieces the host answered it with.
struct DeviceRequest {
  WireMessage request;
  Bytes answer;  // the pieces, in order
  unsigned int pieces = 0;
  bool complete = false;  // a piece with the last flag came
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
  // Restarting: gone from its port, answering nothing (see
  // Behaviour::reboots); how many restarts have ended.
  bool away = false;
  unsigned int reboots = 0;

  Display display;
  FileSystem fileSystem;
  WatchApp watch;
  Blocks blocks;
  Firmware firmware;
  // Requests the device sends after its next reply (packet numbers of its
  // own), then kept with their answers by packet number.
  std::vector<WireMessage> queuedRequests;
  std::map<std::uint16_t, DeviceRequest> deviceRequests;
};

// Faults the device shows; keyed by (message id, sub-id).
struct Behaviour {
  using Message = std::pair<std::uint8_t, std::uint8_t>;
  static constexpr unsigned int kAlways = UINT_MAX;

  // Receives and records everything, answers nothing.
  bool silent = false;
  // File opens (message 16, sub-id 0) answered before the device falls
  // silent for good, as one unplugged in the middle of a download; unset:
  // no limit.
  std::optional<unsigned int> fileOpensLeft;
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
  // Answered with the failed flag so many more times before being carried
  // out.
  std::map<Message, unsigned int> failReplies;
  // The system reset (message 2, sub-id 0) and update mode (sub-id 2)
  // restart the device: it acknowledges, goes away for rebootTime (its
  // session ends; after a reset it also leaves update mode) and comes back.
  bool reboots = false;
  std::chrono::milliseconds rebootTime{50};
};

// One message as the emulator received it.
using ReceivedRequest = WireMessage;

}  // namespace NspEmu
