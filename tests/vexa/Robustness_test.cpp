// Decoding any byte string ends, raises nothing but VexaException and
// reads nothing outside the message: the golden messages cut at every
// length, mutated at random (a fixed seed), spliced together, and random
// bytes after a valid header. Run under AddressSanitizer, every message
// lies in a buffer of exactly its size.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CodecFixture.h"
#include "Goldens.h"
#include "Mutations.h"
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
  std::vector<Bytes> pool;
  for (const VexaTestKit::Golden& golden : VexaTestKit::goldenMessages())
    pool.push_back(golden.message);
  VexaTestKit::Mutator mutator(std::move(pool), 20240613);
  for (int round = 0; round < 4000; ++round) harness.decode(mutator.next());
  EXPECT_EQ(harness.decoded(), 3 * 4000);
}

TEST(Robustness, RandomBytesAfterAHeader) {
  TestSupport::LogCapture log;
  Harness harness;
  VexaTestKit::Mutator mutator({}, 7);
  for (int round = 0; round < 1500; ++round)
    harness.decode(mutator.randomAfter(round % 2 ? "VEXA0113" : "VEXA0102", 300));
  EXPECT_EQ(harness.decoded(), 3 * 1500);
}

}  // namespace
