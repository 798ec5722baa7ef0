// The gateway client's firmware questions against the double: the exact
// request bodies, the answered trees, the result codes of refusals and
// the image download, asked for any address and needing bytes.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ParvelFixture.h"

namespace ParvelTest {
namespace {

using ServiceDouble::Reply;

pt::ptree deviceTree() {
  pt::ptree device;
  device.put("device.model", "Vantra");
  device.put("device.version.hardware", "B.2");
  device.put("device.version.software", "1.0.0");
  return device;
}

using ParvelFirmwareTest = ParvelTest;

TEST_F(ParvelFirmwareTest, BodiesAreExactlyTheQuestionsMembers) {
  pt::ptree out;
  EXPECT_EQ(service->getFirmwareVersion(out, "unused", deviceTree()), 200);
  EXPECT_EQ(out.get<std::string>("firmware.version"), "2.1.0");
  pt::ptree info;
  EXPECT_EQ(service->getFirmwareInfo(info, "https://files.service.test/a.bin"), 200);
  EXPECT_EQ(info.get<std::string>("firmware.version"), "2.1.0");
  Ombrel::WebService::Buffer data;
  std::uint32_t size = 0;
  EXPECT_EQ(service->downloadFirmware("https://files.service.test/a.bin", &data, &size), 200);
  ASSERT_TRUE(data);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.get()), size),
            ServiceDouble::ParvelRoutes::kImage);

  const auto requests = requestsTo("/fwservice");
  ASSERT_EQ(requests.size(), 3u);
  for (const auto& request : requests) EXPECT_EQ(request.method, "SEARCH");
  EXPECT_EQ(requests[0].body,
            R"({"service":"version","device":{"model":"Vantra","version":{"hardware":"B.2"}}})");
  EXPECT_EQ(requests[1].body, R"({"service":"info","uri":"https:\/\/files.service.test\/a.bin"})");
  EXPECT_EQ(requests[2].body, R"({"service":"image","uri":"https:\/\/files.service.test\/a.bin"})");
  EXPECT_EQ(requests[0].header("Content-Type").value_or(""), "application/json");
}

TEST_F(ParvelFirmwareTest, RefusalsGiveGatewayCodesAndLeaveTheAnswerTree) {
  struct Case {
    int status;
    Ombrel::ServiceCode code;
  };
  for (const Case c : {Case{409, 200}, Case{500, 417}, Case{503, 503}, Case{401, 401}}) {
    routes.setFirmwareReply("version", Reply::json(c.status, "{\"firmware\":{}}"));
    routes.setFirmwareReply("info", Reply::json(c.status, "{\"firmware\":{}}"));
    pt::ptree out;
    out.put("kept", "yes");
    EXPECT_EQ(service->getFirmwareVersion(out, "", deviceTree()), c.code) << c.status;
    EXPECT_EQ(out.get<std::string>("kept", ""), "yes") << c.status;
    EXPECT_EQ(out.size(), 1u) << c.status;
    EXPECT_EQ(service->getFirmwareInfo(out, "http://a.invalid/x"), c.code) << c.status;
    EXPECT_EQ(out.size(), 1u) << c.status;
  }
}

TEST_F(ParvelFirmwareTest, AnAnswerThatIsNoJsonGives417AndKeepsTheTree) {
  routes.setFirmwareReply("version", Reply::json(200, "no json"));
  pt::ptree out;
  out.put("kept", "yes");
  TestSupport::LogCapture log;
  EXPECT_EQ(service->getFirmwareVersion(out, "", deviceTree()), 417);
  EXPECT_EQ(out.get<std::string>("kept", ""), "yes");
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "read_json_thread_safe exception, Invalid json"));
}

TEST_F(ParvelFirmwareTest, AMissingModelOrHardwareThrowsThePathError) {
  pt::ptree withoutModel;
  withoutModel.put("device.version.hardware", "B.2");
  pt::ptree withoutHardware;
  withoutHardware.put("device.model", "Vantra");
  for (const pt::ptree& device : {withoutModel, withoutHardware}) {
    pt::ptree out;
    EXPECT_THROW(service->getFirmwareVersion(out, "", device), pt::ptree_bad_path);
  }
  EXPECT_TRUE(requestsTo("/fwservice").empty());
}

TEST_F(ParvelFirmwareTest, AnImageNeedsBytesFromTheGateway) {
  struct Case {
    std::optional<Reply> reply;
    const char* address;
    Ombrel::ServiceCode code;
  };
  Reply empty = Reply::json(200, "");
  empty.contentType = "application/octet-stream";
  const Case cases[] = {
      {Reply::json(409, "{}"), "https://a.invalid/x.bin", 417},
      {empty, "https://a.invalid/x.bin", 417},
      {Reply::json(500, "{}"), "https://a.invalid/x.bin", 417},
      {Reply::json(503, "{}"), "http://a.invalid/x.bin", 503},
  };
  for (const Case& c : cases) {
    server.clearJournal();
    if (c.reply) routes.setFirmwareReply("image", *c.reply);
    Ombrel::WebService::Buffer data;
    std::uint32_t size = 0;
    EXPECT_EQ(service->downloadFirmware(c.address, &data, &size), c.code) << c.address;
    EXPECT_FALSE(data) << c.address;
    EXPECT_EQ(size, 0u) << c.address;
    EXPECT_EQ(requestsTo("/fwservice").size(), 1u) << c.address;
  }
}

// The gateway fetches the image: it is asked for whatever address the
// caller names, a ".zip" name from the firmware operations among them.
TEST_F(ParvelFirmwareTest, TheGatewayIsAskedForAnyAddress) {
  for (const char* address : {"Vantra_2.1.0.zip", "fw-https-7", "ftp://a.invalid/x.bin", ""}) {
    server.clearJournal();
    Ombrel::WebService::Buffer data;
    std::uint32_t size = 0;
    EXPECT_EQ(service->downloadFirmware(address, &data, &size), 200) << address;
    ASSERT_TRUE(data) << address;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.get()), size),
              ServiceDouble::ParvelRoutes::kImage);
    const auto requests = requestsTo("/fwservice");
    ASSERT_EQ(requests.size(), 1u) << address;
    EXPECT_EQ(nlohmann::json::parse(requests[0].body),
              (nlohmann::json{{"service", "image"}, {"uri", address}}))
        << address;
  }
}

}  // namespace
}  // namespace ParvelTest
