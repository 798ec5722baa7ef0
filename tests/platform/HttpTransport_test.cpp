// The libcurl implementation of the HTTP seam against the service double:
// exactly the request's headers, body pieces and lengths, limits, redirects
// and the error kinds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ServiceDouble.h"
#include "platform/HttpTransport.h"

namespace {

using Platform::HttpRequest;
using Platform::HttpTransportError;
using ServiceDouble::Reply;

class Collect : public Platform::HttpBodySink {
 public:
  std::string bytes;
  std::vector<std::size_t> pieces;
  std::vector<std::optional<std::uint64_t>> lengths;
  std::size_t stopAfter = 0;  // 0: never
  void begin(int, std::optional<std::uint64_t> length) override { lengths.push_back(length); }
  bool data(const char* b, std::size_t n) override {
    bytes.append(b, n);
    pieces.push_back(n);
    return stopAfter == 0 || bytes.size() < stopAfter;
  }
};

class HttpTransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name :
         {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
      unsetenv(name);
    server.start();
  }
  HttpRequest request(const std::string& path, const std::string& method = "GET") {
    HttpRequest r;
    r.method = method;
    r.url = server.url() + path;
    return r;
  }
  ServiceDouble::Server server;
  Collect sink;
};

TEST_F(HttpTransportTest, SendsOnlyTheRequestsHeaders) {
  server.route("POST", "/h", Reply::json(200, "{}"));
  HttpRequest r = request("/h", "POST");
  r.headers = {{"X-First", "1"}, {"X-Empty", ""}, {"Accept", "text/plain"}};
  r.body = std::string(2 << 20, 'b');  // large enough for libcurl to want 100-continue
  const auto response = Platform::httpTransport().perform(r, sink);
  EXPECT_EQ(response.error, HttpTransportError::None);
  EXPECT_TRUE(response.headerReceived);
  EXPECT_EQ(response.status, 200);
  const auto journal = server.journal();
  ASSERT_EQ(journal.size(), 1u);
  const ServiceDouble::Headers expected = {{"Host", "127.0.0.1:" + std::to_string(server.port())},
                                           {"X-First", "1"},
                                           {"X-Empty", ""},
                                           {"Accept", "text/plain"},
                                           {"Content-Length", std::to_string(2 << 20)}};
  EXPECT_EQ(journal[0].headers, expected);
  EXPECT_EQ(journal[0].bodySize, std::size_t(2) << 20);
}

TEST_F(HttpTransportTest, BodyArrivesInPiecesOfAtMost8191BytesWithItsLength) {
  std::string blob(100000, '\0');
  for (std::size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<char>(i % 251);
  server.route("GET", "/big", Reply::json(200, blob));
  const auto response = Platform::httpTransport().perform(request("/big"), sink);
  EXPECT_EQ(response.error, HttpTransportError::None);
  EXPECT_EQ(sink.bytes, blob);
  for (std::size_t piece : sink.pieces) EXPECT_LE(piece, 8191u);
  ASSERT_EQ(sink.lengths.size(), 1u);
  EXPECT_EQ(sink.lengths[0], blob.size());
}

TEST_F(HttpTransportTest, ErrorKinds) {
  Reply loop;
  loop.redirectTo = server.url() + "/loop";
  server.route("GET", "/loop", loop);
  server.route("GET", "/ok", Reply::json(200, std::string(50000, 'o')));
  Reply slow = Reply::json(200, "late");
  slow.dripPiece = 1;
  slow.dripInterval = std::chrono::milliseconds(600);
  server.route("GET", "/slow", slow);

  HttpRequest redirects = request("/loop");
  redirects.followRedirects = true;
  redirects.maxRedirects = 3;
  EXPECT_EQ(Platform::httpTransport().perform(redirects, sink).error,
            HttpTransportError::RedirectRefused);
  EXPECT_EQ(server.journal().size(), 4u);

  HttpRequest notFollowed = request("/loop");
  const auto answer = Platform::httpTransport().perform(notFollowed, sink);
  EXPECT_EQ(answer.error, HttpTransportError::None);
  EXPECT_EQ(answer.status, 302);

  HttpRequest total = request("/slow");
  total.totalLimit = std::chrono::seconds(1);
  EXPECT_EQ(Platform::httpTransport().perform(total, sink).error, HttpTransportError::TimedOut);

  Collect stopping;
  stopping.stopAfter = 10000;
  EXPECT_EQ(Platform::httpTransport().perform(request("/ok"), stopping).error,
            HttpTransportError::Aborted);

  for (const char* url : {"ftp://127.0.0.1/", "127.0.0.1/x", "http://[zz/"}) {
    HttpRequest bad;
    bad.url = url;
    EXPECT_EQ(Platform::httpTransport().perform(bad, sink).error, HttpTransportError::InvalidUrl)
        << url;
  }
  HttpRequest folderBody = request("/ok", "POST");
  folderBody.bodyFile = std::filesystem::temp_directory_path().string();
  EXPECT_EQ(Platform::httpTransport().perform(folderBody, sink).error,
            HttpTransportError::BodyFileUnreadable);
  HttpRequest unknownHost;
  unknownHost.url = "http://nothing.invalid/";
  unknownHost.silenceLimit = std::chrono::seconds(10);  // bounded even where DNS lies
  EXPECT_EQ(Platform::httpTransport().perform(unknownHost, sink).error,
            HttpTransportError::HostNotFound);
}

TEST_F(HttpTransportTest, DoubleRoutesUnderItsBasePath) {
  server.setBasePath("/gw");
  server.route("GET", "/x", Reply::json(200, "under base"));
  EXPECT_EQ(Platform::httpTransport().perform(request("/gw/x?q=1"), sink).status, 200);
  EXPECT_EQ(sink.bytes, "under base");
  EXPECT_EQ(Platform::httpTransport().perform(request("/x"), sink).status, 404);
  const auto journal = server.journal();
  ASSERT_EQ(journal.size(), 2u);
  EXPECT_EQ(journal[0].target, "/gw/x?q=1");
  EXPECT_EQ(journal[0].path, "/x");
  EXPECT_EQ(journal[0].query, "q=1");
}

}  // namespace
