// Random messages through the markup and JSON decoders (and back through
// their encoders) end, raise nothing but the codec's exception or a refused
// value, and read nothing outside the message: the golden and structure
// messages cut at every length, mutated and spliced at random (fixed
// seeds), and random bytes after a header. Under AddressSanitizer every
// message lies in a buffer of exactly its size.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "CodecFixture.h"
#include "DecoderWorkout.h"
#include "Goldens.h"
#include "StructureMessages.h"
#include "support/LogCapture.h"

namespace {

using VexaTestKit::Bytes;
using VexaTestKit::Outcome;

std::vector<Bytes> seeds() {
  std::vector<Bytes> all;
  for (const auto& g : VexaTestKit::goldenMessages()) all.push_back(g.message);
  for (const auto& s : VexaTestKit::structureMessages()) all.push_back(s.message);
  return all;
}

// Both decoders on one message; fails the test on an unexpected exception.
void workBoth(const Bytes& message, int& decoded) {
  const VexaTest::ExactBuffer exact(message);
  std::string what;
  const Outcome markup = VexaTestKit::workMarkupDecoder(exact.data(), exact.size(), &what);
  ASSERT_NE(markup, Outcome::Unexpected) << what << " in " << VexaTestKit::hex(message);
  const Outcome json = VexaTestKit::workJsonDecoder(exact.data(), exact.size(), &what);
  ASSERT_NE(json, Outcome::Unexpected) << what << " in " << VexaTestKit::hex(message);
  decoded += (markup == Outcome::Decoded) + (json == Outcome::Decoded);
}

TEST(DecoderRobustness, SeedMessagesDecodeWhole) {
  TestSupport::LogCapture log;
  for (const auto& s : VexaTestKit::structureMessages()) {
    const VexaTest::ExactBuffer exact(s.message);
    std::string what;
    EXPECT_EQ(VexaTestKit::workMarkupDecoder(exact.data(), exact.size(), &what), Outcome::Decoded)
        << s.name << ": " << what;
    EXPECT_EQ(VexaTestKit::workJsonDecoder(exact.data(), exact.size(), &what), Outcome::Decoded)
        << s.name << ": " << what;
  }
}

TEST(DecoderRobustness, MessagesCutAtEveryLength) {
  TestSupport::LogCapture log;
  int decoded = 0;
  for (const Bytes& seed : seeds())
    for (std::size_t length = 0; length <= seed.size(); ++length) {
      workBoth(Bytes(seed.begin(), seed.begin() + static_cast<std::ptrdiff_t>(length)), decoded);
      if (HasFatalFailure()) return;
    }
  EXPECT_GT(decoded, 0);
}

TEST(DecoderRobustness, MutatedAndSplicedMessages) {
  TestSupport::LogCapture log;
  const std::vector<Bytes> all = seeds();
  std::mt19937 random(20241231);
  const auto pick = [&random](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
  };
  const std::uint8_t interesting[] = {0x00, 0x01, 0x02, 0x07, 0x0A, 0x2B, 0x2C, 0x3C,
                                      0x3E, 0x5B, 0x5D, 0x7B, 0x7D, 0x80, 0xFE, 0xFF};
  int decoded = 0;
  for (int round = 0; round < 3000; ++round) {
    Bytes message = all[pick(all.size())];
    const int edits = 1 + static_cast<int>(pick(6));
    for (int e = 0; e < edits && message.size() > 8; ++e) {
      const std::size_t at = 8 + pick(message.size() - 8);
      switch (pick(6)) {
        case 0:
          message[at] ^= static_cast<std::uint8_t>(1u << pick(8));
          break;
        case 1:
          message[at] = interesting[pick(sizeof interesting)];
          break;
        case 2:
          message.erase(message.begin() + static_cast<std::ptrdiff_t>(at));
          break;
        case 3:
          message.insert(message.begin() + static_cast<std::ptrdiff_t>(at),
                         interesting[pick(sizeof interesting)]);
          break;
        case 4: {
          const Bytes& other = all[pick(all.size())];
          if (other.size() <= 8) break;
          const std::size_t from = 8 + pick(other.size() - 8);
          const std::size_t count = 1 + pick(other.size() - from);
          message.insert(message.begin() + static_cast<std::ptrdiff_t>(at),
                         other.begin() + static_cast<std::ptrdiff_t>(from),
                         other.begin() + static_cast<std::ptrdiff_t>(from + count));
          break;
        }
        default:
          message.resize(at);
          break;
      }
    }
    workBoth(message, decoded);
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(decoded, 0);
}

TEST(DecoderRobustness, RandomBytesAfterAHeader) {
  TestSupport::LogCapture log;
  std::mt19937 random(11);
  const char* headers[] = {"VEXA0102", "VEXA0112", "VEXA0113"};
  int decoded = 0;
  for (int round = 0; round < 1500; ++round) {
    Bytes message = VexaTestKit::text(headers[round % 3]);
    const std::size_t length = std::uniform_int_distribution<std::size_t>(0, 300)(random);
    for (std::size_t i = 0; i < length; ++i)
      message.push_back(static_cast<std::uint8_t>(random() % 8 == 0 ? 0 : random()));
    workBoth(message, decoded);
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(decoded, 0);
}

}  // namespace
