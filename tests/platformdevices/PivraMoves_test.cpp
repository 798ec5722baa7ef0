// The third-generation watch's moves against the emulated watch: the
// choice of moves by filter, the pieces of the log book entries, the move
// files and their names, device data that does not fit, the sync marks on
// the watch, the timeline part and the event log.
#include <gtest/gtest.h>

#include <boost/property_tree/ptree.hpp>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "EmulatedConnection.h"
#include "common/DurableFiles.h"
#include "PivraMoveFixtures.h"
#include "PivraTestWatch.h"
#include "WatchTestSupport.h"
#include "platformdevices/pivra/PivraDevice.h"
#include "storage/LogLibrary.h"
#include "support/Eventually.h"
#include "support/LogCapture.h"
#include "MessageWriter.h"
#include "support/TempDir.h"
#include "vexa/ZmlParser.h"

namespace {

namespace pt = boost::property_tree;
using NspEmu::Bytes;
using NspEmu::EmulatedConnection;
using NspEmu::Framing;
using NspEmu::PivraLogBook;
using NspEmu::PivraMove;

// The children of this node are "Entry" nodes in log book order, so tests reach the second move
// with std::next(begin()).
constexpr const char* kEntries = "zml.DeviceLogBook.Summary.Entries";

// The serial "1234" set here is the key of the library lookups and part of the expected file
// names, such as binlog_1234-2015-03-01T10_20_30.bin; changing it breaks both. With withEventLog
// false the watch has no event log to read.
NspEmu::DeviceModel movesModel(bool withEventLog = true) {
  NspEmu::DeviceModel model = PivraTest::pivraWatch();
  model.identity.serial = "1234";
  model.identity.hardware = {'A', 1, 0};
  NspEmu::addPivraMoves(model, withEventLog);
  return model;
}

// A file that cannot be opened gives empty bytes instead of an error, so a comparison with
// non-empty content fails for a missing file too.
Bytes readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Lists from getLogsToLoad hold TotalCount and TotalSize beside their entries, so children of
// other names are passed over.
std::vector<std::string> times(const pt::ptree& list) {
  std::vector<std::string> out;
  for (const auto& child : list)
    if (child.first == "Entry") out.push_back(child.second.get<std::string>("Time"));
  return out;
}

// Builds entries shaped like those of a decoded log book. A negative address leaves its key out,
// while 0 is a real address and is written. An unset kvSynced leaves IsKvSynced out, which the
// filters treat differently from "false".
pt::ptree bookEntries(const std::vector<PivraMove>& moves) {
  pt::ptree entries;
  for (const PivraMove& m : moves) {
    pt::ptree& e = entries.add_child("Entry", pt::ptree());
    e.put("Time", m.time);
    if (m.kvSynced) e.put("IsKvSynced", *m.kvSynced ? "true" : "false");
    if (m.start1 >= 0) e.put("MemArea.StartAddress1", m.start1);
    if (m.end1 >= 0) e.put("MemArea.EndAddress1", m.end1);
    if (m.start2 >= 0) e.put("MemArea.StartAddress2", m.start2);
    if (m.end2 >= 0) e.put("MemArea.EndAddress2", m.end2);
  }
  return entries;
}

// Each test gets an empty directory of its own and a library loaded from it. Move files and the
// library's index both land there, so a second LogLibrary loaded from the same path shows what
// really reached the disk.
class PivraMoves : public ::testing::Test {
 protected:
  void SetUp() override { library.load(dir.path()); }

  // The watch gets a bare pointer to the fixture's library, which outlives the watches made in a
  // test body. Two watches made in one test share the same records.
  std::unique_ptr<PivraDevice> watchOn(EmulatedConnection& connection) {
    auto watch = std::make_unique<PivraDevice>(connection.sharedHost(), false);
    watch->setLogLibrary(&library);
    return watch;
  }
  // Counts the raw log-memory requests the emulator has recorded so far, retries included. The
  // number only grows, so a test that downloads twice compares it before and after.
  static std::size_t rawReads(EmulatedConnection& c) {
    std::size_t n = 0;
    for (const auto& r : c.emulator().requests())
      if (r.id == 11 && r.subId == 23) ++n;
    return n;
  }
  // Records a stored move of the watch at that time.
  void holdInLibrary(PivraDevice& watch, const std::string& time) {
    pt::ptree entry;
    entry.put("LogTime", time);
    // This helper creates no held.bin: the record alone is what makes getLogsToLoad pass over the
    // move.
    entry.put("Filename", "held.bin");
    // ASSERT_TRUE leaves only this helper when it fails; the calling test is marked failed but
    // runs on.
    ASSERT_TRUE(library.addDeviceLog(watch.getDeviceInfoTree(), entry));
  }

  // Declared before the library so that it is destroyed after it: the directory exists for the
  // library's whole life.
  TestSupport::TempDir dir;
  Holvine::LogLibrary library;
};

TEST_F(PivraMoves, TheLogBookReadsThroughItsQuery) {
  EmulatedConnection connection(Framing::None, movesModel());
  auto watch = watchOn(connection);
  pt::ptree tree;
  ASSERT_EQ(watch->loadLogBookInfo(tree), DeviceResult::OK);
  EXPECT_EQ(tree.get<int>("zml.DeviceLogBook.Summary.Count"), 2);
  EXPECT_EQ(tree.get<int>("zml.DeviceLogBook.Summary.UnsyncedKvLogCount"), 1);
  const pt::ptree& entries = tree.get_child(kEntries);
  ASSERT_EQ(entries.count("Entry"), 2u);
  // The second move runs to the end of the flash and goes on at the start of the log area, so it
  // carries a second address pair and is the one unsynced entry.
  const pt::ptree& wrapped = std::next(entries.begin())->second;
  EXPECT_EQ(wrapped.get<std::string>("Time"), "2015-03-01T10:20:30");
  EXPECT_EQ(wrapped.get<std::string>("IsKvSynced"), "false");
  EXPECT_EQ(wrapped.get<std::uint32_t>("MemArea.StartAddress2"), NspEmu::kPivraLogStart);
}

TEST_F(PivraMoves, NewMovesWithoutUnsyncedOnesReadNoLogMemory) {
  NspEmu::DeviceModel model = movesModel();
  PivraLogBook book = NspEmu::pivraLogBook();
  // Only the summary's count changes; the book still lists the 10:20:30 move as unsynced. The test
  // shows that a count of zero alone ends the load before any log memory is read.
  book.unsynced = 0;
  NspEmu::setPivraLogBook(model, book);
  EmulatedConnection connection(Framing::None, model);
  auto watch = watchOn(connection);
  pt::ptree tree;
  EXPECT_EQ(watch->loadNewMoves(tree), DeviceResult::OK);
  EXPECT_EQ(rawReads(connection), 0u);
  EXPECT_TRUE(library.getDeviceLogs("1234").empty());
}

TEST_F(PivraMoves, TheWrappedMoveIsStoredAsPieceOneThenPieceTwoOnce) {
  EmulatedConnection connection(Framing::None, movesModel());
  auto watch = watchOn(connection);
  struct Call {
    int stage, done, total;
    bool operator==(const Call&) const = default;
  };
  std::vector<Call> calls;
  // The callback is a plain function with a user pointer, so the lambda captures nothing and
  // reaches the vector through that pointer.
  watch->setLoadMovesProgressCallback(
      [](void* user, int stage, int done, int total) {
        static_cast<std::vector<Call>*>(user)->push_back({stage, done, total});
      },
      &calls);
  pt::ptree tree;
  ASSERT_EQ(watch->loadNewMoves(tree), DeviceResult::OK);
  // One of the two moves is new, hence a total of 1: stage 0 is reported before and after that
  // move, then stage 1 once. The exact list also rules out doubled reports.
  EXPECT_EQ(calls, (std::vector<Call>{{0, 0, 1}, {0, 1, 1}, {1, 1, 1}}));

  // The name is made of the serial and the move's time, with the colons turned into underscores.
  const std::filesystem::path file = dir.path() / "binlog_1234-2015-03-01T10_20_30.bin";
  ASSERT_TRUE(std::filesystem::exists(file));
  // 300 bytes up to the end of the flash come first, then 200 from the start of the log area, 500
  // in all. Swapped pieces would have the right length but fail here.
  EXPECT_EQ(readFile(file),
            concat(NspEmu::movePiece(NspEmu::kPivraExtFlash - 300, NspEmu::kPivraExtFlash),
                   NspEmu::movePiece(NspEmu::kPivraLogStart, NspEmu::kPivraLogStart + 200)));
  // The log book entry tells where the move went.
  EXPECT_EQ(std::next(tree.get_child(kEntries).begin())->second.get<std::string>("FileName"),
            file.string());

  // The record as the library keeps it, in a saved index.
  Holvine::LogLibrary reread;
  // A second library reads the index from disk, so a record that was only added in memory and
  // never saved would be noticed.
  reread.load(dir.path());
  const pt::ptree record = reread.getDeviceLog("1234", "2015-03-01T10:20:30");
  std::vector<std::string> keys;
  // Keys are collected in stored order, so an added, missing or moved key fails the comparison
  // below.
  for (const auto& child : record) keys.push_back(child.first);
  EXPECT_EQ(keys, (std::vector<std::string>{"LogTime", "SyncedTime", "Filename", "MarkedToDevice",
                                            "SwVersion"}));
  EXPECT_EQ(record.get<std::string>("Filename"), file.filename().string());
  EXPECT_EQ(record.get<std::string>("MarkedToDevice"), "false");

  // A second run stores nothing and reads no log memory.
  const std::size_t reads = rawReads(connection);
  // The watch still lists the move as unsynced, since nothing has marked it there; it is the
  // library's record that keeps it from being loaded again.
  pt::ptree again;
  ASSERT_EQ(watch->loadNewMoves(again), DeviceResult::OK);
  EXPECT_EQ(rawReads(connection), reads);
  EXPECT_EQ(library.getDeviceLogs("1234").count("Log"), 1u);
}

// Each entry spans 100 bytes, so the expected TotalSize is 100 times the number of chosen entries,
// for instance 400 for the four of AllMoves.
TEST_F(PivraMoves, FiltersChooseTheirEntries) {
  EmulatedConnection connection(Framing::None, movesModel());
  auto watch = watchOn(connection);
  holdInLibrary(*watch, "2015-03-05T10:00:00");
  pt::ptree entries = bookEntries({
      {"2015-03-01T10:00:00", true, 100, 200},
      {"2015-03-02T10:00:00", false, 200, 300},
      {"2015-03-03T10:00:00", false, 300, 400},
      {"2015-03-04T10:00:00", std::nullopt, 400, 500},  // no sync mark
      {"2015-03-05T10:00:00", false, 500, 600},         // in the library
  });
  struct Case {
    PivraDevice::MoveLoadFilter filter;
    std::vector<std::string> chosen;
  };
  for (const Case& c : {
           // AllMoves takes synced and unmarked moves but still leaves out the one the library
           // holds. NewMoves wants an explicit "false", so the unmarked move of 03-04 drops out as
           // well. LatestUnsyncedMove takes the last of those, 03-03, because 03-04 has no mark
           // and 03-05 is held.
           Case{PivraDevice::AllMoves,
                {"2015-03-01T10:00:00", "2015-03-02T10:00:00", "2015-03-03T10:00:00",
                 "2015-03-04T10:00:00"}},
           Case{PivraDevice::NewMoves, {"2015-03-02T10:00:00", "2015-03-03T10:00:00"}},
           Case{PivraDevice::LatestUnsyncedMove, {"2015-03-03T10:00:00"}},
       }) {
    SCOPED_TRACE(c.filter);
    const pt::ptree list = watch->getLogsToLoad(entries, c.filter);
    EXPECT_EQ(times(list), c.chosen);
    EXPECT_EQ(list.get<std::uint32_t>("TotalCount"), c.chosen.size());
    EXPECT_EQ(list.get<std::uint32_t>("TotalSize"), 100u * c.chosen.size());
  }

  // Nothing unsynchronised left: no latest move, nothing to load.
  pt::ptree none = bookEntries({{"2015-03-01T10:00:00", true, 100, 200},
                                {"2015-03-04T10:00:00", std::nullopt, 400, 500},
                                {"2015-03-05T10:00:00", false, 500, 600}});
  // Each of the three entries drops out for its own reason: synced, without a mark, already held.
  // The missing latest move shows as an empty string, and the list still carries its totals.
  EXPECT_EQ(watch->getLatestUnsyncedLogTime(none), "");
  const pt::ptree list = watch->getLogsToLoad(none, PivraDevice::LatestUnsyncedMove);
  EXPECT_TRUE(times(list).empty());
  EXPECT_EQ(list.get<std::uint32_t>("TotalSize"), 0u);
}

TEST_F(PivraMoves, PiecesAndFileNamesOfLogBookEntries) {
  EmulatedConnection connection(Framing::None, movesModel());
  auto watch = watchOn(connection);
  struct Case {
    const char* name;
    PivraMove move;
    const char* fileName;  // "" for none
    long long start1, size1, start2, size2;  // -1: absent
  };
  // A size is end minus start: 100 to 300 gives 200. Equal addresses give no piece, and a first
  // piece that runs backwards (300 to 100) also discards a good second one. Two pieces, 900 to
  // 1000 and 0 to 50, add up to 150.
  const Case cases[] = {
      {"one piece", {"2015-03-01T10:20:30", false, 100, 300}, "binlog_1234-2015-03-01T10_20_30.bin",
       100, 200, -1, -1},
      {"fraction kept apart", {"2015-03-01T10:20:30.500", false, 100, 300},
       "binlog_1234-2015-03-01T10_20_30_500.bin", 100, 200, -1, -1},
      {"empty piece", {"2015-03-01T11:00:00", false, 100, 100}, "binlog_1234-2015-03-01T11_00_00.bin",
       -1, -1, -1, -1},
      {"invalid first piece hides the second", {"2015-03-01T12:00:00", false, 300, 100, 0, 50},
       "binlog_1234-2015-03-01T12_00_00.bin", -1, -1, -1, -1},
      {"two pieces", {"2015-03-01T13:00:00", false, 900, 1000, 0, 50},
       "binlog_1234-2015-03-01T13_00_00.bin", 900, 100, 0, 50},
      {"time that is no time", {"../../etc/passwd", false, 100, 200}, "", 100, 100, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pt::ptree entries = bookEntries({c.move});
    // AllMoves keeps the sync marks out of the matter, and the library is empty, so each case
    // yields exactly one entry.
    const pt::ptree list = watch->getLogsToLoad(entries, PivraDevice::AllMoves);
    ASSERT_EQ(list.count("Entry"), 1u);
    const pt::ptree& entry = list.get_child("Entry");
    // Text that does not read as a time gives an empty FileName, so "../../etc/passwd" does not
    // end up in a path. The entry itself stays in the list with its piece of 100 bytes.
    const std::string expected =
        *c.fileName ? (dir.path() / c.fileName).string() : std::string();
    EXPECT_EQ(entry.get<std::string>("FileName"), expected);
    // getLogsToLoad also writes the name into the entries it was given, which is how the caller's
    // log book tree learns where a move goes.
    EXPECT_EQ(entries.get<std::string>("Entry.FileName"), expected);
    // The default of -1 tells an absent key from address 0, which the second piece of "two pieces"
    // really starts at.
    EXPECT_EQ(entry.get<long long>("StartAddress1", -1), c.start1);
    EXPECT_EQ(entry.get<long long>("Size1", -1), c.size1);
    EXPECT_EQ(entry.get<long long>("StartAddress2", -1), c.start2);
    EXPECT_EQ(entry.get<long long>("Size2", -1), c.size2);
    // std::max turns the -1 of an absent piece into 0 before adding.
    EXPECT_EQ(list.get<long long>("TotalSize"),
              std::max(0LL, c.size1) + std::max(0LL, c.size2));
  }
}

TEST_F(PivraMoves, SizesPastTheLogAreaFailTheEntryWithoutARead) {
  EmulatedConnection connection(Framing::None, movesModel());
  auto watch = watchOn(connection);
  const long long area = watch->logAreaLength();
  struct Case {
    long long size1, size2;
  };
  // The cases are: one piece a byte too long, two pieces whose sum is a byte too long, a full area
  // after a small first piece, a negative size whose sum of 5 would pass a check of the sum alone,
  // and sizes of 2^40, whose low 32 bits are zero and would look like nothing after narrowing.
  for (const Case& c : {Case{area + 1, 0}, Case{area, 1}, Case{10, area}, Case{-5, 10},
                        Case{1LL << 40, 1LL << 40}}) {
    SCOPED_TRACE(std::to_string(c.size1) + "+" + std::to_string(c.size2));
    // The keys are those of an entry from getLogsToLoad, start and size, not the start and end
    // addresses of the log book.
    pt::ptree entry;
    entry.put("StartAddress1", NspEmu::kPivraLogStart);
    entry.put("Size1", c.size1);
    entry.put("StartAddress2", NspEmu::kPivraLogStart);
    entry.put("Size2", c.size2);
    std::vector<std::uint8_t> buffer;
    EXPECT_EQ(watch->readLogMemory(entry, buffer), DeviceResult::ERROR);
    EXPECT_TRUE(buffer.empty());
  }
  // Checked after the loop, so it holds for all five cases: the sizes are judged before anything
  // is asked of the watch.
  EXPECT_EQ(rawReads(connection), 0u);

  // No valid piece: ERROR, an empty buffer.
  std::vector<std::uint8_t> buffer;
  EXPECT_EQ(watch->readLogMemory(pt::ptree(), buffer), DeviceResult::ERROR);
  EXPECT_TRUE(buffer.empty());
}

TEST_F(PivraMoves, BadEntriesFailTheRunLosingNothingStored) {
  NspEmu::DeviceModel model = movesModel();
  PivraLogBook book = NspEmu::pivraLogBook();
  // The good move of the default book and the two bad ones added below make three.
  book.unsynced = 3;
  // The end address lies far past the log area, so this entry fails by its size while its time is
  // good.
  book.moves.push_back({"2015-03-01T11:00:00", false, NspEmu::kPivraLogStart, 0x7FFFFFFF});
  // Here the eight bytes are in range and only the time is bad, so each added entry fails for one
  // reason.
  book.moves.push_back({"not a time", false, NspEmu::kPivraLogStart, NspEmu::kPivraLogStart + 8});
  NspEmu::setPivraLogBook(model, book);
  EmulatedConnection connection(Framing::None, model);
  auto watch = watchOn(connection);
  holdInLibrary(*watch, "2014-01-01T00:00:00");
  // Saved before the failing run, so that the reread below can tell whether that run disturbed a
  // record already on disk.
  ASSERT_TRUE(library.save());
  TestSupport::LogCapture log;
  pt::ptree tree;
  // A bad entry does not stop the others: the good move is still stored, yet the run as a whole
  // reports ERROR.
  EXPECT_EQ(watch->loadNewMoves(tree), DeviceResult::ERROR);
  EXPECT_TRUE(log.contains("do not fit the log area"));
  EXPECT_TRUE(log.contains("\"not a time\" is no time"));
  EXPECT_TRUE(log.contains("Failure(s) occured while loading"));
  // The good move is stored, the one stored before stays, nothing else.
  Holvine::LogLibrary reread;
  reread.load(dir.path());
  EXPECT_TRUE(reread.hasLog("1234", "2015-03-01T10:20:30"));
  EXPECT_TRUE(reread.hasLog("1234", "2014-01-01T00:00:00"));
  EXPECT_EQ(reread.getDeviceLogs("1234").count("Log"), 2u);
  // Both reads belong to the good move, one for each of its pieces; the bad entries cost none.
  EXPECT_EQ(rawReads(connection), 2u);
}

// A watch that stops answering ends the download at the read that finds
// it gone: the next move is not asked for, nothing is half stored, and the
// next download stores both.
TEST_F(PivraMoves, AWatchThatStopsAnsweringEndsTheDownload) {
  NspEmu::DeviceModel model = movesModel();
  PivraLogBook book = NspEmu::pivraLogBook();
  // The default book's two moves and the one added below make three, two of them unsynced.
  book.count = 3;
  book.unsynced = 2;
  book.moves.push_back({"2015-03-01T11:00:00", false, NspEmu::kPivraLogStart + 0x2000,
                        NspEmu::kPivraLogStart + 0x2100, -1, -1});
  NspEmu::setPivraLogBook(model, book);
  model.watch.faults.silent = {23};  // the raw log-memory reads
  EmulatedConnection connection(Framing::None, model);
  auto watch = watchOn(connection);
  {
    ::WatchTest::ShortWaits waits(connection.host());
    // The waits object and the log capture end with this block, before the watch answers again and
    // the second download runs.
    TestSupport::LogCapture log;
    pt::ptree tree;
    // Unlike a bad entry, which gives ERROR after the remaining moves were tried, silence comes
    // back as a timeout and ends the loop.
    EXPECT_EQ(watch->loadNewMoves(tree), DeviceResult::ERROR_TIMEOUT);
    EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "PivraDevice::loadMoves: the watch no longer answers"));
  }
  // A retry repeats the same request data and collapses into one element of the set; a read for
  // the second piece or the next move would add another.
  std::set<Bytes> asked;
  for (const auto& r : connection.emulator().requests())
    if (r.id == 11 && r.subId == 23) asked.insert(r.data);
  EXPECT_EQ(asked.size(), 1u);  // the first move's first piece, and its retries
  EXPECT_TRUE(library.getDeviceLogs("1234").empty());

  // The same watch object goes on after the fault is lifted, so the failed download must not leave
  // it in a state that prevents the next one.
  connection.emulator().update([](NspEmu::DeviceModel& m) { m.watch.faults.silent.clear(); });
  pt::ptree again;
  ASSERT_EQ(watch->loadNewMoves(again), DeviceResult::OK);
  EXPECT_TRUE(library.hasLog("1234", "2015-03-01T10:20:30"));
  EXPECT_TRUE(library.hasLog("1234", "2015-03-01T11:00:00"));
}

TEST_F(PivraMoves, PendingStatusMarksTheMoveOnTheWatchOnce) {
  EmulatedConnection connection(Framing::None, movesModel());
  auto watch = watchOn(connection);
  pt::ptree tree;
  ASSERT_EQ(watch->loadNewMoves(tree), DeviceResult::OK);
  const std::string time = "2015-03-01T10:20:30";
  pt::ptree uploaded;
  // The load above stored the record with MarkedToDevice "false"; adding a KVSyncTime makes it an
  // uploaded move whose mark is still owed to the watch.
  uploaded.put("KVSyncTime", "2015-03-02T00:00:00");
  ASSERT_TRUE(library.updateDeviceLogInfo("1234", time, uploaded, pt::ptree(), true));
  // A move the watch no longer holds, uploaded too.
  pt::ptree gone;
  gone.put("LogTime", "2014-06-01T00:00:00");
  gone.put("Filename", "gone.bin");
  gone.put("KVSyncTime", "2014-06-02T00:00:00");
  gone.put("MarkedToDevice", "false");
  ASSERT_TRUE(library.addDeviceLog(watch->getDeviceInfoTree(), gone));

  watch->writePendingMoveStatus();
  const auto sets = connection.emulator().state().blocks.pathSets;
  // Two records are pending but only one write goes out: the move missing from the log book gets
  // none.
  ASSERT_EQ(sets.size(), 1u);
  BZML::ZmlParser parser(watch->getDescriptors());
  // The payload is decoded with the watch's own descriptors, so the check is on what the watch
  // would understand and not on raw bytes.
  const pt::ptree mark = parser.decode(sets[0].data(), sets[0].size());
  EXPECT_EQ(mark.get<std::string>("zml.DeviceLogBook.Summary.Entries.Entry.Time"), time);
  EXPECT_EQ(mark.get<std::string>("zml.DeviceLogBook.Summary.Entries.Entry.IsKvSynced"), "true");
  Holvine::LogLibrary reread;
  reread.load(dir.path());
  // Settling a mark removes the key instead of setting it to "true". The move that is gone from
  // the watch loses it too, or it would stay pending for good.
  EXPECT_FALSE(reread.getDeviceLog("1234", time).get_child_optional("MarkedToDevice"));
  EXPECT_FALSE(
      reread.getDeviceLog("1234", "2014-06-01T00:00:00").get_child_optional("MarkedToDevice"));

  // Nothing is pending any more.
  watch->writePendingMoveStatus();
  // pathSets keeps the earlier write, so a size still at 1 means the second call sent nothing.
  EXPECT_EQ(connection.emulator().state().blocks.pathSets.size(), 1u);
}

// A log book that cannot be read says nothing of the move: its pending
// mark stays for the next run, which marks it on the watch.
TEST_F(PivraMoves, APendingMarkOutlivesALogBookThatCannotBeRead) {
  EmulatedConnection connection(Framing::None, movesModel());
  const std::string time = "2015-03-01T10:20:30";
  {
    auto first = watchOn(connection);
    pt::ptree tree;
    ASSERT_EQ(first->loadNewMoves(tree), DeviceResult::OK);
  }
  pt::ptree uploaded;
  uploaded.put("KVSyncTime", "2015-03-02T00:00:00");
  uploaded.put("MarkedToDevice", "false");
  ASSERT_TRUE(library.updateDeviceLogInfo("1234", time, uploaded, pt::ptree(), true));

  auto watch = watchOn(connection);  // knows nothing of the log book yet
  NspEmu::Behaviour failing;
  // Error replies are keyed by request id and sub-id. This pair is the read by path that fetches
  // the log book; writing a mark uses {18, 1}, which still works here.
  failing.errorReplies[{18, 0}] = NspEmu::Wire::kErrorFailed;
  connection.emulator().setBehaviour(failing);
  TestSupport::LogCapture log;
  watch->writePendingMoveStatus();
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "the mark of " + time + " stays pending"));
  EXPECT_TRUE(connection.emulator().state().blocks.pathSets.empty());
  // The default "" would mean the key was removed, as after a settled mark; "false" means it is
  // still owed.
  EXPECT_EQ(library.getDeviceLog("1234", time).get<std::string>("MarkedToDevice", ""), "false");

  // An empty Behaviour replaces the failing one, so the log book can be read again and the same
  // watch object completes the mark.
  connection.emulator().setBehaviour(NspEmu::Behaviour{});
  watch->writePendingMoveStatus();
  EXPECT_EQ(connection.emulator().state().blocks.pathSets.size(), 1u);
  EXPECT_FALSE(library.getDeviceLog("1234", time).get_child_optional("MarkedToDevice"));
}

// The watch's own requests redefine its settings' ids while the host reads
// its settings and loads the device in a loop: every read decodes as the
// watch's own settings, and nothing the requests carry reaches the set the
// host uses (the requests are decoded on the poll thread meanwhile).
TEST_F(PivraMoves, RequestsWithDefinitionsNeverChangeTheHostsReads) {
  EmulatedConnection connection(Framing::None, movesModel());
  auto watch = watchOn(connection);
  watch->start();  // as the device manager starts it: it listens to the watch
  struct Heard {
    // Atomic because the poll thread raises it while the test thread reads it.
    std::atomic<int> calls{0};
    static bool callback(void* context, bool, const std::string& request, std::string& reply) {
      auto* self = static_cast<Heard*>(context);
      // Only requests whose decoded text holds the planted names count, so other requests from the
      // watch cannot satisfy the final check.
      if (request.find("Planted") != std::string::npos) ++self->calls;
      reply.clear();
      return true;
    }
  } heard;
  watch->setRequestCallback(&Heard::callback, &heard);
  VexaTestKit::MessageWriter writer("0113");
  // The message brings its own definitions for ids 1 and 7 and a value for id 1. Were they merged
  // into the host's descriptors, later settings would decode under zml.Planted.
  writer.definition(1, {"<PTH>zml.Planted.ByTheWatch", "<FRM>uint8"})
      .definition(7, {"<PTH>zml.Planted.Count", "<FRM>uint16"})
      .chunk(1, VexaTestKit::u8(9))
      .end();
  const Bytes planted = writer.bytes();
  // The message follows a six-byte head that is zero except for bytes 4 and 5, so the payload is
  // six bytes longer than the message.
  Bytes payload(6 + planted.size());
  payload[4] = 1;
  payload[5] = 1;
  std::copy(planted.begin(), planted.end(), payload.begin() + 6);
  constexpr int kRounds = 6;
  connection.emulator().update([&](NspEmu::DeviceModel& m) {
    // Four requests for each round, 24 in all, are queued before the reads begin, so that decoding
    // them can overlap with the host's own reads.
    for (int i = 0; i < 4 * kRounds; ++i) {
      NspEmu::WireMessage own;
      own.id = 18;
      own.subId = 0;
      own.flags = NspEmu::Wire::kFlagDevice | NspEmu::Wire::kFlagRequireAck;
      // Each request gets its own packet number, 0x0700 to 0x0717.
      own.packetNumber = static_cast<std::uint16_t>(0x0700 + i);
      own.data = payload;
      m.queuedRequests.push_back(own);
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    pt::ptree settings;
    ASSERT_EQ(watch->loadSettings(settings), DeviceResult::OK) << i;
    EXPECT_TRUE(settings.get_optional<int>("zml.DeviceSettings.Units.System")) << i;
    EXPECT_FALSE(settings.get_child_optional("zml.Planted")) << i;
    EXPECT_EQ(watch->loadDevice(), DeviceResult::OK) << i;
  }
  // The requests reach the host's callback on the poll thread.
  EXPECT_TRUE(TestSupport::eventually([&] { return heard.calls.load() > 0; }, std::chrono::seconds(60)));
  // Heard is declared after the watch and so is destroyed before it. Without taking the callback
  // off, the poll thread could still call into the dead object.
  watch->setRequestCallback(nullptr, nullptr);
}

TEST_F(PivraMoves, TransferredSyncedMovesAreMarkedAndAFailedMarkIsKept) {
  EmulatedConnection connection(Framing::None, movesModel());
  auto watch = watchOn(connection);
  pt::ptree tree;
  tree.put_child(kEntries, bookEntries({{"2015-03-01T08:00:00", true, 100, 200},
                                        {"2015-03-01T09:00:00", true, 100, 200},
                                        {"2015-03-01T10:00:00", false, 100, 200}}));
  auto& entries = tree.get_child(kEntries);
  // FileName is what counts as transferred here; the paths are made up and no such files are
  // created by the test.
  entries.begin()->second.put("FileName", "/x/a.bin");
  std::next(entries.begin(), 2)->second.put("FileName", "/x/c.bin");
  // Only the first entry is both synced and named. The second is synced without a file, the third
  // has a file but is not synced, so a single write is expected.
  watch->markTransferredLogsSynced(tree);
  EXPECT_EQ(connection.emulator().state().blocks.pathSets.size(), 1u);
  EXPECT_FALSE(entries.begin()->second.get_child_optional("MarkedToDevice"));

  // Starts from a copy of the current behaviour, so only the reply to path writes changes.
  NspEmu::Behaviour failing = connection.emulator().behaviour();
  failing.errorReplies[{18, 1}] = NspEmu::Wire::kErrorFailed;
  connection.emulator().setBehaviour(failing);
  // The failed write leaves MarkedToDevice "false" in the entry, the same form in which library
  // records keep a mark pending.
  watch->markTransferredLogsSynced(tree);
  EXPECT_EQ(entries.begin()->second.get<std::string>("MarkedToDevice"), "false");
}

TEST_F(PivraMoves, TimelineSamplesWithoutTimeAreDroppedWithTheirLine) {
  EmulatedConnection connection(Framing::None, movesModel());
  auto watch = watchOn(connection);
  // get_child throws when there is no Samples node, so the empty case below is checked with
  // get_child_optional instead.
  const auto indexes = [](const pt::ptree& tree) {
    std::vector<int> out;
    for (const auto& s : tree.get_child("zml.TimelinePart.Samples"))
      out.push_back(s.second.get<int>("Index"));
    return out;
  };
  TestSupport::LogCapture log;
  pt::ptree tree;
  ASSERT_EQ(watch->loadTimeline(tree, ""), DeviceResult::OK);
  // An empty since time filters nothing: index 2 is missing because its sample is malformed, which
  // the single log line confirms.
  EXPECT_EQ(indexes(tree), (std::vector<int>{1, 3}));
  EXPECT_EQ(log.count("PivraDevice::loadTimeline: skipping malformed sample"), 1);
  // The same tree is passed again on purpose: the new result replaces the samples of the first
  // load instead of adding to them.
  ASSERT_EQ(watch->loadTimeline(tree, "2015-03-02T10:00:00"), DeviceResult::OK);
  EXPECT_EQ(indexes(tree), (std::vector<int>{3}));
  // The since time names an instant: a sample at it stays, however the
  // time is written; offsets are applied.
  const std::pair<const char*, std::vector<int>> sinceCases[] = {
      {"2015-03-01T10:00:00.000", {1, 3}},
      {"2015-03-01T12:00:00+02:00", {1, 3}},
      {"2015-03-01T11:00:00+0100", {1, 3}},
      {"2015-03-01T10:00:00.001Z", {3}},
      {"2015-03-01T09:00:01-01:00", {3}},
      {"2015-03-02T10:00:00.000", {3}},
      {"2015-03-02T05:00:00-0500", {3}},
      {"2015-03-02T10:00:01", {}},
  };
  // With offsets applied, 12:00:00+02:00 is 10:00:00, the instant of sample 1, which therefore
  // stays. 09:00:01-01:00 is 10:00:01, one second later, and leaves only sample 3. A thousandth of
  // a second past the sample is enough to drop it.
  for (const auto& [since, expected] : sinceCases) {
    pt::ptree filtered;
    ASSERT_EQ(watch->loadTimeline(filtered, since), DeviceResult::OK) << since;
    if (expected.empty()) {
      EXPECT_FALSE(filtered.get_child_optional("zml.TimelinePart.Samples.Sample")) << since;
    } else {
      EXPECT_EQ(indexes(filtered), expected) << since;
    }
  }
}

TEST_F(PivraMoves, EventLogAreaParsesAndItsAbsenceGivesNothing) {
  {
    // A watch without the event log gives an empty tree, not an error.
    EmulatedConnection connection(Framing::None, movesModel(false));
    auto watch = watchOn(connection);
    EXPECT_TRUE(watch->loadEventLog().empty());
  }
  EmulatedConnection connection(Framing::None, movesModel(true));
  auto watch = watchOn(connection);
  const pt::ptree events = watch->loadEventLog();
  ASSERT_EQ(events.get_child("EventLog").count("Slice"), 1u);
  // The start time is written with a blank between date and time, unlike the "T" of the move
  // times.
  EXPECT_EQ(events.get<std::string>("EventLog.Slice.StartTime"), "2015-03-01 10:00:00");
  EXPECT_TRUE(events.get_child_optional("EventLog.Slice.AntError"));
  EXPECT_EQ(watch->loadEventLogs(), DeviceResult::OK);
}

}  // namespace

namespace {

std::size_t requestsOf(EmulatedConnection& c, std::uint8_t id, std::uint8_t subId) {
  std::size_t n = 0;
  // Each comparison adds 0 or 1. As with rawReads, the count runs over the connection's whole
  // life.
  for (const auto& r : c.emulator().requests()) n += r.id == id && r.subId == subId;
  return n;
}

TEST_F(PivraMoves, LoadDeviceReadsTheSettingsThenStoresTheNewMoves) {
  EmulatedConnection connection(Framing::None, movesModel());
  auto watch = watchOn(connection);
  ASSERT_EQ(watch->loadDevice(), DeviceResult::OK);
  EXPECT_GE(requestsOf(connection, 17, 0), 1u);  // the settings
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "binlog_1234-2015-03-01T10_20_30.bin"));
  EXPECT_FALSE(library.hasLog("1234", "2015-03-01T08:00:00"));  // synced: not a new move
  // The log book came with the device load: asking for a move reads nothing more.
  const std::size_t pathReads = requestsOf(connection, 18, 0);
  // Answered from the log book already held, and by exact time: one second later is no match.
  EXPECT_TRUE(watch->logExists("2015-03-01T10:20:30"));
  EXPECT_FALSE(watch->logExists("2015-03-01T10:20:31"));
  EXPECT_EQ(requestsOf(connection, 18, 0), pathReads);

  // All moves: the synced one too, the other is held.
  ASSERT_EQ(watch->loadDevice(PivraDevice::AllMoves), DeviceResult::OK);
  EXPECT_TRUE(library.hasLog("1234", "2015-03-01T08:00:00"));
  EXPECT_EQ(library.getDeviceLogs("1234").count("Log"), 2u);
}

TEST_F(PivraMoves, LoadDeviceEndsWithAFailedSettingsRead) {
  EmulatedConnection connection(Framing::None, movesModel());
  NspEmu::Behaviour failing;
  failing.errorReplies[{17, 0}] = NspEmu::Wire::kErrorFailed;
  connection.emulator().setBehaviour(failing);
  auto watch = watchOn(connection);
  // Any failure code will do; what matters is that the load stops at the settings and never gets
  // to the moves.
  EXPECT_NE(watch->loadDevice(), DeviceResult::OK);
  EXPECT_EQ(rawReads(connection), 0u);
  EXPECT_TRUE(library.getDeviceLogs("1234").empty());
}

}  // namespace

namespace {

// Every move file write fails half way (a full disk): the temporary file
// is left partly written and the write throws.
class FullDiskForMoves : public Util::DurableFiles {
 public:
  void writeFile(const std::filesystem::path& file, const std::string& content) override {
    // rfind with position 0 can match only at the start, so this tests for a prefix. Other files,
    // the library's index among them, are written as usual.
    if (file.filename().string().rfind("binlog_", 0) == 0) {
      // The stream is a temporary and closes at the end of the statement, so half of the content
      // is on disk before the throw.
      std::ofstream(file, std::ios::binary) << content.substr(0, content.size() / 2);
      throw std::runtime_error("no space left on device");
    }
    Util::DurableFiles::writeFile(file, content);
  }
};

TEST_F(PivraMoves, AFailedMoveWriteLeavesOtherFilesAndRecordsAlone) {
  EmulatedConnection connection(Framing::None, movesModel());
  auto watch = watchOn(connection);
  holdInLibrary(*watch, "2014-01-01T00:00:00");
  ASSERT_TRUE(library.save());
  std::ofstream(dir.path() / "binlog_1234-2014-01-01T00_00_00.bin") << "kept";
  // Installed after the save above, so the earlier record is on disk before move writes begin to
  // fail.
  library.setFiles(std::make_shared<FullDiskForMoves>());
  TestSupport::LogCapture log;
  pt::ptree tree;
  // The exception from the write does not leave loadNewMoves; it becomes a logged failure of that
  // move and an ERROR for the run.
  EXPECT_EQ(watch->loadNewMoves(tree), DeviceResult::ERROR);
  EXPECT_TRUE(log.contains("PivraDevice::loadMoves: Failed to save log (Time=2015-03-01T10:20:30)"));
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    names.push_back(entry.path().filename().string());
  // A directory is listed in no set order, so the names are sorted before they are compared with
  // the exact list.
  std::sort(names.begin(), names.end());
  // The descriptors' cache beside them; no move file, no temporary file.
  EXPECT_EQ(names, (std::vector<std::string>{"binlog_1234-2014-01-01T00_00_00.bin",
                                             "descr+1234+2.0.0", "library.xml"}));
  EXPECT_EQ(readFile(dir.path() / "binlog_1234-2014-01-01T00_00_00.bin"), (Bytes{'k', 'e', 'p', 't'}));
  Holvine::LogLibrary reread;
  reread.load(dir.path());
  // No record may be left for a move whose file was not written: the library would count it as
  // held and later runs would pass over it.
  EXPECT_FALSE(reread.hasLog("1234", "2015-03-01T10:20:30"));
  EXPECT_TRUE(reread.hasLog("1234", "2014-01-01T00:00:00"));
}

}  // namespace
