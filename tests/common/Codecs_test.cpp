// Base64 and gzip: the codings against zlib's own decoder and the RFC
// vectors, and outside text that must be refused whole.
#include "common/Codecs.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>

namespace {

// The RFC 4648 test vectors.
TEST(Base64, EncodesAndDecodesTheStandardVectors) {
  // The vectors cover the three possible remainders of the length by 3: "f" leaves one byte and
  // takes two padding signs, "fo" leaves two and takes one, "foo" fills its group and takes none.
  const std::pair<const char*, const char*> vectors[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, coded] : vectors) {
    EXPECT_EQ(Util::Base64::encode(plain), coded) << plain;
    EXPECT_EQ(Util::Base64::decode(coded), std::string(plain)) << coded;
  }
  // The length is given because the first byte is zero, and a plain C string would end there. The
  // bytes 00 ff fe split into the six-bit values 0, 15, 63 and 62, which are A, P, / and +, so the
  // two digits beyond letters and numbers are covered.
  const std::string bytes("\x00\xff\xfe\x80", 4);
  EXPECT_EQ(Util::Base64::encode(bytes), "AP/+gA==");
  EXPECT_EQ(Util::Base64::decode("AP/+gA=="), bytes);
}

TEST(Base64, RefusesTextOutsideTheAlphabet) {
  // Each text breaks the coding in its own way: missing padding, a line end, a blank, padding in
  // the middle, in front or in excess, and the dash of the URL alphabet. Refusal is an empty
  // optional, not a partial result.
  for (const char* text : {"Zg=", "Zm9v\n", "Zm 9v", "Z=g=", "=Zm9", "Zm9v====", "Zm-v", "not base64!"})
    EXPECT_FALSE(Util::Base64::decode(text).has_value()) << text;
}

TEST(Base64, WritesAndReadsLines) {
  // 100 bytes make 34 groups of three, the last one padded, so 136 digits. At 72 to a line that is
  // 72 and 64 digits, each line with its own newline: 138 characters.
  const std::string bytes(100, 'x');
  const std::string coded = Util::Base64::encode(bytes, 72);
  ASSERT_EQ(coded.find('\n'), 72u);
  EXPECT_EQ(coded.back(), '\n');
  EXPECT_EQ(coded.size(), 136u + 2u);
  // The strict decoder refuses even the line ends that encode itself wrote; wrapped text has to go
  // through decodeLines.
  EXPECT_FALSE(Util::Base64::decode(coded).has_value());
  EXPECT_EQ(Util::Base64::decodeLines(coded), bytes);
  EXPECT_EQ(Util::Base64::decodeLines("Zm9v\r\nYmFy\r\n"), std::string("foobar"));
}

// zlib's own gzip reader: what the service on the other side uses.
std::string zlibGunzip(const std::string& stream) {
  // The zeroed structure selects zlib's default allocators and must be in place before
  // inflateInit2. The 15 is the largest window, and adding 16 makes zlib accept the gzip wrapper
  // alone.
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, 15 + 16), Z_OK);
  // The output buffer is fixed at 1 MiB. A single Z_FINISH call reports Z_STREAM_END when the
  // whole output fits, so larger test data needs a larger buffer here.
  std::string out(1 << 20, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
  z.avail_in = static_cast<uInt>(stream.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  inflateEnd(&z);
  return out;
}

std::string randomBytes(std::size_t count, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(count, '\0');
  // The generator's sequence is fixed by the C++ standard, so a seed gives the same bytes on each
  // platform.
  for (char& c : bytes) c = static_cast<char>(random() % 7);  // compressible, not trivial
  return bytes;
}

TEST(Gzip, CompressesForZlibAndBack) {
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{1000}, std::size_t{300000}}) {
    const std::string bytes = randomBytes(size, static_cast<unsigned>(size));
    const std::string stream = Util::Gzip::compress(bytes);
    // A gzip member has at least a 10-byte header and an 8-byte trailer, even for empty input. The
    // assertion also guards the two index reads below.
    ASSERT_GE(stream.size(), 18u);
    EXPECT_EQ(static_cast<unsigned char>(stream[0]), 0x1f);
    EXPECT_EQ(static_cast<unsigned char>(stream[1]), 0x8b);
    EXPECT_EQ(zlibGunzip(stream), bytes) << size;
    // The limit equals the exact output size, so this also shows that the limit is inclusive.
    EXPECT_EQ(Util::Gzip::decompress(stream, size), bytes) << size;
  }
}

TEST(Gzip, ReadsEveryMember) {
  const std::string stream = Util::Gzip::compress("first ") + Util::Gzip::compress("second");
  EXPECT_EQ(Util::Gzip::decompress(stream, 100), std::string("first second"));
}

TEST(Gzip, RefusesBadOrOversizedStreams) {
  const std::string bytes = randomBytes(5000, 7);
  const std::string stream = Util::Gzip::compress(bytes);
  std::string flipped = stream;
  // The trailer is four CRC bytes and then four length bytes, so the sixth byte from the end is
  // the third of the CRC.
  flipped[stream.size() - 6] ^= 0x01;  // the CRC-32 of the trailer
  std::string zlibStream(compressBound(static_cast<uLong>(bytes.size())), '\0');
  // The length goes in as the room available and comes back as the bytes used, hence the resize
  // after the call.
  uLongf length = static_cast<uLongf>(zlibStream.size());
  compress2(reinterpret_cast<Bytef*>(zlibStream.data()), &length,
            reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uLong>(bytes.size()), 6);
  zlibStream.resize(length);
  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"not gzip", "plain text that is long enough"},
      {"zlib, not gzip", zlibStream},
      {"cut short", stream.substr(0, stream.size() - 10)},
      {"check value", flipped},
      {"trailing bytes", stream + "xx"},
  };
  for (const auto& [name, text] : cases)
    EXPECT_FALSE(Util::Gzip::decompress(text, 1 << 20).has_value()) << name;
  EXPECT_FALSE(Util::Gzip::decompress(stream, bytes.size() - 1).has_value()) << "over the limit";
  EXPECT_EQ(Util::Gzip::decompress(stream, bytes.size()), bytes) << "at the limit";
}

// A small stream that inflates far beyond its size stops at the limit.
TEST(Gzip, StopsABombAtTheLimit) {
  // 64 MiB of zeros shrink about a thousandfold, while the limit below is 1 MiB.
  const std::string stream = Util::Gzip::compress(std::string(64 << 20, '\0'));
  ASSERT_LT(stream.size(), 100000u);
  EXPECT_FALSE(Util::Gzip::decompress(stream, 1 << 20).has_value());
}

}  // namespace
