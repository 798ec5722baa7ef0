// The gateway client's log upload against the double: the archive posted
// under its name and deleted whatever the answer, the answer codes of the
// upload's own mapping, and the cases that send nothing.
#include <gtest/gtest.h>

#include "ParvelFixture.h"
#include "support/ZipEntries.h"
#include "platform/HttpTransport_fake.h"

namespace ParvelTest {
namespace {

namespace fs = std::filesystem;
using ServiceDouble::Reply;

class ParvelLogsTest : public ParvelTest {
 protected:
  void SetUp() override {
    ParvelTest::SetUp();
    fs::create_directories(archives);
    TestSupport::writeFile(logs / "holvine.log", "a log line\n");
  }
  fs::path archives = dir.path() / "tmp";
  fs::path logs = dir.path();
};

TEST_F(ParvelLogsTest, TheArchiveIsPostedUnderItsNameAndDeleted) {
  const Ombrel::ParvelService::Extras extras{{"EventLog_x.txt", {'e', 'v'}}};
  EXPECT_EQ(service->sendLogs(archives, logs, &extras), 200);
  EXPECT_EQ(service->sendAutonomicLogs(archives, logs, nullptr), 200);
  EXPECT_TRUE(fs::is_empty(archives));

  const auto uploads = routes.keptUploads();
  ASSERT_EQ(uploads.size(), 2u);
  EXPECT_EQ(uploads[0].first, "FileUpload");
  EXPECT_EQ(uploads[1].first, "AutonomicFileUpload");
  fs::path copy = dir.path() / "copy.zip";
  TestSupport::writeFile(copy, uploads[0].second);
  const auto entries = TestSupport::readZip(copy);
  ASSERT_TRUE(entries);
  const auto contents = TestSupport::zipContents(*entries);
  EXPECT_EQ(contents.at("holvine.log"), "a log line\n");
  EXPECT_EQ(contents.at("EventLog_x.txt"), "ev");
  EXPECT_EQ(contents.count("copy.zip"), 0u);

  const auto posted = requestsTo("/FileUpload");
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].method, "POST");
  EXPECT_NE(posted[0].query.find("appkey="), std::string::npos);
  EXPECT_EQ(requestsTo("/AutonomicFileUpload").size(), 1u);
}

TEST_F(ParvelLogsTest, AnswersKeepTheUploadsOwnMappingAndTheArchiveGoesAnyway) {
  const std::pair<int, Ombrel::ServiceCode> cases[] = {
      {200, 200}, {401, 401}, {503, 503}, {409, 417}, {202, 417}, {400, 417},
      {403, 417}, {404, 417}, {500, 417}, {501, 417}, {504, 417},
  };
  for (const auto& [status, code] : cases) {
    routes.setUploadAnswers({Reply::json(status, "{}")});
    EXPECT_EQ(service->sendLogs(archives, logs, nullptr), code) << status;
    EXPECT_TRUE(fs::is_empty(archives)) << status;
  }
}

// A time-out is the one outcome that answers 408: the connection's own,
// played by the fake transport.
TEST_F(ParvelLogsTest, ATimedOutUploadAnswers408AndTheArchiveGoes) {
  Platform::FakeHttpTransport fake;
  fake.response.error = Platform::HttpTransportError::TimedOut;
  Platform::setHttpTransportForTesting(&fake);
  const Ombrel::ServiceCode code = service->sendLogs(archives, logs, nullptr);
  Platform::setHttpTransportForTesting(nullptr);
  EXPECT_EQ(code, 408);
  ASSERT_EQ(fake.requests.size(), 1u);
  EXPECT_EQ(fake.requests[0].method, "POST");
  EXPECT_TRUE(fs::is_empty(archives));
}

TEST_F(ParvelLogsTest, NothingIsSentWithoutAFileOrAName) {
  const fs::path file = archives / "ready.zip";
  TestSupport::writeFile(file, "zip bytes");
  EXPECT_EQ(service->sendLogs(file, "", true), 417);
  EXPECT_TRUE(fs::exists(file));
  EXPECT_EQ(service->sendLogs(archives / "missing.zip", "FileUpload", true), 417);
  // Without the archive folder no archive can be made.
  EXPECT_EQ(service->sendLogs(dir.path() / "no-tmp", logs, nullptr), 417);
  EXPECT_FALSE(fs::exists(dir.path() / "no-tmp"));
  EXPECT_TRUE(routes.keptUploads().empty());

  // Kept when asked.
  EXPECT_EQ(service->sendLogs(file, "FileUpload", false), 200);
  EXPECT_TRUE(fs::exists(file));
  ASSERT_EQ(routes.keptUploads().size(), 1u);
  EXPECT_EQ(routes.keptUploads()[0].second, "zip bytes");
}

}  // namespace
}  // namespace ParvelTest
