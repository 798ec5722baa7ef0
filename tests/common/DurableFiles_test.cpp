// Tests of the durable write: the steps it takes on the real file system,
// and a failure at each step, injected through the seam or met for real.
#include "common/DurableFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <system_error>

#include "FaultyDurableFiles.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using CommonTest::FaultyDurableFiles;
using Step = FaultyDurableFiles::Step;
using TestSupport::readFile;
using TestSupport::TempDir;

TEST(DurableWrite, WritesFlushesRenamesAndFlushesTheDirectory) {
  TempDir dir;
  FaultyDurableFiles files;
  files.writeDurably(dir / "data.xml", "new content");
  EXPECT_EQ(readFile(dir / "data.xml"), "new content");
  EXPECT_FALSE(fs::exists(dir / "data.xml.tmp"));
  EXPECT_EQ(files.steps,
            (std::vector<std::string>{"write data.xml.tmp", "rename data.xml", "sync"}));
  // Over an existing file, and through the shared real file system.
  Util::DurableFiles::system()->writeDurably(dir / "data.xml", "newer");
  EXPECT_EQ(readFile(dir / "data.xml"), "newer");
}

TEST(DurableWrite, AFailureAtEachStepIsReportedAndLeavesAWholeFile) {
  const struct {
    Step step;
    bool oldContentStays;  // after the rename the new content is in place, whole
  } cases[] = {
      {Step::Create, true},
      {Step::TornWrite, true},
      {Step::Rename, true},
      {Step::SyncDirectory, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.step));
    TempDir dir;
    TestSupport::writeFile(dir / "data.xml", "old content");
    FaultyDurableFiles files;
    files.fail = c.step;
    EXPECT_ANY_THROW(files.writeDurably(dir / "data.xml", "new content, longer than the old"));
    EXPECT_EQ(readFile(dir / "data.xml"),
              c.oldContentStays ? "old content" : "new content, longer than the old");
    EXPECT_FALSE(fs::exists(dir / "data.xml.tmp"));
  }
}

TEST(DurableWrite, RealFailuresAreReported) {
  TempDir dir;
  TestSupport::writeFile(dir / "data.xml", "old content");
  const std::shared_ptr<Util::DurableFiles> files = Util::DurableFiles::system();

  // A directory where the temporary file goes: it cannot be created.
  fs::create_directory(dir / "data.xml.tmp");
  fs::create_directory(dir / "data.xml.tmp" / "keep");
  EXPECT_THROW(files->writeDurably(dir / "data.xml", "new"), std::system_error);
  EXPECT_EQ(readFile(dir / "data.xml"), "old content");
  fs::remove_all(dir / "data.xml.tmp");

  // A directory in place of the file: the rename fails.
  fs::create_directory(dir / "folder");
  fs::create_directory(dir / "folder" / "keep");
  EXPECT_THROW(files->writeDurably(dir / "folder", "new"), fs::filesystem_error);
  EXPECT_TRUE(fs::is_directory(dir / "folder" / "keep"));
  EXPECT_FALSE(fs::exists(dir / "folder.tmp"));

  // A full disk: every write to the device fails.
  if (fs::exists("/dev/full")) {
    EXPECT_THROW(files->writeFile("/dev/full", "bytes"), std::system_error);
  }
  // A missing directory: nothing to create the file in.
  EXPECT_THROW(files->writeDurably(dir / "missing" / "data.xml", "new"), std::system_error);
  EXPECT_THROW(files->syncDirectory(dir / "missing"), std::system_error);
}

// Whatever was planted at the temporary name, nothing is written through
// it: a symbolic link is an error, a hard link or a stale file is replaced.
TEST(DurableWrite, NothingPlantedAtTheTemporaryNameIsWrittenThrough) {
  enum class Plant { Symlink, DanglingSymlink, HardLink, StaleFile };
  const struct {
    Plant plant;
    bool written;
  } cases[] = {
      {Plant::Symlink, false},
      {Plant::DanglingSymlink, false},
      {Plant::HardLink, true},
      {Plant::StaleFile, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.plant));
    TempDir dir;
    TestSupport::writeFile(dir / "data.xml", "old content");
    TestSupport::writeFile(dir / "victim", "victim's own");
    const fs::path temporary = dir / "data.xml.tmp";
    switch (c.plant) {
      case Plant::Symlink: fs::create_symlink(dir / "victim", temporary); break;
      case Plant::DanglingSymlink: fs::create_symlink(dir / "elsewhere", temporary); break;
      case Plant::HardLink: fs::create_hard_link(dir / "victim", temporary); break;
      case Plant::StaleFile: TestSupport::writeFile(temporary, "left by a crash"); break;
    }
    const std::shared_ptr<Util::DurableFiles> files = Util::DurableFiles::system();
    if (c.written) {
      files->writeDurably(dir / "data.xml", "new content");
    } else {
      EXPECT_THROW(files->writeDurably(dir / "data.xml", "new content"), std::system_error);
    }
    EXPECT_EQ(readFile(dir / "data.xml"), c.written ? "new content" : "old content");
    EXPECT_EQ(readFile(dir / "victim"), "victim's own");
    EXPECT_FALSE(fs::exists(dir / "elsewhere"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(temporary)));
  }
}

}  // namespace
