// Tests of the zip archive writer. Archives are read back by independent
// readers: Python's zipfile module and unzip's integrity test.
#include "common/Zipper.h"

#include <gtest/gtest.h>
#include <minizip/zip.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <array>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <optional>
#include <sstream>
#include <vector>

#include "TestHelpers.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace {

using CommonTest::ScopedTimeZone;
using TestSupport::LogCapture;
using TestSupport::TempDir;

// Adds files and directories to archives in temporary directories, then checks the returned
// status, the log and the stored entries. readWithPython prints one tab-separated line per entry
// and parses it into an Entry; contents travel as hexadecimal digits so that binary data survives
// the text pipe, and this function puts the expected bytes into the same form. setModificationTime
// fixes a file's time and localDosText predicts how the archive shows it. The tests that read
// archives back need python3, and some also unzip, on the search path.
std::string hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 0xF];
  }
  return out;
}

// An entry as the reader reports it. compressType is the zip method number, where 8 means deflate.
struct Entry {
  std::string name;
  int compressType;
  std::string dateTime;  // "Y-M-D h:m:s" as stored (local time, 2 s steps)
  std::string contentHex;
};

// Lists the archive with Python's zipfile module, which also checks each
// entry's CRC when reading it.
std::optional<std::vector<Entry>> readWithPython(const std::filesystem::path& archive) {
  // The shell receives this script inside double quotes, so its Python strings use single quotes;
  // a double quote, a dollar sign or a backtick in it would be taken by the shell. The doubled
  // backslashes reach Python as \t and \n.
  const std::string script =
      "import sys, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1])\n"
      "for i in z.infolist():\n"
      "    d = i.date_time\n"
      "    print('%s\\t%d\\t%d-%d-%d %d:%d:%d\\t%s' % (i.filename, i.compress_type,"
      " d[0], d[1], d[2], d[3], d[4], d[5], z.read(i).hex()))\n"
      "print('END')\n";
  const std::string out =
      CommonTest::runCommand("python3 -c \"" + script + "\" '" + archive.string() + "' 2>&1");
  // END is printed last, so its absence means that the script broke off, even if some entries were
  // already listed. Python's error text is then in out as well, because the command joins standard
  // error to its output.
  if (out.find("END\n") == std::string::npos) {
    ADD_FAILURE() << "python could not read the archive: " << out;
    return std::nullopt;
  }
  std::vector<Entry> entries;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line) && line != "END") {
    std::istringstream fields(line);
    Entry e;
    std::string type;
    std::getline(fields, e.name, '\t');
    std::getline(fields, type, '\t');
    std::getline(fields, e.dateTime, '\t');
    // An empty entry has nothing after the last tab. This read then fails and leaves contentHex
    // empty, which is what the missing-file test expects.
    std::getline(fields, e.contentHex, '\t');
    e.compressType = std::stoi(type);
    entries.push_back(e);
  }
  return entries;
}

bool unzipTestPasses(const std::filesystem::path& archive) {
  // runCommand gives no exit status, so the verdict is read from the printed text. If unzip cannot
  // be started the phrase is absent and the result is false.
  return CommonTest::runCommand("unzip -tq '" + archive.string() + "' 2>&1")
             .find("No errors detected") != std::string::npos;
}

void setModificationTime(const std::filesystem::path& file, std::time_t when) {
  struct utimbuf times {
    when, when
  };
  // A failing ASSERT leaves only this helper; the calling test goes on.
  ASSERT_EQ(::utime(file.c_str(), &times), 0);
}

// Zip times advance in steps of two seconds, so an odd second is rounded down: 41 / 2 * 2 = 40.
// The result depends on the current TZ, so it must be computed under the zone in which the file
// was added.
std::string localDosText(std::time_t when) {
  std::tm tm{};
  localtime_r(&when, &tm);
  std::ostringstream out;
  out << tm.tm_year + 1900 << "-" << tm.tm_mon + 1 << "-" << tm.tm_mday << " " << tm.tm_hour << ":"
      << tm.tm_min << ":" << (tm.tm_sec / 2) * 2;
  return out.str();
}

std::string patterned(std::size_t size) {
  std::string s;
  // i * 7 alone would repeat every 256 bytes; with i / 3 added the pattern repeats after 384. It
  // stays regular enough for deflate to shrink it, which the size check of the first test relies
  // on.
  for (std::size_t i = 0; i < size; ++i) s += static_cast<char>((i * 7 + i / 3) & 0xFF);
  return s;
}

TEST(ZipperTest, TwoFilesMakeOneArchiveWithNamesContentsAndTimes) {
  // This zone is five and a half hours from UTC, so a time stored as UTC would be wrong in both
  // hour and minute.
  ScopedTimeZone zone("IST-5:30");
  TempDir dir;
  std::filesystem::create_directories(dir / "logs" / "deep");
  const auto first = dir / "logs" / "deep" / "first.log";
  const auto second = dir / "second.bin";
  const std::string big = patterned(100000);  // several copy buffers
  TestSupport::writeFile(first, "first log\n");
  TestSupport::writeFile(second, big);
  const std::time_t t1 = 1614834368;  // an even second
  const std::time_t t2 = 1600000000;
  setModificationTime(first, t1);
  setModificationTime(second, t2);

  const auto archive = dir / "out.zip";
  Zipper::Zipper zipper(archive.string());
  // Construction creates no file; the archive appears with the first file added.
  EXPECT_FALSE(std::filesystem::exists(archive));
  EXPECT_EQ(zipper.addFileToArchive(first.string()), 0);
  EXPECT_EQ(zipper.addFileToArchive(second.string()), 0);

  // The zipper still exists here. The archive can be read because it is complete after each add,
  // not only once the object is destroyed.
  const auto entries = readWithPython(archive);
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ((*entries)[0].name, "first.log");
  EXPECT_EQ((*entries)[0].compressType, 8);
  EXPECT_EQ((*entries)[0].dateTime, localDosText(t1));
  EXPECT_EQ((*entries)[0].contentHex, hex("first log\n"));
  EXPECT_EQ((*entries)[1].name, "second.bin");
  EXPECT_EQ((*entries)[1].compressType, 8);
  EXPECT_EQ((*entries)[1].dateTime, localDosText(t2));
  EXPECT_EQ((*entries)[1].contentHex, hex(big));
  EXPECT_TRUE(unzipTestPasses(archive));
  // Deflated: the patterned data shrinks.
  EXPECT_LT(std::filesystem::file_size(archive), big.size());
}

TEST(ZipperTest, ExistingArchiveIsAddedTo) {
  TempDir dir;
  TestSupport::writeFile(dir / "a.txt", "A");
  TestSupport::writeFile(dir / "b.txt", "B");
  const auto archive = dir / "out.zip";
  {
    // The inner scope destroys the first writer, so the second has only the file on disk to go by.
    Zipper::Zipper zipper(archive.string());
    ASSERT_EQ(zipper.addFileToArchive((dir / "a.txt").string()), 0);
  }
  Zipper::Zipper later(archive.string());
  ASSERT_EQ(later.addFileToArchive((dir / "b.txt").string()), 0);
  const auto entries = readWithPython(archive);
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ((*entries)[0].name, "a.txt");
  EXPECT_EQ((*entries)[1].name, "b.txt");
  EXPECT_EQ((*entries)[1].contentHex, hex("B"));
}

TEST(ZipperTest, MissingFileLeavesAnEmptyEntryAndTheFailureSticks) {
  TempDir dir;
  TestSupport::writeFile(dir / "real.txt", "real");
  const auto archive = dir / "out.zip";
  const std::string missing = (dir / "missing.txt").string();
  LogCapture log;
  Zipper::Zipper zipper(archive.string());
  // The entry is begun before the source file turns out to be missing, which is why an empty
  // "missing.txt" is found in the archive below.
  EXPECT_EQ(zipper.addFileToArchive(missing), -1);
  EXPECT_TRUE(log.contains("error in opening " + missing + " for reading"));
  // This file is stored in full, as the contents below show, but the result still reports the
  // earlier failure. A nonzero result therefore does not say that this very file is absent.
  EXPECT_EQ(zipper.addFileToArchive((dir / "real.txt").string()), -1);
  // A status of 0 does not clear a failure, while a new error code, as in the next line, replaces
  // the old one.
  EXPECT_EQ(zipper.setStatus(0), -1);
  EXPECT_EQ(zipper.setStatus(-104), -104);

  const auto entries = readWithPython(archive);
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ((*entries)[0].name, "missing.txt");
  EXPECT_EQ((*entries)[0].contentHex, "");
  EXPECT_EQ((*entries)[1].name, "real.txt");
  EXPECT_EQ((*entries)[1].contentHex, hex("real"));
}

TEST(ZipperTest, ReadErrorIsAFailureNotAShortEntry) {
  TempDir dir;
  std::filesystem::create_directories(dir / "adir");
  LogCapture log;
  Zipper::Zipper zipper((dir / "out.zip").string());
  // A directory opens for reading but every read fails.
  EXPECT_EQ(zipper.addFileToArchive((dir / "adir").string()), -1);
  // A failed read and the end of a file both deliver no bytes. Unless the two are told apart, the
  // directory would pass for an empty file.
  EXPECT_TRUE(log.contains("error in reading"));
}

TEST(ZipperTest, ArchiveThatCannotBeCreatedGivesParameterError) {
  TempDir dir;
  TestSupport::writeFile(dir / "a.txt", "A");
  const std::string archive = (dir / "no" / "such" / "out.zip").string();
  LogCapture log;
  Zipper::Zipper zipper(archive);
  EXPECT_EQ(zipper.addFileToArchive((dir / "a.txt").string()), ZIP_PARAMERROR);
  EXPECT_TRUE(log.contains("Error opening/creating zip file: " + archive + ". mode=0"));
  // Closing is attempted although opening failed, so a second message follows the first.
  EXPECT_TRUE(log.contains("error in closing " + archive));
}

TEST(ZipperTest, ExistingFileThatIsNoArchiveIsLeftAlone) {
  TempDir dir;
  TestSupport::writeFile(dir / "a.txt", "A");
  const auto archive = dir / "out.zip";
  TestSupport::writeFile(archive, "this is not a zip archive");
  LogCapture log;
  Zipper::Zipper zipper(archive.string());
  EXPECT_EQ(zipper.addFileToArchive((dir / "a.txt").string()), ZIP_PARAMERROR);
  // Mode 2 is minizip's way of adding to an existing archive and is used because the file exists;
  // mode 0, seen in the test above, creates one. Falling back to mode 0 here would overwrite the
  // file's content.
  EXPECT_TRUE(log.contains("mode=2"));
  EXPECT_EQ(TestSupport::readFile(archive), "this is not a zip archive");
}

TEST(ZipperTest, DirectoryAddsItsRegularFilesOnly) {
  TempDir dir;
  const auto logs = dir / "logs";
  std::filesystem::create_directories(logs / "sub");
  TestSupport::writeFile(logs / "one.log", "1");
  TestSupport::writeFile(logs / "two.log", "22");
  TestSupport::writeFile(logs / "sub" / "three.log", "333");
  const auto archive = dir / "out.zip";
  Zipper::Zipper zipper(archive.string());
  EXPECT_TRUE(zipper.addDirectoryToArchive(logs.string()));
  const auto entries = readWithPython(archive);
  ASSERT_TRUE(entries);
  std::vector<std::string> names;
  for (const auto& e : *entries) names.push_back(e.name);
  // A directory is listed in no specified order, so the names are sorted before the comparison.
  // The search does not descend: "three.log" in the subdirectory is left out.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"one.log", "two.log"}));
  EXPECT_TRUE(unzipTestPasses(archive));
}

TEST(ZipperTest, MissingPathOrPlainFileAddsNothing) {
  TempDir dir;
  TestSupport::writeFile(dir / "plain.txt", "x");
  const auto archive = dir / "out.zip";
  Zipper::Zipper zipper(archive.string());
  // True means that no file failed, not that something was added; in both cases here not even an
  // archive is created.
  EXPECT_TRUE(zipper.addDirectoryToArchive((dir / "nowhere").string()));
  EXPECT_TRUE(zipper.addDirectoryToArchive((dir / "plain.txt").string()));
  EXPECT_FALSE(std::filesystem::exists(archive));
}

TEST(ZipperTest, DirectoryStopsAtTheFirstFileThatFails) {
  TempDir dir;
  const auto logs = dir / "logs";
  std::filesystem::create_directories(logs);
  TestSupport::writeFile(logs / "one.log", "1");
  LogCapture log;
  // The archive cannot be created, so the first file fails.
  Zipper::Zipper zipper((dir / "missing-dir" / "out.zip").string());
  EXPECT_FALSE(zipper.addDirectoryToArchive(logs.string()));
  EXPECT_TRUE(log.contains(
      "VarkelDeviceServiceImplementation::addDirectoryToArchive: can not add log file " +
      (logs / "one.log").string()));
}

TEST(ZipperTest, UnreadableFileInDirectoryFails) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not stop root from reading";
  TempDir dir;
  const auto logs = dir / "logs";
  std::filesystem::create_directories(logs);
  TestSupport::writeFile(logs / "secret.log", "s");
  ::chmod((logs / "secret.log").c_str(), 0);
  Zipper::Zipper zipper((dir / "out.zip").string());
  // The file is still listed as a regular file and fails only when it is opened. One such failure
  // makes the result for the whole directory false.
  EXPECT_FALSE(zipper.addDirectoryToArchive(logs.string()));
}

TEST(ZipperTest, FiletimeUsesLocalModificationTime) {
  TempDir dir;
  const auto file = dir / "f";
  TestSupport::writeFile(file, "x");
  const std::time_t when = 1435752000;  // 2015-07-01 12:00:00 UTC
  setModificationTime(file, when);
  struct Case {
    const char* zone;
    unsigned hour;
    unsigned minute;
  };
  // The sign in a POSIX zone text is reversed, so "IST-5:30" is ahead of UTC and noon becomes
  // 17:30. The last zone is one hour ahead and in July one more for summer time, which gives
  // 14:00.
  for (const Case& c :
       {Case{"UTC0", 12, 0}, Case{"IST-5:30", 17, 30}, Case{"CET-1CEST,M3.5.0,M10.5.0/3", 14, 0}}) {
    SCOPED_TRACE(c.zone);
    ScopedTimeZone zone(c.zone);
    tm_zip t{};
    // A marker value: filetime leaves the third argument untouched, and the calls below pass a
    // null pointer for it.
    unsigned long dosDate = 12345;
    EXPECT_EQ(Zipper::filetime(file.c_str(), &t, &dosDate), 1u);
    EXPECT_EQ(dosDate, 12345u);
    // Years count from 1900 and months from 0, so 115 and 6 stand for July 2015.
    EXPECT_EQ(t.tm_year, 115u);
    EXPECT_EQ(t.tm_mon, 6u);
    EXPECT_EQ(t.tm_mday, 1u);
    EXPECT_EQ(t.tm_hour, c.hour);
    EXPECT_EQ(t.tm_min, c.minute);
  }
  // Time 0 falls in 1970 under UTC; in a zone behind UTC it would still be 1969 and the year below
  // would be 69.
  ScopedTimeZone utc("UTC0");
  tm_zip t{};
  EXPECT_EQ(Zipper::filetime((dir / "missing").c_str(), &t, nullptr), 0u);
  // The structure is filled even when the file is missing, with the time 0. Only the returned 0
  // tells a caller that the time is not the file's own.
  EXPECT_EQ(t.tm_year, 70u);
  EXPECT_EQ(Zipper::filetime("-", &t, nullptr), 0u);
  // A path with a slash at its end is still found.
  EXPECT_EQ(Zipper::filetime((dir.path().string() + "/").c_str(), &t, nullptr), 1u);
}

}  // namespace
