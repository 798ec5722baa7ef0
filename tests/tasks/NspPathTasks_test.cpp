// The NSP path tasks: an item read piece by piece and collected whole, a
// block written in pieces of whole elements that the emulated device puts
// back together identically (the header in every piece), a device's own
// request answered in pieces, the lengths the requests and replies may
// have, and blocks whose elements run past their end or do not fit a
// piece.
#include "tasks/NspPathTasks.h"

#include <gtest/gtest.h>

#include <condition_variable>

#include "EmulatedConnection.h"
#include "TaskTestSupport.h"
#include "TransferTestSupport.h"
#include "support/LogCapture.h"
#include "tasks/NspDeviceCommands.h"

namespace {

using namespace TaskTest;
using namespace TransferTest;
using namespace Task::NSP;
using NspEmu::Framing;
using Task::TaskResult;
using TestSupport::LogCapture;

// Picks the path messages of one sub id out of everything the emulated device has received and
// keeps their recorded order, so requests of other tasks on the same connection do not upset the
// counts and positions the tests check.
std::vector<WireMessage> pathRequests(NspEmu::EmulatedConnection& c, std::uint8_t subId) {
  std::vector<WireMessage> out;
  for (const auto& r : c.emulator().requests())
    if (r.id == kPathMsgId && r.subId == subId) out.push_back(r);
  return out;
}

// Checks the pieces of a write of `block` (fixed bytes before each piece):
// consecutive, on element boundaries, at most `limit` bytes, the last flag
// on the last only; returns the pieces' starts.
std::vector<std::size_t> checkPieces(const std::vector<WireMessage>& requests, const Block& block,
                                     std::size_t fixed, std::size_t limit, std::size_t start) {
  std::vector<std::size_t> starts;
  // Callers pass 8 for a block with a header, because the header travels in the fixed bytes of a
  // piece and not as piece data, and 0 for a block without one.
  std::size_t at = start;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    SCOPED_TRACE(i);
    const Bytes& d = requests[i].data;
    EXPECT_GE(d.size(), fixed);
    const std::size_t piece = d.size() - fixed;
    EXPECT_LE(piece, limit);
    starts.push_back(at);
    EXPECT_EQ(Bytes(d.begin() + fixed, d.end()),
              Bytes(block.bytes.begin() + at, block.bytes.begin() + at + piece));
    at += piece;
    // An empty piece leaves `at` on the boundary where the piece before it ended, so it passes
    // here too.
    EXPECT_TRUE(block.boundaries.count(at)) << "piece ends inside an element at " << at;
    EXPECT_EQ(le16At(d, 4), i + 1 == requests.size() ? 1 : 0);
  }
  // Together with the byte comparison above, this shows that the pieces cover the block to its end
  // without a gap or an overlap.
  EXPECT_EQ(at, block.bytes.size());
  return starts;
}

TEST(NspPathTasks, ItemIsCollectedPieceByPiece) {
  NspEmu::DeviceModel model;
  // 3000 bytes come in three replies of at most 1018 bytes: 1018, 1018 and 964. Each reply spends
  // 6 bytes more in front of its piece, on the position word and the last flag.
  const Bytes item = pattern(3000, 4);
  model.blocks.pathItems["/Settings/Watchface"] = item;
  NspEmu::EmulatedConnection c(Framing::None, model);
  PathGet get(std::string("/Settings/Watchface"), c.device());
  ASSERT_EQ(get.runTask(), TaskResult::OK);
  EXPECT_EQ(Bytes(get.getData(), get.getData() + get.getDataSize()), item);

  const auto requests = pathRequests(c, kPathGetSubId);
  ASSERT_EQ(requests.size(), 3u);
  const std::uint32_t positions[] = {0, 1018, 2036};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const Bytes& d = requests[i].data;
    // The request is a 4-byte position word, a 2-byte word that is 1, the 2-byte path length and
    // then the 19 characters of the path, without a closing NUL.
    ASSERT_EQ(d.size(), 19u + 8);
    EXPECT_EQ(le32At(d, 0), positions[i]);
    EXPECT_EQ(le16At(d, 4), 1);
    EXPECT_EQ(le16At(d, 6), 19);
    EXPECT_EQ(std::string(d.begin() + 8, d.end()), "/Settings/Watchface");
    // 0x01 marks the computer's packet and 0x04 asks for an acknowledgement.
    EXPECT_EQ(requests[i].flags, 0x05);
  }
  // An unknown path is the device's failure.
  EXPECT_EQ(PathGet(std::string("/nothing"), c.device()).runTask(), TaskResult::ERROR);
}

TEST(NspPathTasks, NextRequestCarriesThePositionWordOfTheReply) {
  ScriptedConnection c([](const WireMessage& r) {
    // A zero position word marks the first request. Its reply has the last flag 0 and a position
    // word that is no byte count; the reply to the second request sets the flag and ends the read.
    const bool first = le32At(r.data, 0) == 0;
    Bytes data = first ? Bytes{0xBE, 0xBA, 0xFE, 0xCA, 0, 0} : Bytes{0, 0, 0, 0, 1, 0};
    const Bytes piece = pattern(first ? 94 : 4, first ? 1 : 2);
    return std::vector<WireMessage>{ScriptedConnection::ackOf(r, concat(data, piece))};
  });
  PathGet get(std::string("seventeen-letters"), c.device());
  ASSERT_EQ(get.runTask(), TaskResult::OK);
  EXPECT_EQ(Bytes(get.getData(), get.getData() + get.getDataSize()),
            concat(pattern(94, 1), pattern(4, 2)));
  const auto requests = c.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].data.size(), 25u);
  // The bytes BE BA FE CA come back as the same little-endian word. A task that counted the
  // collected bytes itself would send 94 here.
  EXPECT_EQ(le32At(requests[1].data, 0), 0xCAFEBABEu);
  EXPECT_EQ(requests[1].packetNumber, requests[0].packetNumber + 1);
}

TEST(NspPathTasks, ShortRepliesAreIgnoredAndLongPathsRefused) {
  LogCapture log(LOG_LEVEL_ERROR);
  ScriptedConnection c([](const WireMessage& r) {
    std::vector<WireMessage> replies;
    // Replies of 0 to 5 bytes cannot hold the 6 bytes of position word and last flag. They
    // acknowledge the same request as the good reply after them, so the task has to keep waiting
    // instead of failing on the first one.
    for (std::size_t size = 0; size < 6; ++size)
      replies.push_back(ScriptedConnection::ackOf(r, Bytes(size, 0x01)));
    replies.push_back(ScriptedConnection::ackOf(r, Bytes{0, 0, 0, 0, 1, 0, 'x'}));
    return replies;
  });
  PathGet get(std::string(PathGet::kMaxPathLength, 'p'), c.device());
  ASSERT_EQ(get.runTask(), TaskResult::OK);
  EXPECT_EQ(get.getDataSize(), 1u);
  // 8 fixed bytes and the longest path fill the 1024 bytes, which makes that path 1016 characters
  // long.
  EXPECT_EQ(c.requests().at(0).data.size(), 1024u);
  EXPECT_TRUE(log.contains("NSP::PathGet: received packet (0x"));
  EXPECT_TRUE(log.contains(") size is zero, ignoring"));
  // Sizes 1 to 5 give this line; the empty reply has its own message, checked above.
  EXPECT_EQ(log.count("NSP::PathGet: received invalid packet"), 5u);
  EXPECT_TRUE(log.contains("size (5), ignoring"));

  EXPECT_EQ(PathGet(std::string(PathGet::kMaxPathLength + 1, 'p'), c.device()).runTask(),
            TaskResult::ERROR);
  // Still the one request of the first task: the short replies caused no repeat, and the path that
  // is too long was refused before anything was sent.
  EXPECT_EQ(c.requests().size(), 1u);
}

TEST(NspPathTasks, BlockIsWrittenInPiecesOfWholeElementsWithItsHeader) {
  NspEmu::EmulatedConnection c;
  const Block block = blockOf(3000);
  PathSet set(block.bytes.data(), static_cast<std::uint32_t>(block.bytes.size()), c.device());
  ASSERT_EQ(set.runTask(), TaskResult::OK);

  const auto state = c.emulator().state();
  ASSERT_EQ(state.blocks.pathSets.size(), 1u);
  EXPECT_EQ(state.blocks.pathSets[0], block.bytes);
  const auto requests = pathRequests(c, kPathSetSubId);
  ASSERT_GE(requests.size(), 3u);
  // The 14 fixed bytes are the position word (4), the last flag (2) and the block header (8), so a
  // full piece of 1010 bytes makes 1024.
  const auto starts = checkPieces(requests, block, PathSet::kOverhead, 1010, 8);
  for (std::size_t i = 0; i < requests.size(); ++i) {
    const Bytes& d = requests[i].data;
    EXPECT_EQ(Bytes(d.begin() + 6, d.begin() + 14), blockHeader());
    // Before the last piece the word names the piece's end less 8; the
    // last one repeats the word before it.
    const std::size_t end = starts[i] + d.size() - 14;
    // For example, a first piece of 1000 bytes starts at 8 and ends at 1008, so its word is 1000.
    // Looking back one request is valid because at least three were required above.
    const std::uint32_t expected = i + 1 < requests.size() ? static_cast<std::uint32_t>(end - 8)
                                                           : le32At(requests[i - 1].data, 0);
    EXPECT_EQ(le32At(d, 0), expected);
    if (i > 0) {
      EXPECT_EQ(requests[i].packetNumber, requests[i - 1].packetNumber + 1);
    }
  }
}

TEST(NspPathTasks, BlocksOfTheEdges) {
  struct Case {
    const char* what;
    Block block;
    std::size_t pieces;  // 0: as many as it takes
  };
  Block exact = headerOnly();
  // 1004 payload bytes need one id byte and a five-byte length (0xFF and four bytes), 1010 in all.
  // The path walk still sends an empty last piece after it, hence two pieces.
  exact.add(element(3, 1010 - 6));  // fills one piece exactly, and ends the block
  Block middle = headerOnly();
  middle.add(element(3, 1010 - 6));
  middle.add(element(4, 10));
  Block plain;
  plain.boundaries.insert(0);
  // The limit of 1010 bytes splits these twenty growing elements into pieces of 9, 8 and 3.
  for (int i = 0; i < 20; ++i) plain.add(element(1 + i, 100 + i));
  const Case cases[] = {
      {"the header alone", headerOnly(), 1},
      {"an element filling the last piece", exact, 2},
      {"an element filling a piece in the middle", middle, 2},
      {"no header", plain, 3},
      {"long ids and lengths", blockOf(2500), 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    NspEmu::EmulatedConnection c;
    const Bytes& bytes = k.block.bytes;
    ASSERT_EQ(PathSet(bytes.data(), static_cast<std::uint32_t>(bytes.size()), c.device()).runTask(),
              TaskResult::OK);
    const auto requests = pathRequests(c, kPathSetSubId);
    if (k.pieces > 0) {
      EXPECT_EQ(requests.size(), k.pieces);
    }
    // The first byte is enough to tell the cases apart: the block without a header begins with an
    // element of id 1.
    const bool header = bytes.size() >= 8 && bytes[0] == 'V';
    checkPieces(requests, k.block, PathSet::kOverhead, 1010, header ? 8 : 0);
    const auto state = c.emulator().state();
    ASSERT_EQ(state.blocks.pathSets.size(), 1u);
    EXPECT_EQ(state.blocks.pathSets[0], bytes);
    if (!header) {
      // The header's place stays in the record and is filled with zeros, so the piece data starts
      // at 14 with or without a header.
      EXPECT_EQ(Bytes(requests[0].data.begin() + 6, requests[0].data.begin() + 14), Bytes(8, 0));
    }
  }
}

TEST(NspPathTasks, ElementPastTheEndOrLargerThanAPieceEndsTheWrite) {
  LogCapture log(LOG_LEVEL_ERROR);
  Block tooLarge = headerOnly();
  tooLarge.add(element(1, 20));
  tooLarge.add(element(2, 1500 - 6));  // 1500 bytes in all
  struct Case {
    const char* what;
    Bytes bytes;
    const char* line;
  };
  // In the last case the length is 0xFFFFFFFF. Added to the 6 bytes of id and length in 32 bits it
  // wraps to 5, which would seem to fit the 7 bytes left, so the walk must compare without that
  // sum.
  const Case cases[] = {
      {"larger than a piece", tooLarge.bytes,
       "NSP::PathSet: size of element bigger than packet max data length (1500 -- 1010)"},
      {"payload past the end", concat(blockHeader(), Bytes{1, 50, 1, 2, 3}),
       "NSP::PathSet: element at 8 runs past the end of the data (13 bytes)"},
      {"long id cut off", concat(blockHeader(), Bytes{0xFF, 1}), "element at 8 runs past"},
      {"long length cut off", concat(blockHeader(), concat(element(1, 3), Bytes{7, 0xFF, 1, 0})),
       "element at 13 runs past"},
      {"huge length", concat(blockHeader(), Bytes{7, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0}),
       "element at 8 runs past"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // The script acknowledges whatever arrives, so an error can only come from the task's own look
    // at the block.
    ScriptedConnection c([](const WireMessage& r) {
      return std::vector<WireMessage>{ScriptedConnection::ackOf(r)};
    });
    PathSet set(k.bytes.data(), static_cast<std::uint32_t>(k.bytes.size()), c.device());
    EXPECT_EQ(set.runTask(), TaskResult::ERROR);
    // Nothing goes out even in the first case, where a small element that fits stands before the
    // one that is too large.
    EXPECT_TRUE(c.requests().empty());
    EXPECT_TRUE(log.contains(k.line)) << k.line;
  }
}

// The host's side of a device request: the request handler takes the
// request on the poll thread; the test answers it on its own thread.
class DeviceRequestCatcher {
 public:
  explicit DeviceRequestCatcher(Tessarine::NspHost& host) : mHost(host) {
    host.addRequestHandler(kPathMsgId, &DeviceRequestCatcher::handle, this);
  }
  // The host holds a plain pointer to this object, so the handler has to go before the object
  // does. The host must outlive the catcher; the test declares the connection first for that
  // order.
  ~DeviceRequestCatcher() { mHost.removeRequestHandler(kPathMsgId); }

  bool wait(NspPacket& packet) {
    std::unique_lock<std::mutex> lock(mMutex);
    // The predicate lets the wait return at once when the request was caught before the test got
    // here, and ignores spurious wakeups.
    if (!mCondition.wait_for(lock, std::chrono::seconds(20), [this] { return mCaught; }))
      return false;
    packet = mPacket;
    return true;
  }

 private:
  static bool handle(void* context, NspPacket& packet, const std::shared_ptr<Tessarine::NspHost>&) {
    // The device's acknowledgements of the answer go to the answering task.
    if (packet.header.flags & NSP_FLAG_ACK) return false;
    auto* self = static_cast<DeviceRequestCatcher*>(context);
    std::lock_guard<std::mutex> lock(self->mMutex);
    // The packet is copied under the mutex, so the test thread can use it after the handler has
    // returned. A later request would replace it.
    self->mPacket = packet;
    self->mCaught = true;
    self->mCondition.notify_all();
    return true;
  }

  Tessarine::NspHost& mHost;
  std::mutex mMutex;
  std::condition_variable mCondition;
  bool mCaught = false;
  NspPacket mPacket{};
};

TEST(NspPathTasks, DeviceRequestIsAnsweredInPieces) {
  NspEmu::EmulatedConnection c;
  DeviceRequestCatcher catcher(c.host());
  WireMessage own;
  own.id = kPathMsgId;
  own.subId = 5;
  own.flags = 0x26;  // the device's, asking for an acknowledgement, with a high flag
  own.packetNumber = 0x0300;
  own.data = {'/', 'p', 'o', 'i', 0};
  c.emulator().update([&](NspEmu::DeviceModel& m) { m.queuedRequests.push_back(own); });
  ASSERT_EQ(IsAlive(c.device()).runTask(), TaskResult::OK);  // the device speaks after a reply
  NspPacket request;
  ASSERT_TRUE(catcher.wait(request));
  EXPECT_EQ(request.header.packetNumber, 0x0300);

  Block answer;
  answer.boundaries.insert(0);
  // Payloads grow from 90 to 293 bytes, so the later elements need the long form of the length.
  for (int i = 0; i < 30; ++i) answer.add(element(1 + i, 90 + 7 * i, 3));
  PathRequestAck ack(&request, answer.bytes.data(), static_cast<std::uint32_t>(answer.bytes.size()),
                     c.device());
  ASSERT_EQ(ack.runTask(), TaskResult::OK);

  const auto state = c.emulator().state();
  const NspEmu::DeviceRequest& done = state.deviceRequests.at(0x0300);
  EXPECT_TRUE(done.complete);
  EXPECT_EQ(done.answer, answer.bytes);
  const auto pieces = pathRequests(c, 5);
  ASSERT_EQ(pieces.size(), done.pieces);
  ASSERT_GE(pieces.size(), 4u);
  // An answer has no block header in its pieces, which leaves 8 bytes more for elements than a
  // write has: 1018 instead of 1010.
  checkPieces(pieces, answer, PathRequestAck::kOverhead, 1018, 0);
  for (const auto& p : pieces) {
    // From the request's 0x26 only 0x20 is kept; 0x08 and 0x01 are added, which gives 0x29.
    EXPECT_EQ(p.flags, 0x29);  // the request's high flags, acknowledgement, the computer's
    // The pieces all carry the number the device chose, unlike a write, whose packet number rises
    // by one with each piece.
    EXPECT_EQ(p.packetNumber, 0x0300);
  }
}

}  // namespace
