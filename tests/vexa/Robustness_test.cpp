// Decoding any byte string ends, raises nothing but VexaException and
// reads nothing outside the message: the golden messages cut at every
// length, mutated at random (a fixed seed), spliced together, and random
// bytes after a valid header. Run under AddressSanitizer, every message
// lies in a buffer of exactly its size.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "CodecFixture.h"
#include "Goldens.h"
#include "support/LogCapture.h"
#include "vexa/VexaException.h"

namespace {

using VexaTestKit::Bytes;

// Decodes through a fresh set and through one set shared by every call,
// with and without the descriptor pre-pass.
class Harness {
 public:
  Harness() : mShared(std::make_shared<BZML::ZmlDescriptor>()) {}

  void decode(const Bytes& message) {
    for (int pass = 0; pass < 3; ++pass) {
      BZML::ZmlParser parser;
      if (pass == 2) parser.setDescriptors(mShared);
      try {
        VexaTest::decodeText(parser, message, pass == 1);
      } catch (const VexaException&) {
        ++mRejected;
      }
      ++mDecoded;
    }
  }
  int decoded() const { return mDecoded; }

 private:
  std::shared_ptr<BZML::ZmlDescriptor> mShared;
  int mDecoded = 0;
  int mRejected = 0;
};

TEST(Robustness, GoldenMessagesCutAtEveryLength) {
  TestSupport::LogCapture log;
  Harness harness;
  for (const VexaTestKit::Golden& golden : VexaTestKit::goldenMessages()) {
    for (std::size_t length = 0; length <= golden.message.size(); ++length)
      harness.decode(Bytes(golden.message.begin(), golden.message.begin() + length));
  }
  EXPECT_GT(harness.decoded(), 0);
}

TEST(Robustness, MutatedAndSplicedGoldenMessages) {
  TestSupport::LogCapture log;
  Harness harness;
  const auto& goldens = VexaTestKit::goldenMessages();
  std::mt19937 random(20240613);
  auto pick = [&random](std::size_t n) {
    return static_cast<std::size_t>(std::uniform_int_distribution<std::size_t>(0, n - 1)(random));
  };
  const std::uint8_t interesting[] = {0x00, 0x01, 0x0A, 0x2C, 0x3C, 0x3E, 0x7F, 0x80, 0xFE, 0xFF};
  for (int round = 0; round < 4000; ++round) {
    Bytes message = goldens[pick(goldens.size())].message;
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
          // Splice in part of another golden message.
          const Bytes& other = goldens[pick(goldens.size())].message;
          if (other.size() <= 8) break;
          const std::size_t from = 8 + pick(other.size() - 8);
          const std::size_t count = 1 + pick(other.size() - from);
          message.insert(message.begin() + static_cast<std::ptrdiff_t>(at), other.begin() + from,
                         other.begin() + from + count);
          break;
        }
        default:
          message.resize(at);
          break;
      }
    }
    harness.decode(message);
  }
  EXPECT_EQ(harness.decoded(), 3 * 4000);
}

TEST(Robustness, RandomBytesAfterAHeader) {
  TestSupport::LogCapture log;
  Harness harness;
  std::mt19937 random(7);
  for (int round = 0; round < 1500; ++round) {
    Bytes message = VexaTestKit::text(round % 2 ? "VEXA0113" : "VEXA0102");
    const std::size_t length = std::uniform_int_distribution<std::size_t>(0, 300)(random);
    for (std::size_t i = 0; i < length; ++i)
      message.push_back(static_cast<std::uint8_t>(random() % 8 == 0 ? 0 : random()));
    harness.decode(message);
  }
  EXPECT_EQ(harness.decoded(), 3 * 1500);
}

}  // namespace
