// The FAT layer over the memory fake of its disk hooks: volumes made by
// mkfs.fat and filled by mtools are read, volumes written by the layer are
// read back by mtools and pass fsck.fat, and broken volumes end in errors.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "FatFixtures.h"
#include "platform/fat/Fat.h"
#include "platform/fat/FatDisk_fake.h"
#include "support/TempDir.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fx = FatFixtures;

// The fake's disks and the layer's drive registrations outlive a single test, so both are cleared
// around each one. Tests put bytes on a drive with mountBytes or mountFile, act through the layer,
// then hand the result to the tools with dump.
class FatLayerTest : public ::testing::Test {
 protected:
  void SetUp() override { Fat::Fake::resetAll(); }
  void TearDown() override {
    // The layer works on the Volume objects registered with it, and these are members of the
    // fixture. Passing nullptr unregisters them before they are destroyed, so a later test cannot
    // reach a dead Volume through its drive number.
    for (unsigned d = 0; d < Fat::kDriveCount; ++d)
      Fat::f_mount(nullptr, (std::to_string(d) + ":").c_str(), 0);
    Fat::Fake::resetAll();
  }

  // An image file made by mkfs.fat in the temporary directory.
  std::filesystem::path makeImage(int bits, unsigned kib, std::vector<std::string> extra = {}) {
    std::string errors;
    const auto image = fx::newImage(mTemp.path(), bits, kib, extra, &errors);
    EXPECT_FALSE(image.empty()) << errors;
    return image;
  }

  // Mount option 1 reads the volume at once, so the result already tells whether the boot sector
  // was accepted; with 0 that would wait for the first use. The drive number indexes mVolumes and
  // must stay below kDriveCount.
  Fat::Result mountBytes(Bytes bytes, std::uint8_t drive = 0) {
    Fat::Fake::attach(drive, std::move(bytes));
    return Fat::f_mount(&mVolumes[drive], (std::to_string(drive) + ":").c_str(), 1);
  }

  Fat::Result mountFile(const std::filesystem::path& image, std::uint8_t drive = 0) {
    return mountBytes(fx::readBytes(image), drive);
  }

  // The fake disk's bytes written out, for mtools and fsck.fat.
  std::filesystem::path dump(std::uint8_t drive = 0) {
    const auto out = mTemp / ("dump-" + std::to_string(++mCount) + ".img");
    EXPECT_TRUE(fx::writeBytes(out, Fat::Fake::disk(drive).bytes));
    return out;
  }

  TestSupport::TempDir mTemp;
  Fat::Volume mVolumes[Fat::kDriveCount];
  int mCount = 0;
};

struct Listed {
  std::string name;
  bool dir;
  std::uint32_t size;
  bool operator==(const Listed&) const = default;
};

// gtest finds PrintTo by argument-dependent lookup, so it has to stay in the namespace of Listed.
// A failed comparison then shows "SUB/ 0" instead of raw bytes.
void PrintTo(const Listed& l, std::ostream* os) {
  *os << l.name << (l.dir ? "/" : "") << " " << l.size;
}

Fat::Result listDir(const char* path, std::vector<Listed>& out) {
  Fat::DirObject dir;
  if (const Fat::Result r = Fat::f_opendir(&dir, path); r != Fat::kOk) return r;
  for (;;) {
    Fat::FileInfo info;
    if (const Fat::Result r = Fat::f_readdir(&dir, &info); r != Fat::kOk) return r;
    // f_readdir reports the end as success with an empty name, so this check must come before the
    // entry is stored.
    if (info.name[0] == 0) return Fat::kOk;
    out.push_back({info.name, (info.attributes & Fat::kAttrDirectory) != 0,
                   (info.attributes & Fat::kAttrDirectory) ? 0 : info.size});
  }
}

// Whole file through the layer, read in pieces of the given size.
Fat::Result readAll(const char* path, std::string& out, std::uint32_t piece = 4096) {
  Fat::FileObject f;
  if (const Fat::Result r = Fat::f_open(&f, path, Fat::kRead); r != Fat::kOk) return r;
  // A piece of 0 is not allowed: a read of 0 bytes is not shorter than the piece, and the loop
  // would not end.
  std::string buffer(piece, '\0');
  for (;;) {
    std::uint32_t got = 0;
    const Fat::Result r = Fat::f_read(&f, buffer.data(), piece, &got);
    if (r != Fat::kOk) {
      Fat::f_close(&f);
      return r;
    }
    out.append(buffer.data(), got);
    // A short read marks the end. 70000 bytes in pieces of 4096 take 17 full reads and one of 368;
    // a length that is an exact multiple takes one further read that returns 0.
    if (got < piece) break;
  }
  return Fat::f_close(&f);
}

Fat::Result writeFile(const char* path, const std::string& content, std::uint32_t piece = 1000) {
  Fat::FileObject f;
  if (const Fat::Result r = Fat::f_open(&f, path, Fat::kWrite | Fat::kCreateAlways); r != Fat::kOk)
    return r;
  for (std::size_t at = 0; at < content.size(); at += piece) {
    const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(piece, content.size() - at));
    std::uint32_t done = 0;
    const Fat::Result r = Fat::f_write(&f, content.data() + at, n, &done);
    if (r != Fat::kOk || done != n) {
      Fat::f_close(&f);
      // f_write reports a full volume as kOk with a short count. The shortfall is turned into
      // kDenied here, or callers would take a truncated file for a complete one.
      return r != Fat::kOk ? r : Fat::kDenied;
    }
  }
  return Fat::f_close(&f);
}

struct VolumeKind {
  int bits;
  unsigned kib;
  std::vector<std::string> extra;
};

void PrintTo(const VolumeKind& k, std::ostream* os) { *os << "FAT" << k.bits; }

class FatVolumeKinds : public FatLayerTest, public ::testing::WithParamInterface<VolumeKind> {
 protected:
  // A volume as a device would hand it over: the log image, a directory
  // with a file, a long-named file and a file of several clusters.
  std::filesystem::path filledImage() {
    // The order of the copies matters, because the root listing expected in ReadsWhatMtoolsWrote
    // follows it. Tests that empty or overwrite these files count on their names and sizes as
    // well.
    const auto image = makeImage(GetParam().bits, GetParam().kib, GetParam().extra);
    EXPECT_TRUE(fx::copyIn(image, mLog, "::/QNPMEM.DAT").ok());
    EXPECT_TRUE(fx::makeDir(image, "::/SUB").ok());
    EXPECT_TRUE(fx::copyIn(image, mInner, "::/SUB/INNER.BIN").ok());
    EXPECT_TRUE(fx::copyIn(image, "long name", "::/a long file name.txt").ok());
    EXPECT_TRUE(fx::copyIn(image, mBig, "::/BIG.BIN").ok());
    return image;
  }
  // None of the three sizes is a multiple of 512, so each file ends inside a sector: 1500 is 2
  // sectors and 476 bytes, 700 is 1 and 188, 70000 is 136 and 368.
  const std::string mLog = fx::pattern(1500, 1);
  const std::string mInner = fx::pattern(700, 2);
  const std::string mBig = fx::pattern(70000, 3);
};

TEST_P(FatVolumeKinds, ReadsWhatMtoolsWrote) {
  ASSERT_EQ(mountFile(filledImage()), Fat::kOk);
  EXPECT_EQ(static_cast<int>(mVolumes[0].type), GetParam().bits == 12   ? 1
                                                : GetParam().bits == 16 ? 2
                                                                        : 3);

  std::vector<Listed> root;
  ASSERT_EQ(listDir("0:/", root), Fat::kOk);
  // The volume label is not listed; the long name is read past to its 8.3 name.
  EXPECT_EQ(root, (std::vector<Listed>{{"QNPMEM.DAT", false, 1500},
                                       {"SUB", true, 0},
                                       {"ALONGF~1.TXT", false, 9},
                                       {"BIG.BIN", false, 70000}}));
  std::vector<Listed> sub;
  ASSERT_EQ(listDir("0:/SUB", sub), Fat::kOk);
  EXPECT_EQ(sub, (std::vector<Listed>{{".", true, 0}, {"..", true, 0}, {"INNER.BIN", false, 700}}));

  // 511 and 513 make the reads drift across sector boundaries, 512 keeps them aligned, and 100000
  // asks for more than the file holds in a single call.
  for (const std::uint32_t piece : {1u, 511u, 512u, 513u, 4096u, 100000u}) {
    std::string big;
    ASSERT_EQ(readAll("0:/BIG.BIN", big, piece), Fat::kOk) << piece;
    EXPECT_TRUE(big == mBig) << "piece " << piece;
  }
  std::string log, inner, longNamed;
  EXPECT_EQ(readAll("0:/qnpmem.dat", log), Fat::kOk);  // names match in any case
  EXPECT_EQ(log, mLog);
  EXPECT_EQ(readAll("0:/SUB/INNER.BIN", inner), Fat::kOk);
  EXPECT_EQ(inner, mInner);
  EXPECT_EQ(readAll("0:/ALONGF~1.TXT", longNamed), Fat::kOk);
  EXPECT_EQ(longNamed, "long name");
}

TEST_P(FatVolumeKinds, SeeksAndReadsAcrossFragments) {
  const auto image = filledImage();
  // Free a gap in the middle of the data and fill it, so a new file's
  // chain jumps between runs of clusters.
  ASSERT_TRUE(fx::copyIn(image, fx::pattern(3000, 9), "::/GAP.BIN").ok());
  ASSERT_TRUE(fx::copyIn(image, fx::pattern(2000, 10), "::/AFTER.BIN").ok());
  ASSERT_TRUE(fx::run({"mdel", "-i", image.string(), "::/GAP.BIN"}).ok());
  const std::string frag = fx::pattern(40000, 11);
  ASSERT_TRUE(fx::copyIn(image, frag, "::/FRAG.BIN").ok());
  ASSERT_EQ(mountFile(image), Fat::kOk);

  std::string whole;
  ASSERT_EQ(readAll("0:/FRAG.BIN", whole, 8192), Fat::kOk);
  ASSERT_TRUE(whole == frag);

  Fat::FileObject f;
  ASSERT_EQ(Fat::f_open(&f, "0:/FRAG.BIN", Fat::kRead), Fat::kOk);
  // A FAT chain links forward, so the backward jumps cannot be done by stepping back along it.
  // Near the end the read is cut: at 39999 one byte is left, while at 35000 the full 3000 are
  // there.
  for (const std::uint32_t at : {39999u, 0u, 20000u, 513u, 35000u, 1u}) {
    ASSERT_EQ(Fat::f_lseek(&f, at), Fat::kOk);
    char buf[3000];
    std::uint32_t got = 0;
    ASSERT_EQ(Fat::f_read(&f, buf, sizeof buf, &got), Fat::kOk);
    const std::uint32_t expected = std::min<std::uint32_t>(sizeof buf, 40000 - at);
    ASSERT_EQ(got, expected) << at;
    EXPECT_EQ(std::string(buf, got), frag.substr(at, got)) << at;
  }
  // A read-only file stops at its end.
  EXPECT_EQ(Fat::f_lseek(&f, 50000), Fat::kOk);
  EXPECT_EQ(Fat::f_tell(&f), 40000u);
  EXPECT_EQ(Fat::f_close(&f), Fat::kOk);
}

TEST_P(FatVolumeKinds, MtoolsAndFsckAcceptWhatTheLayerWrote) {
  ASSERT_EQ(mountFile(filledImage()), Fat::kOk);
  const std::string written = fx::pattern(50000, 20);
  ASSERT_EQ(writeFile("0:/NEW.DAT", written, 777), Fat::kOk);
  ASSERT_EQ(Fat::f_mkdir("0:/LOGS"), Fat::kOk);
  ASSERT_EQ(Fat::f_mkdir("0:/LOGS/DEEP"), Fat::kOk);
  ASSERT_EQ(writeFile("0:/LOGS/DEEP/A.TXT", "hello"), Fat::kOk);
  // Emptying a file written by mtools and writing less into it.
  ASSERT_EQ(writeFile("0:/BIG.BIN", "short now"), Fat::kOk);
  // Overwriting in the middle and growing past the end with a seek.
  {
    Fat::FileObject f;
    ASSERT_EQ(Fat::f_open(&f, "0:/QNPMEM.DAT", Fat::kRead | Fat::kWrite), Fat::kOk);
    ASSERT_EQ(Fat::f_lseek(&f, 100), Fat::kOk);
    std::uint32_t done = 0;
    ASSERT_EQ(Fat::f_write(&f, "XYZ", 3, &done), Fat::kOk);
    // Seeking past the end of a writable file extends it: 1500 bytes grow to 6000, and the three
    // bytes written there make 6003.
    ASSERT_EQ(Fat::f_lseek(&f, 6000), Fat::kOk);
    ASSERT_EQ(Fat::f_write(&f, "END", 3, &done), Fat::kOk);
    EXPECT_EQ(Fat::f_size(&f), 6003u);
    ASSERT_EQ(Fat::f_close(&f), Fat::kOk);
  }
  std::string log = mLog;
  // The expected content replaces bytes 100 to 102 and fills the gap from 1500 to 5999 with 4500
  // zero bytes. The image must hold those zeros, so whatever the newly taken clusters held before
  // may not show through.
  log.replace(100, 3, "XYZ");
  log += std::string(6000 - 1500, '\0') + "END";

  // dump copies the disk, not the layer's memory, so it comes after the files are closed; data
  // still held in an open FileObject would be missing from it.
  const auto image = dump();
  const auto fsck = fx::check(image);
  EXPECT_TRUE(fsck.ok()) << fsck.output << fsck.errors;
  EXPECT_EQ(fx::typeFile(image, "::/NEW.DAT").output, written);
  EXPECT_EQ(fx::typeFile(image, "::/LOGS/DEEP/A.TXT").output, "hello");
  EXPECT_EQ(fx::typeFile(image, "::/BIG.BIN").output, "short now");
  EXPECT_EQ(fx::typeFile(image, "::/QNPMEM.DAT").output, log);
  const auto bare = fx::listBare(image, "::/LOGS");
  EXPECT_NE(bare.output.find("::/LOGS/DEEP"), std::string::npos) << bare.output << bare.errors;
  const auto deep = fx::listLong(image, "::/LOGS/DEEP");
  EXPECT_NE(deep.output.find("A        TXT         5"), std::string::npos) << deep.output;

  // And the layer reads its own writing back after a fresh mount.
  ASSERT_EQ(mountFile(image, 1), Fat::kOk);
  std::string back;
  ASSERT_EQ(readAll("1:/QNPMEM.DAT", back), Fat::kOk);
  EXPECT_TRUE(back == log);
}

TEST_P(FatVolumeKinds, SubdirectoryGrowsPastOneCluster) {
  ASSERT_EQ(mountFile(filledImage()), Fat::kOk);
  ASSERT_EQ(Fat::f_mkdir("0:/MANY"), Fat::kOk);
  // More entries than one cluster of the largest cluster size here holds.
  const int files = static_cast<int>(mVolumes[0].sectorsPerCluster) * 16 + 5;
  for (int i = 0; i < files; ++i) {
    const std::string name = "0:/MANY/F" + std::to_string(i) + ".TXT";
    ASSERT_EQ(writeFile(name.c_str(), std::to_string(i)), Fat::kOk) << i;
  }
  std::vector<Listed> many;
  ASSERT_EQ(listDir("0:/MANY", many), Fat::kOk);
  ASSERT_EQ(many.size(), static_cast<std::size_t>(files) + 2);
  EXPECT_EQ(many.back(), (Listed{"F" + std::to_string(files - 1) + ".TXT", false,
                                 static_cast<std::uint32_t>(std::to_string(files - 1).size())}));
  const auto image = dump();
  const auto fsck = fx::check(image);
  EXPECT_TRUE(fsck.ok()) << fsck.output;
  EXPECT_EQ(fx::typeFile(image, "::/MANY/F" + std::to_string(files - 1) + ".TXT").output,
            std::to_string(files - 1));
}

// The FAT type follows from the cluster count, so volume size and cluster size belong together.
// 2048 sectors stay below 4085 clusters for FAT12, 16384 sectors in pairs give about 8000 for
// FAT16, and 80000 single sectors leave more than the 65525 that FAT32 needs. Changing one number
// can change the type under test.
INSTANTIATE_TEST_SUITE_P(Types, FatVolumeKinds,
                         ::testing::Values(VolumeKind{12, 1024, {}},
                                           VolumeKind{16, 8192, {"-s", "2"}},
                                           VolumeKind{32, 40000, {"-s", "1"}}),
                         [](const auto& info) { return "Fat" + std::to_string(info.param.bits); });

TEST_F(FatLayerTest, FullVolumeShortensWritesAndRefusesGrowth) {
  const auto image = makeImage(12, 128);
  ASSERT_EQ(mountFile(image), Fat::kOk);
  Fat::FileObject f;
  ASSERT_EQ(Fat::f_open(&f, "0:/FILL.BIN", Fat::kWrite | Fat::kCreateNew), Fat::kOk);
  const std::string lots = fx::pattern(200 * 1024, 5);
  std::uint32_t done = 0;
  ASSERT_EQ(Fat::f_write(&f, lots.data(), static_cast<std::uint32_t>(lots.size()), &done),
            Fat::kOk);
  // clusterCount covers the data area alone. The FAT12 root directory lies outside it, so one file
  // can fill the whole area.
  const std::uint32_t capacity = mVolumes[0].clusterCount * mVolumes[0].sectorsPerCluster * 512;
  EXPECT_EQ(done, capacity);
  // No room to grow: the file stays as it was.
  EXPECT_EQ(Fat::f_lseek(&f, done + 10000), Fat::kDenied);
  EXPECT_EQ(Fat::f_size(&f), done);
  ASSERT_EQ(Fat::f_close(&f), Fat::kOk);
  // A new directory needs a cluster for its "." and ".." entries, so a free root entry is not
  // enough.
  EXPECT_EQ(Fat::f_mkdir("0:/NOROOM"), Fat::kDenied);

  const auto out = dump();
  EXPECT_TRUE(fx::check(out).ok()) << fx::check(out).output;
  EXPECT_TRUE(fx::typeFile(out, "::/FILL.BIN").output == lots.substr(0, done));
}

TEST_F(FatLayerTest, FailedGrowthGivesBackItsClusters) {
  const auto image = makeImage(12, 128);
  ASSERT_TRUE(fx::copyIn(image, "x", "::/A.TXT").ok());
  ASSERT_EQ(mountFile(image), Fat::kOk);
  Fat::FileObject f;
  ASSERT_EQ(Fat::f_open(&f, "0:/A.TXT", Fat::kRead | Fat::kWrite), Fat::kOk);
  // 10 MiB cannot fit in 128 KiB. Clusters claimed before the space ran out have to be released,
  // or fsck.fat would find them marked used without an owner. Size and position must also stay at
  // 1 and 0.
  EXPECT_EQ(Fat::f_lseek(&f, 10 * 1024 * 1024), Fat::kDenied);
  EXPECT_EQ(Fat::f_size(&f), 1u);
  EXPECT_EQ(Fat::f_tell(&f), 0u);
  ASSERT_EQ(Fat::f_close(&f), Fat::kOk);
  const auto out = dump();
  const auto fsck = fx::check(out);
  EXPECT_TRUE(fsck.ok()) << fsck.output;
  EXPECT_EQ(fx::typeFile(out, "::/A.TXT").output, "x");
}

TEST_F(FatLayerTest, FixedRootDirectoryFillsUp) {
  const auto image = makeImage(16, 8192, {"-s", "2", "-r", "16"});
  ASSERT_EQ(mountFile(image), Fat::kOk);
  // The count is read from the mounted volume because mkfs.fat may round the requested 16. The
  // bound confirms that the root is small enough to fill quickly.
  const std::uint32_t entries = mVolumes[0].rootEntries;
  ASSERT_LT(entries, 100u);
  // The volume label takes one entry.
  for (std::uint32_t i = 0; i + 1 < entries; ++i)
    ASSERT_EQ(writeFile(("0:/F" + std::to_string(i)).c_str(), "x"), Fat::kOk) << i;
  Fat::FileObject f;
  // On FAT16 the root is an area of fixed size and cannot grow by a cluster like a subdirectory,
  // so it refuses a new entry although free clusters remain. With 16 entries, the label and 15
  // files fill it.
  EXPECT_EQ(Fat::f_open(&f, "0:/ONEMORE", Fat::kWrite | Fat::kCreateAlways), Fat::kDenied);
  EXPECT_EQ(Fat::f_mkdir("0:/ONEMORE"), Fat::kDenied);
  EXPECT_TRUE(fx::check(dump()).ok());
}

TEST_F(FatLayerTest, FormatsVolumesThatToolsAccept) {
  // A clusterBytes of 0 leaves the choice to f_mkfs. In the last row 20000 sectors in clusters of
  // 8 make at most 2500 clusters, which is FAT12; 81920 sectors in clusters of 1 are enough for
  // FAT32.
  struct Case {
    std::uint32_t sectors;
    std::uint32_t clusterBytes;
    Fat::FatType type;
  };
  for (const Case& c :
       {Case{64, 0, Fat::FatType::kFat12}, Case{2048, 0, Fat::FatType::kFat12},
        Case{8192, 0, Fat::FatType::kFat16}, Case{65536, 0, Fat::FatType::kFat16},
        Case{81920, 512, Fat::FatType::kFat32}, Case{20000, 4096, Fat::FatType::kFat12}}) {
    SCOPED_TRACE(c.sectors);
    // The disk starts full of 0xA5, so a FAT or root directory that f_mkfs left uncleared would
    // show up as stray entries or chains.
    Fat::Fake::attach(0, Bytes(std::size_t{c.sectors} * 512, 0xA5));
    ASSERT_EQ(Fat::f_mkfs("0:", 1, c.clusterBytes), Fat::kOk);
    // Formatting needs no mounted volume. The mount afterwards makes the layer read the new
    // layout, since mVolumes[0] may still describe the disk of the previous case.
    ASSERT_EQ(Fat::f_mount(&mVolumes[0], "0:", 1), Fat::kOk);
    EXPECT_EQ(mVolumes[0].type, c.type);
    EXPECT_EQ(mVolumes[0].totalSectors, c.sectors);
    std::vector<Listed> root;
    ASSERT_EQ(listDir("0:/", root), Fat::kOk);
    EXPECT_TRUE(root.empty());
    ASSERT_EQ(Fat::f_mkdir("0:/D"), Fat::kOk);
    ASSERT_EQ(writeFile("0:/D/F.BIN", fx::pattern(1200, 4)), Fat::kOk);

    const auto image = dump();
    const auto fsck = fx::check(image);
    EXPECT_TRUE(fsck.ok()) << fsck.output << fsck.errors;
    const auto dir = fx::listLong(image, "::/D");
    EXPECT_TRUE(dir.ok()) << dir.errors;
    EXPECT_EQ(fx::typeFile(image, "::/D/F.BIN").output, fx::pattern(1200, 4));
  }
}

TEST_F(FatLayerTest, FormatRefusesWhatItCannotMake) {
  Fat::Fake::attach(0, Bytes(63 * 512));
  EXPECT_EQ(Fat::f_mkfs("0:", 1, 0), Fat::kMkfsAborted);
  Fat::Fake::attach(0, Bytes(4096 * 512));
  EXPECT_EQ(Fat::f_mkfs("0:", 0, 0), Fat::kInvalidParameter);     // partition tables
  EXPECT_EQ(Fat::f_mkfs("0:", 1, 1000), Fat::kInvalidParameter);  // not a power of two
  EXPECT_EQ(Fat::f_mkfs("10:", 1, 0), Fat::kInvalidDrive);
  // The fake lets three writes succeed and fails the next, so the format breaks off part way.
  Fat::Fake::disk(0).writesLeft = 3;
  EXPECT_EQ(Fat::f_mkfs("0:", 1, 0), Fat::kDiskError);
  EXPECT_EQ(Fat::f_mkfs("1:", 1, 0), Fat::kNotReady);  // no disk behind drive 1
}

TEST_F(FatLayerTest, PathsAndModes) {
  const auto image = makeImage(16, 8192, {"-s", "2"});
  ASSERT_TRUE(fx::copyIn(image, "data", "::/FILE.TXT").ok());
  ASSERT_TRUE(fx::copyIn(image, "ro", "::/RO.TXT").ok());
  ASSERT_TRUE(fx::run({"mattrib", "-i", image.string(), "+r", "::/RO.TXT"}).ok());
  ASSERT_TRUE(fx::makeDir(image, "::/DIR").ok());
  ASSERT_EQ(mountFile(image), Fat::kOk);

  struct Case {
    const char* path;
    std::uint8_t mode;
    Fat::Result expected;
  };
  // A missing last name gives kNoFile, a missing or non-directory name before it kNoPath, and a
  // name outside the 8.3 form kInvalidName. A drive without a volume gives kNotEnabled, while a
  // number that is no drive gives kInvalidDrive; 99999999999999 does not fit 32 bits and must not
  // wrap round to a real drive. The rows that succeed just read, so they leave the volume
  // unchanged for the rows after them.
  const Case cases[] = {
      {"0:/FILE.TXT", Fat::kRead, Fat::kOk},
      {"0:FILE.TXT", Fat::kRead, Fat::kOk},
      {"FILE.TXT", Fat::kRead, Fat::kOk},  // drive 0 without a prefix
      {"0:\\file.txt", Fat::kRead, Fat::kOk},
      {"0://DIR//..//FILE.TXT", Fat::kRead, Fat::kInvalidName},
      {"0:/NOPE.TXT", Fat::kRead, Fat::kNoFile},
      {"0:/NOPE/FILE.TXT", Fat::kRead, Fat::kNoPath},
      {"0:/FILE.TXT/X", Fat::kRead, Fat::kNoPath},
      {"0:/", Fat::kRead, Fat::kInvalidName},
      {"0:/DIR", Fat::kRead, Fat::kNoFile},
      {"0:/DIR", Fat::kWrite | Fat::kCreateAlways, Fat::kDenied},
      {"0:/RO.TXT", Fat::kRead, Fat::kOk},
      {"0:/RO.TXT", Fat::kRead | Fat::kWrite, Fat::kDenied},
      {"0:/RO.TXT", Fat::kWrite | Fat::kCreateAlways, Fat::kDenied},
      {"0:/FILE.TXT", Fat::kWrite | Fat::kCreateNew, Fat::kExist},
      {"0:/NAMETOOLONG.TXT", Fat::kRead, Fat::kInvalidName},
      {"0:/NAME.LONG", Fat::kRead, Fat::kInvalidName},
      {"0:/A.B.C", Fat::kRead, Fat::kInvalidName},
      {"0:/A*B", Fat::kRead, Fat::kInvalidName},
      {"0:/A B", Fat::kRead, Fat::kInvalidName},
      {"0:/.", Fat::kRead, Fat::kInvalidName},
      {"0:/.HIDDEN", Fat::kRead, Fat::kInvalidName},
      {"10:/FILE.TXT", Fat::kRead, Fat::kInvalidDrive},
      {"255:/FILE.TXT", Fat::kRead, Fat::kInvalidDrive},
      {"99999999999999:/FILE.TXT", Fat::kRead, Fat::kInvalidDrive},
      {"3:/FILE.TXT", Fat::kRead, Fat::kNotEnabled},
  };
  for (const Case& c : cases) {
    Fat::FileObject f;
    EXPECT_EQ(Fat::f_open(&f, c.path, c.mode), c.expected) << c.path;
    if (c.expected == Fat::kOk) {
      EXPECT_EQ(Fat::f_close(&f), Fat::kOk);
    }
  }
  EXPECT_EQ(Fat::f_open(nullptr, "0:/FILE.TXT", Fat::kRead), Fat::kInvalidObject);

  // A name in use gives kExist whether it is a file or a directory, and so does the root, which
  // f_open answers with kInvalidName.
  EXPECT_EQ(Fat::f_mkdir("0:/DIR"), Fat::kExist);
  EXPECT_EQ(Fat::f_mkdir("0:/FILE.TXT"), Fat::kExist);
  EXPECT_EQ(Fat::f_mkdir("0:/NOPE/SUB"), Fat::kNoPath);
  EXPECT_EQ(Fat::f_mkdir("0:/"), Fat::kExist);
  Fat::DirObject d;
  EXPECT_EQ(Fat::f_opendir(&d, "0:/FILE.TXT"), Fat::kNoPath);
  EXPECT_EQ(Fat::f_opendir(&d, "0:/NOPE"), Fat::kNoPath);

  // Access follows the mode the file was opened with.
  Fat::FileObject w;
  ASSERT_EQ(Fat::f_open(&w, "0:/new.txt", Fat::kWrite | Fat::kCreateNew), Fat::kOk);
  char buf[4];
  std::uint32_t n = 0;
  // A mode without kRead refuses reads, and one without kWrite refuses writes. The refused call
  // must leave the object usable, since the next call on it has to succeed.
  EXPECT_EQ(Fat::f_read(&w, buf, 4, &n), Fat::kDenied);
  EXPECT_EQ(Fat::f_write(&w, "abcd", 4, &n), Fat::kOk);
  EXPECT_EQ(Fat::f_close(&w), Fat::kOk);
  EXPECT_EQ(Fat::f_close(&w), Fat::kInvalidObject);  // closed already
  Fat::FileObject r;
  ASSERT_EQ(Fat::f_open(&r, "0:/NEW.TXT", Fat::kRead), Fat::kOk);
  EXPECT_EQ(Fat::f_write(&r, "x", 1, &n), Fat::kDenied);
  EXPECT_EQ(Fat::f_read(&r, buf, 4, &n), Fat::kOk);
  EXPECT_EQ(std::string(buf, n), "abcd");
  EXPECT_EQ(Fat::f_close(&r), Fat::kOk);

  std::vector<Listed> root;
  ASSERT_EQ(listDir("0:", root), Fat::kOk);
  EXPECT_EQ(root.back(), (Listed{"NEW.TXT", false, 4}));  // stored in upper case
}

TEST_F(FatLayerTest, ObjectsGoStaleWithTheirMount) {
  const auto image = makeImage(12, 1024);
  ASSERT_TRUE(fx::copyIn(image, "abc", "::/A.TXT").ok());
  ASSERT_EQ(mountFile(image), Fat::kOk);
  Fat::FileObject f;
  Fat::DirObject d;
  ASSERT_EQ(Fat::f_open(&f, "0:/A.TXT", Fat::kRead), Fat::kOk);
  ASSERT_EQ(Fat::f_opendir(&d, "0:/"), Fat::kOk);
  // The same Volume and the same disk are used again, yet objects opened before must stop working:
  // what they remember belongs to the earlier mount.
  ASSERT_EQ(Fat::f_mount(&mVolumes[0], "0:", 1), Fat::kOk);  // mounted again
  char buf[3];
  std::uint32_t n = 0;
  Fat::FileInfo info;
  EXPECT_EQ(Fat::f_read(&f, buf, 3, &n), Fat::kInvalidObject);
  EXPECT_EQ(Fat::f_readdir(&d, &info), Fat::kInvalidObject);
  ASSERT_EQ(Fat::f_open(&f, "0:/A.TXT", Fat::kRead), Fat::kOk);
  ASSERT_EQ(Fat::f_mount(nullptr, "0:", 0), Fat::kOk);  // unregistered
  EXPECT_EQ(Fat::f_read(&f, buf, 3, &n), Fat::kInvalidObject);
  EXPECT_EQ(Fat::f_close(&f), Fat::kInvalidObject);
  EXPECT_EQ(Fat::f_open(&f, "0:/A.TXT", Fat::kRead), Fat::kNotEnabled);
  // Registered without mounting: the first use mounts.
  ASSERT_EQ(Fat::f_mount(&mVolumes[0], "0:", 0), Fat::kOk);
  // Option 0 resets the Volume and puts off reading the disk, so a bad volume would be reported by
  // the first access instead of by f_mount. Here readAll triggers the mount.
  EXPECT_EQ(mVolumes[0].type, Fat::FatType::kNone);
  std::string back;
  EXPECT_EQ(readAll("0:/A.TXT", back), Fat::kOk);
  EXPECT_EQ(back, "abc");
}

TEST_F(FatLayerTest, DiskFailuresAreReported) {
  const auto image = makeImage(16, 8192, {"-s", "2"});
  const std::string content = fx::pattern(20000, 7);
  ASSERT_TRUE(fx::copyIn(image, content, "::/DATA.BIN").ok());
  const Bytes bytes = fx::readBytes(image);
  const fx::Layout layout = fx::layoutOf(bytes);
  const std::uint32_t first =
      fx::entryCluster(bytes, layout, fx::findRootEntry(bytes, layout, "DATA    BIN"));
  // The fake's failReadAt takes a sector number, so the byte offset of the first cluster is
  // divided by 512.
  const std::int64_t dataSector = static_cast<std::int64_t>(fx::clusterOffset(layout, first) / 512);

  // The boot sector cannot be read.
  Fat::Fake::attach(0, bytes).failReadAt = 0;
  EXPECT_EQ(Fat::f_mount(&mVolumes[0], "0:", 1), Fat::kDiskError);

  // A data sector cannot be read: the read fails, the file stays closed cleanly.
  ASSERT_EQ(mountBytes(bytes), Fat::kOk);
  // The fault is set after mounting, as mountBytes attaches the disk anew. Sector 5 of the file
  // starts at byte 2560, inside the first 4096-byte read.
  Fat::Fake::disk(0).failReadAt = dataSector + 5;
  std::string got;
  EXPECT_EQ(readAll("0:/DATA.BIN", got), Fat::kDiskError);

  // Writes fail half way: the error comes back instead of a short success.
  ASSERT_EQ(mountBytes(bytes), Fat::kOk);
  // 30000 bytes need 59 sectors, so four writes cannot finish the file. Setting -1 afterwards
  // lifts the limit.
  Fat::Fake::disk(0).writesLeft = 4;
  EXPECT_EQ(writeFile("0:/NEW.BIN", fx::pattern(30000, 8), 4096), Fat::kDiskError);
  Fat::Fake::disk(0).writesLeft = -1;
  EXPECT_EQ(Fat::f_mkdir("0:/OK"), Fat::kOk);  // the volume stays usable
}

// Broken volumes: each case patches a good image and names what every
// access to the damaged object must give. None may hang or read outside.
TEST_F(FatLayerTest, BrokenChainsAndEntriesEndInErrors) {
  // The damage is repeated for each FAT width, since entries of 12, 16 and 32 bits are stored
  // differently. One sector per cluster makes the file exactly five clusters long.
  for (const int bits : {12, 16, 32}) {
    SCOPED_TRACE(bits);
    const auto image = makeImage(bits, bits == 32 ? 40000 : bits == 16 ? 4096 : 2048, {"-s", "1"});
    const std::string content = fx::pattern(5 * 512, 3);  // five clusters
    ASSERT_TRUE(fx::copyIn(image, content, "::/QNPMEM.DAT").ok());
    ASSERT_TRUE(fx::makeDir(image, "::/SUB").ok());
    const Bytes good = fx::readBytes(image);
    const fx::Layout l = fx::layoutOf(good);
    const std::size_t entry = fx::findRootEntry(good, l, "QNPMEM  DAT");
    const std::size_t subEntry = fx::findRootEntry(good, l, "SUB        ");
    ASSERT_NE(entry, std::string::npos);
    ASSERT_NE(subEntry, std::string::npos);
    const std::uint32_t c1 = fx::entryCluster(good, l, entry);
    // Two links on from the first cluster is the third of five, so the chain is good for 1536
    // bytes and breaks in the middle.
    const std::uint32_t c3 = fx::fatEntry(good, l, fx::fatEntry(good, l, c1));
    const std::uint32_t sub = fx::entryCluster(good, l, subEntry);
    // Clusters are numbered from 2, so clusterCount + 1 is the last. With 100 clusters they run
    // from 2 to 101, and this gives 102.
    const std::uint32_t beyond = l.clusterCount + 2;

    struct Case {
      const char* what;
      std::function<void(Bytes&)> damage;
      const char* path;  // read as a file, or listed when it ends in '/'
    };
    // With c3 linked to itself the chain still yields five clusters for 2560 bytes, so counting
    // bytes alone would end in success with wrong content. Byte 31 is the top of the little-endian
    // size at 28, so 0x7F turns 0x00000A00 into 0x7F000A00. Cluster 0 in the SUB entry must be an
    // error and not be taken for the root, as it is in a ".." entry. The lambdas capture locals of
    // this pass by reference, so the table must not outlive it.
    const std::vector<Case> cases = {
        {"chain looping on itself", [&](Bytes& b) { fx::setFatEntry(b, l, c3, c3); },
         "0:/QNPMEM.DAT"},
        {"chain looping back", [&](Bytes& b) { fx::setFatEntry(b, l, c3, c1); }, "0:/QNPMEM.DAT"},
        {"chain beyond the volume", [&](Bytes& b) { fx::setFatEntry(b, l, c3, beyond); },
         "0:/QNPMEM.DAT"},
        {"chain through a free cluster", [&](Bytes& b) { fx::setFatEntry(b, l, c3, 0); },
         "0:/QNPMEM.DAT"},
        {"chain through a reserved value", [&](Bytes& b) { fx::setFatEntry(b, l, c3, 1); },
         "0:/QNPMEM.DAT"},
        {"chain shorter than the size", [&](Bytes& b) { fx::setFatEntry(b, l, c3, 0x0FFFFFFF); },
         "0:/QNPMEM.DAT"},
        {"entry beyond the volume", [&](Bytes& b) { fx::setEntryCluster(b, l, entry, beyond); },
         "0:/QNPMEM.DAT"},
        {"entry at cluster 1", [&](Bytes& b) { fx::setEntryCluster(b, l, entry, 1); },
         "0:/QNPMEM.DAT"},
        {"size without clusters", [&](Bytes& b) { fx::setEntryCluster(b, l, entry, 0); },
         "0:/QNPMEM.DAT"},
        {"size beyond the volume", [&](Bytes& b) { b[entry + 31] = 0x7F; }, "0:/QNPMEM.DAT"},
        {"directory looping on itself", [&](Bytes& b) { fx::setFatEntry(b, l, sub, sub); },
         "0:/SUB/"},
        {"directory beyond the volume",
         [&](Bytes& b) { fx::setEntryCluster(b, l, subEntry, beyond); }, "0:/SUB/"},
        {"directory at cluster 0", [&](Bytes& b) { fx::setEntryCluster(b, l, subEntry, 0); },
         "0:/SUB/"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      Bytes bad = good;
      c.damage(bad);
      // Mounting still succeeds, because the boot sector is intact; the damage has to be reported
      // on access to the object.
      ASSERT_EQ(mountBytes(bad), Fat::kOk);
      const std::string path = c.path;
      if (path.back() == '/') {
        std::vector<Listed> listed;
        // SUB holds just "." and "..", so its end mark lies in its first cluster. The self-loop
        // therefore has to be found by checking the chain, not by reading entries until something
        // goes wrong.
        EXPECT_EQ(listDir(c.path, listed), Fat::kInternalError);
        EXPECT_EQ(Fat::f_mkdir("0:/SUB/NEW"), Fat::kInternalError);
        Fat::FileObject f;
        EXPECT_EQ(Fat::f_open(&f, "0:/SUB/NEW", Fat::kWrite | Fat::kCreateAlways),
                  Fat::kInternalError);
      } else {
        std::string got;
        EXPECT_EQ(readAll(c.path, got), Fat::kInternalError);
        Fat::FileObject f;
        // Emptying the file means freeing its chain. Following a damaged link there could free
        // clusters that belong to something else, so the open has to fail.
        EXPECT_EQ(Fat::f_open(&f, c.path, Fat::kWrite | Fat::kCreateAlways), Fat::kInternalError);
      }
      // The rest of the volume stays usable.
      std::vector<Listed> root;
      EXPECT_EQ(listDir("0:/", root), Fat::kOk);
    }
  }
}

TEST_F(FatLayerTest, BrokenFat32RootEndsInErrors) {
  const auto image = makeImage(32, 40000, {"-s", "1"});
  Bytes bad = fx::readBytes(image);
  const fx::Layout l = fx::layoutOf(bad);
  // On FAT32 the root is a cluster chain and can be damaged like one; here its first cluster links
  // to itself.
  fx::setFatEntry(bad, l, l.rootCluster, l.rootCluster);
  ASSERT_EQ(mountBytes(bad), Fat::kOk);
  std::vector<Listed> root;
  EXPECT_EQ(listDir("0:/", root), Fat::kInternalError);
  EXPECT_EQ(Fat::f_mkdir("0:/X"), Fat::kInternalError);
  Fat::FileObject f;
  EXPECT_EQ(Fat::f_open(&f, "0:/X", Fat::kWrite | Fat::kCreateAlways), Fat::kInternalError);
}

TEST_F(FatLayerTest, ImpossibleBootSectorsAreNoFileSystem) {
  const Bytes fat16 = fx::readBytes(makeImage(16, 8192, {"-s", "2"}));
  const Bytes fat32 = fx::readBytes(makeImage(32, 40000, {"-s", "1"}));
  // Boot sector fields are little-endian: 1024 is stored as 00 04, and set32 writes 16385 as 01 40
  // 00 00.
  auto set16 = [](Bytes& b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
  };
  auto set32 = [&](Bytes& b, std::size_t at, std::uint32_t v) {
    set16(b, at, v);
    set16(b, at + 2, v >> 16);
  };
  struct Case {
    const char* what;
    bool onFat32;
    std::function<void(Bytes&)> damage;
  };
  // In the root entry row, 513 entries of 32 bytes are 16416 bytes, which is not a multiple of
  // 512. A FAT of 2 sectors has room for 512 16-bit entries, far fewer than the roughly 8000
  // clusters need.
  const std::vector<Case> cases = {
      {"no signature", false, [&](Bytes& b) { b[510] = 0; }},
      {"1024-byte sectors", false, [&](Bytes& b) { set16(b, 11, 1024); }},
      {"no sectors per cluster", false, [&](Bytes& b) { b[13] = 0; }},
      {"3 sectors per cluster", false, [&](Bytes& b) { b[13] = 3; }},
      {"no reserved sectors", false, [&](Bytes& b) { set16(b, 14, 0); }},
      {"no FAT", false, [&](Bytes& b) { b[16] = 0; }},
      {"three FATs", false, [&](Bytes& b) { b[16] = 3; }},
      {"root entries not filling sectors", false, [&](Bytes& b) { set16(b, 17, 513); }},
      {"no root directory", false, [&](Bytes& b) { set16(b, 17, 0); }},
      {"no sectors", false,
       [&](Bytes& b) {
         // A 16-bit sector count of 0 refers the reader to the 32-bit count at offset 32, so both
         // have to be 0 for a volume without sectors.
         set16(b, 19, 0);
         set32(b, 32, 0);
       }},
      {"more sectors than the disk", false,
       [&](Bytes& b) {
         set16(b, 19, 0);
         // 8192 KiB are 16384 sectors, so this claims one more than the disk has.
         set32(b, 32, 16385);
       }},
      {"FAT of no sectors", false, [&](Bytes& b) { set16(b, 22, 0); }},
      {"FAT too small for the clusters", false, [&](Bytes& b) { set16(b, 22, 2); }},
      {"structures beyond the volume", false, [&](Bytes& b) { set16(b, 14, 0xFFFF); }},
      {"FAT32 with a fixed root", true, [&](Bytes& b) { set16(b, 17, 512); }},
      {"FAT32 root cluster 0", true, [&](Bytes& b) { set32(b, 44, 0); }},
      {"FAT32 root beyond the volume", true, [&](Bytes& b) { set32(b, 44, 0x0FFFFFF0); }},
      {"FAT32 unknown version", true, [&](Bytes& b) { set16(b, 42, 1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bad = c.onFat32 ? fat32 : fat16;
    c.damage(bad);
    EXPECT_EQ(mountBytes(bad), Fat::kNoFileSystem);
    Fat::FileObject f;
    // The failed mount leaves the drive registered, so the open answers kNoFileSystem again and
    // not kNotEnabled.
    EXPECT_EQ(Fat::f_open(&f, "0:/X", Fat::kWrite | Fat::kCreateAlways), Fat::kNoFileSystem);
  }
  // A disk cut short of its volume.
  Bytes cut = fat16;
  // The boot sector survives and still claims 16384 sectors, of which 8192 are left.
  cut.resize(cut.size() / 2);
  EXPECT_EQ(mountBytes(cut), Fat::kNoFileSystem);
  // A FAT32 free-cluster record that lies is only a hint.
  Bytes lying = fat32;
  // Sector 1 holds the free-cluster count at offset 488. Setting it to 0 claims a full volume, so
  // the write below succeeds just when the layer looks for space in the FAT itself.
  set32(lying, 512 + 488, 0);
  ASSERT_EQ(mountBytes(lying), Fat::kOk);
  EXPECT_EQ(writeFile("0:/STILL.TXT", "room"), Fat::kOk);
  const auto fsck = fx::check(dump());
  EXPECT_TRUE(fsck.ok()) << fsck.output;
}

}  // namespace
