// The emulated device's display, file system, data blocks, items by path
// and firmware sink, served from the device's side of the message tables:
//   10 display: 0 capture, 1 release, 2 a row (x, y, 16-bit width, the
//      row), 3 reverse
//   11 application data: 2 waypoint count, 33 binary areas, 36 and 37
//      points of interest (load, save)
//   14 firmware (update mode only): 0 start, 1 data, 2 message, 3 finished
//   16 files: 0 open (word 1 for writing, the path from byte 4), 1 read
//      (position, count), 2 write (zero, count, bytes), 3 seek, 4 delete,
//      5 close, 7 size, 8 open directory, 9 read a batch, 10 close it,
//      11 create a directory
//   17 settings: 0 load, 1 save, 2 write as text, 3 read as text,
//      4 descriptors
//   18 items by path: 0 get, 1 set, 2 descriptors
// A load is answered piece by piece: position word for the next request,
// a 16-bit last flag, the piece. A save piece carries its position word,
// last flag, first flag and the block's 8 header bytes before the piece.
#include <algorithm>
#include <cstring>

#include "NspEmulator.h"
#include "WatchTree.h"

namespace NspEmu {

namespace {

using namespace Wire;

// A save whose 8 header bytes begin with these four keeps that header as the start of the stored
// block; for other saves the header is compared between pieces but not stored.
constexpr std::uint8_t kMagic[4] = {'V', 'E', 'X', 'A'};
// The 6 bytes taken off are the position word and the last flag that blockPiece puts before each
// piece, so a full reply carries 1024 data bytes.
constexpr std::uint32_t kMaxPiece = 1024 - 6;
constexpr std::uint32_t kLastBatch = 1;

// The NUL-terminated text from `at`, read no further than the data.
std::string textAt(const Bytes& d, std::size_t at) {
  // An offset at or past the end gives an empty string, so callers may pass data too short to hold
  // a path.
  if (at >= d.size()) return {};
  const auto begin = d.begin() + static_cast<std::ptrdiff_t>(at);
  return std::string(begin, std::find(begin, d.end(), 0));
}

// "/" for "/name", the drive root "0:" for "0:/name".
std::string parentOf(const std::string& path) {
  // A path without a slash, such as "0:", has the empty string as its parent.
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  // "0:/a/b" gives "0:/a". "/" gives itself, so code that looks for children has to leave out the
  // directory itself.
  return slash == 0 ? "/" : path.substr(0, slash);
}

// "0:/" names the drive root "0:".
std::string withoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // The loop stops at one character, so "/" itself comes through unchanged.
  return path;
}

// Without a slash, rfind returns npos and adding 1 wraps to 0, so the whole string is the name.
std::string nameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The packet number counts: the same bytes under a new number are a new request and are carried
// out again.
bool sameRequest(const ReceivedRequest& a, const ReceivedRequest& b) {
  return a.id == b.id && a.subId == b.subId && a.flags == b.flags &&
         a.packetNumber == b.packetNumber && a.data == b.data;
}

}  // namespace

// Takes no lock itself, although the model and the repeat record are guarded by mMutex, so the
// caller must hold it. An empty optional means the message is not served here and leaves the
// repeat record as it was.
std::optional<std::vector<Bytes>> NspEmulator::carryOutStored(const ReceivedRequest& request) {
  const bool answer = (request.flags & Wire::kFlagAck) != 0;
  switch (request.id) {
    case kDebug:
    case kFirmware:
    case kFile:
    case kSettings:
    case kPath:
      break;
    case kAppCustom:
      if (!answer && request.subId == 38) return std::nullopt;  // application status
      break;
    default:
      // An answer may carry the id of whichever request the device sent, so messages with other
      // ids pass only when they are marked as acknowledgements.
      if (!answer) return std::nullopt;
      break;
  }
  // Must come before storedRequest. A file write moves the open file's position, so carrying out a
  // resent one would store its bytes twice. Only the latest stored request is remembered, and a
  // repeat gets the old reply even if the model has changed since.
  if (mLastStored && sameRequest(*mLastStored, request)) return mLastStoredReplies;
  std::vector<Bytes> replies = storedRequest(request);
  mLastStored = request;
  mLastStoredReplies = replies;
  return replies;
}

std::vector<Bytes> NspEmulator::storedRequest(const ReceivedRequest& request) {
  // Tested before the id, because an answer can share its id with a request the stores serve.
  if (request.flags & Wire::kFlagAck) {
    Bytes reply = answerPiece(request);
    // answerPiece returns nothing for an answer that fits no open request; the host then gets no
    // reply at all, not an error.
    if (reply.empty()) return {};
    return {reply};
  }
  switch (request.id) {
    case kDebug:
      return {displayRequest(request)};
    case kAppCustom:
      // The watch application is asked first, so a sub-id it serves never reaches appRequest. When
      // both decline, the request ends as not supported.
      if (auto replies = watchRequest(request)) return *replies;
      if (auto reply = appRequest(request)) return {*reply};
      break;
    case kFirmware:
      return {firmwareRequest(request)};
    case kFile:
      return {fileRequest(request)};
    case kSettings:
      return {settingsRequest(request)};
    case kPath:
      return {pathRequest(request)};
    default:
      break;
  }
  return {error(request, Wire::kErrorNotSupported)};
}

// --- Display ---------------------------------------------------------------

Bytes NspEmulator::displayRequest(const ReceivedRequest& request) {
  Display& display = mModel.display;
  const Bytes& d = request.data;
  switch (request.subId) {
    case 0:
      display.captured = true;
      return ack(request);
    case 1:
      display.captured = false;
      return ack(request);
    case 2: {
      // A row is accepted only between capture and release, and needs its 4 leading bytes before
      // x, y and the width can be read.
      if (!display.captured || d.size() < 4) return error(request, Wire::kErrorFailed);
      const int x = d[0], y = d[1], width = le16(d.data() + 2);
      // The whole row must fit; nothing is clipped. On a display 240 wide, x = 200 with width 40
      // passes and width 41 fails.
      if (d.size() < 4u + width || x + width > display.width || y >= display.height)
        return error(request, Wire::kErrorFailed);
      // One byte per pixel, rows stored one after another: with a width of 240, x = 10 and y = 2
      // start at index 490.
      std::copy(d.begin() + 4, d.begin() + 4 + width,
                display.pixels.begin() + static_cast<std::ptrdiff_t>(y * display.width + x));
      return ack(request);
    }
    // A toggle, so carrying out a resent request would cancel the first one; the repeat check in
    // carryOutStored prevents that.
    case 3:
      display.reversed = !display.reversed;
      return ack(request);
    default:
      return error(request, Wire::kErrorNotSupported);
  }
}

// --- Files and directories --------------------------------------------------

Bytes NspEmulator::fileRequest(const ReceivedRequest& request) {
  // There is one open file and one open directory listing at a time. They are independent of each
  // other, and opening another replaces the earlier one.
  FileSystem& fs = mModel.fileSystem;
  const Bytes& d = request.data;
  const auto failed = [&] { return error(request, Wire::kErrorFailed); };
  switch (request.subId) {
    case 0: {  // open
      // The mode word takes 4 bytes and the path needs at least one more.
      if (d.size() < 5) return failed();
      const bool write = le32(d.data()) == 1;
      const std::string path = textAt(d, 4);
      if (write) {
        // The parent directory must already exist, and a directory cannot be opened as a file.
        if (!fs.directories.count(parentOf(path)) || fs.directories.count(path)) return failed();
        // Opening for writing creates the file or empties an existing one at once, even if no
        // write follows.
        fs.files[path].clear();
      } else if (!fs.files.count(path)) {
        return failed();
      }
      // Reached only on success, so a failed open leaves the previously open file as it was.
      fs.open = FileSystem::OpenFile{path, write, 0};
      return ack(request);
    }
    case 1: {  // read: position and count back, then the bytes
      if (!fs.open || fs.open->write || d.size() < 8) return failed();
      // The counter moves only while a faulty piece is configured, and requests refused above do
      // not count. It is compared before it is raised, so counting from 0 a value of 2 hits the
      // third read, and just that one.
      const bool faulty = fs.failedReadPiece && fs.open->reads++ == *fs.failedReadPiece;
      if (faulty && fs.readFault == FileSystem::ReadFault::Failed) return failed();
      const Bytes& file = fs.files[fs.open->path];
      const std::uint32_t position = le32(d.data());
      // A position equal to the size is allowed and yields a reply with zero bytes, which is how a
      // reader can meet the end of the file.
      if (position > file.size()) return failed();
      // Position and count take 8 of the 1044 data bytes, leaving at most 1036 for the file's own.
      std::uint32_t n = std::min<std::uint32_t>(le32(d.data() + 4), Wire::kMaxData - 8);
      // Goes after the cap, so a request for 1036 bytes can produce 1037, one more than asked. The
      // limits that follow still apply: near the end of the file, or under a read limit, the extra
      // byte may vanish.
      if (faulty && fs.readFault == FileSystem::ReadFault::Oversized) ++n;
      n = std::min<std::uint32_t>(n, static_cast<std::uint32_t>(file.size()) - position);
      if (fs.readLimit > 0) n = std::min(n, fs.readLimit);
      // Set last so that no other limit changes it; the reply still carries the position, with a
      // count of 0.
      if (faulty && fs.readFault == FileSystem::ReadFault::Empty) n = 0;
      Bytes data;
      put32(data, position);
      put32(data, n);
      data.insert(data.end(), file.begin() + position, file.begin() + position + n);
      // Reads start at the position given in the request, not at this one; it only records where
      // the last read ended.
      fs.open->position = position + n;
      return ack(request, data);
    }
    case 2: {  // write at the open file's position
      if (!fs.open || !fs.open->write || d.size() < 8) return failed();
      const std::uint32_t n = le32(d.data() + 4);
      // The sum is made in 64 bits, so a count close to the 32-bit maximum cannot wrap round and
      // pass the check.
      if (d.size() < 8ull + n) return failed();
      Bytes& file = fs.files[fs.open->path];
      // The file grows only when the write passes its end; otherwise bytes are replaced in place.
      // With 100 bytes, position 90 and 20 to write, it becomes 110 long and bytes 90 to 109 are
      // new.
      if (file.size() < fs.open->position + static_cast<std::size_t>(n))
        file.resize(fs.open->position + static_cast<std::size_t>(n));
      std::copy(d.begin() + 8, d.begin() + 8 + n, file.begin() + fs.open->position);
      fs.open->position += n;
      return ack(request);
    }
    case 3:  // seek
      // Seeking to exactly the end is allowed, so a write can append; anything beyond fails and
      // leaves the position alone.
      if (!fs.open || d.size() < 4 || le32(d.data()) > fs.files[fs.open->path].size())
        return failed();
      fs.open->position = le32(d.data());
      return ack(request);
    case 4: {  // delete a file or an empty directory
      const std::string path = textAt(d, 4);
      if (fs.files.erase(path) > 0) return ack(request);
      // Looks only at direct children. That is enough as long as each entry's parent exists, which
      // opening for writing and creating a directory both check.
      const bool empty = std::none_of(fs.files.begin(), fs.files.end(),
                                      [&](const auto& f) { return parentOf(f.first) == path; }) &&
                         std::none_of(fs.directories.begin(), fs.directories.end(),
                                      [&](const auto& dir) { return parentOf(dir) == path; });
      // The two roots cannot be deleted. An unknown path also counts as empty, so it is the result
      // of erase that tells whether a directory was really there.
      if (path != "/" && path != FileSystem::kDriveRoot && empty &&
          fs.directories.erase(path) > 0) return ack(request);
      return failed();
    }
    case 5:
      fs.open.reset();
      return ack(request);
    case 7: {  // size of the open file, in bytes 4..7
      if (!fs.open) return failed();
      Bytes data;
      put32(data, 0);
      // A configured size overrides the true one in the answer only; reads still go by the file's
      // real length.
      put32(data, fs.reportedSize ? *fs.reportedSize
                                  : static_cast<std::uint32_t>(fs.files[fs.open->path].size()));
      return ack(request, data);
    }
    case 8: {  // open a directory: its entries, directories first (or in its listing order)
      const std::string path = withoutTrailingSlash(textAt(d, 4));
      if (!fs.directories.count(path)) return failed();
      // A snapshot of the names: files created or deleted after this do not show up in the batches
      // that follow.
      FileSystem::Listing listing;
      // Type 2 marks a directory and type 1 a file. The directory itself is skipped because "/" is
      // its own parent and would otherwise list itself.
      for (const std::string& dir : fs.directories)
        if (dir != path && parentOf(dir) == path) listing.entries.emplace_back(2, nameOf(dir));
      for (const auto& file : fs.files)
        if (parentOf(file.first) == path) listing.entries.emplace_back(1, nameOf(file.first));
      const auto order = fs.listingOrder.find(path);
      if (order != fs.listingOrder.end()) {
        const auto rank = [&](const std::string& name) {
          const auto& names = order->second;
          // A name missing from the order ranks after all those in it. The stable sort then keeps
          // such names in their earlier sequence: with the order b, a the entries a, b, c come out
          // as b, a, c.
          return std::find(names.begin(), names.end(), name) - names.begin();
        };
        std::stable_sort(listing.entries.begin(), listing.entries.end(),
                         [&](const auto& a, const auto& b) { return rank(a.second) < rank(b.second); });
      }
      fs.listing = listing;
      return ack(request);
    }
    case 9: {  // the next batch: count, flags, entries
      if (!fs.listing) return failed();
      FileSystem::Listing& listing = *fs.listing;
      Bytes entries;
      std::uint32_t count = 0;
      while (listing.next < listing.entries.size() && count < fs.entriesPerBatch) {
        const auto& [type, name] = listing.entries[listing.next];
        // Counts the 8 bytes before the entries, then this entry's type and length words, its name
        // and the closing zero. An entry that would pass 1044 bytes stays for the next batch, as
        // next has not moved yet.
        if (8 + entries.size() + 8 + name.size() + 1 > Wire::kMaxData) break;
        put32(entries, type);
        put32(entries, static_cast<std::uint32_t>(name.size()));
        entries.insert(entries.end(), name.begin(), name.end());
        entries.push_back(0);
        ++count;
        ++listing.next;
      }
      Bytes data;
      put32(data, count);
      // The flag goes out with the final entries, not in a batch of its own. An empty directory
      // gives count 0 with the flag set at once, and so does asking again after the end.
      put32(data, listing.next == listing.entries.size() ? kLastBatch : 0);
      data.insert(data.end(), entries.begin(), entries.end());
      return ack(request, data);
    }
    case 10:
      fs.listing.reset();
      return ack(request);
    case 11: {  // create a directory
      const std::string path = withoutTrailingSlash(textAt(d, 4));
      // Only a file of the same name is refused; a directory that already exists is simply
      // acknowledged.
      if (!fs.directories.count(parentOf(path)) || fs.files.count(path)) return failed();
      fs.directories.insert(path);
      return ack(request);
    }
    default:
      return error(request, Wire::kErrorNotSupported);
  }
}

// --- Data blocks ------------------------------------------------------------

Bytes NspEmulator::blockPiece(const ReceivedRequest& request, const Bytes& block,
                              std::uint32_t position) {
  // A position equal to the block's size is valid: it gives an empty piece marked last, which is
  // also how an empty block is answered.
  if (position > block.size()) return error(request, Wire::kErrorFailed);
  // At least 1, so that each request moves the load forward, whatever the model's setting.
  const std::uint32_t pieceSize = std::clamp<std::uint32_t>(mModel.blocks.pieceSize, 1, kMaxPiece);
  const std::uint32_t n =
      std::min<std::uint32_t>(pieceSize, static_cast<std::uint32_t>(block.size()) - position);
  Bytes data;
  // No load state is kept; the host sends this word back as its next position. A block of 2500
  // bytes in pieces of 1018 answers 1018, 2036 and 2500, with the last flag only on the third
  // piece of 464 bytes.
  put32(data, position + n);
  put16(data, position + n == block.size() ? 1 : 0);
  data.insert(data.end(), block.begin() + position, block.begin() + position + n);
  return ack(request, data);
}

Bytes NspEmulator::blockSave(const ReceivedRequest& request, BlockInProgress& save,
                             bool checkPosition, Bytes& target) {
  const Bytes& d = request.data;
  // Position word (4), last flag (1), first flag (1) and header (8) make 14; the piece itself may
  // be empty.
  if (d.size() < 14) return error(request, Wire::kErrorFailed);
  const std::uint32_t position = le32(d.data());
  const bool last = d[4] != 0, first = d[5] != 0;
  std::array<std::uint8_t, 8> header;
  std::copy(d.begin() + 6, d.begin() + 14, header.begin());
  // A first piece restarts the save and drops whatever an unfinished one had collected.
  if (first) {
    save = BlockInProgress{};
    save.active = true;
    save.header = header;
    if (std::equal(kMagic, kMagic + 4, header.begin()))
      save.block.assign(header.begin(), header.end());
  }
  // Each later piece must repeat the first one's header, and a piece without a save in progress is
  // refused.
  if (!save.active || header != save.header) return error(request, Wire::kErrorFailed);
  // A piece's position word is where it starts, less the 8 header bytes.
  const std::uint32_t expected =
      save.block.empty() ? 0 : static_cast<std::uint32_t>(save.block.size()) - 8;
  // With a kept header the block starts at 8 bytes, so the first piece must say 0 and, after 100
  // bytes, the next must say 100. A wrong position leaves the save active and unchanged, so the
  // right piece can still follow.
  if (checkPosition && position != expected) return error(request, Wire::kErrorFailed);
  save.block.insert(save.block.end(), d.begin() + 14, d.end());
  ++save.pieces;
  // The target is replaced only now, so loads during a save still get the old block.
  if (last) {
    target = save.block;
    save.active = false;
  }
  return ack(request);
}

Bytes NspEmulator::settingsRequest(const ReceivedRequest& request) {
  Blocks& blocks = mModel.blocks;
  const Bytes& d = request.data;
  switch (request.subId) {
    case 0:
    case 4:
      if (d.size() < 4) return error(request, Wire::kErrorFailed);
      return blockPiece(request, request.subId == 0 ? blocks.settings : blocks.descriptors,
                        le32(d.data()));
    case 1: {
      Bytes reply = blockSave(request, blocks.settingsSave, true, blocks.settings);
      // The last piece clears active but leaves the count in place, so it is copied out here
      // before a new first piece resets it.
      if (!blocks.settingsSave.active) blocks.settingsSavePieces = blocks.settingsSave.pieces;
      return reply;
    }
    case 2:  // the settings as text, from byte 4
      if (d.size() < 5) return error(request, Wire::kErrorFailed);
      // Kept apart from the settings block: a later load by sub-id 0 does not reflect this text.
      blocks.settingsText = textAt(d, 4);
      return ack(request);
    case 3: {
      // Four zero bytes, the text, its terminating zero: made at its final
      // size, so the compiler sees the copy's bounds.
      Bytes data(4 + blocks.settingsText.size() + 1, 0);
      std::copy(blocks.settingsText.begin(), blocks.settingsText.end(), data.begin() + 4);
      return ack(request, data);
    }
    default:
      return error(request, Wire::kErrorNotSupported);
  }
}

std::optional<Bytes> NspEmulator::appRequest(const ReceivedRequest& request) {
  Blocks& blocks = mModel.blocks;
  const Bytes& d = request.data;
  switch (request.subId) {
    case 2: {
      Bytes data;
      put16(data, blocks.waypointAmount);
      return ack(request, data);
    }
    case 33:
    case 36:
      if (d.size() < 4) return error(request, Wire::kErrorFailed);
      return blockPiece(request, request.subId == 33 ? blocks.binaryAreas : blocks.pois,
                        le32(d.data()));
    // Positions are not checked for points of interest; pieces are joined in the order they
    // arrive.
    case 37:
      return blockSave(request, blocks.poisSave, false, blocks.pois);
    default:
      return std::nullopt;
  }
}

// --- Items by path ----------------------------------------------------------

Bytes NspEmulator::pathRequest(const ReceivedRequest& request) {
  Blocks& blocks = mModel.blocks;
  const Bytes& d = request.data;
  switch (request.subId) {
    case 0: {  // position word, 1, path length, the path
      if (d.size() < 8) return error(request, Wire::kErrorFailed);
      const std::uint16_t length = le16(d.data() + 6);
      // The announced length must lie within the data; bytes after the path are ignored.
      if (d.size() < 8u + length) return error(request, Wire::kErrorFailed);
      // The watch tree goes first, then the stored items, then the catch-all answer. The answer is
      // looked up again for each piece, so it has to stay the same throughout a load for the
      // pieces to fit together.
      if (auto answer = watchTreeAnswer(mModel.watch, Bytes(d.begin() + 8, d.begin() + 8 + length)))
        return blockPiece(request, *answer, le32(d.data()));
      const auto item = blocks.pathItems.find(std::string(d.begin() + 8, d.begin() + 8 + length));
      if (item != blocks.pathItems.end()) return blockPiece(request, item->second, le32(d.data()));
      if (blocks.otherPathAnswer) return blockPiece(request, *blocks.otherPathAnswer, le32(d.data()));
      return error(request, Wire::kErrorFailed);
    }
    case 1: {  // position word, last flag, 8 header bytes, the piece
      if (d.size() < 14) return error(request, Wire::kErrorFailed);
      BlockInProgress& set = blocks.pathSet;
      const std::uint32_t position = le32(d.data());
      const bool last = le16(d.data() + 4) != 0;
      std::array<std::uint8_t, 8> header;
      std::copy(d.begin() + 6, d.begin() + 14, header.begin());
      // This form has no first flag, so whichever piece arrives while no set is active begins one.
      if (!set.active) {
        set = BlockInProgress{};
        set.active = true;
        set.header = header;
        if (std::equal(kMagic, kMagic + 4, header.begin()))
          set.block.assign(header.begin(), header.end());
      }
      if (header != set.header) return error(request, Wire::kErrorFailed);
      const std::size_t end = set.block.size() + (d.size() - 14);
      // A piece before the last names its end, less the 8 header bytes; the
      // last repeats the word before it.
      const std::uint32_t expected =
          last ? set.lastPositionWord : static_cast<std::uint32_t>(end - 8);
      // With a kept header and pieces of 100, 100 and 50 bytes, the words must be 100, 200 and
      // 200. Unlike blockSave, a wrong word ends the set, and the host has to begin again.
      if (position != expected) {
        set.active = false;
        return error(request, Wire::kErrorFailed);
      }
      set.lastPositionWord = position;
      set.block.insert(set.block.end(), d.begin() + 14, d.end());
      ++set.pieces;
      if (last) {
        // Finished sets are collected in order of arrival, and stored path items are not changed
        // by them; the watch tree is given the same block.
        blocks.pathSets.push_back(set.block);
        keepWatchTreeSet(mModel.watch, set.block);
        set.active = false;
      }
      return ack(request);
    }
    case 2:
      if (d.size() < 4) return error(request, Wire::kErrorFailed);
      return blockPiece(request, blocks.descriptors, le32(d.data()));
    default:
      return error(request, Wire::kErrorNotSupported);
  }
}

// --- Firmware ---------------------------------------------------------------

Bytes NspEmulator::firmwareRequest(const ReceivedRequest& request) {
  Firmware& firmware = mModel.firmware;
  const Bytes& d = request.data;
  // Comes before the sub-id, so outside update mode even an unknown one is answered as failed.
  if (!mModel.updateMode) return error(request, Wire::kErrorFailed);
  switch (request.subId) {
    case 0:  // zero, length, header; or the bytes alone
      // A start discards everything from an earlier transfer, finished or not.
      firmware = Firmware{};
      firmware.started = true;
      // The length word has to match exactly: 72 bytes holding 0, 64 and 64 header bytes take this
      // branch. Anything else is kept whole as the header and marked v3.
      if (d.size() >= 8 && le32(d.data()) == 0 && le32(d.data() + 4) == d.size() - 8) {
        firmware.header.assign(d.begin() + 8, d.end());
      } else {
        firmware.v3 = true;
        firmware.header = d;
      }
      return ack(request);
    case 1:
      // Data carries no position and is appended as it arrives, and a finished image accepts no
      // more until a new start.
      if (!firmware.started || firmware.finished) return error(request, Wire::kErrorFailed);
      firmware.image.insert(firmware.image.end(), d.begin(), d.end());
      ++firmware.pieces;
      return ack(request);
    case 2:
      firmware.messages.push_back(textAt(d, 0));
      return ack(request);
    case 3:
      if (!firmware.started) return error(request, Wire::kErrorFailed);
      firmware.finished = true;
      return ack(request);
    default:
      return error(request, Wire::kErrorNotSupported);
  }
}

// --- The device's own requests ----------------------------------------------

std::vector<Bytes> NspEmulator::takeQueuedRequests() {
  std::vector<Bytes> out;
  for (WireMessage own : mModel.queuedRequests) {
    own.connectionId = mModel.connectionId;
    // Recorded under its number before the bytes are handed out, so answerPiece can find it when
    // the host replies. Reusing a number replaces the earlier record and its answer.
    mModel.deviceRequests[own.packetNumber] = DeviceRequest{own, {}, 0, false};
    out.push_back(own.bytes());
  }
  mModel.queuedRequests.clear();
  return out;
}

// The host answers a request of the device piece by piece (position word,
// 16-bit last flag, the piece), every piece with the request's number; the
// device acknowledges piece k with that number + k.
Bytes NspEmulator::answerPiece(const ReceivedRequest& answer) {
  const auto found = mModel.deviceRequests.find(answer.packetNumber);
  // An answer is ignored if its number is unknown, its request is already complete, its id
  // differs, or it is too short for the position word and flag.
  if (found == mModel.deviceRequests.end() || found->second.complete ||
      found->second.request.id != answer.id || answer.data.size() < 6)
    return {};
  DeviceRequest& own = found->second;
  // The position word is not checked. It does make successive pieces differ, which keeps the
  // repeat check from taking a new piece for a resent one.
  own.answer.insert(own.answer.end(), answer.data.begin() + 6, answer.data.end());
  // Worked out before the count goes up: for request 500 the pieces are acknowledged as 500, 501,
  // 502. The cast wraps at 16 bits, so 65535 is followed by 0.
  const auto number = static_cast<std::uint16_t>(own.request.packetNumber + own.pieces);
  ++own.pieces;
  own.complete = le16(answer.data.data() + 4) != 0;
  WireMessage reply;
  reply.id = answer.id;
  reply.subId = answer.subId;
  reply.flags = Wire::kFlagDevice | Wire::kFlagAck;
  reply.connectionId = mModel.connectionId;
  reply.packetNumber = number;
  return reply.bytes();
}

}  // namespace NspEmu
