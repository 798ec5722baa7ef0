// Tests of the binary input file holder: missing files, sizes and the read
// position, and things that are no regular file.
#include "common/Stream.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using TestSupport::TempDir;
using TestSupport::writeFile;

// Checks the stream pointer and the size that Util::Stream offers after construction. For a
// regular file the pointer is set, the size is the byte count and reading starts at offset 0. In
// the other cases tested the pointer is null and the size 0, so a caller must test the pointer
// before reading.
TEST(StreamTest, MissingFileHasNoStreamAndSizeZero) {
  TempDir dir;
  const Util::Stream stream(dir.path() / "missing.bin");
  EXPECT_EQ(stream.stream, nullptr);
  EXPECT_EQ(stream.size, 0u);
}

TEST(StreamTest, FileIsMeasuredAndRewound) {
  TempDir dir;
  // Length 0 matters: an empty file has the same size as a missing one and differs only by its
  // non-null stream.
  for (const std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{1024}}) {
    std::string bytes(length, '\0');
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(i * 7);
    const fs::path file = dir.path() / ("f" + std::to_string(length));
    writeFile(file, bytes);
    Util::Stream stream(file);
    ASSERT_NE(stream.stream, nullptr) << length;
    EXPECT_EQ(stream.size, length);
    EXPECT_EQ(stream.stream->tellg(), 0);
    std::string read(length, '\0');
    stream.stream->read(read.data(), static_cast<std::streamsize>(length));
    EXPECT_EQ(read, bytes);
  }
}

TEST(StreamTest, FifoAndDirectoryAreNoFiles) {
  TempDir dir;
  const fs::path fifo = dir.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const Util::Stream fromFifo(fifo);  // would block in the open
  EXPECT_EQ(fromFifo.stream, nullptr);
  EXPECT_EQ(fromFifo.size, 0u);
  const Util::Stream fromDirectory(dir.path());
  EXPECT_EQ(fromDirectory.stream, nullptr);
  EXPECT_EQ(fromDirectory.size, 0u);
}

}  // namespace
