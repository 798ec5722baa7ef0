// Scratch directories: a fresh directory each, removed with its content,
// and the leftovers of processes that are gone swept by the next one.
#include "scratch/ScratchDir.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// A process id that no process has: a child that has ended and been reaped.
pid_t deadPid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

TEST(ScratchDir, FreshDirectoryRemovedWithItsContent) {
  fs::path kept;
  {
    Scratch::ScratchDir a("holvine-scratch-test");
    Scratch::ScratchDir b("holvine-scratch-test");
    EXPECT_NE(a.path(), b.path());
    ASSERT_TRUE(fs::is_directory(a.path()));
    EXPECT_EQ(a.path().parent_path(), fs::temp_directory_path());
    EXPECT_EQ(a.path().filename().string().rfind(
                  "holvine-scratch-test-" + std::to_string(::getpid()) + "-", 0),
              0u);
    fs::create_directories(a / "sub" / "deeper");
    std::ofstream(a / "sub" / "deeper" / "file") << "content";
    kept = a.path();
  }
  EXPECT_FALSE(fs::exists(kept));
}

TEST(ScratchDir, LeftoversOfEndedProcessesAreSwept) {
  const fs::path tmp = fs::temp_directory_path();
  const fs::path orphan = tmp / ("holvine-sweep-test-" + std::to_string(deadPid()) + "-abcdef");
  const fs::path living = tmp / ("holvine-sweep-test-" + std::to_string(::getppid()) + "-abcdef");
  const fs::path other = tmp / ("holvine-sweep-test-x" + std::to_string(deadPid()) + "-abcdef");
  for (const fs::path& dir : {orphan, living, other}) {
    fs::create_directories(dir / "inside");
    std::ofstream(dir / "inside" / "file") << "left";
  }
  {
    Scratch::ScratchDir fresh("holvine-sweep-test");
    EXPECT_FALSE(fs::exists(orphan));
    EXPECT_TRUE(fs::exists(living)) << "its process still runs";
    EXPECT_TRUE(fs::exists(other)) << "not a name this prefix makes";
    EXPECT_TRUE(fs::is_directory(fresh.path()));
  }
  fs::remove_all(living);
  fs::remove_all(other);
}

}  // namespace
