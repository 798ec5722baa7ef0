// FAT images of devices: a FAT volume that lies in a file on disk or in a
// memory buffer, with its files and directories. Each image takes one of
// ten process-wide slots; the slot number is the drive the FAT layer knows
// it by, and the layer's disk hooks find the image's bytes through it.
//
// Concurrency: none. Images, their files and iterators are made, used and
// destroyed on the thread of the device operation that needs them. Files
// and iterators must go before their image.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace Fat {
struct Volume;
struct FileObject;
struct DirObject;
struct FileInfo;
}  // namespace Fat

namespace Holvine {

class FatFS {
 public:
  static constexpr unsigned kSlotCount = 10;
  static constexpr std::uint8_t kNoDrive = 255;  // all slots were taken
  static constexpr unsigned kSectorSize = 512;

  // An image in the file at path, read and written in place. Throws
  // AssertException when the file cannot be opened for reading and writing.
  explicit FatFS(const char* path);
  // An image over the caller's buffer, which must outlive it.
  FatFS(unsigned char* data, unsigned long long size);
  // A new zero-filled image of size bytes, owned; format it before use.
  explicit FatFS(unsigned long long size);
  ~FatFS();
  FatFS(const FatFS&) = delete;
  FatFS& operator=(const FatFS&) = delete;

  // An open file of the image. read, write and seek return a count or a
  // position, 0 on any error; lastError tells an error apart from a 0 that
  // is a result (a read at the end, a seek to the start).
  class File {
   public:
    // What the last read, write, seek or close came to.
    enum class Error {
      None,        // done; the count may still be short (end of file, full volume)
      Closed,      // the file was closed
      OutOfRange,  // a position beyond what a FAT file can hold
      Failed,      // the FAT layer failed (a broken image, a disk error, not allowed)
    };

    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    // Bytes read from the current position.
    unsigned long long read(void* buffer, unsigned long long n);
    // Bytes written at the current position (fewer when the volume is full).
    unsigned long long write(const void* bytes, unsigned long long n);
    // Moves to position (growing a writable file with zeros); the new position.
    unsigned long long seek(unsigned long long position);
    // Size in bytes; 0 when closed.
    unsigned long long size() const;
    // Writes back what changed and closes; failures are logged and kept as
    // lastError. Closing a closed file changes nothing.
    void close();
    Error lastError() const { return mLastError; }

   private:
    friend class FatFS;
    File();
    // Keeps the outcome of a layer call; true when it succeeded.
    bool record(int layerResult);
    std::unique_ptr<Fat::FileObject> mpFile;
    Error mLastError = Error::None;
  };

  // Walks one directory. It starts before the first entry: advance with
  // ++ and read the entry while atEnd() is false.
  class iterator {
   public:
    // Opens the directory at path as the FAT layer reads it (with drive).
    explicit iterator(const char* path);
    ~iterator();
    iterator(iterator&& other) noexcept;
    iterator& operator=(iterator&& other) noexcept;
    iterator& operator++();
    bool atEnd() const { return mEnd; }
    // The entry's 8.3 name ("NAME.EXT").
    std::string fileName() const;
    bool isDir() const;
    bool isFile() const;

   private:
    struct Entry;
    bool mEnd = true;
    std::unique_ptr<Entry> mpDir;
  };

  // Lays a new FAT volume over the whole image and mounts it.
  bool format();
  // A memory image holding a copy of the file's bytes (its file name kept);
  // null when the file cannot be read.
  static std::unique_ptr<FatFS> load(const std::string& path);
  // Writes the image's bytes to path, replacing the file. False (and an
  // error logged) when it could not be written completely.
  bool save(const std::string& path) const;
  // An existing file opened for reading and writing; null on failure.
  std::unique_ptr<File> open(const char* path);
  // A new empty file (an existing one is emptied), open for writing.
  std::unique_ptr<File> create(const char* path);
  bool mkdir(const char* path);
  iterator readDir(const char* path);
  // The FAT layer's path of a name on this image: "<drive>:/<name>".
  std::string buildFilename(const char* path) const;

  std::uint8_t driveNumber() const { return mDrive; }
  const std::string& fileName() const { return mFileName; }

  // Used by the disk hooks: sector ranges of the image and its control
  // requests; false on failure.
  static FatFS* atDrive(std::uint8_t drive);
  bool rawRead(std::uint8_t* buffer, std::uint64_t sector, std::uint32_t count);
  bool rawWrite(const std::uint8_t* bytes, std::uint64_t sector, std::uint32_t count);
  bool control(std::uint8_t request, void* buffer);

 private:
  FatFS(unsigned char* data, unsigned long long size, bool ownsBuffer, std::string fileName);
  void registerImage();
  std::unique_ptr<File> openFile(const char* path, std::uint8_t mode);
  std::string drivePrefix() const;
  std::uint64_t imageBytes() const;

  std::FILE* mpFile = nullptr;
  std::string mFileName;
  std::uint8_t mDrive = kNoDrive;
  bool mOwnsBuffer = false;
  unsigned char* mpBuffer = nullptr;
  unsigned long long mSize = 0;
  std::unique_ptr<Fat::Volume> mpWorkArea;

  static FatFS* sInstances[kSlotCount];
};

}  // namespace Holvine
