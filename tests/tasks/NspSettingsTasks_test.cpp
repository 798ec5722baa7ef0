// The NSP settings and stream tasks: blocks loaded piece by piece with the
// position words sent back, blocks saved in pieces of whole elements that
// the emulated device puts back together (settings and points of
// interest), the descriptor, binary area and waypoint loads, the settings
// text, the reply sizes a load takes, and the piece walk on its own.
#include "tasks/NspSettingsTasks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "EmulatedConnection.h"
#include "TaskTestSupport.h"
#include "TransferTestSupport.h"
#include "support/LogCapture.h"
#include "tasks/NspPathTasks.h"

namespace {

using namespace TaskTest;
using namespace TransferTest;
using namespace Task::NSP;
using NspEmu::Framing;
using Task::TaskResult;
using TestSupport::LogCapture;

// Keeps the recorded order, which the checks of position words and of first and last flags depend
// on.
std::vector<WireMessage> requestsOf(NspEmu::EmulatedConnection& c, std::uint8_t id,
                                    std::uint8_t subId) {
  std::vector<WireMessage> out;
  for (const auto& r : c.emulator().requests())
    if (r.id == id && r.subId == subId) out.push_back(r);
  return out;
}

// Takes the common base of the loads, so one helper serves settings, points of interest,
// descriptors and binary areas.
Bytes collected(const NspBlockLoad& load) {
  return Bytes(load.getData(), load.getData() + load.getDataSize());
}

TEST(NspSettingsTasks, SettingsLoadCollectsThePiecesAndSendsBackEachPositionWord) {
  NspEmu::DeviceModel model;
  model.blocks.settings = blockOf(2600).bytes;
  model.blocks.pieceSize = 1000;  // three pieces: last flags 0, 0, 1
  NspEmu::EmulatedConnection c(Framing::None, model);
  SettingsLoad load(c.device());
  ASSERT_EQ(load.runTask(), TaskResult::OK);
  EXPECT_EQ(collected(load), model.blocks.settings);
  const auto requests = requestsOf(c, NSP_MSG_ID_SETTINGS, NSP_MSG_SUBID_SETTINGS_LOAD);
  ASSERT_EQ(requests.size(), 3u);
  // The first request carries 0 and the others the word of the reply before them. The third reply
  // brings the remaining 600 bytes with the last flag set, so no fourth request follows.
  const std::uint32_t positions[] = {0, 1000, 2000};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(requests[i].data, le32Bytes(positions[i]));
    EXPECT_EQ(requests[i].flags, 0x05);
  }
  // This is the word of the last request sent, not the 2600 bytes collected.
  EXPECT_EQ(load.getSentPosition(), 2000u);
}

TEST(NspSettingsTasks, SettingsSaveCutsTheBlockOnElementBoundaries) {
  NspEmu::EmulatedConnection c;
  const Block block = blockOf(3000);
  SettingsSave save(block.bytes.data(), 3000, c.device());
  ASSERT_EQ(save.runTask(), TaskResult::OK);
  const auto state = c.emulator().state();
  EXPECT_EQ(state.blocks.settings, block.bytes);

  const auto requests = requestsOf(c, NSP_MSG_ID_SETTINGS, NSP_MSG_SUBID_SETTINGS_SAVE);
  ASSERT_GE(requests.size(), 3u);
  EXPECT_EQ(state.blocks.settingsSavePieces, requests.size());
  // The walk starts behind the 8-byte header, which is repeated in each record and is not part of
  // the piece data.
  std::size_t at = 8;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    SCOPED_TRACE(i);
    const Bytes& d = requests[i].data;
    ASSERT_GE(d.size(), 14u);
    // The 14 bytes are the position word (4), one byte for the last flag, one for the first flag
    // and the header (8). The path write uses both flag bytes as a single last flag.
    const std::size_t piece = d.size() - 14;
    EXPECT_LE(piece, 1010u);
    // The word names the start of the piece, while a path write names its end. A second piece
    // starting at 1008 in the block therefore carries 1000.
    EXPECT_EQ(le32At(d, 0), i == 0 ? 0u : at - 8);  // where the piece starts, less 8
    EXPECT_EQ(d[4], i + 1 == requests.size() ? 1 : 0);
    EXPECT_EQ(d[5], i == 0 ? 1 : 0);
    EXPECT_EQ(Bytes(d.begin() + 6, d.begin() + 14), blockHeader());
    EXPECT_EQ(Bytes(d.begin() + 14, d.end()),
              Bytes(block.bytes.begin() + at, block.bytes.begin() + at + piece));
    at += piece;
    EXPECT_TRUE(block.boundaries.count(at));
    // The piece could not have taken the next element as well.
    const auto next = block.boundaries.upper_bound(at);
    if (next != block.boundaries.end()) {
      // Pieces must be as full as whole elements allow. A piece of 950 bytes followed by an
      // element of 40 would fail here, since 990 still fits in 1010. After the last piece there is
      // no further boundary to test.
      EXPECT_GT(piece + (*next - at), 1010u);
    }
  }
  EXPECT_EQ(at, 3000u);

  // And back again.
  SettingsLoad load(c.device());
  ASSERT_EQ(load.runTask(), TaskResult::OK);
  EXPECT_EQ(collected(load), block.bytes);
}

TEST(NspSettingsTasks, PoisAreSavedWithPositionWordZeroAndLoadedBack) {
  NspEmu::EmulatedConnection c;
  const Block block = blockOf(3000);
  PoisSave save(block.bytes.data(), 3000, c.device());
  ASSERT_EQ(save.runTask(), TaskResult::OK);
  EXPECT_EQ(PoisSave::getDataOverheadSize(), 14u);
  EXPECT_EQ(c.emulator().state().blocks.pois, block.bytes);
  const auto requests = requestsOf(c, NSP_MSG_ID_APP_CUSTOM, kPoisSaveSubId);
  ASSERT_GE(requests.size(), 3u);
  // The word does not tell the pieces apart here, so the device can only rely on their order to
  // put the block together.
  for (const auto& r : requests) EXPECT_EQ(le32At(r.data, 0), 0u);

  PoisLoad load(c.device());
  ASSERT_EQ(load.runTask(), TaskResult::OK);
  EXPECT_EQ(collected(load), block.bytes);
}

TEST(NspSettingsTasks, HeaderAloneIsSavedAsOneEmptyLastPiece) {
  NspEmu::EmulatedConnection c;
  const Bytes header = blockHeader();
  ASSERT_EQ(SettingsSave(header.data(), 8, c.device()).runTask(), TaskResult::OK);
  const auto requests = requestsOf(c, NSP_MSG_ID_SETTINGS, NSP_MSG_SUBID_SETTINGS_SAVE);
  ASSERT_EQ(requests.size(), 1u);
  // The single piece is the first and the last at once, so both flag bytes are 1 and no element
  // data follows the header.
  EXPECT_EQ(requests[0].data, concat(Bytes{0, 0, 0, 0, 1, 1}, header));
  EXPECT_EQ(c.emulator().state().blocks.settings, header);
}

TEST(NspSettingsTasks, ElementLargerThanAPieceEndsTheSaveWithError) {
  LogCapture log(LOG_LEVEL_ERROR);
  NspEmu::EmulatedConnection c;
  Block block = headerOnly();
  block.add(element(1, 100));
  // 1494 payload bytes with one id byte and five length bytes make the 1500 that the log line
  // names.
  block.add(element(2, 1500 - 6));
  SettingsSave save(block.bytes.data(), static_cast<std::uint32_t>(block.bytes.size()), c.device());
  EXPECT_EQ(save.runTask(), TaskResult::ERROR);
  EXPECT_TRUE(log.contains(
      "nextNspPacket: size of chunk bigger than packet max data length (1500 -- 1010)"));
  // The element of 100 bytes in front would have fitted a piece, yet the device receives no part
  // of the block.
  EXPECT_TRUE(requestsOf(c, NSP_MSG_ID_SETTINGS, NSP_MSG_SUBID_SETTINGS_SAVE).empty());

  // An element that runs past the end is just as fatal, for either save.
  const Bytes cut = concat(blockHeader(), Bytes{1, 200, 1, 2});
  EXPECT_EQ(PoisSave(cut.data(), static_cast<std::uint32_t>(cut.size()), c.device()).runTask(),
            TaskResult::ERROR);
  EXPECT_TRUE(
      log.contains("nextNspPacket: element at 8 runs past the end of the block (12 bytes)"));
}

TEST(NspSettingsTasks, OtherLoadsOfTheDevice) {
  NspEmu::DeviceModel model;
  model.blocks.descriptors = blockOf(2100).bytes;
  // These bytes are not built from elements: a load joins the pieces as they come and does not
  // measure what is in them.
  model.blocks.binaryAreas = pattern(1500, 8);
  // 321 does not fit in one byte, so a count read from the low byte alone would give 65.
  model.blocks.waypointAmount = 321;
  NspEmu::EmulatedConnection c(Framing::None, model);

  DescriptorLoad descriptors(c.device());
  ASSERT_EQ(descriptors.runTask(), TaskResult::OK);
  EXPECT_EQ(collected(descriptors), model.blocks.descriptors);
  // The same load can be sent under another message id and sub id. The 2100 bytes take three
  // pieces there, as a piece holds at most 1018.
  DescriptorLoad byPath(kPathMsgId, 2, c.device());
  ASSERT_EQ(byPath.runTask(), TaskResult::OK);
  EXPECT_EQ(collected(byPath), model.blocks.descriptors);
  EXPECT_EQ(requestsOf(c, kPathMsgId, 2).size(), 3u);

  GetBinaryAreas areas(c.device());
  ASSERT_EQ(areas.runTask(), TaskResult::OK);
  EXPECT_EQ(collected(areas), model.blocks.binaryAreas);
  GetWaypointAmount amount(c.device());
  ASSERT_EQ(amount.runTask(), TaskResult::OK);
  EXPECT_EQ(amount.getAmount(), 321);
  EXPECT_TRUE(requestsOf(c, NSP_MSG_ID_APP_CUSTOM, kWaypointAmountSubId).at(0).data.empty());

  // Empties the collected data, so a later run of the same object would not append to the old
  // block.
  descriptors.init();
  EXPECT_EQ(descriptors.getDataSize(), 0u);
  EXPECT_TRUE(descriptors.data().empty());
}

TEST(NspSettingsTasks, SettingsText) {
  NspEmu::EmulatedConnection c;
  ASSERT_EQ(SettingsWrite("units=metric", c.device()).runTask(), TaskResult::OK);
  EXPECT_EQ(c.emulator().state().blocks.settingsText, "units=metric");
  const auto sent = requestsOf(c, NSP_MSG_ID_SETTINGS, NSP_MSG_SUBID_SETTINGS_LOAD_FROM_FILE);
  ASSERT_EQ(sent.size(), 1u);
  // The text goes out behind a 4-byte zero word and with its closing NUL, 17 bytes for these 12
  // characters.
  EXPECT_EQ(sent[0].data, concat(Bytes{0, 0, 0, 0}, Bytes{'u', 'n', 'i', 't', 's', '=', 'm', 'e',
                                                          't', 'r', 'i', 'c', 0}));
  SettingsRead read(c.device());
  ASSERT_EQ(read.runTask(), TaskResult::OK);
  EXPECT_EQ(read.getText(), "units=metric");

  LogCapture log(LOG_LEVEL_ERROR);
  const std::size_t before = c.emulator().requests().size();
  // The word, the text and the NUL must fit in 1044 bytes: 4 + 1039 + 1 is the longest that goes,
  // and one character more is refused before a request is sent.
  EXPECT_EQ(SettingsWrite(std::string(1040, 'x'), c.device()).runTask(), TaskResult::ERROR);
  EXPECT_EQ(c.emulator().requests().size(), before);
  ASSERT_EQ(SettingsWrite(std::string(1039, 'x'), c.device()).runTask(), TaskResult::OK);
}

TEST(NspSettingsTasks, SettingsTextIsReadNoFurtherThanTheReply) {
  // The text has no NUL; the data area behind it holds older bytes.
  ScriptedConnection c([](const WireMessage& r) {
    // A 4-byte word comes before the text, so 7 bytes of data leave exactly three characters.
    WireMessage reply = ScriptedConnection::ackOf(r, Bytes{0, 0, 0, 0, 'a', 'b', 'c'});
    return std::vector<WireMessage>{reply};
  });
  SettingsRead read(c.device());
  ASSERT_EQ(read.runTask(), TaskResult::OK);
  EXPECT_EQ(read.getText(), "abc");

  ScriptedConnection empty([](const WireMessage& r) {
    // Two bytes do not even hold the word. The size has to be compared with 4 before 4 is taken
    // from it, or the unsigned result would wrap to a huge text length; the reply counts as an
    // empty text.
    return std::vector<WireMessage>{ScriptedConnection::ackOf(r, Bytes{0, 0})};
  });
  SettingsRead none(empty.device());
  ASSERT_EQ(none.runTask(), TaskResult::OK);
  EXPECT_EQ(none.getText(), "");
}

TEST(NspSettingsTasks, SettingsTextStopsAtTheReplyEvenWhenBytesFollowIt) {
  // The data area behind the reply holds bytes of an older, longer reply.
  struct Case {
    const char* what;
    Bytes data;  // the reply's data; the rest of the area stays 'Z'
    std::uint32_t dataSize;
    std::string text;
  };
  // What the last case must give: a size larger than the data area is cut to the area, and the
  // rest behind the 4-byte word is all 'Z'.
  const std::string full(kNspMaxDataSize - 4, 'Z');
  const Case cases[] = {
      {"text without NUL", Bytes{0, 0, 0, 0, 'a', 'b', 'c'}, 7, "abc"},
      {"NUL inside the reply", Bytes{0, 0, 0, 0, 'a', 'b', 0, 'x', 'y'}, 9, "ab"},
      {"one text byte", Bytes{0, 0, 0, 0, 'q'}, 5, "q"},
      {"word only", Bytes{0, 0, 0, 0}, 4, ""},
      {"size beyond the area", Bytes{0, 0, 0, 0}, kNspMaxDataSize + 100, full},
  };
  for (const Case& c : cases) {
    // The connection only supplies a device for the task. No request is sent, as the packets are
    // handed to the task directly below.
    ScriptedConnection connection(
        [](const WireMessage&) { return std::vector<WireMessage>{}; });
    SettingsRead read(connection.device());
    NspPacket packet{};
    // The whole area is filled first and the case's bytes are laid over its start, so a read past
    // the reply shows up as 'Z' in the text.
    std::fill(std::begin(packet.data), std::end(packet.data), std::uint8_t{'Z'});
    std::copy(c.data.begin(), c.data.end(), packet.data);
    packet.header.subId = NSP_MSG_SUBID_SETTINGS_SAVE_TO_FILE;
    // The size is set on its own and not taken from the copied bytes, which lets the last case
    // claim more than the area holds.
    packet.header.dataSize = c.dataSize;
    ASSERT_TRUE(read.processResponsePacket(packet)) << c.what;
    EXPECT_EQ(read.getText(), c.text) << c.what;
  }
}

// A device answering every load request first with a reply of the given
// size, then with the real last piece.
ScriptedConnection::Script sizedThenGood(std::size_t size) {
  // The size is captured by value because the script runs after this function has returned.
  return [size](const WireMessage& r) {
    std::vector<WireMessage> replies;
    WireMessage odd = ScriptedConnection::ackOf(r, pattern(size));
    replies.push_back(odd);
    replies.push_back(ScriptedConnection::ackOf(r, Bytes{0, 0, 0, 0, 1, 0, 'o', 'k'}));
    return replies;
  };
}

TEST(NspSettingsTasks, LoadTakesOnlyRepliesTheRecordHolds) {
  LogCapture log(LOG_LEVEL_ERROR);
  // The first three sizes are too short for the word and flags of 6 bytes; the other three are
  // longer than the 1024 bytes of the record.
  for (std::size_t size : {0, 1, 5, 1025, 1030, 1044}) {
    SCOPED_TRACE(size);
    // Without this, a line logged for an earlier size could satisfy the checks of a later one.
    log.clear();
    ScriptedConnection c(sizedThenGood(size));
    SettingsLoad load(c.device());
    ASSERT_EQ(load.runTask(), TaskResult::OK);
    // The bytes of the odd reply must not show up in front of the good piece.
    EXPECT_EQ(collected(load), (Bytes{'o', 'k'}));
    if (size == 0) {
      EXPECT_TRUE(log.contains(") size is zero, ignoring"));
    } else {
      EXPECT_TRUE(log.contains("NSP::SettingsLoad: received invalid packet (0x"));
      EXPECT_TRUE(log.contains("size (" + std::to_string(size) + "), ignoring"));
    }
  }
  // The largest the record holds, and the smallest: a piece of 1018 bytes
  // and an empty one.
  for (std::size_t size : {6, 1024}) {
    SCOPED_TRACE(size);
    ScriptedConnection c([size](const WireMessage& r) {
      Bytes data = concat(Bytes{0, 0, 0, 0, 1, 0}, pattern(size - 6));
      return std::vector<WireMessage>{ScriptedConnection::ackOf(r, data)};
    });
    // Another load of the same family is used here, so the limits are checked beyond the settings
    // load.
    GetBinaryAreas load(c.device());
    ASSERT_EQ(load.runTask(), TaskResult::OK);
    EXPECT_EQ(load.getDataSize(), size - 6);
  }
}

TEST(NspSettingsTasks, DescriptorReplyOfABadLengthIsIgnored) {
  LogCapture log(LOG_LEVEL_ERROR);
  ScriptedConnection c([](const WireMessage& r) {
    std::vector<WireMessage> replies;
    replies.push_back(ScriptedConnection::ackOf(r, pattern(1030)));
    // The script goes by the position word: it first answers with an empty piece that is not the
    // last, then, once a word other than 0 arrives, with the last piece. Before either comes a
    // reply of 1030 bytes that must be skipped.
    const bool first = le32At(r.data, 0) == 0;
    replies.push_back(ScriptedConnection::ackOf(
        r, first ? Bytes{9, 0, 0, 0, 0, 0} : Bytes{0, 0, 0, 0, 1, 0, 'd'}));
    return replies;
  });
  DescriptorLoad load(c.device());
  ASSERT_EQ(load.runTask(), TaskResult::OK);
  EXPECT_EQ(collected(load), (Bytes{'d'}));
  EXPECT_TRUE(log.contains("NSP::DescriptorLoad: received invalid packet (0x"));
  EXPECT_TRUE(log.contains("size (1030), ignoring"));
  // The empty piece of 6 bytes moved the load on: its position word came back.
  bool sentNine = false;
  for (const auto& r : c.requests()) sentNine = sentNine || le32At(r.data, 0) == 9;
  EXPECT_TRUE(sentNine);
}

TEST(NspSettingsTasks, WaypointReplyMustCarryTheCount) {
  LogCapture log(LOG_LEVEL_ERROR);
  ScriptedConnection c([](const WireMessage& r) {
    // Neither the empty reply nor the single byte holds the two-byte count, so the byte 7 must not
    // end up in the amount.
    return std::vector<WireMessage>{ScriptedConnection::ackOf(r),
                                    ScriptedConnection::ackOf(r, {7})};
  });
  GetWaypointAmount amount(c.device());
  EXPECT_EQ(amount.runTask(), TaskResult::PROTOCOL_ERROR);
  EXPECT_EQ(amount.getAmount(), 0);
  EXPECT_TRUE(log.contains("NspTask: received packet (0x"));
}

// The piece walk on its own.
TEST(NspBlockWalk, ElementSizesAreMeasuredInsideTheBlock) {
  struct Case {
    Bytes bytes;
    std::uint32_t size;
  };
  // The size covers id, length and payload. In the third case that is 3 bytes for the long id, 1
  // for the length and 2 of payload, 6 in all; a long length takes 5 bytes. An element that does
  // not fit gives 0, which cannot be mistaken for a size, as the smallest element has 2 bytes.
  const Case cases[] = {
      {{1, 0}, 2},
      {{1, 3, 'a', 'b', 'c'}, 5},
      {{0xFF, 0x34, 0x12, 2, 'a', 'b'}, 6},
      {{1, 0xFF, 3, 0, 0, 0, 'a', 'b', 'c'}, 9},
      {{0xFF, 1, 0, 0xFF, 1, 0, 0, 0, 'z'}, 9},
      {{1, 3, 'a', 'b'}, 0},                   // payload cut off
      {{1}, 0},                                // no length
      {{0xFF, 1}, 0},                          // long id cut off
      {{1, 0xFF, 1, 0, 0}, 0},                 // long length cut off
      {{1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0},  // length beyond any block
      {{}, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::PrintToString(k.bytes));
    // Exactly sized, so the sanitizer sees any read beyond.
    std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[k.bytes.size() + 1]);
    std::copy(k.bytes.begin(), k.bytes.end(), exact.get());
    EXPECT_EQ(getChunkSize(exact.get(), static_cast<std::uint32_t>(k.bytes.size())), k.size);
  }
}

TEST(NspBlockWalk, TheHeaderIsOnlyAtTheStartOfTheBlock) {
  // An element whose bytes spell the magic starts the second piece; it is
  // element data, not a second header.
  Block block = headerOnly();
  block.add(element(1, 1000 - 6));          // 1000 bytes
  // The id byte 'V' and the length byte 'E' (69) come from the element's own head, so with the
  // payload's first two bytes it reads "VEXA". It takes 1 + 1 + 69 = 71 bytes.
  Bytes magic = element('V', 'E', 0);       // 'V', 'E' and 69 bytes...
  std::copy_n("XA", 2, magic.begin() + 2);  // ...that begin "XA"
  block.add(magic);
  NspStreamWriteRequest record;
  std::uint32_t piece = 0, position = 0;
  const auto size = static_cast<std::uint32_t>(block.bytes.size());
  ASSERT_TRUE(nextNspPacket(record, piece, position, 1010, size, block.bytes.data()));
  // Called with position 0, the walk itself moves the position past the header. Adding the piece
  // size afterwards is the caller's part.
  EXPECT_EQ(position, 8u);
  EXPECT_EQ(piece, 1000u);
  EXPECT_EQ(record.last, 0);
  EXPECT_EQ(Bytes(record.header.begin(), record.header.end()), blockHeader());
  position += piece;
  ASSERT_TRUE(nextNspPacket(record, piece, position, 1010, size, block.bytes.data()));
  // The position stays at 1008. Taking the magic for a header would have moved it on by 8 and lost
  // the start of the element. The 71 bytes had to wait for this piece because 1000 + 71 is more
  // than 1010.
  EXPECT_EQ(position, 1008u);
  EXPECT_EQ(piece, 71u);
  EXPECT_EQ(record.last, 1);
}

TEST(NspBlockWalk, PiecesOfAnExactFit) {
  // Elements of 505 bytes: two fill a 1010-byte piece exactly.
  Block block = headerOnly();
  // 499 payload bytes with one id byte and five length bytes make 505. Four such elements and the
  // header give a block of 2028 bytes.
  for (int i = 0; i < 4; ++i) block.add(element(1 + i, 505 - 6));
  const auto size = static_cast<std::uint32_t>(block.bytes.size());
  // The save walk ends with the block; the path walk adds an empty piece.
  NspStreamWriteRequest record;
  std::uint32_t piece = 0, position = 0;
  std::vector<std::uint32_t> pieces;
  do {
    // On the first pass the position must stay 0, so that the walk finds the header and steps over
    // it.
    if (!pieces.empty()) position += piece;
    ASSERT_TRUE(nextNspPacket(record, piece, position, 1010, size, block.bytes.data()));
    pieces.push_back(piece);
  } while (!record.last);
  EXPECT_EQ(pieces, (std::vector<std::uint32_t>{1010, 1010}));

  std::vector<Piece> cuts;
  // `cutPiece` is given the offset behind the header, where the save walk starts at 0 and skips it
  // by itself.
  for (std::uint32_t at = 8;;) {
    cuts.push_back(cutPiece(block.bytes.data(), size, at, 1010, true));
    at += cuts.back().size;
    if (cuts.back().cut == PieceCut::Last) break;
  }
  ASSERT_EQ(cuts.size(), 3u);
  EXPECT_EQ(cuts[0].size, 1010u);
  EXPECT_EQ(cuts[1].size, 1010u);
  // The second piece reaches the end of the block but is full, so it is still reported as an
  // ordinary piece. Only the next cut, with nothing left to take, is the last one, and its size is
  // 0.
  EXPECT_EQ(cuts[1].cut, PieceCut::Piece);
  EXPECT_EQ(cuts[2].size, 0u);
}

}  // namespace
