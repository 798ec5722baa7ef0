// FAT images of devices over the real disk hooks: file and memory images
// made with mkfs.fat and mtools, images written here and checked by mtools
// and fsck.fat, the slot table and drive names, saving and loading.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FatFixtures.h"
#include "core/Exceptions.h"
#include "core/Log.h"
#include "devlogs/FatImage.h"
#include "platform/fat/FatDisk.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace {

using Holvine::FatFS;
using Bytes = std::vector<std::uint8_t>;
namespace fx = FatFixtures;

// Holds what every test here shares: a folder for image files and a log capture that counts error
// lines. Members outlive the locals of a test body, so images opened in a test are destroyed
// before the folder object is.
class FatImageTest : public ::testing::Test {
 protected:
  // The error lines logged since the test began (or since mLog.clear()).
  std::vector<std::string> errors() const { return mLog.linesAt(LOG_LEVEL_ERROR); }

  // The check does not stop the test: when the tool fails, its output is reported and the empty
  // path is still returned. The local errors string hides the member function of that name.
  std::filesystem::path makeImage(int bits, unsigned kib, std::vector<std::string> extra = {}) {
    std::string errors;
    const auto image = fx::newImage(mTemp.path(), bits, kib, extra, &errors);
    EXPECT_FALSE(image.empty()) << errors;
    return image;
  }

  std::filesystem::path path(const std::string& name) { return mTemp / name; }

  TestSupport::TempDir mTemp;
  TestSupport::LogCapture mLog{Holvine::getDebugLevel()};  // keeps the level
  // Numbers the dumps made by current() in the derived fixture, so a second dump in one test gets
  // its own name: memory-1.img, memory-2.img.
  int mCount = 0;
};

// Compared as a whole and kept in vectors, so a listing must match in names, kinds and order.
struct Entry {
  std::string name;
  bool dir;
  bool operator==(const Entry&) const = default;
};

// GoogleTest finds this by argument lookup; a failed listing then shows SUB/ for a directory
// instead of raw bytes.
void PrintTo(const Entry& e, std::ostream* os) { *os << e.name << (e.dir ? "/" : ""); }

// The iterator from readDir stands before the first entry, hence the increment in the loop's
// start. A directory that cannot be opened gives an empty vector, just as an empty one does.
std::vector<Entry> list(FatFS& fs, const char* dir) {
  std::vector<Entry> out;
  auto it = fs.readDir(dir);
  for (++it; !it.atEnd(); ++it) {
    // Exactly one of the two must hold for an entry.
    EXPECT_NE(it.isDir(), it.isFile());
    out.push_back({it.fileName(), it.isDir()});
  }
  return out;
}

// A missing file gives a marker text, so it cannot be taken for an empty one. The string is cut to
// the bytes really read, so a short read shows up as a mismatch.
std::string readWhole(FatFS& fs, const char* name) {
  auto file = fs.open(name);
  if (!file) return "<no file>";
  std::string out(file->size(), '\0');
  const unsigned long long got = file->read(out.data(), out.size());
  out.resize(got);
  return out;
}

// create() empties an existing file, so the content replaces the old one. The handle is released
// on return, before callers look at the image with mtools or save it.
bool writeWhole(FatFS& fs, const char* name, const std::string& content) {
  auto file = fs.create(name);
  return file && file->write(content.data(), content.size()) == content.size();
}

// ---- Images that devices hand over

struct Kind {
  int bits;
  unsigned kib;
  // Further mkfs.fat options, handed on by makeImage.
  std::vector<std::string> extra;
  bool inMemory;
};

void PrintTo(const Kind& k, std::ostream* os) {
  *os << "FAT" << k.bits << (k.inMemory ? " memory" : " file");
}

// Runs the same checks over a file image and a memory image of each FAT width. Tests go through
// openImage() to get the device and current() to get its bytes back as a file.
class FatImageKinds : public FatImageTest, public ::testing::WithParamInterface<Kind> {
 protected:
  // For a memory image the FatFS works directly in mBuffer, so the buffer must not be reassigned
  // or resized while the image is in use, and the file on disk no longer follows the changes.
  std::unique_ptr<FatFS> openImage(const std::filesystem::path& image) {
    if (GetParam().inMemory) {
      mBuffer = fx::readBytes(image);
      return std::make_unique<FatFS>(mBuffer.data(), mBuffer.size());
    }
    return std::make_unique<FatFS>(image.c_str());
  }
  // The image's bytes as they stand now, in a file mtools can read.
  std::filesystem::path current(const std::filesystem::path& image) {
    // A file image is changed in place, so its own path already shows the current state.
    if (!GetParam().inMemory) return image;
    const auto out = path("memory-" + std::to_string(++mCount) + ".img");
    EXPECT_TRUE(fx::writeBytes(out, mBuffer));
    return out;
  }
  // A member and not a local of openImage(), because the FatFS keeps using these bytes after that
  // call returns.
  Bytes mBuffer;
};

TEST_P(FatImageKinds, ListsAndReadsWhatMtoolsWrote) {
  const auto image = makeImage(GetParam().bits, GetParam().kib, GetParam().extra);
  const std::string log = fx::pattern(3000, 1);
  // 36881 bytes: 72 full sectors of 512 and 17 bytes more, so the end lies inside a sector.
  const std::string big = fx::pattern(9 * 4096 + 17, 2);  // several clusters at any size here
  const std::string inner = fx::pattern(100, 3);
  ASSERT_TRUE(fx::copyIn(image, log, "::/QNPMEM.DAT").ok());
  ASSERT_TRUE(fx::makeDir(image, "::/SUB").ok());
  ASSERT_TRUE(fx::copyIn(image, inner, "::/SUB/INNER.BIN").ok());
  ASSERT_TRUE(fx::copyIn(image, big, "::/BIG.BIN").ok());
  // This name does not fit the 8.3 form, so mtools stores a short alias beside it. The listing
  // below must show that alias: six letters without the spaces, then ~1.
  ASSERT_TRUE(fx::copyIn(image, "x", "::/Mixed Case Name.txt").ok());

  auto fs = openImage(image);
  // Stops here if the image got no slot, since every later call would fail for that reason alone.
  ASSERT_LT(fs->driveNumber(), FatFS::kSlotCount);
  EXPECT_EQ(
      list(*fs, "/"),
      (std::vector<Entry>{
          {"QNPMEM.DAT", false}, {"SUB", true}, {"BIG.BIN", false}, {"MIXEDC~1.TXT", false}}));
  // A subdirectory lists its dot entries first; the root has none.
  EXPECT_EQ(list(*fs, "SUB"),
            (std::vector<Entry>{{".", true}, {"..", true}, {"INNER.BIN", false}}));
  // Compared inside EXPECT_TRUE, so a mismatch does not print thousands of bytes.
  EXPECT_TRUE(readWhole(*fs, "QNPMEM.DAT") == log);
  EXPECT_TRUE(readWhole(*fs, "/BIG.BIN") == big);
  // A drive digit given by the caller is replaced by the image's own drive, so this form works
  // too.
  EXPECT_TRUE(readWhole(*fs, "0:/SUB/INNER.BIN") == inner);

  // Reading in pieces and seeking about.
  auto file = fs->open("BIG.BIN");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->size(), big.size());
  // The read covers bytes 4095 to 9094: it starts one byte before a 4096 boundary, crosses the one
  // at 8192 and ends inside a sector, so partial and whole sectors are both joined.
  EXPECT_EQ(file->seek(4095), 4095u);
  char piece[5000];
  ASSERT_EQ(file->read(piece, sizeof piece), sizeof piece);
  EXPECT_EQ(std::string(piece, sizeof piece), big.substr(4095, sizeof piece));
  EXPECT_EQ(file->seek(big.size() - 10), big.size() - 10);
  // Only 10 bytes are left, so the read comes back short; the next one, at the end, gives 0.
  EXPECT_EQ(file->read(piece, sizeof piece), 10u);
  EXPECT_EQ(file->read(piece, sizeof piece), 0u);
}

TEST_P(FatImageKinds, MtoolsAndFsckAcceptWhatWasWritten) {
  const auto image = makeImage(GetParam().bits, GetParam().kib, GetParam().extra);
  // Longer than the "new" written later, so a file that was not emptied would show its old tail.
  ASSERT_TRUE(fx::copyIn(image, "old contents, longer", "::/QNPMEM.DAT").ok());
  const std::string big = fx::pattern(100000, 4);
  {
    // The inner scope destroys the FatFS before the outside tools read the image.
    auto fs = openImage(image);
    ASSERT_TRUE(fs->mkdir("LOGS"));
    ASSERT_TRUE(fs->mkdir("/LOGS/2024"));
    ASSERT_TRUE(writeWhole(*fs, "LOGS/2024/MOVE1.BIN", big));
    ASSERT_TRUE(writeWhole(*fs, "QNPMEM.DAT", "new"));  // emptied and rewritten
    {
      auto file = fs->open("QNPMEM.DAT");
      ASSERT_TRUE(file);
      // The file holds 3 bytes. Seeking to 10 fills offsets 3 to 9 with seven zeros, the mark goes
      // to offset 10, and the size becomes 11.
      EXPECT_EQ(file->seek(10), 10u);  // grows with zeros
      EXPECT_EQ(file->write("!", 1), 1u);
      EXPECT_EQ(file->size(), 11u);
    }
    ASSERT_TRUE(writeWhole(*fs, "EMPTY.DAT", ""));
    EXPECT_EQ(list(*fs, "LOGS/2024"),
              (std::vector<Entry>{{".", true}, {"..", true}, {"MOVE1.BIN", false}}));
  }
  // Must come after the scope above: for a memory image this writes out the buffer as it stands at
  // the call.
  const auto now = current(image);
  const auto fsck = fx::check(now);
  EXPECT_TRUE(fsck.ok()) << fsck.output;
  EXPECT_TRUE(fx::typeFile(now, "::/LOGS/2024/MOVE1.BIN").output == big);
  // The length 11 is given because the text contains zero bytes, at which a plain literal would
  // end.
  EXPECT_EQ(fx::typeFile(now, "::/QNPMEM.DAT").output, std::string("new\0\0\0\0\0\0\0!", 11));
  const auto bare = fx::listBare(now, "::/");
  EXPECT_NE(bare.output.find("::/EMPTY.DAT"), std::string::npos) << bare.output;
  EXPECT_NE(bare.output.find("::/LOGS"), std::string::npos) << bare.output;
}

// FAT32 needs at least 65525 clusters. 40000 KiB are 80000 sectors, so only one sector per cluster
// reaches that in so small an image.
INSTANTIATE_TEST_SUITE_P(Images, FatImageKinds,
                         ::testing::Values(Kind{12, 1024, {}, false}, Kind{12, 1024, {}, true},
                                           Kind{16, 16384, {}, false}, Kind{16, 16384, {}, true},
                                           Kind{32, 40000, {"-s", "1"}, false},
                                           Kind{32, 40000, {"-s", "1"}, true}),
                         [](const auto& info) {
                           // Test names may hold only letters and digits and must differ, which
                           // gives names like Fat12File and Fat32Memory.
                           return "Fat" + std::to_string(info.param.bits) +
                                  (info.param.inMemory ? "Memory" : "File");
                         });

// ---- Formatting and the disk hooks

TEST_F(FatImageTest, FormatsAMegabyteMemoryImage) {
  // Filled with a non-zero byte, so formatting cannot rely on a cleared buffer.
  Bytes buffer(1048576, 0xEE);
  FatFS fs(buffer.data(), buffer.size());
  std::uint64_t sectors = 0;
  ASSERT_EQ(disk_ioctl(fs.driveNumber(), Fat::kDiskGetSectorCount, &sectors), Fat::kDiskOk);
  EXPECT_EQ(sectors, 2048u);
  ASSERT_TRUE(fs.format());
  // Bytes 19 and 20 of the boot sector hold the 16-bit sector count, low byte first: 2048 is
  // stored as 0x00, 0x08.
  EXPECT_EQ(buffer[19] | (buffer[20] << 8), 2048);  // the volume spans every sector
  // These two bytes are the signature that ends a boot sector.
  EXPECT_EQ(buffer[510], 0x55);
  EXPECT_EQ(buffer[511], 0xAA);
  EXPECT_TRUE(list(fs, "/").empty());
  ASSERT_TRUE(writeWhole(fs, "QNPMEM.DAT", "formatted"));

  const auto file = path("formatted.img");
  ASSERT_TRUE(fx::writeBytes(file, buffer));
  const auto dir = fx::listLong(file, "::/");
  EXPECT_TRUE(dir.ok()) << dir.errors;
  // The long listing pads the name to eight characters; 9 is the length of the text written.
  EXPECT_NE(dir.output.find("QNPMEM   DAT         9"), std::string::npos) << dir.output;
  EXPECT_TRUE(fx::check(file).ok()) << fx::check(file).output;
}

TEST_F(FatImageTest, OwnedImagesStartEmptyAndFormat) {
  FatFS fs(4ull << 20);
  // Without a volume there is nothing to mount, so create() gives null until format() has run.
  EXPECT_FALSE(fs.create("X"));  // nothing on it yet
  ASSERT_TRUE(fs.format());
  ASSERT_TRUE(writeWhole(fs, "X", "y"));
  EXPECT_EQ(readWhole(fs, "X"), "y");
  ASSERT_TRUE(fs.save(path("owned.img").string()));
  EXPECT_TRUE(fx::check(path("owned.img")).ok());
  EXPECT_EQ(fx::typeFile(path("owned.img"), "::/X").output, "y");
}

TEST_F(FatImageTest, LargeFileImageFormatsAsFat32) {
  // A sparse file: only the volume's structures are written.
  const auto file = path("big.img");
  { std::ofstream(file, std::ios::binary).close(); }
  // resize_file needs an existing file, which the line above creates empty.
  std::filesystem::resize_file(file, 512ull << 20);
  FatFS fs(file.c_str());
  ASSERT_TRUE(fs.format());
  ASSERT_TRUE(fs.mkdir("D"));
  ASSERT_TRUE(writeWhole(fs, "D/F.BIN", fx::pattern(10000, 5)));
  const auto fsck = fx::check(file);
  EXPECT_TRUE(fsck.ok()) << fsck.output;
  EXPECT_NE(fx::run({"minfo", "-i", file.string(), "::"}).output.find("FAT32"), std::string::npos);
  EXPECT_TRUE(fx::typeFile(file, "::/D/F.BIN").output == fx::pattern(10000, 5));
}

// Calls the hooks directly, without the file system above them, and expects the same answers from
// a memory image and a file image.
TEST_F(FatImageTest, DiskHooksAnswerForTheirImage) {
  Bytes buffer(1048576);
  FatFS memory(buffer.data(), buffer.size());
  const auto file = path("odd.img");
  // 1048676 bytes are 2048 full sectors and 100 bytes more; the sector count below must still be
  // 2048.
  fx::writeBytes(file, Bytes(1048576 + 100, 0));  // the tail short of a sector is dropped
  FatFS onDisk(file.c_str());

  for (const FatFS* fs : {&memory, &onDisk}) {
    const std::uint8_t drive = fs->driveNumber();
    std::uint64_t sectors = 0;
    // The results come back through an untyped pointer, so the widths must match the commands: 64
    // bits for the count, 16 for the sector size, 32 for the block size.
    std::uint16_t sectorSize = 0;
    std::uint32_t blockSize = 0;
    EXPECT_EQ(disk_ioctl(drive, Fat::kDiskGetSectorCount, &sectors), 0);
    EXPECT_EQ(disk_ioctl(drive, Fat::kDiskGetSectorSize, &sectorSize), 0);
    EXPECT_EQ(disk_ioctl(drive, Fat::kDiskGetBlockSize, &blockSize), 0);
    EXPECT_EQ(disk_ioctl(drive, Fat::kDiskSync, nullptr), 0);
    // A command the hook does not know is answered with success on a drive that has an image.
    EXPECT_EQ(disk_ioctl(drive, 77, nullptr), 0);
    EXPECT_EQ(sectors, 2048u);
    EXPECT_EQ(sectorSize, 512u);
    EXPECT_EQ(blockSize, 512u);

    std::uint8_t sector[1024] = {};
    std::memset(sector, 0x5A, sizeof sector);
    // Sectors 2046 and 2047 are the last two, so this range ends exactly at the image's end and
    // must pass.
    EXPECT_EQ(disk_write(drive, sector, 2046, 2), 0);
    EXPECT_EQ(disk_read(drive, sector, 2047, 1), 0);
    EXPECT_EQ(sector[0], 0x5A);
    // Ranges that do not lie wholly inside the image fail.
    EXPECT_EQ(disk_read(drive, sector, 2048, 1), 1);
    // Starts inside but ends one sector past the image; it fails as a whole and is not shortened.
    EXPECT_EQ(disk_read(drive, sector, 2047, 2), 1);
    EXPECT_EQ(disk_write(drive, sector, 2047, 2), 1);
    // Sector plus count wraps round to 0 here, so a plain check of the sum would let it through.
    EXPECT_EQ(disk_read(drive, sector, ~0ull, 1), 1);
    // Here the sector number fits but the byte offset does not: it starts 512 bytes below 2^64,
    // and adding 1024 bytes wraps to 512, which would look like a place inside the image.
    EXPECT_EQ(disk_read(drive, sector, ~0ull / 512, 2), 1);
  }
  EXPECT_EQ(std::filesystem::file_size(file), 1048576u + 100);  // never grown
  EXPECT_EQ(buffer[2047 * 512], 0x5A);

  // Status and initialize answer 0 for a taken slot, free slots, the first number past the table
  // and 255. A missing image shows only in the ioctl and the transfers checked below.
  for (const std::uint8_t drive : {0, 5, 9, 10, 255}) {
    EXPECT_EQ(disk_status(drive), 0);
    EXPECT_EQ(disk_initialize(drive), 0);
  }
  EXPECT_EQ(get_fattime(), 0u);
  std::uint64_t sectors = 0;
  EXPECT_NE(disk_ioctl(9, Fat::kDiskGetSectorCount, &sectors), 0);  // no image there
  std::uint8_t sector[512];
  EXPECT_NE(disk_read(9, sector, 0, 1), 0);
  EXPECT_NE(disk_read(255, sector, 0, 1), 0);
}

// ---- Slots and drive names

TEST_F(FatImageTest, BuildsNamesOnItsOwnDrive) {
  std::vector<std::unique_ptr<FatFS>> images;
  // Four images put the last on drive 3, so a replaced prefix differs from the usual 0. They stay
  // unformatted, as building a name needs no volume.
  for (int i = 0; i < 4; ++i) images.push_back(std::make_unique<FatFS>(65536));
  const FatFS& fs = *images[3];
  ASSERT_EQ(fs.driveNumber(), 3);
  // One digit and a colon at the start are replaced by the own drive and the rest is kept, so
  // "7:y" gains no slash. Anything else counts as a path, even "12:/z" or "a:/b", and gets the
  // drive and a leading slash if it has none.
  const std::pair<const char*, const char*> cases[] = {
      {"log.dat", "3:/log.dat"},
      {"/a/b", "3:/a/b"},
      {"0:/x", "3:/x"},
      {"7:y", "3:y"},
      {"5:", "3:"},
      {"", "3:/"},
      {"12:/z", "3:/12:/z"},
      {"a:/b", "3:/a:/b"},
      {":x", "3:/:x"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(fs.buildFilename(in), out) << in;
}

TEST_F(FatImageTest, EleventhImageHasNoDriveAndFailsEverything) {
  std::vector<std::unique_ptr<FatFS>> images;
  for (unsigned i = 0; i < FatFS::kSlotCount; ++i) {
    images.push_back(std::make_unique<FatFS>(1048576));
    // Slots are handed out from the lowest up.
    EXPECT_EQ(images.back()->driveNumber(), i);
    ASSERT_TRUE(images.back()->format());
  }
  mLog.clear();
  {
    FatFS extra(1048576);
    EXPECT_EQ(extra.driveNumber(), FatFS::kNoDrive);
    // Taken before the failing calls below: the constructor alone logs one line and does not
    // throw.
    EXPECT_EQ(errors().size(), 1u);
    EXPECT_EQ(extra.buildFilename("x"), "255:/x");
    EXPECT_FALSE(extra.format());
    EXPECT_FALSE(extra.create("X"));
    EXPECT_FALSE(extra.open("X"));
    EXPECT_FALSE(extra.mkdir("D"));
    EXPECT_TRUE(extra.readDir("/").atEnd());
    auto it = extra.readDir("/");
    // Advancing an iterator that is already at its end must leave it there.
    ++it;
    EXPECT_TRUE(it.atEnd());
    EXPECT_EQ(it.fileName(), "");
  }
  // The ten others are untouched by the extra one going.
  for (unsigned i = 0; i < FatFS::kSlotCount; ++i) {
    // The extra image, destroyed just above, held no slot and must not have cleared one.
    EXPECT_EQ(FatFS::atDrive(static_cast<std::uint8_t>(i)), images[i].get());
    const std::string name = "F" + std::to_string(i);
    ASSERT_TRUE(writeWhole(*images[i], name.c_str(), name));
  }
  // A separate loop, so all files are written before the first is read; images sharing state would
  // show wrong contents or more than one entry.
  for (unsigned i = 0; i < FatFS::kSlotCount; ++i) {
    const std::string name = "F" + std::to_string(i);
    EXPECT_EQ(readWhole(*images[i], name.c_str()), name);
    EXPECT_EQ(list(*images[i], "/").size(), 1u);
  }
  // A freed slot is taken again.
  images[4].reset();
  EXPECT_EQ(FatFS::atDrive(4), nullptr);
  FatFS again(65536);
  EXPECT_EQ(again.driveNumber(), 4);
}

// ---- Files

TEST_F(FatImageTest, FileOperations) {
  FatFS fs(1048576);
  ASSERT_TRUE(fs.format());
  EXPECT_FALSE(fs.open("MISSING.DAT"));
  EXPECT_FALSE(fs.open("NODIR/MISSING.DAT"));
  EXPECT_FALSE(fs.create("NODIR/NEW.DAT"));
  // Only 8.3 names can be created, though images with long names can be read through their
  // aliases.
  EXPECT_FALSE(fs.create("much too long.name"));

  using Error = FatFS::File::Error;
  auto created = fs.create("NEW.DAT");
  ASSERT_TRUE(created);
  EXPECT_EQ(created->size(), 0u);
  EXPECT_EQ(created->write("abcdef", 6), 6u);
  EXPECT_EQ(created->lastError(), Error::None);
  char buf[8];
  // The calls return 0 both for errors and for real results; lastError() tells them apart, and a
  // later call that succeeds sets it back to None.
  EXPECT_EQ(created->read(buf, sizeof buf), 0u);  // created for writing only
  EXPECT_EQ(created->lastError(), Error::Failed);
  EXPECT_EQ(created->seek(2), 2u);
  EXPECT_EQ(created->lastError(), Error::None);
  // Overwrites offsets 2 and 3 of "abcdef", giving the "abXYef" read back below.
  EXPECT_EQ(created->write("XY", 2), 2u);
  // 4294967296 is one more than the largest size a 32-bit directory field can hold.
  EXPECT_EQ(created->seek(1ull << 32), 0u);  // beyond what a FAT file can hold
  EXPECT_EQ(created->lastError(), Error::OutOfRange);
  created->close();
  EXPECT_EQ(created->lastError(), Error::None);
  EXPECT_EQ(created->size(), 0u);  // closed
  EXPECT_EQ(created->read(buf, 1), 0u);
  EXPECT_EQ(created->lastError(), Error::Closed);
  EXPECT_EQ(created->write("z", 1), 0u);
  EXPECT_EQ(created->lastError(), Error::Closed);
  EXPECT_EQ(created->seek(1), 0u);
  EXPECT_EQ(created->lastError(), Error::Closed);
  created->close();  // twice is harmless

  // A 0 that is a result, not an error: the start, and nothing left to read.
  auto opened = fs.open("NEW.DAT");
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->seek(0), 0u);
  EXPECT_EQ(opened->lastError(), Error::None);
  EXPECT_EQ(opened->read(buf, sizeof buf), 6u);
  EXPECT_EQ(opened->read(buf, sizeof buf), 0u);
  EXPECT_EQ(opened->lastError(), Error::None);
  opened.reset();

  // Lower case finds the file too, as names are matched without regard to case.
  EXPECT_EQ(readWhole(fs, "new.dat"), "abXYef");
  auto again = fs.create("NEW.DAT");  // an existing file is emptied
  ASSERT_TRUE(again);
  EXPECT_EQ(again->size(), 0u);
  // Closes the handle before the file is opened again by name.
  again.reset();
  EXPECT_EQ(readWhole(fs, "NEW.DAT"), "");

  ASSERT_TRUE(fs.mkdir("D"));
  EXPECT_FALSE(fs.mkdir("D"));
  EXPECT_FALSE(fs.open("D"));                  // a directory is no file
  EXPECT_TRUE(fs.readDir("NEW.DAT").atEnd());  // a file is no directory
  EXPECT_TRUE(errors().empty());               // failed opens are no errors of closing
}

// ---- Saving and loading

TEST_F(FatImageTest, SaveReportsItsOutcome) {
  FatFS fs(1048576);
  ASSERT_TRUE(fs.format());
  ASSERT_TRUE(writeWhole(fs, "QNPMEM.DAT", "log"));

  ASSERT_TRUE(fs.save(path("saved.img").string()));
  EXPECT_EQ(std::filesystem::file_size(path("saved.img")), 1048576u);
  EXPECT_EQ(fx::typeFile(path("saved.img"), "::/QNPMEM.DAT").output, "log");
  EXPECT_TRUE(errors().empty());

  // save() returns false and logs one line naming the target; it does not throw. The counts below
  // add up over the failures.
  EXPECT_FALSE(fs.save(path("no/such/dir/saved.img").string()));
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_NE(errors()[0].find("no/such/dir/saved.img"), std::string::npos) << errors()[0];
  EXPECT_FALSE(fs.save(mTemp.path().string()));  // a directory
  EXPECT_EQ(errors().size(), 2u);
  if (std::filesystem::exists("/dev/full")) {
    // On Linux this device opens normally and refuses the writes, so the failure appears only
    // after a successful open.
    EXPECT_FALSE(fs.save("/dev/full"));  // every write fails: no space left
    EXPECT_EQ(errors().size(), 3u);
  }
}

TEST_F(FatImageTest, SavingAFileImageCopiesItsFile) {
  const auto image = makeImage(12, 1024);
  ASSERT_TRUE(fx::copyIn(image, "first", "::/A.TXT").ok());
  const auto before = fx::readBytes(image);
  FatFS fs(image.c_str());
  // Written while the image stays open, so the copy must hold what went through this FatFS and not
  // just what mtools put there.
  ASSERT_TRUE(writeWhole(fs, "B.TXT", "second"));
  ASSERT_TRUE(fs.save(path("copy.img").string()));
  EXPECT_EQ(fx::typeFile(path("copy.img"), "::/A.TXT").output, "first");
  EXPECT_EQ(fx::typeFile(path("copy.img"), "::/B.TXT").output, "second");
  EXPECT_EQ(std::filesystem::file_size(path("copy.img")), before.size());

  // Saving onto its own file must not empty it.
  ASSERT_TRUE(fs.save(image.string()));
  EXPECT_EQ(std::filesystem::file_size(image), before.size());
  EXPECT_EQ(readWhole(fs, "A.TXT"), "first");
  EXPECT_EQ(fx::typeFile(image, "::/B.TXT").output, "second");
}

TEST_F(FatImageTest, SavingAFileImageReportsItsFailures) {
  const auto image = makeImage(12, 1024);
  ASSERT_TRUE(fx::copyIn(image, "first", "::/A.TXT").ok());
  FatFS fs(image.c_str());
  ASSERT_TRUE(writeWhole(fs, "B.TXT", "second"));
  std::filesystem::create_directory(path("folder"));

  std::vector<std::string> targets = {
      path("no/such/dir/copy.img").string(),  // cannot be created
      path("folder").string(),                // a directory in place of the file
  };
  if (std::filesystem::exists("/dev/full")) targets.push_back("/dev/full");  // no space left
  std::size_t expectedErrors = 0;
  for (const std::string& target : targets) {
    SCOPED_TRACE(target);
    EXPECT_FALSE(fs.save(target));
    // Exactly one new error line per target, so the expected count grows with each pass.
    ASSERT_EQ(errors().size(), ++expectedErrors);
    EXPECT_NE(errors().back().find(target), std::string::npos) << errors().back();
  }
  // A failed save must not have replaced the folder by a file.
  EXPECT_TRUE(std::filesystem::is_directory(path("folder")));
  EXPECT_EQ(readWhole(fs, "A.TXT"), "first");  // the image itself is untouched
}

TEST_F(FatImageTest, LoadMakesAMemoryCopy) {
  // load() gives null when it cannot read the image, where the constructor taking a path throws.
  EXPECT_FALSE(FatFS::load(path("missing.img").string()));
  EXPECT_FALSE(FatFS::load(mTemp.path().string()));  // a directory cannot be read

  const auto image = makeImage(16, 16384);
  ASSERT_TRUE(fx::copyIn(image, "device data", "::/QNPMEM.DAT").ok());
  const auto original = fx::readBytes(image);
  auto fs = FatFS::load(image.string());
  ASSERT_TRUE(fs);
  // The source path is kept as a name only; writes go to the memory copy.
  EXPECT_EQ(fs->fileName(), image.string());
  EXPECT_EQ(readWhole(*fs, "QNPMEM.DAT"), "device data");
  ASSERT_TRUE(writeWhole(*fs, "QNPMEM.DAT", "changed"));
  EXPECT_EQ(fx::readBytes(image), original);  // the file is left alone
  ASSERT_TRUE(fs->save(path("changed.img").string()));
  auto back = FatFS::load(path("changed.img").string());
  ASSERT_TRUE(back);
  EXPECT_EQ(readWhole(*back, "QNPMEM.DAT"), "changed");
}

TEST_F(FatImageTest, MissingImageFileThrows) {
  try {
    FatFS fs(path("missing.img").c_str());
    FAIL() << "no exception";
  } catch (const AssertException& e) {
    // The message quotes the expression that failed, here the file handle.
    EXPECT_NE(std::string(e.what()).find("'mpFile'"), std::string::npos) << e.what();
  }
  // The slot it would have taken is still free.
  FatFS next(65536);
  EXPECT_EQ(next.driveNumber(), 0);
}

// ---- Images from a device that are broken

TEST_F(FatImageTest, BrokenImagesEndInErrors) {
  // One sector per cluster, so the 2048 bytes of content take four clusters and the file has a
  // chain to damage.
  const auto image = makeImage(16, 4096, {"-s", "1"});
  const std::string content = fx::pattern(4 * 512, 6);
  ASSERT_TRUE(fx::copyIn(image, content, "::/QNPMEM.DAT").ok());
  ASSERT_TRUE(fx::makeDir(image, "::/SUB").ok());
  ASSERT_TRUE(fx::copyIn(image, "in", "::/SUB/IN.TXT").ok());
  const Bytes good = fx::readBytes(image);
  const fx::Layout l = fx::layoutOf(good);
  // Directory entries store 11 characters, eight for the name and three for the extension, padded
  // with spaces and without a dot.
  const std::size_t file = fx::findRootEntry(good, l, "QNPMEM  DAT");
  const std::size_t sub = fx::findRootEntry(good, l, "SUB        ");
  const std::uint32_t first = fx::entryCluster(good, l, file);
  const std::uint32_t subCluster = fx::entryCluster(good, l, sub);

  // On FAT16, 0xFFF0 lies below the end marks, which start at 0xFFF8, so it reads as a link to
  // cluster 65520, while this volume has only 8192 sectors. The offsets come from the good image
  // and fit the copies, since the damage leaves the layout alone.
  const std::vector<std::pair<const char*, std::function<void(Bytes&)>>> cases = {
      {"file chain looping", [&](Bytes& b) { fx::setFatEntry(b, l, first + 1, first + 1); }},
      {"file chain beyond the volume", [&](Bytes& b) { fx::setFatEntry(b, l, first, 0xFFF0); }},
      {"file entry beyond the volume", [&](Bytes& b) { fx::setEntryCluster(b, l, file, 0xFFF0); }},
      {"directory chain looping", [&](Bytes& b) { fx::setFatEntry(b, l, subCluster, subCluster); }},
      {"directory entry beyond the volume",
       [&](Bytes& b) { fx::setEntryCluster(b, l, sub, 0xFFF0); }},
  };
  for (const auto& [what, damage] : cases) {
    SCOPED_TRACE(what);
    Bytes bad = good;
    damage(bad);
    // The label decides what is expected: one starting with "file" means the file must fail and
    // SUB must work, and any other the reverse. New cases must be named accordingly.
    const bool fileBroken = std::string(what).rfind("file", 0) == 0;
    // As a memory image and as a file image.
    FatFS memory(bad.data(), bad.size());
    const auto onDisk = path("broken.img");
    ASSERT_TRUE(fx::writeBytes(onDisk, bad));
    // Destroyed at the end of the pass, before the next one writes broken.img again.
    FatFS disk(onDisk.c_str());
    for (FatFS* fs : {&memory, &disk}) {
      // A broken chain is already refused on opening, before a read could follow it.
      EXPECT_EQ(fs->open("QNPMEM.DAT") == nullptr, fileBroken);
      EXPECT_EQ(fs->open("SUB/IN.TXT") == nullptr, !fileBroken);
      EXPECT_EQ(list(*fs, "SUB").empty(), !fileBroken);
      EXPECT_EQ(list(*fs, "/").size(), 2u);  // the root is still fine
    }
  }

  // A buffer shorter than the volume it holds is refused as a whole.
  Bytes cut(good.begin(), good.begin() + good.size() / 2);
  FatFS shortImage(cut.data(), cut.size());
  EXPECT_FALSE(shortImage.open("QNPMEM.DAT"));
  EXPECT_TRUE(list(shortImage, "/").empty());
  EXPECT_FALSE(shortImage.create("NEW.DAT"));
}

}  // namespace
