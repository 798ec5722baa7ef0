// The gateway client's moves upload against the double: both forms, the
// polling of accepted uploads within its bound, the outcomes in the
// log-book tree and in the real log library, and the entries it refuses.
#include <gtest/gtest.h>

#include <filesystem>

#include "ParvelFixture.h"
#include "common/Codecs.h"
#include "common/StringUtil.h"

namespace ParvelTest {
namespace {

namespace fs = std::filesystem;
using ServiceDouble::ParvelRoutes;
using ServiceDouble::Reply;

// Bytes of every value, so that the compressed form is not trivial.
std::string moveBytes(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  unsigned state = seed;
  for (std::size_t i = 0; i < size; ++i) {
    state = state * 1103515245u + 12345u;
    bytes[i] = static_cast<char>((state >> 16) & (i % 3 == 0 ? 0xFF : 0x0F));
  }
  return bytes;
}

class ParvelMovesTest : public ParvelTest {
 protected:
  // A log-book tree of the device with one entry per file name; each file
  // (when content is given) written into the data directory.
  pt::ptree logBook(const std::vector<std::string>& files, const std::string& swVersion = "2.1.0") {
    pt::ptree tree;
    tree.put("device.model", "M");
    tree.put("device.serial", "S1");
    tree.put("device.version.software", swVersion);
    tree.put("device.version.hardware", "H1");
    pt::ptree& entries = tree.put_child("zml.DeviceLogBook.Summary.Entries", pt::ptree());
    for (const std::string& file : files) {
      pt::ptree entry;
      entry.put("IsKvSynced", false);
      entry.put("FileName", file);
      entries.add_child("Entry", entry);
    }
    return tree;
  }
  std::string writeMove(const std::string& name, const std::string& bytes) {
    const fs::path file = dir.path() / name;
    TestSupport::writeFile(file, bytes);
    return file.string();
  }
  std::vector<pt::ptree> entriesOf(const pt::ptree& tree) {
    std::vector<pt::ptree> entries;
    for (const auto& [key, entry] : tree.get_child("zml.DeviceLogBook.Summary.Entries"))
      entries.push_back(entry);
    return entries;
  }
  std::string moveRecord(const char* outcome) {
    return library.getDeviceData("S1").get<std::string>(
        std::string("KvSync.Move.Last") + outcome + "Time", "");
  }
};

TEST_F(ParvelMovesTest, JsonFormCarriesTheFileGzippedInBase64Lines) {
  addDevice("S1");
  const std::string bytes = moveBytes(1000, 7);
  pt::ptree tree = logBook({writeMove("move-1.sml", bytes)});
  std::int32_t count = 0;
  EXPECT_EQ(service->syncDeviceMoves(tree, &count, false), 200);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(routes.keptMoves(), std::vector<std::string>{bytes});

  const auto posts = requestsTo("/Moves");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].method, "POST");
  EXPECT_NE(posts[0].query.find("serial=S1"), std::string::npos);
  EXPECT_EQ(posts[0].body.find("{\"Data\":{\"device\":{\"model\":\"M\",\"version\":{\"software\":"
                               "\"2.1.0\",\"hardware\":\"H1\"}},\"move\":{\"bin\":\""),
            0u);
  const pt::ptree body = jsonTree(posts[0].body);
  EXPECT_EQ(body.get<std::string>("Data.move.len"), "1000");
  const std::string bin = body.get<std::string>("Data.move.bin");
  ASSERT_FALSE(bin.empty());
  EXPECT_EQ(bin.back(), '\n');
  std::size_t start = 0;
  while (start < bin.size()) {
    const std::size_t end = bin.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    EXPECT_LE(end - start, 72u);
    if (end + 1 < bin.size()) {
      EXPECT_EQ(end - start, 72u);
    }
    start = end + 1;
  }

  const pt::ptree entry = entriesOf(tree)[0];
  EXPECT_EQ(entry.get<std::string>("IsKvSynced"), "true");
  EXPECT_FALSE(entry.get_optional<std::string>("ValidContent"));
  EXPECT_FALSE(moveRecord("Successful").empty());
  EXPECT_TRUE(moveRecord("Failed").empty());

  // The serial was set for the post only.
  std::string answer;
  ASSERT_EQ(service->getStatus(answer), 200);
  EXPECT_EQ(requestsTo("/status")[0].query.find("serial="), std::string::npos);
}

// The body made in place is byte for byte what the writer makes of the
// whole tree, for contents of less than one group of lines up to several.
TEST(ParvelMoveBody, EqualsTheWritersTextOfTheWholeTree) {
  for (const std::size_t size :
       {std::size_t{0}, std::size_t{1}, std::size_t{1000}, std::size_t{300000}}) {
    const std::string bytes = moveBytes(size, 11);
    const std::string compressed = Ombrel::ParvelService::compressMove(bytes);
    pt::ptree tree;
    tree.put("Data.device.model", "M\"/x");
    tree.put("Data.device.version.software", "1.0");
    tree.put("Data.device.version.hardware", "");
    tree.put("Data.move.bin", Util::Base64::encode(compressed, 72));
    tree.put("Data.move.len", std::to_string(size));
    EXPECT_EQ(Ombrel::ParvelService::moveJsonBody("M\"/x", "1.0", "", compressed, size),
              Util::toJsonString(tree))
        << size;
    EXPECT_EQ(Util::Gzip::decompress(compressed, size + 1), std::optional<std::string>(bytes));
  }
}

TEST_F(ParvelMovesTest, BinaryFormStreamsTheFileWithEncodedIdentity) {
  struct Case {
    const char* model;
    const char* serial;
    const char* swVersion;
    const char* query;
  };
  const Case cases[] = {
      {"M", "S", "", "&model=M&serial=S"},
      {"Model-2", "AB.12_x", "2.1.0", "&model=Model-2&serial=AB.12_x&swversion=2.1.0"},
      {"A B&c", "S/1?", "1 2", "&model=A%20B%26c&serial=S%2F1%3F&swversion=1%202"},
  };
  const std::string bytes = moveBytes(4000, 3);
  const std::string file = writeMove("move.bin", bytes);
  for (const Case& c : cases) {
    server.clearJournal();
    pt::ptree tree = logBook({file}, c.swVersion);
    tree.put("device.model", c.model);
    tree.put("device.serial", c.serial);
    EXPECT_EQ(service->syncDeviceMoves(tree, nullptr, true), 200) << c.query;
    const auto uploads = requestsTo("/MovesBinary");
    ASSERT_EQ(uploads.size(), 1u) << c.query;
    EXPECT_EQ(uploads[0].body, bytes);
    const std::string& query = uploads[0].query;
    ASSERT_GE(query.size(), std::string(c.query).size());
    EXPECT_EQ(query.substr(query.size() - std::string(c.query).size()), c.query) << query;
    EXPECT_EQ(query.find("serial="), query.rfind("serial=")) << "no connection serial";
    EXPECT_EQ(entriesOf(tree)[0].get<std::string>("IsKvSynced"), "true");
  }
}

// The outcomes of uploads by script: what each entry holds afterwards,
// the count, the code, and how many uploads were tried.
TEST_F(ParvelMovesTest, ScriptedOutcomes) {
  struct Case {
    const char* name;
    std::vector<Reply> moves;
    std::vector<Reply> states;
    std::size_t entries;
    Ombrel::ServiceCode code;
    std::vector<const char*> synced;  // "true", "false", or "" per entry
    std::vector<const char*> valid;
    std::int32_t count;
    std::size_t uploads;
  };
  const Case cases[] = {
      {"accepted then conflict",
       {routes.accepted(0)},
       {ParvelRoutes::state(202), ParvelRoutes::state(409)},
       1,
       200,
       {"true"},
       {""},
       1,
       1},
      {"conflict", {Reply::json(409, "{}")}, {}, 1, 200, {"true"}, {""}, 1, 1},
      {"second of three unauthorised",
       {Reply::json(200, "{}"), Reply::json(401, "{}")},
       {},
       3,
       401,
       {"true", "false", "false"},
       {"", "", ""},
       1,
       2},
      {"two refused",
       {Reply::json(400, "{}"), Reply::json(400, "{}")},
       {},
       2,
       417,
       {"false", "false"},
       {"false", "false"},
       0,
       2},
      {"one refused, one synced",
       {Reply::json(400, "{}"), Reply::json(200, "{}")},
       {},
       2,
       200,
       {"false", "true"},
       {"false", ""},
       1,
       2},
      {"unavailable", {Reply::json(503, "{}")}, {}, 2, 503, {"false", "false"}, {"", ""}, 0, 1},
      {"server error", {Reply::json(500, "{}")}, {}, 2, 417, {"false", "false"}, {"", ""}, 0, 1},
      {"accepted answer no JSON",
       {Reply::json(202, "not json")},
       {},
       2,
       417,
       {"false", "false"},
       {"", ""},
       0,
       1},
      {"accepted answer an array", {Reply::json(202, "[1,2]")}, {}, 1, 417, {"false"}, {""}, 0, 1},
      {"accepted answer without ETC",
       {Reply::json(202, "{\"URL\":\"http://x.invalid\"}")},
       {},
       1,
       417,
       {"false"},
       {""},
       0,
       1},
      {"state no JSON",
       {routes.accepted(0)},
       {Reply::json(200, "<html>")},
       1,
       417,
       {"false"},
       {""},
       0,
       1},
      {"state without status",
       {routes.accepted(0)},
       {Reply::json(200, "{\"Other\":1}")},
       1,
       417,
       {"false"},
       {""},
       0,
       1},
      {"state request unauthorised",
       {routes.accepted(0)},
       {Reply::json(401, "{}")},
       1,
       401,
       {"false"},
       {""},
       0,
       1},
      {"state refused",
       {routes.accepted(0)},
       {ParvelRoutes::state(400)},
       1,
       417,
       {"false"},
       {"false"},
       0,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestSupport::TempDir scratch;
    OwnLibrary caseLibrary;
    caseLibrary.load(scratch.path());
    pt::ptree device;
    device.put("Serial", "S1");
    ASSERT_TRUE(caseLibrary.updateOrAddDevice(device));
    Ombrel::ParvelService gateway("k", server.url() + kBasePath, settings, {&caseLibrary, nullptr});
    server.clearJournal();
    routes.setMoveAnswers(c.moves);
    routes.setStateAnswers(c.states);
    std::vector<std::string> files;
    for (std::size_t i = 0; i < c.entries; ++i) {
      const fs::path file = scratch.path() / ("move-" + std::to_string(i));
      TestSupport::writeFile(file, moveBytes(300, static_cast<unsigned>(i)));
      files.push_back(file.string());
    }
    pt::ptree tree = logBook(files);
    std::int32_t count = 0;
    EXPECT_EQ(gateway.syncDeviceMoves(tree, &count, false), c.code);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(requestsTo("/Moves").size(), c.uploads);
    const auto entries = entriesOf(tree);
    for (std::size_t i = 0; i < c.entries; ++i) {
      EXPECT_EQ(entries[i].get<std::string>("IsKvSynced"), c.synced[i]) << i;
      EXPECT_EQ(entries[i].get<std::string>("ValidContent", ""), c.valid[i]) << i;
    }
    const pt::ptree record = caseLibrary.getDeviceData("S1");
    EXPECT_EQ(record.get_optional<std::string>("KvSync.Move.LastSuccessfulTime").has_value(),
              c.count > 0);
    EXPECT_EQ(record.get_optional<std::string>("KvSync.Move.LastFailedTime").has_value(),
              c.uploads > static_cast<std::size_t>(c.count));
  }
}

TEST_F(ParvelMovesTest, EndlessProcessingEndsWith202WithinTheBound) {
  addDevice("S1");
  routes.setMoveAnswers({routes.accepted(0)});
  routes.setEndlessProcessing(true);
  pt::ptree tree = logBook({writeMove("a", moveBytes(100, 1)), writeMove("b", moveBytes(100, 2))});
  TestSupport::LogCapture log;
  EXPECT_EQ(service->syncDeviceMoves(tree, nullptr, false), 202);
  EXPECT_EQ(requestsTo("/MoveState").size(), kPollRounds);
  EXPECT_EQ(requestsTo("/Moves").size(), 1u);
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "still being processed"));
  EXPECT_FALSE(moveRecord("Failed").empty());
  // The state requests go on a bare connection: no keys.
  for (const auto& poll : requestsTo("/MoveState")) EXPECT_EQ(poll.query, "");

  // A total time shorter than the first wait ends it before any poll.
  server.clearJournal();
  settings.gatewayPollTime = std::chrono::seconds(5);
  auto impatient = makeService(server.url() + kBasePath);
  routes.setMoveAnswers({routes.accepted(3600)});
  pt::ptree again = logBook({writeMove("c", moveBytes(100, 3))});
  EXPECT_EQ(impatient->syncDeviceMoves(again, nullptr, false), 202);
  EXPECT_TRUE(requestsTo("/MoveState").empty());
}

TEST_F(ParvelMovesTest, EntriesThatAreNotUploaded) {
  addDevice("S1");
  const std::string inside = writeMove("inside", moveBytes(50, 1));
  TestSupport::TempDir elsewhere;
  const fs::path outside = elsewhere.path() / "outside";
  TestSupport::writeFile(outside, "secret");
  fs::create_symlink(outside, dir.path() / "link");

  pt::ptree tree = logBook({outside.string(), "../" + outside.filename().string(),
                            (dir.path() / "link").string(), "", inside});
  auto& entries = tree.get_child("zml.DeviceLogBook.Summary.Entries");
  pt::ptree synced;
  synced.put("IsKvSynced", true);
  synced.put("FileName", inside);
  entries.add_child("Entry", synced);
  pt::ptree unmarked;
  unmarked.put("FileName", inside);
  entries.add_child("Entry", unmarked);
  pt::ptree other;
  other.put("IsKvSynced", false);
  other.put("FileName", inside);
  entries.add_child("Other", other);

  TestSupport::LogCapture log;
  EXPECT_EQ(service->syncDeviceMoves(tree, nullptr, false), 200);
  EXPECT_EQ(routes.keptMoves(), std::vector<std::string>{moveBytes(50, 1)});
  EXPECT_EQ(log.count("is not a file of the data directory"), 3u);
  const auto after = entriesOf(tree);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(after[i].get<std::string>("IsKvSynced"), "false") << i;
    EXPECT_FALSE(after[i].get_optional<std::string>("ValidContent")) << i;
  }
  EXPECT_EQ(after[4].get<std::string>("IsKvSynced"), "true");
}

TEST_F(ParvelMovesTest, MissingFilesAndMissingLists) {
  addDevice("S1");
  const std::string missing = (dir.path() / "gone").string();
  {
    // JSON form: unreadable, marked invalid, not counted.
    pt::ptree tree = logBook({missing});
    TestSupport::LogCapture log;
    EXPECT_EQ(service->syncDeviceMoves(tree, nullptr, false), 200);
    EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "syncDeviceMoves: failed to read file: " + missing));
    EXPECT_EQ(entriesOf(tree)[0].get<std::string>("ValidContent"), "false");
  }
  {
    // Binary form: skipped without a line.
    pt::ptree tree = logBook({missing});
    TestSupport::LogCapture log;
    EXPECT_EQ(service->syncDeviceMoves(tree, nullptr, true), 200);
    EXPECT_TRUE(log.linesAt(LOG_LEVEL_ERROR).empty());
    EXPECT_FALSE(entriesOf(tree)[0].get_optional<std::string>("ValidContent"));
  }
  {
    pt::ptree tree;
    tree.put("device.serial", "S1");
    TestSupport::LogCapture log;
    EXPECT_EQ(service->syncDeviceMoves(tree, nullptr, false), 400);
    EXPECT_TRUE(log.has(LOG_LEVEL_DEBUG, "ParvelService: logbooks not found from zml"));
    tree.put_child("zml.DeviceLogBook.Summary.Entries", pt::ptree());
    EXPECT_EQ(service->syncDeviceMoves(tree, nullptr, false), 200);
  }
  EXPECT_TRUE(server.journal().empty());
  EXPECT_TRUE(moveRecord("Successful").empty());
  EXPECT_TRUE(moveRecord("Failed").empty());
}

TEST_F(ParvelMovesTest, NoKeyOrAddressOfTheUserInTheLog) {
  addDevice("S1");
  service->setUserkey("secret-user-key");
  routes.setMoveAnswers({routes.accepted(0), Reply::json(200, "{}")});
  pt::ptree tree = logBook({writeMove("a", moveBytes(100, 1)), writeMove("b", moveBytes(100, 2))});
  TestSupport::LogCapture log;
  EXPECT_EQ(service->syncDeviceMoves(tree, nullptr, false), 200);
  EXPECT_EQ(service->syncDeviceMoves(tree, nullptr, true), 200);
  for (const auto& [level, line] : log.lines()) {
    EXPECT_EQ(line.find("secret-user-key"), std::string::npos) << line;
    EXPECT_EQ(line.find("app-key"), std::string::npos) << line;
    EXPECT_EQ(line.find("someone@example.com"), std::string::npos) << line;
    EXPECT_EQ(line.find("someone%40example.com"), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace ParvelTest
