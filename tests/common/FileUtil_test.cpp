// Tests of the whole-file reads and writes, checksums, element slicing
// and relative paths.
#include "common/FileUtil.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <streambuf>

#include <boost/filesystem/operations.hpp>

#include "TestHelpers.h"
#include "common/FileUtilDetail.h"
#include "support/TempDir.h"

namespace {

using TestSupport::TempDir;

// The pointer looks into the string's own bytes, so it is good only while the string lives. A
// temporary, as in u8("ab"), lasts until the end of the full expression and so through the call it
// is passed to.
const std::uint8_t* u8(const std::string& s) {
  return reinterpret_cast<const std::uint8_t*>(s.data());
}

TEST(ReadFileTest, WholeFileIntoRawBuffer) {
  TempDir dir;
  // The length is given because a plain literal would end the string at the NUL, after "abc", and
  // the test would no longer cover bytes behind it.
  const std::string content("abc\0\xFF\n", 6);
  TestSupport::writeFile(dir / "f.bin", content);
  std::uint8_t* buffer = nullptr;
  std::size_t size = 99;
  ASSERT_TRUE(Util::readFileToBuffer((dir / "f.bin").c_str(), &buffer, &size));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), size), content);
  // The raw-pointer overloads hand the array over to the caller, who must release it with
  // delete[].
  delete[] buffer;

  buffer = nullptr;
  ASSERT_TRUE(
      Util::readFileToBuffer(boost::filesystem::path((dir / "f.bin").string()), &buffer, &size));
  EXPECT_EQ(size, content.size());
  delete[] buffer;
}

TEST(ReadFileTest, EmptyFileSucceedsWithSizeZero) {
  TempDir dir;
  TestSupport::writeFile(dir / "empty", "");
  std::uint8_t* buffer = nullptr;
  // Starts at 99 so that a call that succeeds without setting the size is not mistaken for one
  // that reports zero.
  std::size_t size = 99;
  ASSERT_TRUE(Util::readFileToBuffer((dir / "empty").c_str(), &buffer, &size));
  EXPECT_EQ(size, 0u);
  delete[] buffer;

  boost::scoped_array<unsigned char> array;
  size = 99;
  EXPECT_TRUE(Util::readFileToBuffer((dir / "empty").string(), array, size));
  EXPECT_EQ(size, 0u);
}

TEST(ReadFileTest, MissingFileOrDirectoryLeavesOutputsUntouched) {
  TempDir dir;
  // Its address stands in the output pointer before each call. A failing read must neither replace
  // nor free it, and the value 42 shows in the same way that the size was not written.
  std::uint8_t marker = 0;
  for (const std::filesystem::path& p : {dir / "missing", dir.path()}) {
    SCOPED_TRACE(p.string());
    std::uint8_t* buffer = &marker;
    std::size_t size = 42;
    EXPECT_FALSE(Util::readFileToBuffer(p.c_str(), &buffer, &size));
    EXPECT_EQ(buffer, &marker);
    EXPECT_EQ(size, 42u);

    // On failure the scoped_array overload does the opposite of the raw one: it gives up the array
    // it was passed and sets the size to 0, so no older content can be taken for the file's.
    boost::scoped_array<unsigned char> array(new unsigned char[3]);
    size = 42;
    EXPECT_FALSE(Util::readFileToBuffer(p.string(), array, size));
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(array.get(), nullptr);
  }
}

TEST(ReadFileTest, ScopedArrayOverloads) {
  TempDir dir;
  TestSupport::writeFile(dir / "f", "hello");
  boost::scoped_array<unsigned char> array;
  std::size_t size = 0;
  ASSERT_TRUE(Util::readFileToBuffer((dir / "f").c_str(), array, size));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(array.get()), size), "hello");
  // Reads into an array that still holds the first result, which must be replaced. The size is set
  // anew to 5, not added to.
  ASSERT_TRUE(Util::readFileToBuffer(boost::filesystem::path((dir / "f").string()), array, size));
  EXPECT_EQ(size, 5u);
}

TEST(ReadFileTest, FilesOf4GiBAndMoreAreRefused) {
  TempDir dir;
  const auto big = dir / "big.bin";
  TestSupport::writeFile(big, "");
  // With an error code, a file system that can't hold such a file leads to a skipped test instead
  // of an exception. The size 0x100000000 is 4294967296, the first that no longer fits in 32 bits.
  std::error_code ec;
  // Sparse: takes no space, but reports the size.
  std::filesystem::resize_file(big, 0x100000000ull, ec);
  if (ec) GTEST_SKIP() << "cannot make a sparse 4 GiB file here: " << ec.message();
  std::uint8_t marker = 0;
  std::uint8_t* buffer = &marker;
  std::size_t size = 7;
  EXPECT_FALSE(Util::readFileToBuffer(big.c_str(), &buffer, &size));
  EXPECT_EQ(buffer, &marker);
  EXPECT_EQ(size, 7u);
  boost::scoped_array<unsigned char> array;
  EXPECT_FALSE(Util::readFileToBuffer(big.string(), array, size));
  EXPECT_EQ(size, 0u);
}

// A stream that claims a size at its end but holds fewer bytes, as a file
// that shrinks between measuring and reading does.
class ShrinkingBuffer : public std::streambuf {
 public:
  ShrinkingBuffer(std::string content, std::streamoff claimedSize)
      : mContent(std::move(content)), mClaimed(claimedSize) {
    // Must run after mContent is set, because the read pointers go into that string. The string
    // must not be changed afterwards.
    rewind();
  }

 protected:
  // Answers the three seeks needed to measure a stream: to the end, "where am I", and back to the
  // start. Seeking to the end only sets a flag and leaves the read pointers alone. With 10 bytes
  // and a claim of 20, the position at the end reads 20, yet after the rewind only 10 bytes come
  // out.
  pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override {
    if (dir == std::ios_base::end) {
      mAtClaimedEnd = true;
      return pos_type(mClaimed + off);
    }
    // A stream's tellg() arrives here as an offset of 0 from the current position. Without the
    // flag the answer is the number of bytes read so far.
    if (dir == std::ios_base::cur && off == 0)
      return mAtClaimedEnd ? pos_type(mClaimed) : pos_type(off_type(gptr() - eback()));
    if (dir == std::ios_base::beg && off == 0) {
      rewind();
      return pos_type(0);
    }
    // Other seeks are not supported and return -1, the stream library's value for failure.
    return pos_type(off_type(-1));
  }
  // Seeks to an absolute position come in here. Passed on as an offset from the start, only
  // position 0 succeeds.
  pos_type seekpos(pos_type pos, std::ios_base::openmode which) override {
    return seekoff(off_type(pos), std::ios_base::beg, which);
  }

 private:
  // Makes the whole content readable again and ends the claim. As underflow() is not overridden,
  // reading past the content reports the end of the stream, which is what cuts a read short.
  void rewind() {
    mAtClaimedEnd = false;
    setg(mContent.data(), mContent.data(), mContent.data() + mContent.size());
  }
  std::string mContent;
  // Size reported at the end of the stream; it may differ from mContent.size().
  std::streamoff mClaimed;
  // True from a seek to the end until the next rewind; meanwhile the current position reads as
  // mClaimed.
  bool mAtClaimedEnd = false;
};

TEST(ReadFileTest, ShortReadIsAFailure) {
  // Ten bytes against a claim of 20. The read must fail as a whole: no partial buffer is handed
  // out and the size keeps its 5.
  ShrinkingBuffer shrinking("only ten b", 20);
  std::istream in(&shrinking);
  std::unique_ptr<std::uint8_t[]> buffer;
  std::size_t size = 5;
  EXPECT_FALSE(Util::detail::readStreamToBuffer(in, "shrinking", buffer, size));
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(size, 5u);

  // The same kind of stream with a true claim, 9 bytes, is read in full, so the failure above
  // comes from the missing bytes and not from the stream class.
  ShrinkingBuffer exact("all of it", 9);
  std::istream in2(&exact);
  ASSERT_TRUE(Util::detail::readStreamToBuffer(in2, "exact", buffer, size));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.get()), size), "all of it");
}

TEST(ReadFileTest, StreamClaimingMoreThan32BitsIsRefusedBeforeAllocating) {
  // Cut to 32 bits, 0x100000005 would be 5, a harmless looking size. The check therefore has to be
  // made on the full value.
  ShrinkingBuffer huge("x", 0x100000005ll);
  std::istream in(&huge);
  std::unique_ptr<std::uint8_t[]> buffer;
  std::size_t size = 0;
  EXPECT_FALSE(Util::detail::readStreamToBuffer(in, "huge", buffer, size));
  EXPECT_EQ(buffer, nullptr);
}

TEST(WriteFileTest, WritesReplacesAndReportsFailures) {
  TempDir dir;
  const std::string content("x\0y", 3);
  EXPECT_TRUE(Util::writeFileFromBuffer((dir / "w").c_str(), u8(content), content.size()));
  EXPECT_EQ(TestSupport::readFile(dir / "w"), content);
  // The second content is shorter than the first, so a byte left over from the old file would
  // show.
  EXPECT_TRUE(
      Util::writeFileFromBuffer(boost::filesystem::path((dir / "w").string()), u8("ab"), 2));
  EXPECT_EQ(TestSupport::readFile(dir / "w"), "ab");

  // Null is accepted together with a size of 0 and still creates the file.
  EXPECT_TRUE(Util::writeFileFromBuffer((dir / "zero").c_str(), nullptr, 0));
  EXPECT_TRUE(std::filesystem::exists(dir / "zero"));
  EXPECT_EQ(std::filesystem::file_size(dir / "zero"), 0u);

  // Directories that don't exist are not created. In the next call, null with a size of 4 is
  // refused before the existing file is touched, so "ab" is still there.
  EXPECT_FALSE(Util::writeFileFromBuffer((dir / "no" / "such" / "dir").c_str(), u8("a"), 1));
  EXPECT_FALSE(Util::writeFileFromBuffer((dir / "w").c_str(), nullptr, 4));
  EXPECT_EQ(TestSupport::readFile(dir / "w"), "ab");
}

TEST(WriteFileTest, FullDeviceIsReported) {
  // The device /dev/full can be opened, but each write to it fails for lack of space; a successful
  // open alone must not count as a written file.
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  const std::string data(100000, 'z');
  EXPECT_FALSE(Util::writeFileFromBuffer("/dev/full", u8(data), data.size()));
}

TEST(ChecksumTest, KnownDigests) {
  // Null with length 0 gives the SHA-256 of empty input. Digests come as upper-case hex digits.
  EXPECT_EQ(Util::calcChecksum(nullptr, 0),
            "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855");
  EXPECT_EQ(Util::calcChecksum(u8("abc"), 3),
            "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
}

TEST(ChecksumTest, FileChecksumMatchesSha256sum) {
  TempDir dir;
  std::string content;
  // As 131 is odd, each run of 256 steps yields every byte value once, NUL included; for example i
  // = 2 gives 262 & 0xFF = 6.
  for (int i = 0; i < 70000; ++i) content += static_cast<char>((i * 131) & 0xFF);
  const auto file = dir / "data.bin";
  TestSupport::writeFile(file, content);
  std::uint8_t* buffer = nullptr;
  std::size_t size = 0;
  ASSERT_TRUE(Util::readFileToBuffer(file.c_str(), &buffer, &size));
  const std::string ours = Util::calcChecksum(buffer, size);
  delete[] buffer;

  const std::string printed = CommonTest::runCommand("sha256sum '" + file.string() + "'");
  // The tool prints the 64 digits first and the file name after them. A shorter output means that
  // it did not run, and stops the test here.
  ASSERT_GE(printed.size(), 64u) << "sha256sum not available";
  std::string theirs = printed.substr(0, 64);
  // The tool prints lower-case digits, while calcChecksum() gives upper-case ones.
  std::transform(theirs.begin(), theirs.end(), theirs.begin(), ::toupper);
  EXPECT_EQ(ours.size(), 64u);
  EXPECT_EQ(ours, theirs);
}

struct SliceResult {
  std::string rest;
  std::string slice;
  // What the call left in the input; empty when it read to the end.
  std::string unread;
};

SliceResult slice(const std::string& node, const std::string& input, bool stopAfterFirst) {
  std::istringstream in(input);
  std::stringstream rest, sliced;
  Util::streamNodeSlice(node, in, rest, sliced, stopAfterFirst);
  // Must come after the call, since it drains the input to show where reading stopped. The extra
  // parentheses keep the line from being parsed as a function declaration.
  std::string unread((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return {rest.str(), sliced.str(), unread};
}

TEST(NodeSliceTest, SplitsElementContentsFromTheRest) {
  struct Case {
    const char* what;
    const char* node;
    std::string input;
    bool stop;
    SliceResult expected;
  };
  // The slice starts with the opening tag, even when no element is found, and gets it only once:
  // two elements give "<n>X</n>YY</n>". The rest keeps both tags of each element without the
  // content. An unclosed element gets its closing tag in the rest but not in the slice. Only the
  // exact text "<n>" opens an element.
  const Case cases[] = {
      {"one element", "n", "a<n>X</n>b", false, {"a<n></n>b", "<n>X</n>", ""}},
      {"two elements",
       "n",
       "a<n>X</n>b<n>YY</n>c",
       false,
       {"a<n></n>b<n></n>c", "<n>X</n>YY</n>", ""}},
      {"stop after the first",
       "n",
       "a<n>X</n>b<n>YY</n>c",
       true,
       {"a<n></n>", "<n>X</n>", "b<n>YY</n>c"}},
      {"empty element", "n", "<n></n>", false, {"<n></n>", "<n></n>", ""}},
      {"attributes not recognised",
       "n",
       "a<n k=\"1\">X</n>b",
       false,
       {"a<n k=\"1\">X</n>b", "<n>", ""}},
      {"self-closing not recognised", "n", "a<n/>b", false, {"a<n/>b", "<n>", ""}},
      {"doubled bracket not recognised", "n", "a<<n>X</n>", false, {"a<<n>X</n>", "<n>", ""}},
      {"ends after the opening tag", "n", "a<n>", false, {"a<n>", "<n>", ""}},
      {"no element", "n", "plain text", false, {"plain text", "<n>", ""}},
      {"other tags inside stay in the slice",
       "Samples",
       "<r><Samples><s>1</s><s>2</s></Samples></r>",
       false,
       {"<r><Samples></Samples></r>", "<Samples><s>1</s><s>2</s></Samples>", ""}},
      {"unclosed element", "n", "a<n>XYZ", false, {"a<n></n>", "<n>XYZ", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const SliceResult r = slice(c.node, c.input, c.stop);
    EXPECT_EQ(r.rest, c.expected.rest);
    EXPECT_EQ(r.slice, c.expected.slice);
    EXPECT_EQ(r.unread, c.expected.unread);
  }
}

TEST(RelativePathTest, MakeRelative) {
  using boost::filesystem::path;
  // The first path counts as a directory to start from. Both share /a, so b and c each become ".."
  // and d is appended.
  EXPECT_EQ(Util::make_relative("/a/b/c", "/a/d"), path("../../d"));
  // Equal paths give an empty path, not ".".
  EXPECT_EQ(Util::make_relative("/a/b", "/a/b"), path());
  // The "." is dropped before counting, so only b needs a "..".
  EXPECT_EQ(Util::make_relative("/a/./b", "/a/x"), path("../x"));
  EXPECT_EQ(Util::make_relative("/a", "/a/b/c"), path("b/c"));
  EXPECT_EQ(Util::make_relative("/x/y", "/a"), path("../../a"));
  const path cwd = boost::filesystem::current_path();
  EXPECT_EQ(Util::make_relative(cwd, cwd / "sub" / "f.txt"), path("sub/f.txt"));
  // Two relative paths are taken from the same base, so the shared "rel" cancels out.
  EXPECT_EQ(Util::make_relative("rel/dir", "rel/other"), path("../other"));
}

}  // namespace
