// Random messages through the markup and JSON decoders (and back through
// their encoders) end, raise nothing but the codec's exception or a refused
// value, and read nothing outside the message: the golden and structure
// messages cut at every length, mutated and spliced at random (fixed
// seeds), and random bytes after a header. Under AddressSanitizer every
// message lies in a buffer of exactly its size.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CodecFixture.h"
#include "DecoderWorkout.h"
#include "Goldens.h"
#include "Mutations.h"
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
  VexaTestKit::Mutator mutator(seeds(), 20241231);
  int decoded = 0;
  for (int round = 0; round < 3000; ++round) {
    workBoth(mutator.next(), decoded);
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(decoded, 0);
}

TEST(DecoderRobustness, RandomBytesAfterAHeader) {
  TestSupport::LogCapture log;
  VexaTestKit::Mutator mutator({}, 11);
  const char* headers[] = {"VEXA0102", "VEXA0112", "VEXA0113"};
  int decoded = 0;
  for (int round = 0; round < 1500; ++round) {
    workBoth(mutator.randomAfter(headers[round % 3], 300), decoded);
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(decoded, 0);
}

}  // namespace
