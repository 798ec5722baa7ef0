// A host that knows only libHolvineWrapper.so and its public headers
// creates a web service object and reaches the service double with it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "HolvineWebService.h"
#include "ServiceDouble.h"

namespace {

TEST(WebServiceHost, CreatesAServiceAndReachesTheDouble) {
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                           "ALL_PROXY", "no_proxy", "NO_PROXY"})
    unsetenv(name);
  ServiceDouble::Server server;
  server.route("GET", "/devices/M/H", ServiceDouble::Reply::json(200, "{}"));
  server.start();

  std::unique_ptr<Ombrel::WebService> service(
      Ombrel::WebService::create("app-key", server.url(), false));
  ASSERT_TRUE(service);
  EXPECT_EQ(service->getServerUrl(), server.url());
  service->setUserkey("user-key");
  EXPECT_EQ(service->getUserkey(), "user-key");
  EXPECT_EQ(service->createUserkey("").size(), 14u);
  std::string stamp;
  EXPECT_EQ(service->getSettingsSyncTimestamp(stamp), 501);

  boost::property_tree::ptree out;
  // The host's process has no adapter rules: the answer arrives and does
  // not convert.
  EXPECT_EQ(service->getFirmwareVersion("M", "S1", "H", "", out), 417);
  const auto journal = server.journal();
  ASSERT_EQ(journal.size(), 1u);
  EXPECT_EQ(journal[0].path, "/devices/M/H");
  server.stop();

  // Type information crosses the library boundary.
  Ombrel::WebService* base = service.get();
  EXPECT_NE(dynamic_cast<Ombrel::WebService*>(base), nullptr);
  EXPECT_EQ(Ombrel::webResultToStatusCode(403), 500);
  EXPECT_EQ(Ombrel::webResultToStatusCode(1), 200);
}

}  // namespace
