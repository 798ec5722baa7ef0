// The NSP file tasks (message 16): open, read, write, seek, size, delete
// and close files, and open, read, close and create directories on a
// device with a file system. They act on the device's current open file
// or directory: a caller opens, then reads, writes or lists, then closes.
// Reads and listings run the chunked exchange; the rest are single
// exchanges.
//
// Device replies are checked against their data size before use: a read
// reply is taken only when its position and count lie inside the file
// size asked for and its data holds the count; a directory batch is
// walked only as far as its data reaches, and an entry that does not fit
// ends the batch. Paths (sent as text and a NUL after four bytes of
// their own) and written pieces that the data area cannot carry are
// refused before anything is sent.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tasks/NspTask.h"
#include "tasks/NspTransfer.h"

namespace Task::NSP {

// Sub-ids of the commands the message table does not name: seeking uses
// the table's seek sub-id; creating a directory has none, so this is our
// own choice (both can be given to the constructors).
constexpr NspMsgSubId kFileSeekSubId = NSP_MSG_SUBID_FILE_SEEK;
constexpr NspMsgSubId kDirectoryCreateSubId = 11;

// A command that carries a four-byte word and a path: the word at data
// bytes 0..3, the path from byte 4, then a NUL.
class NspPathCommand : public NspCommandTask {
 public:
  // The longest path that leaves room for the word and the NUL.
  static constexpr std::uint32_t kMaxPathLength = kNspMaxDataSize - 5;

  NspPathCommand(NspMsgSubId subId, const std::string& path, std::uint32_t word, EndDevice* device);
  // ERROR at once, sending nothing, for a path longer than kMaxPathLength.
  TaskResult runTask() override;
  void preparePacket(NspPacket& packet) override;

  const std::string& getPath() const { return mPath; }

 private:
  std::string mPath;
  std::uint32_t mWord;
};

class FileOpen : public NspPathCommand {
 public:
  FileOpen(const std::string& path, bool write, EndDevice* device);
  const char* getName() const override;
};

class FileDelete : public NspPathCommand {
 public:
  FileDelete(const std::string& path, EndDevice* device);
  const char* getName() const override;
};

class DirectoryOpen : public NspPathCommand {
 public:
  DirectoryOpen(const std::string& path, EndDevice* device);
  const char* getName() const override;
};

class DirectoryCreate : public NspPathCommand {
 public:
  DirectoryCreate(const std::string& path, EndDevice* device,
                  NspMsgSubId subId = kDirectoryCreateSubId);
  const char* getName() const override;
};

// Reads size bytes of the open file from its start, in pieces of at most
// the device's largest data length.
class FileRead : public NspTask, public ChunkedTransfer {
 public:
  FileRead(std::uint32_t size, EndDevice* device);
  const char* getName() const override;
  TaskResult runTask() override;
  bool processResponsePacket(NspPacket& packet) override;

  // Copies the smaller of the task's size and size bytes; returns how many.
  std::uint32_t getData(std::uint8_t* buffer, std::uint32_t size) const;
  const std::vector<std::uint8_t>& data() const { return mData; }
  std::uint32_t getReceived() const { return mReceived; }

  void setUpTransfer(NspPacket& request) override;
  bool fillRequest(NspPacket& request, bool fresh) override;
  bool& progressFlag() override { return mGotPiece; }

 private:
  std::uint32_t mSize;
  std::uint32_t mChunk = 0;
  std::uint32_t mRemaining;
  std::uint32_t mReceived = 0;
  std::vector<std::uint8_t> mData;
  bool mGotPiece = false;
};

// Writes one piece at the open file's position: bytes 0..3 zero, 4..7
// the length, then the bytes (at most kMaxPiece).
class FileWrite : public NspBytesCommand {
 public:
  static constexpr std::uint32_t kMaxPiece = kNspMaxDataSize - 8;
  // Copies size bytes.
  FileWrite(const std::uint8_t* data, std::uint32_t size, EndDevice* device);
  const char* getName() const override;
};

class FileSeek : public NspCommandTask {
 public:
  FileSeek(std::uint32_t position, EndDevice* device, NspMsgSubId subId = kFileSeekSubId);
  const char* getName() const override;
  void preparePacket(NspPacket& packet) override;

 private:
  std::uint32_t mPosition;
};

class FileClose : public NspCommandTask {
 public:
  explicit FileClose(EndDevice* device);
  const char* getName() const override;
};

// The open file's size, from bytes 4..7 of the acknowledged reply.
class FileSize : public NspTask {
 public:
  explicit FileSize(EndDevice* device);
  const char* getName() const override;
  void preparePacket(NspPacket& packet) override;
  bool processResponsePacket(NspPacket& packet) override;
  // 0 until a reply is accepted.
  std::uint32_t getSize() const { return mSize; }

 private:
  std::uint32_t mSize = 0;
};

// Lists the open directory: batches of entries until the device marks
// the last one. A batch: bytes 0..3 the number of entries, 4..7 flags
// (bit 0 on the last batch), then entries of 4 bytes type, 4 bytes name
// length L, L name bytes and a NUL.
class DirectoryRead : public NspTask, public ChunkedTransfer {
 public:
  struct DirEntry {
    std::uint32_t type = 0;  // 1 file, 2 directory
    std::string name;
  };

  explicit DirectoryRead(EndDevice* device);
  const char* getName() const override;
  TaskResult runTask() override;
  bool processResponsePacket(NspPacket& packet) override;

  // In the order received.
  const std::vector<DirEntry>& getEntries() const { return mEntries; }
  unsigned int getBatches() const { return mBatches; }

  void setUpTransfer(NspPacket& request) override;
  bool fillRequest(NspPacket& request, bool fresh) override;
  bool& progressFlag() override { return mGotBatch; }

  // Appends the entries of one batch's data that lie wholly inside it,
  // at most the count the batch names, and gives its flags word; false
  // (nothing read) when the data is too short for the count and flags.
  static bool parseBatch(const std::uint8_t* data, std::uint32_t size,
                         std::vector<DirEntry>& entries, std::uint32_t& flags);

 private:
  std::vector<DirEntry> mEntries;
  unsigned int mBatches = 0;
  bool mGotBatch = false;
};

class DirectoryClose : public NspCommandTask {
 public:
  explicit DirectoryClose(EndDevice* device);
  const char* getName() const override;
};

}  // namespace Task::NSP
