// The watch application of the emulated device (message 11): its settings
// set, waypoint list, log memory (as slices of data blocks and as the raw
// PMEM address space), the journal of the raw writes, finalizes and plain
// commands it received, the satellite data ages it reports, and the faults
// it can be told to show. Plain values inside the device model.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "NspWire.h"

namespace NspEmu {

struct WatchFaults {
  // Application sub-ids answered with nothing at all.
  std::set<std::uint8_t> silent;
  // Application sub-ids answered with one data byte only.
  std::set<std::uint8_t> shortReply;
  // Status byte (data byte 1) of the slice and data replies, by sub-id,
  // instead of the one the device would give.
  std::map<std::uint8_t, std::uint8_t> status;
  // Count (data bytes 2-3) of the slice and data replies, by sub-id,
  // instead of the one the device would give.
  std::map<std::uint8_t, std::uint16_t> counts;
  // When not 0, every data block chunk claims (and carries) this many bytes.
  std::uint32_t chunkSize = 0;
  // Data-next replies answered before the device stops answering them
  // (a device pulled in the middle of a download); unset: no limit.
  std::optional<unsigned> dataRepliesLeft;
  // "Next slice" (8) answered done however far it goes: the watch never
  // says it has no further slice.
  bool slicesNeverEnd = false;
  // "Next block" (11) answered done with an empty block, for ever, once
  // the slice's own blocks ran out.
  bool emptyBlocksNeverEnd = false;
  // When more than a block's size, its chunks keep the data-continues
  // flag: zero bytes follow the block's own until this many went out.
  std::uint32_t continueUntil = 0;
  // Waypoint record reads (3) answered before the watch falls silent on
  // them; unset: no limit.
  std::optional<unsigned> waypointRepliesLeft;
};

struct WatchApp {
  // Whether message 11 is answered as the watch application (the sub-ids
  // below); otherwise only the device's generic application data.
  bool enabled = false;
  Bytes settings;                    // sub-id 0 answers it, 1 replaces it (any size)
  std::vector<Bytes> settingsWrites; // every set written, in order
  std::vector<Bytes> waypoints;      // 2 count (32 bits), 3 get, 4 erase, 5 set
  // A firmware's fixed sizes (LegacyWatchFirmware.h): when set, settings
  // writes of another size than the set's and waypoint records of another
  // size than this are refused.
  bool fixedSettingsSize = false;
  std::size_t waypointRecordSize = 0;  // 0: any
  // The log memory slice by slice: each slice's data blocks, oldest first
  // (6 slice count, 7 first, 8 next; 9 block count, 10 first, 11 next).
  std::vector<std::vector<Bytes>> slices;
  // Largest chunk of a data block in one reply.
  std::uint32_t chunkSize = 1024;
  // The raw PMEM address space (23 reads, 22 writes into it).
  Bytes pmem;
  std::array<std::uint8_t, 9> sgeeAge{};     // 21
  std::array<std::uint8_t, 9> glonassAge{};  // 41
  // The third-generation watch's own serial (30 answers it in reply bytes
  // 9 to 23, cut to 15 characters; a leading '#' is sent as it stands).
  std::string realSerial;

  // Cursors, as the requests leave them.
  std::size_t slice = 0;
  bool sliceValid = false;
  std::size_t block = 0;
  bool blockValid = false;

  // The journal: raw writes (16 custom modes, 18 satellite data, 22 PMEM)
  // as (sub-id, address, bytes), finalize addresses (24) and how many times
  // each plain command came (15, 17, 20, 27).
  struct RawWrite {
    std::uint8_t subId;
    std::uint32_t address;
    Bytes bytes;
  };
  std::vector<RawWrite> writes;
  std::vector<std::uint32_t> finalizes;
  // The third-generation watch's finalizes: the checksum text a finalize
  // (24) carried after its address (empty: none), by arrival; every
  // finalize array (39) as its (address, digest) items.
  std::vector<std::pair<std::uint32_t, std::string>> checksumFinalizes;
  std::vector<std::vector<std::pair<std::uint32_t, Bytes>>> finalizeArrays;
  // The array finalize: answered NOT_SUPPORTED when off; the items whose
  // address is listed come back as not verified; a claimed count other
  // than 0 replaces the reply's true count (its items stay as they are).
  bool finalizeArraySupported = true;
  std::set<std::uint32_t> unverified;
  std::uint32_t claimedUnverifiedCount = 0;
  std::map<std::uint8_t, unsigned> commands;

  // The third-generation watch: its points of interest are the markup
  // block (Blocks::pois, counted by Blocks::waypointAmount; 4 erases both,
  // journalled as (4, 0, nothing)) instead of the record list above. Its
  // raw writes (22) are also kept per area: a write at the start address
  // of an area begins its image anew, any other extends the image that
  // ends at its address, or begins one there (images by start address).
  bool markupPois = false;
  std::set<std::uint32_t> areaStarts;
  std::map<std::uint32_t, Bytes> areaImages;

  // Every request that changes the watch, in the order it came: settings
  // writes (1, the set as bytes), waypoint erases (4), waypoint records
  // (5, the record), raw writes (16, 18, 22 with address and bytes) and
  // finalizes (24, the address). Requests refused as malformed are not in it.
  struct JournalEntry {
    std::uint8_t subId;
    std::uint32_t address;
    Bytes bytes;
    bool operator==(const JournalEntry&) const = default;
  };
  std::vector<JournalEntry> journal;

  WatchFaults faults;

  // The third-generation watch's markup tree (WatchTree.h): leaf texts by
  // dotted path, and the descriptor ids its path reads and sets name
  // them by (none: path requests go to the device's items by path).
  std::map<std::string, std::string> tree;
  std::map<std::uint16_t, std::string> treePaths;
};

}  // namespace NspEmu
