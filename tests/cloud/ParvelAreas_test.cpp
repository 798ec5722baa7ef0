// The gateway client's binary settings areas against the double: the
// request, the stored contents, the rules list of the "Apps" area,
// matching by address text, file names from device names, and contents
// or answers that cannot be used.
#include <gtest/gtest.h>

#include <filesystem>

#include "ParvelFixture.h"

namespace ParvelTest {
namespace {

namespace fs = std::filesystem;
using Area = ServiceDouble::ParvelRoutes::Area;
using ServiceDouble::ParvelRoutes;
using ServiceDouble::Reply;

pt::ptree areaEntry(const char* name, const char* address, const char* checksum,
                    const char* size = "16") {
  pt::ptree area;
  if (name) area.put("Name", name);
  if (address) area.put("Address", address);
  if (checksum) area.put("Checksum", checksum);
  if (size) area.put("Size", size);
  return area;
}

class ParvelAreasTest : public ParvelTest {
 protected:
  pt::ptree deviceTree(const std::vector<pt::ptree>& areas) {
    pt::ptree tree;
    tree.put("device.model", "M");
    tree.put("device.serial", "S1");
    tree.put("device.version.software", "2.1.0");
    tree.put("device.version.hardware", "H1");
    pt::ptree& list = tree.put_child("zml.BinaryDataAreas", pt::ptree());
    for (const pt::ptree& area : areas) list.add_child("Area", area);
    return tree;
  }
  std::vector<pt::ptree> areasOf(const pt::ptree& tree) {
    std::vector<pt::ptree> areas;
    for (const auto& [key, area] : tree.get_child("zml.BinaryDataAreas")) areas.push_back(area);
    return areas;
  }
};

TEST_F(ParvelAreasTest, RequestCarriesTheAreasWithNumbers) {
  pt::ptree tree = deviceTree(
      {areaEntry("Apps", "4096", "c1", "128"), areaEntry(nullptr, "0x20", nullptr, nullptr)});
  routes.setAreas({});
  EXPECT_EQ(service->getBinaryAreas(tree), 200);
  const auto searches = requestsTo("/Area");
  ASSERT_EQ(searches.size(), 1u);
  EXPECT_EQ(searches[0].method, "SEARCH");
  EXPECT_NE(searches[0].query.find("&serial=S1"), std::string::npos);
  EXPECT_EQ(searches[0].header("Content-Type"), std::optional<std::string>("application/json"));
  const std::string& body = searches[0].body;
  EXPECT_NE(body.find("\"Address\":4096"), std::string::npos) << body;
  EXPECT_NE(body.find("\"Size\":128"), std::string::npos) << body;
  EXPECT_NE(body.find("\"Address\":0"), std::string::npos) << body;
  EXPECT_NE(body.find("\"Size\":0"), std::string::npos) << body;
  EXPECT_NE(body.find("\"Name\":\"Apps\""), std::string::npos) << body;
  EXPECT_NE(body.find("\"Name\":\"\""), std::string::npos) << body;
  const pt::ptree parsed = jsonTree(body);
  EXPECT_EQ(parsed.get<std::string>("Data.device.model"), "M");
  EXPECT_EQ(parsed.get<std::string>("Data.device.version.software"), "2.1.0");
  EXPECT_EQ(parsed.get<std::string>("Data.device.version.hardware"), "H1");
  EXPECT_EQ(parsed.get_child("Data.BinaryDataArea").size(), 2u);
  // Nothing answered for either area: both keep empty server values.
  for (const pt::ptree& area : areasOf(tree)) {
    EXPECT_EQ(area.get<std::string>("ChecksumServer"), "");
    EXPECT_EQ(area.get<std::string>("PathToFile"), "");
  }
  EXPECT_EQ(areasOf(tree)[0].get<std::string>("ChecksumDevice"), "c1");
}

TEST_F(ParvelAreasTest, MatchedContentsAreStoredExactly) {
  std::string content;
  for (int i = 0; i < 3000; ++i) content += static_cast<char>(i * 7);
  Area apps{"4096", "server-apps", content, {"u1", "u2", "u3"}, std::nullopt};
  Area watch{"0x2000", "server-face", "face bytes", {}, std::nullopt};
  Area decimal{"8192", "never", "x", {}, std::nullopt};
  routes.setAreas({{"first", apps}, {"second", watch}, {"third", decimal}});
  pt::ptree tree = deviceTree(
      {areaEntry("Apps", "4096", "device-apps"), areaEntry("Face", "0x2000", "device-face"),
       areaEntry("Hex", "0x2001", "d"), areaEntry("Nowhere", nullptr, "d")});
  tree.put("zml.DeviceSettings.Rules.Id", "old");
  tree.add("zml.DeviceSettings.Rules.Id", "older");
  EXPECT_EQ(service->getBinaryAreas(tree), 200);

  const auto areas = areasOf(tree);
  EXPECT_EQ(areas[0].get<std::string>("ChecksumDevice"), "device-apps");
  EXPECT_EQ(areas[0].get<std::string>("ChecksumServer"), "server-apps");
  EXPECT_EQ(areas[0].get<std::string>("PathToFile"), (dir.path() / "Apps.bin").string());
  EXPECT_EQ(TestSupport::readFile(dir.path() / "Apps.bin"), content);
  EXPECT_EQ(areas[1].get<std::string>("ChecksumServer"), "server-face");
  EXPECT_EQ(TestSupport::readFile(dir.path() / "Face.bin"), "face bytes");
  for (std::size_t i : {2u, 3u}) {
    EXPECT_EQ(areas[i].get<std::string>("ChecksumServer"), "") << i;
    EXPECT_EQ(areas[i].get<std::string>("PathToFile"), "") << i;
  }
  EXPECT_FALSE(fs::exists(dir.path() / "Hex.bin"));

  std::vector<std::string> ids;
  for (const auto& [key, id] : tree.get_child("zml.DeviceSettings.Rules")) {
    EXPECT_EQ(key, "Id");
    ids.push_back(id.data());
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"u1", "u2", "u3"}));
}

TEST_F(ParvelAreasTest, AppsWithoutARulesListAddsNone) {
  routes.setAreas({{"a", Area{"1", "c", "bytes", {"u1"}, std::nullopt}}});
  pt::ptree tree = deviceTree({areaEntry("Apps", "1", "d")});
  EXPECT_EQ(service->getBinaryAreas(tree), 200);
  EXPECT_FALSE(tree.get_child_optional("zml.DeviceSettings"));
  EXPECT_EQ(TestSupport::readFile(dir.path() / "Apps.bin"), "bytes");
}

TEST_F(ParvelAreasTest, DeviceNamesBecomeFilesInsideTheDataDirectory) {
  const std::pair<const char*, const char*> cases[] = {
      {nullptr, "NoName.bin"},        {"", "NoName.bin"},     {".", "NoName.bin"},
      {"..", "NoName.bin"},           {"../x", "x.bin"},      {"a/b/../../y", "y.bin"},
      {"dir/", "NoName.bin"},         {"..\\win", "win.bin"}, {"Apps", "Apps.bin"},
      {"Face 2.v1", "Face 2.v1.bin"},
  };
  for (const auto& [name, file] : cases) {
    EXPECT_EQ(Ombrel::ParvelService::areaFileName(name ? name : "NoName"), file)
        << (name ? name : "(none)");
  }
  routes.setAreas({{"a", Area{"1", "c", "bytes", {}, std::nullopt}}});
  pt::ptree tree = deviceTree({areaEntry(nullptr, "1", "d"), areaEntry("../escape", "1", "d")});
  EXPECT_EQ(service->getBinaryAreas(tree), 200);
  EXPECT_EQ(TestSupport::readFile(dir.path() / "NoName.bin"), "bytes");
  EXPECT_EQ(TestSupport::readFile(dir.path() / "escape.bin"), "bytes");
  EXPECT_FALSE(fs::exists(dir.path().parent_path() / "escape.bin"));
  EXPECT_EQ(fs::path(areasOf(tree)[1].get<std::string>("PathToFile")).parent_path(), dir.path());
}

// An area named like a file the library keeps (a stored move, a memory
// dump by serial or real serial) is refused and leaves that file alone;
// the other areas are still stored, and the call fails.
TEST_F(ParvelAreasTest, AnAreaNeverReplacesAFileOfTheStore) {
  TestSupport::writeFile(dir.path() / "library.xml",
                         "<Devices><Device><Serial>S1</Serial><RealSerial>PV42</RealSerial>"
                         "<Model>M</Model><Logs><Log><LogTime>T</LogTime>"
                         "<Filename>binlog_S1-T.bin</Filename></Log></Logs></Device></Devices>");
  library.load(dir.path());
  const std::pair<const char*, const char*> kept[] = {
      {"binlog_S1-T.bin", "stored move"}, {"S1.bin", "dump"}, {"PV42.bin", "real dump"}};
  for (const auto& [file, content] : kept) TestSupport::writeFile(dir.path() / file, content);
  routes.setAreas({{"a", Area{"1", "c", "area bytes", {}, std::nullopt}}});
  const struct {
    const char* name;
    bool refused;
  } cases[] = {{"binlog_S1-T", true}, {"S1", true}, {"PV42", true}, {"Fresh", false}};
  for (const auto& c : cases) {
    TestSupport::LogCapture log;
    pt::ptree tree = deviceTree({areaEntry(c.name, "1", "d"), areaEntry("Other", "1", "d")});
    EXPECT_EQ(service->getBinaryAreas(tree), c.refused ? 417 : 200) << c.name;
    const auto areas = areasOf(tree);
    EXPECT_EQ(areas[0].get<std::string>("PathToFile").empty(), c.refused) << c.name;
    EXPECT_EQ(areas[0].get<std::string>("ChecksumServer"), c.refused ? "" : "c") << c.name;
    EXPECT_EQ(log.has(LOG_LEVEL_ERROR, std::string("area ") + c.name +
                                           " would replace the stored file " + c.name + ".bin"),
              c.refused)
        << c.name;
    EXPECT_EQ(areas[1].get<std::string>("PathToFile"), (dir.path() / "Other.bin").string());
  }
  for (const auto& [file, content] : kept) EXPECT_EQ(TestSupport::readFile(dir.path() / file), content);
  EXPECT_EQ(TestSupport::readFile(dir.path() / "Fresh.bin"), "area bytes");
}

TEST_F(ParvelAreasTest, ContentThatIsNotGzipKeepsTheOldFile) {
  TestSupport::writeFile(dir.path() / "Face.bin", "old face");
  const std::pair<const char*, std::string> bad[] = {
      {"not gzip", ParvelRoutes::base64("plain bytes, no gzip header")},
      {"not base64", "@@@@"},
      {"cut gzip", ParvelRoutes::base64(ParvelRoutes::gzip("some content").substr(0, 12))},
  };
  for (const auto& [what, bin] : bad) {
    SCOPED_TRACE(what);
    routes.setAreas({{"a", Area{"1", "ok", "apps", {}, std::nullopt}},
                     {"b", Area{"2", "server-face", "", {}, bin}},
                     {"c", Area{"3", "later", "l", {}, std::nullopt}}});
    pt::ptree tree = deviceTree({areaEntry("Apps", "1", "d1"), areaEntry("Face", "2", "d2"),
                                 areaEntry("Later", "3", "d3")});
    TestSupport::LogCapture log;
    EXPECT_EQ(service->getBinaryAreas(tree), 417);
    EXPECT_TRUE(log.has(LOG_LEVEL_ERROR,
                        "ParvelService::handleBinaryAreaResponse: failed to "
                        "write file: " +
                            (dir.path() / "Face.bin").string()));
    const auto areas = areasOf(tree);
    EXPECT_EQ(areas[0].get<std::string>("ChecksumServer"), "ok");
    EXPECT_EQ(areas[1].get<std::string>("ChecksumDevice"), "d2");
    EXPECT_EQ(areas[1].get<std::string>("ChecksumServer"), "");
    EXPECT_EQ(areas[1].get<std::string>("PathToFile"), "");
    EXPECT_FALSE(areas[2].get_optional<std::string>("ChecksumServer"));
    EXPECT_EQ(TestSupport::readFile(dir.path() / "Face.bin"), "old face");
    EXPECT_FALSE(fs::exists(dir.path() / "Face.bin.tmp"));
  }
}

TEST_F(ParvelAreasTest, UnusableAnswersAndFailuresGiveCodesNotExceptions) {
  struct Case {
    const char* name;
    Reply reply;
    Ombrel::ServiceCode code;
  };
  const Case cases[] = {
      {"array", Reply::json(200, "[{\"loc\":\"1\"}]"), 417},
      {"no JSON", Reply::json(200, "<html/>"), 417},
      {"a number", Reply::json(200, "12"), 417},
      {"member no object", Reply::json(200, "{\"a\":5}"), 200},
      {"conflict", Reply::json(409, "{\"a\":{\"loc\":\"1\"}}"), 200},
      {"unauthorised", Reply::json(401, "{}"), 401},
      {"server error", Reply::json(500, "{}"), 417},
      {"unavailable", Reply::json(503, "{}"), 503},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    routes.setAreaReply(c.reply);
    pt::ptree tree = deviceTree({areaEntry("Apps", "1", "d")});
    TestSupport::LogCapture log;
    EXPECT_EQ(service->getBinaryAreas(tree), c.code);
    if (c.code != 200) {
      EXPECT_FALSE(log.linesAt(LOG_LEVEL_ERROR).empty());
    }
  }
  routes.setAreaReply(std::nullopt);
  pt::ptree bare;
  bare.put("device.serial", "S1");
  EXPECT_EQ(service->getBinaryAreas(bare), 417);
}

TEST_F(ParvelAreasTest, StoreBinaryDataReplacesTheFileWhole) {
  const fs::path file = dir.path() / "area.bin";
  TestSupport::writeFile(file, "old");
  const std::string content(70000, 'z');
  std::string lines = ParvelRoutes::base64(ParvelRoutes::gzip(content));
  for (std::size_t at = 72; at < lines.size(); at += 73) lines.insert(at, "\n");
  EXPECT_TRUE(service->storeBinaryData(file, lines));
  EXPECT_EQ(TestSupport::readFile(file), content);
  EXPECT_FALSE(service->storeBinaryData(file, ParvelRoutes::base64("zzz")));
  EXPECT_EQ(TestSupport::readFile(file), content);
  EXPECT_FALSE(service->storeBinaryData(dir.path() / "no-folder" / "a.bin",
                                        ParvelRoutes::base64(ParvelRoutes::gzip("a"))));
}

}  // namespace
}  // namespace ParvelTest
