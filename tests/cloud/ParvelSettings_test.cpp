// The gateway client's settings and point-of-interest synchronisation
// against the double: the request bodies, the answered trees, the steps'
// order and early ends, the serial around each request, the guarded
// escape conversion in both directions, and one run over TLS.
#include <gtest/gtest.h>

#include "ParvelFixture.h"

namespace ParvelTest {
namespace {

using Area = ServiceDouble::ParvelRoutes::Area;
using ServiceDouble::Reply;

// Holds device data and settings but no points or areas, so each test adds just the parts it wants
// synchronised. The name ends in the two UTF-8 bytes C3 A9, which lets the tests see whether
// non-ASCII text survives the trip.
pt::ptree settingsTree() {
  pt::ptree tree;
  tree.put("device.model", "M");
  tree.put("device.serial", "S1");
  tree.put("zml.DeviceSettings.Name", "caf\xC3\xA9");
  tree.put("zml.DeviceSettings.Units", "metric");
  return tree;
}

// Keeps the order of arrival and repeated paths, so comparing the result with a list checks the
// sequence and the number of requests at once.
std::vector<std::string> pathsOf(const std::vector<ServiceDouble::JournalEntry>& journal) {
  std::vector<std::string> paths;
  for (const auto& entry : journal) paths.push_back(entry.path);
  return paths;
}

using ParvelSettingsTest = ParvelTest;

TEST_F(ParvelSettingsTest, ThreeStepsReplaceTheTreesWithTheGatewaysOnes) {
  routes.setAreas({{"a", Area{"1", "server", "bytes", {}, std::nullopt}}});
  pt::ptree tree = settingsTree();
  tree.put("zml.BinaryDataAreas.Area.Name", "Face");
  tree.put("zml.BinaryDataAreas.Area.Address", "1");
  tree.put("zml.WayPoints.Point.Name", "home");
  std::string timestamp = "2021-02-03T04:05:06";
  EXPECT_EQ(service->syncDeviceSettings(tree, timestamp, true), 200);
  // The time stamp is passed by the caller and must come back unchanged even after a full,
  // successful run.
  EXPECT_EQ(timestamp, "2021-02-03T04:05:06");
  EXPECT_EQ(pathsOf(server.journal()),
            (std::vector<std::string>{"/ZmlSettings", "/Area", "/ZmlPois"}));
  // "ChangedBy" is not in the tree that was sent. Finding it under both the settings and the
  // points shows that these nodes came from the answers and are not the device's own left in
  // place.
  EXPECT_EQ(tree.get<std::string>("zml.DeviceSettings.ChangedBy"), "gateway");
  EXPECT_EQ(tree.get<std::string>("zml.DeviceSettings.Name"), "caf\xC3\xA9");
  EXPECT_EQ(tree.get<std::string>("zml.WayPoints.ChangedBy"), "gateway");
  EXPECT_EQ(tree.get<std::string>("zml.BinaryDataAreas.Area.ChecksumServer"), "server");

  const auto settingsPut = requestsTo("/ZmlSettings")[0];
  EXPECT_EQ(settingsPut.method, "PUT");
  EXPECT_NE(settingsPut.query.find("serial=S1"), std::string::npos);
  EXPECT_EQ(settingsPut.body,
            "{\"device\":{\"model\":\"M\",\"serial\":\"S1\"},\"zml\":{"
            "\"DeviceSettings\":{\"Name\":\"caf\xC3\xA9\",\"Units\":\"metric\"}}}");
  const auto poisPut = requestsTo("/ZmlPois")[0];
  EXPECT_EQ(poisPut.body,
            "{\"device\":{\"model\":\"M\",\"serial\":\"S1\"},\"zml\":{\"WayPoints\":"
            "{\"Point\":{\"Name\":\"home\"}}}}");
  EXPECT_NE(poisPut.query.find("serial=S1"), std::string::npos);
  // The serial goes with the device's requests only.
  std::string answer;
  // A request after the run shows that the serial was taken off the client again; otherwise it
  // would stick to later calls that have nothing to do with this device.
  ASSERT_EQ(service->getStatus(answer), 200);
  EXPECT_EQ(requestsTo("/status")[0].query.find("serial="), std::string::npos);
}

TEST_F(ParvelSettingsTest, EscapedCharactersGoOutAsRawBytesAndEscapedBackslashesStay) {
  pt::ptree tree;
  tree.put("device.serial", "S1");
  // The writer escapes these itself; a literal "\u0041" in a value is
  // written with its backslash escaped and must stay a literal.
  tree.put("zml.DeviceSettings.Text", "a/b\"c\\u0041\x01");
  // The empty object is a valid answer, so the step succeeds and the test can look at the request
  // body alone.
  routes.setSettingsReply(Reply::json(200, "{}"));
  EXPECT_EQ(service->syncZMLSettings(tree, false), 200);
  const std::string body = requestsTo("/ZmlSettings")[0].body;
  EXPECT_NE(body.find("\"Text\":\"a\\/b\\\"c\\\\u0041\\u0001\""), std::string::npos) << body;
  EXPECT_EQ(jsonTree(body).get<std::string>("zml.DeviceSettings.Text"), "a/b\"c\\u0041\x01");

  // What the writer escapes as "\u00XX" of a printable byte arrives raw.
  EXPECT_EQ(Ombrel::ParvelService::convertPlainEscapes("{\"a\":\"caf\\u00C3\\u00a9\"}"),
            "{\"a\":\"caf\xC3\xA9\"}");
}

TEST_F(ParvelSettingsTest, GuardedEscapeConversion) {
  const std::pair<std::string, std::string> cases[] = {
      {R"("\u0041\u00e9")", "\"A\xE9\""},
      // Escapes that would end a string or escape the next character.
      {R"("\u0022")", R"("\u0022")"},
      {R"("\u005C")", R"("\u005C")"},
      {R"("\u005c\u0022")", R"("\u005c\u0022")"},
      {R"("\u0122")", R"("\u0122")"},
      // Control bytes and zero stay for the reader.
      {R"("\u0000\u001F")", R"("\u0000\u001F")"},
      {R"("\u0020")", "\" \""},
      // An escaped backslash is never the start of an escape.
      {R"("\\u0041")", R"("\\u0041")"},
      {R"("\\\u0041")", R"("\\A")"},
      {R"("\"\n")", R"("\"\n")"},
      // Not four hexadecimal digits, or cut short.
      {R"("\u00G1")", R"("\u00G1")"},
      {R"("\u00)", R"("\u00)"},
      {"\\", "\\"},
      {"", ""},
  };
  for (const auto& [in, out] : cases)
    EXPECT_EQ(Ombrel::ParvelService::convertPlainEscapes(in), out) << in;
}

TEST_F(ParvelSettingsTest, PointsWithoutListAndAnswersWithoutOne) {
  pt::ptree tree;
  tree.put("device.serial", "S1");
  routes.setPoisReply(Reply::json(200, "{\"device\":{\"serial\":\"S1\"}}"));
  // The tree has neither settings nor areas and the flag is false, so the points request is the
  // only one.
  EXPECT_EQ(service->syncDeviceSettings(tree, false), 200);
  EXPECT_EQ(pathsOf(server.journal()), std::vector<std::string>{"/ZmlPois"});
  // A tree without points still sends an empty "WayPoints" value. That placeholder belongs to the
  // request and must not appear in the caller's tree, as the last check shows.
  EXPECT_EQ(requestsTo("/ZmlPois")[0].body,
            "{\"device\":{\"serial\":\"S1\"},\"zml\":{\"WayPoints\":\"\"}}");
  EXPECT_FALSE(tree.get_child_optional("zml.WayPoints"));
}

TEST_F(ParvelSettingsTest, PointNamesCannotAddMembers) {
  pt::ptree tree;
  tree.put("device.serial", "S1");
  tree.put("zml.WayPoints.Point.Name", "old");
  routes.setPoisReply(Reply::json(
      200,
      R"({"zml":{"WayPoints":{"Point":{"Name":"a\u0022,\u0022Evil\u0022:\u0022x","City":"M\u00c3\u00bcnchen"}}}})"));
  EXPECT_EQ(service->syncZMLPois(tree), 200);
  const pt::ptree& point = tree.get_child("zml.WayPoints.Point");
  EXPECT_EQ(point.size(), 2u);
  EXPECT_FALSE(point.get_child_optional("Evil"));
  EXPECT_EQ(point.get<std::string>("Name"), "a\",\"Evil\":\"x");
  EXPECT_EQ(point.get<std::string>("City"), "M\xC3\xBCnchen");
}

TEST_F(ParvelSettingsTest, EarlyEndsAndUnusableAnswers) {
  // A reply left empty gives the double's normal answer for that step. The paths show how far the
  // run came, and settingsReplaced tells whether the settings answer had reached the tree by then.
  struct Case {
    const char* name;
    std::optional<Reply> settingsReply;
    std::optional<Reply> areaReply;
    std::optional<Reply> poisReply;
    Ombrel::ServiceCode code;
    std::vector<std::string> paths;
    bool settingsReplaced;
  };
  const std::vector<std::string> all{"/ZmlSettings", "/Area", "/ZmlPois"};
  // A 409 for the settings counts as done: the run goes on to the points, but the body of that
  // answer is not taken over. Failed areas end the run before the points, yet settings replaced
  // earlier stay replaced. A points answer that is an array gives 200 and leaves the points as
  // they are.
  const Case cases[] = {
      {"settings unauthorised", Reply::json(401, "{}"), {}, {}, 401, {"/ZmlSettings"}, false},
      {"settings conflict",
       Reply::json(409, "{\"zml\":{\"DeviceSettings\":{\"X\":\"1\"}}}"),
       {},
       {},
       200,
       all,
       false},
      {"settings no JSON", Reply::json(200, "nope"), {}, {}, 417, {"/ZmlSettings"}, false},
      {"settings empty", Reply::json(200, ""), {}, {}, 417, {"/ZmlSettings"}, false},
      {"settings server error", Reply::json(500, "{}"), {}, {}, 417, {"/ZmlSettings"}, false},
      {"areas unauthorised", {}, Reply::json(401, "{}"), {}, 401, {"/ZmlSettings", "/Area"}, true},
      {"areas array", {}, Reply::json(200, "[]"), {}, 417, {"/ZmlSettings", "/Area"}, true},
      {"points no JSON", {}, {}, Reply::json(200, "]"), 417, all, true},
      {"points unavailable", {}, {}, Reply::json(503, "{}"), 503, all, true},
      {"points unauthorised", {}, {}, Reply::json(401, "{}"), 401, all, true},
      {"points an array", {}, {}, Reply::json(200, "[\"x\"]"), 200, all, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The status request at the end of the previous case is still in the journal and would spoil
    // the comparison of paths.
    server.clearJournal();
    routes.setSettingsReply(c.settingsReply);
    routes.setAreaReply(c.areaReply);
    routes.setPoisReply(c.poisReply);
    // A fresh tree for each case, since a successful settings step writes "ChangedBy" into it and
    // the next case would then look replaced.
    pt::ptree tree = settingsTree();
    tree.put("zml.BinaryDataAreas.Area.Address", "1");
    tree.put("zml.WayPoints.Point.Name", "home");
    EXPECT_EQ(service->syncDeviceSettings(tree, true), c.code);
    EXPECT_EQ(pathsOf(server.journal()), c.paths);
    EXPECT_EQ(tree.get_optional<std::string>("zml.DeviceSettings.ChangedBy").has_value(),
              c.settingsReplaced);
    EXPECT_EQ(tree.get<std::string>("zml.WayPoints.Point.Name"), "home");
    std::string answer;
    ASSERT_EQ(service->getStatus(answer), 200);
    // The serial must be gone after an early end as well, not only when the run reaches its last
    // step.
    EXPECT_EQ(requestsTo("/status").back().query.find("serial="), std::string::npos);
  }
}

TEST_F(ParvelSettingsTest, SettingsAnswerWithDeviceOnlyReplacesTheDevice) {
  // The answer names a model but no serial. The device node is replaced as a whole and not merged,
  // so the old serial disappears, while the settings, which the answer does not mention, keep
  // their values.
  routes.setSettingsReply(Reply::json(200, "{\"device\":{\"model\":\"New\"}}"));
  pt::ptree tree = settingsTree();
  EXPECT_EQ(service->syncZMLSettings(tree, true), 200);
  EXPECT_EQ(tree.get<std::string>("device.model"), "New");
  EXPECT_FALSE(tree.get_optional<std::string>("device.serial"));
  EXPECT_EQ(tree.get<std::string>("zml.DeviceSettings.Units"), "metric");
}

TEST_F(ParvelSettingsTest, OneRunOverTlsWithTheTestAuthority) {
  const std::uint16_t port = server.startTls(pki().serverCert, pki().serverKey);
  const std::string address = "https://127.0.0.1:" + std::to_string(port) + kBasePath;
  // The test authority is added before the client is made. The double's certificate belongs to the
  // test's own key material, so the client needs this file to accept it.
  settings.extraCaFile = pki().caCert;
  auto secure = makeService(address);
  // The answer to an uploaded move holds an address for asking its state. It must name the TLS
  // port, or the follow-up request would leave the encrypted connection.
  routes.setStateAddressBase(address);
  routes.setMoveAnswers({routes.accepted(0)});
  routes.setAreas({{"a", Area{"1", "server", "bytes", {}, std::nullopt}}});

  addDevice("S1");
  TestSupport::writeFile(dir.path() / "move", "move bytes");
  pt::ptree moves;
  moves.put("device.serial", "S1");
  // The entry is marked as not yet synchronised and names a real file, whose bytes the double must
  // hold at the end.
  moves.put("zml.DeviceLogBook.Summary.Entries.Entry.IsKvSynced", false);
  moves.put("zml.DeviceLogBook.Summary.Entries.Entry.FileName", (dir.path() / "move").string());
  EXPECT_EQ(secure->syncDeviceMoves(moves, nullptr, false), 200);

  pt::ptree tree = settingsTree();
  tree.put("zml.BinaryDataAreas.Area.Name", "Face");
  tree.put("zml.BinaryDataAreas.Area.Address", "1");
  EXPECT_EQ(secure->syncDeviceSettings(tree, true), 200);
  // The area's bytes land in a file named after its "Name", here "Face" with ".bin" added.
  EXPECT_EQ(TestSupport::readFile(dir.path() / "Face.bin"), "bytes");

  const auto journal = server.journal();
  ASSERT_EQ(pathsOf(journal), (std::vector<std::string>{"/Moves", "/MoveState", "/ZmlSettings",
                                                        "/Area", "/ZmlPois"}));
  // Checked entry by entry, so one request sent over plain HTTP in the middle of the run would be
  // named by its path.
  for (const auto& entry : journal) EXPECT_TRUE(entry.tls) << entry.path;
  EXPECT_EQ(routes.keptMoves(), std::vector<std::string>{"move bytes"});
}

}  // namespace
}  // namespace ParvelTest
