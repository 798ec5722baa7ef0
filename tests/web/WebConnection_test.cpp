// The HTTP connection against the service double over loopback: headers,
// bodies, statuses, time limits, redirects, file uploads, TLS and proxies.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <thread>
#include <vector>

#include "WebDoubleFixture.h"
#include "support/LogCapture.h"
#include "web/KVConn.h"
#include "web/WebConnection.h"

namespace {

using ServiceDouble::Headers;
using ServiceDouble::Reply;
using TestSupport::LogCapture;

const std::string kAgent = "Holvine/2.25.0 (OSX=10.13.6) OmbREL/1.0";

struct Outcome {
  bool thrown = false;
  int value = 0;
  std::string category;
  std::string message;
  std::string text;
};

template <class Call>
Outcome outcomeOf(Call call) {
  Outcome out;
  try {
    out.text = call();
  } catch (const Ombrel::OmbrelException& e) {
    out.thrown = true;
    out.value = e.code().value();
    out.category = e.code().category().name();
    out.message = e.message();
  }
  return out;
}

std::uint16_t closedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

class WebConnectionTest : public WebTest::WebDoubleTest {
 protected:
  void SetUp() override {
    WebDoubleTest::SetUp();
    connection.baseUrl = server.url();
  }
  ServiceDouble::JournalEntry only() {
    const auto journal = server.journal();
    EXPECT_EQ(journal.size(), 1u);
    return journal.empty() ? ServiceDouble::JournalEntry{} : journal.front();
  }
  Ombrel::KVConn connection;
};

TEST_F(WebConnectionTest, GetSendsExactlyTheStandardHeaders) {
  server.route("GET", "/x", Reply::json(200, "{\"a\":1}"));
  EXPECT_EQ(connection.get("/x"), "{\"a\":1}");
  const Headers expected = {{"Host", "127.0.0.1:" + std::to_string(server.port())},
                            {"User-Agent", kAgent + " " + kAgent},
                            {"Content-Type", "application/json"},
                            {"Cache-Control", "no-cache"},
                            {"Pragma", "no-cache"},
                            {"Accept", "application/json"},
                            {"Connection", "close"}};
  const auto entry = only();
  EXPECT_EQ(entry.method, "GET");
  EXPECT_EQ(entry.target, "/x");
  EXPECT_EQ(entry.headers, expected);
  EXPECT_FALSE(entry.tls);
}

TEST_F(WebConnectionTest, PlainConnectionSendsNoContentTypeAndAdditionalAgentComesFirst) {
  server.route("DELETE", "/d", Reply::json(200, ""));
  Ombrel::WebConnection plain(server.url());
  plain.setAdditionalUserAgent("Host/7.1");
  plain.del("/d");
  const auto entry = only();
  EXPECT_FALSE(entry.header("Content-Type"));
  EXPECT_EQ(entry.header("User-Agent"), "Host/7.1 " + kAgent);
  EXPECT_EQ(entry.header("Accept"), "*/*");
}

TEST_F(WebConnectionTest, BlanksOfTheSystemVersionBecomeUnderscores) {
  Platform::FakeSystemInfoSource system;
  system.reading.osVersion = "Debian GNU 12";
  Platform::setSystemInfoSourceForTesting(&system);
  EXPECT_EQ(Ombrel::getUserAgent(), "Holvine/2.25.0 (OSX=Debian_GNU_12) OmbREL/1.0");
}

TEST_F(WebConnectionTest, BodiesAreByteExactBothWays) {
  const std::string bytes("a\0b\xFF\xFE{\xC3(", 9);  // not UTF-8, with a zero byte
  server.route("POST", "/p", Reply::json(200, bytes));
  server.route("PUT", "/u", Reply::json(200, "ok"));
  EXPECT_EQ(connection.post("/p", bytes), bytes);
  EXPECT_EQ(connection.update("/u", bytes), "ok");
  const auto journal = server.journal();
  ASSERT_EQ(journal.size(), 2u);
  for (const auto& entry : journal) {
    EXPECT_EQ(entry.body, bytes) << entry.method;
    EXPECT_EQ(entry.header("Content-Length"), "9");
    EXPECT_FALSE(entry.header("Expect"));
  }
}

TEST_F(WebConnectionTest, StatusesOtherThan200Throw) {
  struct Case {
    int status;
    bool errorLine;
  };
  for (const Case c : {Case{404, true}, Case{201, false}, Case{202, false}, Case{204, false},
                       Case{500, true}, Case{409, true}}) {
    server.route("GET", "/s", Reply::json(c.status, c.status == 204 ? "" : "nope"));
    LogCapture log;
    const Outcome out = outcomeOf([&] { return connection.get("/s"); });
    EXPECT_TRUE(out.thrown) << c.status;
    EXPECT_EQ(out.value, c.status);
    EXPECT_EQ(out.category, "HTTP");
    EXPECT_EQ(out.message, c.status == 204 ? "" : "nope");
    EXPECT_EQ(log.has(LOG_LEVEL_ERROR, "Ombrel: server complained: nope"), c.errorLine) << c.status;
  }
}

TEST_F(WebConnectionTest, RefusedConnectionIs61) {
  connection.baseUrl = "http://127.0.0.1:" + std::to_string(closedPort());
  const Outcome out = outcomeOf([&] { return connection.get("/x"); });
  EXPECT_TRUE(out.thrown);
  EXPECT_EQ(out.value, 61);
  EXPECT_EQ(out.category, "generic");
  std::string text = "kept";
  EXPECT_EQ(connection.getMember(text), 503);
  EXPECT_EQ(text, "kept");
}

TEST_F(WebConnectionTest, SilenceBeforeTheHeaderPastTheOverrideIs60) {
  Reply slow = Reply::json(200, "late");
  slow.silenceBeforeHeader = std::chrono::milliseconds(20000);
  server.route("GET", "/slow", slow);
  connection.timeoutOverride = 1;
  LogCapture log;
  const Outcome out = outcomeOf([&] { return connection.get("/slow"); });
  EXPECT_TRUE(out.thrown);
  EXPECT_EQ(out.value, 60);
  EXPECT_EQ(out.category, "generic");
  EXPECT_TRUE(log.has(LOG_LEVEL_INFO, "Ombrel: HTTP response header failure"));
}

TEST_F(WebConnectionTest, StallAfterTheHeaderIs60NotATruncatedSuccess) {
  Reply stall = Reply::json(200, std::string(1000, 'x'));
  stall.stallAfterBytes = 10;
  stall.stallTime = std::chrono::milliseconds(20000);
  server.route("GET", "/stall", stall);
  connection.timeoutOverride = 1;
  const Outcome out = outcomeOf([&] { return connection.get("/stall"); });
  EXPECT_TRUE(out.thrown);
  EXPECT_EQ(out.value, 60);
  EXPECT_EQ(out.category, "generic");
  EXPECT_EQ(out.message, "");
}

TEST_F(WebConnectionTest, SlowDripWithinTheSilenceLimitSucceeds) {
  // Twelve bytes a quarter second apart: the whole answer takes longer
  // than the silence limit, while no gap comes near it (a wide margin, as
  // the limit is measured by the transfer library's own speed samples).
  Reply drip = Reply::json(200, "abcdefghijkl");
  drip.dripPiece = 1;
  drip.dripInterval = std::chrono::milliseconds(250);
  server.route("GET", "/drip", drip);
  connection.timeoutOverride = 2;
  EXPECT_EQ(connection.get("/drip"), "abcdefghijkl");
}

TEST_F(WebConnectionTest, ClosedWithoutAnswerIsAStreamError) {
  Reply closed;
  closed.closeWithoutAnswer = true;
  server.route("GET", "/close", closed);
  const Outcome out = outcomeOf([&] { return connection.get("/close"); });
  EXPECT_TRUE(out.thrown);
  EXPECT_EQ(out.value, 100);
  EXPECT_EQ(out.category, "generic");
}

TEST_F(WebConnectionTest, GzipAnswerIsDecodedWithoutAskingForIt) {
  Reply packed = Reply::json(200, "{\"packed\":true}");
  packed.gzip = true;
  server.route("GET", "/gz", packed);
  EXPECT_EQ(connection.get("/gz"), "{\"packed\":true}");
  EXPECT_FALSE(only().header("Accept-Encoding"));
}

TEST_F(WebConnectionTest, RedirectIsFollowedButNotToAFile) {
  Reply moved;
  moved.redirectTo = server.url() + "/there";
  server.route("GET", "/here", moved);
  server.route("GET", "/there", Reply::json(200, "arrived"));
  EXPECT_EQ(connection.get("/here"), "arrived");
  EXPECT_EQ(server.journal().size(), 2u);

  Reply toFile;
  toFile.redirectTo = "file:///etc/passwd";
  server.route("GET", "/file", toFile);
  const Outcome out = outcomeOf([&] { return connection.get("/file"); });
  EXPECT_TRUE(out.thrown);
  EXPECT_EQ(out.category, "generic");
  EXPECT_EQ(out.value, 100);
  EXPECT_EQ(out.message, "");
}

TEST_F(WebConnectionTest, AtMostFiveRedirectsWhateverTheOptionSays) {
  for (int i = 0; i < 6; ++i) {
    Reply moved;
    moved.redirectTo = "/hop" + std::to_string(i + 1);
    server.route("GET", "/hop" + std::to_string(i), moved);
  }
  server.route("GET", "/hop6", Reply::json(200, "end"));
  connection.options.maxRedirects = 9;
  struct Case {
    const char* first;
    int value;
  };
  for (const Case c : {Case{"/hop1", 0}, Case{"/hop0", 100}}) {
    server.clearJournal();
    const Outcome out = outcomeOf([&] { return connection.get(c.first); });
    EXPECT_EQ(out.value, c.value) << c.first;
    EXPECT_EQ(out.text, c.value == 0 ? "end" : "") << c.first;
    EXPECT_EQ(server.journal().size(), 6u) << c.first;
  }
}

TEST_F(WebConnectionTest, FileUploadSendsNoHeadersOfItsOwnAndFollowsNoRedirect) {
  const auto file = folder() / "upload.bin";
  const std::string bytes("\x01\x02\0zip\xFF", 7);
  std::ofstream(file, std::ios::binary) << bytes;
  Reply moved;
  moved.redirectTo = server.url() + "/elsewhere";
  server.route("POST", "/up", Reply::json(200, "stored"));
  server.route("POST", "/moved", moved);
  EXPECT_EQ(connection.upload(file, "/up"), "stored");
  const auto entry = only();
  EXPECT_EQ(entry.body, bytes);
  for (const char* name :
       {"User-Agent", "Content-Type", "Cache-Control", "Pragma", "Accept", "Connection"})
    EXPECT_FALSE(entry.header(name)) << name;
  EXPECT_EQ(entry.header("Content-Length"), "7");

  server.clearJournal();
  const Outcome out = outcomeOf([&] { return connection.upload(file, "/moved"); });
  EXPECT_TRUE(out.thrown);
  EXPECT_EQ(out.value, 302);
  EXPECT_EQ(server.journal().size(), 1u);

  const Outcome missing =
      outcomeOf([&] { return connection.upload(folder() / "no-such-file", "/up"); });
  EXPECT_EQ(missing.value, 99);
  EXPECT_EQ(missing.category, "generic");
}

TEST_F(WebConnectionTest, PayloadContentTypeStaysForLaterRequests) {
  server.route("SEARCH", "/q", Reply::json(200, "found"));
  server.route("GET", "/later", Reply::json(200, ""));
  EXPECT_EQ(connection.requestWithPayload("/q", "term", "text/plain", "SEARCH"), "found");
  connection.get("/later");
  const auto journal = server.journal();
  ASSERT_EQ(journal.size(), 2u);
  EXPECT_EQ(journal[0].body, "term");
  EXPECT_EQ(journal[0].header("Accept"), "*/*");
  EXPECT_EQ(journal[1].header("Content-Type"), "text/plain");
  EXPECT_EQ(connection.contentType, "text/plain");
}

TEST_F(WebConnectionTest, BinaryAnswersAreExactAndFailuresCarryNoData) {
  std::string blob(100000, '\0');
  for (std::size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<char>(i * 7);
  Reply binary = Reply::json(200, blob);
  binary.contentType = "application/octet-stream";
  server.route("GET", "/b", binary);
  server.route("GET", "/empty", Reply::json(200, ""));
  server.route("GET", "/missing", Reply::json(404, "gone"));

  Ombrel::BinaryData data;
  std::uint32_t length = 0;
  connection.getBinary("/b", data, length);
  ASSERT_EQ(length, blob.size());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.get()), length), blob);
  EXPECT_EQ(only().header("Accept"), "*/*");

  // A compressed answer is longer than its declared length once decoded.
  Reply packed = binary;
  packed.gzip = true;
  server.route("GET", "/packed", packed);
  connection.getBinary("/packed", data, length);
  ASSERT_EQ(length, blob.size());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.get()), length), blob);

  connection.getBinary("/empty", data, length);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(length, 0u);

  const Outcome out = outcomeOf([&] {
    connection.getBinary("/missing", data, length);
    return std::string();
  });
  EXPECT_EQ(out.value, 404);
  EXPECT_EQ(out.message, "");
}

TEST_F(WebConnectionTest, AddressesThatAreNotHttpAreInvalid) {
  for (const char* url : {"ftp://127.0.0.1/x", "127.0.0.1/x", "", "file:///etc/passwd"}) {
    Ombrel::WebConnection plain;
    plain.baseUrl = url;
    const Outcome out = outcomeOf([&] { return plain.get(""); });
    EXPECT_EQ(out.value, 22) << url;
    EXPECT_EQ(out.category, "generic");
    EXPECT_EQ(out.message, "invalid url");
  }
  EXPECT_TRUE(server.journal().empty());
}

class Receiver : public Ombrel::DownloadReceiver {
 public:
  std::string bytes;
  int ends = 0;
  void data(const std::uint8_t* b, std::size_t n) override {
    bytes.append(reinterpret_cast<const char*>(b), n);
  }
  void end() override { ++ends; }
};

TEST_F(WebConnectionTest, StreamedDownloadDeliversAndObeysTheSilenceLimit) {
  server.route("GET", "/f", Reply::json(200, std::string(30000, 'f')));
  Receiver receiver;
  connection.downloadFile(server.url() + "/f", Ombrel::OptionSet{}, receiver);
  EXPECT_EQ(receiver.bytes, std::string(30000, 'f'));
  EXPECT_EQ(receiver.ends, 1);
  const auto entry = only();
  EXPECT_FALSE(entry.header("User-Agent"));
  EXPECT_FALSE(entry.header("Accept"));

  Reply stall = Reply::json(200, std::string(100, 's'));
  stall.stallAfterBytes = 5;
  server.route("GET", "/stall", stall);
  connection.timeoutOverride = 1;
  Receiver stalled;
  const Outcome out = outcomeOf([&] {
    connection.downloadFile(server.url() + "/stall", Ombrel::OptionSet{}, stalled);
    return std::string();
  });
  EXPECT_EQ(out.value, 60);
  EXPECT_EQ(stalled.ends, 0);
}

TEST_F(WebConnectionTest, TlsIsVerifiedWhateverTheSchemeCase) {
  const std::uint16_t trusted = server.startTls(pki().serverCert, pki().serverKey);
  const std::uint16_t untrusted = server.startTls(pki().untrustedCert, pki().untrustedKey);
  server.route("GET", "/t", Reply::json(200, "secure"));
  auto fetch = [&](const std::string& scheme, std::uint16_t port) {
    return outcomeOf(
        [&] { return connection.get(scheme + "://127.0.0.1:" + std::to_string(port) + "/t"); });
  };
  // Without the test authority even the signed certificate fails.
  EXPECT_EQ(fetch("https", trusted).value, 100);
  connection.extraCaFile = pki().caCert;
  for (const char* scheme : {"https", "HTTPS", "Https"}) {
    const Outcome good = fetch(scheme, trusted);
    EXPECT_FALSE(good.thrown) << scheme;
    EXPECT_EQ(good.text, "secure");
    const Outcome bad = fetch(scheme, untrusted);
    EXPECT_TRUE(bad.thrown) << scheme;
    EXPECT_EQ(bad.value, 100);
    EXPECT_EQ(bad.category, "generic");
  }
  for (const auto& entry : server.journal()) EXPECT_TRUE(entry.tls);
  EXPECT_EQ(server.journal().size(), 3u);
  // The kept handle does not keep trusting an authority the setting dropped.
  connection.extraCaFile = "";
  EXPECT_EQ(fetch("https", trusted).value, 100);
}

TEST_F(WebConnectionTest, RedirectFromHttpsToHttpSendsNothingThere) {
  const std::uint16_t tls = server.startTls(pki().serverCert, pki().serverKey);
  connection.extraCaFile = pki().caCert;
  Reply down;
  down.status = 307;
  down.redirectTo = server.url() + "/plain";
  server.route("POST", "/secure", down);
  server.route("POST", "/plain", Reply::json(200, "in clear"));
  const Outcome out = outcomeOf([&] {
    return connection.post("https://127.0.0.1:" + std::to_string(tls) + "/secure", "secret");
  });
  EXPECT_TRUE(out.thrown);
  EXPECT_EQ(out.value, 100);
  EXPECT_EQ(out.category, "generic");
  const auto entry = only();
  EXPECT_TRUE(entry.tls);
  EXPECT_EQ(entry.path, "/secure");
}

TEST_F(WebConnectionTest, HostileAnswersEndAsStreamErrorsNearTheLimit) {
  constexpr std::uint64_t kMiB = 1 << 20;
  enum class Call { Text, Binary, Image };
  struct Case {
    const char* name;
    Call call;
    std::uint64_t limit;  // 0: the default
    bool bomb;
    std::uint64_t size;
    bool undeclared;
    bool fails;
  };
  const Case cases[] = {
      {"text gzip bomb under the default limit", Call::Text, 0, true, 400 * kMiB, false, true},
      {"text gzip bomb", Call::Text, kMiB, true, 64 * 1024 * kMiB, false, true},
      {"text plain body", Call::Text, kMiB, false, 256 * kMiB, true, true},
      {"text declared plain body", Call::Text, kMiB, false, 256 * kMiB, false, true},
      {"binary gzip bomb", Call::Binary, kMiB, true, 64 * 1024 * kMiB, true, true},
      {"binary declared plain body", Call::Binary, kMiB, false, 256 * kMiB, false, true},
      {"text within the limit", Call::Text, kMiB, false, kMiB, false, false},
      {"firmware image past the answer limit", Call::Image, kMiB, false, 2 * kMiB, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.clearJournal();
    server.route("GET", "/hostile", Reply::generated(c.size, c.bomb, c.undeclared));
    Ombrel::KVConn fresh;
    fresh.baseUrl = server.url();
    if (c.limit) fresh.answerLimit = c.limit;
    LogCapture log;
    Ombrel::BinaryData data;
    std::uint32_t length = 0;
    const Outcome out = outcomeOf([&] {
      switch (c.call) {
        case Call::Text:
          return fresh.get("/hostile");
        case Call::Binary:
          fresh.getBinary("/hostile", data, length);
          break;
        case Call::Image:
          fresh.getImage(server.url() + "/hostile", data, length);
          break;
      }
      return std::string();
    });
    ASSERT_TRUE(server.waitForAnswers(1, std::chrono::seconds(60)));
    const auto entry = only();
    if (!c.fails) {
      EXPECT_FALSE(out.thrown);
      EXPECT_EQ(c.call == Call::Text ? out.text.size() : length, c.size);
      EXPECT_EQ(entry.answerBytesSent, c.size);
      continue;
    }
    EXPECT_TRUE(out.thrown);
    EXPECT_EQ(out.value, 100);
    EXPECT_EQ(out.category, "generic");
    EXPECT_EQ(out.message, "");
    EXPECT_EQ(data, nullptr);
    EXPECT_TRUE(log.has(LOG_LEVEL_ERROR,
                        "Ombrel: the answer passed its limit (the body is longer than " +
                            std::to_string(c.limit ? c.limit : Ombrel::kAnswerLimit) + " bytes)"));
    // The read stopped near the limit: far less than the whole went out.
    EXPECT_LT(entry.answerBytesSent, 32 * kMiB);
  }
}

TEST_F(WebConnectionTest, OneConnectionServesSeveralThreadsAtOnce) {
  server.route("GET", "/x", Reply::json(200, "shared"));
  constexpr int kThreads = 4;
  constexpr int kEach = 15;
  std::vector<int> good(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i)
        if (outcomeOf([&] { return connection.get("/x"); }).text == "shared") ++good[t];
    });
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(good[t], kEach) << t;
  EXPECT_EQ(server.journal().size(), std::size_t(kThreads * kEach));
}

TEST_F(WebConnectionTest, ProxyFromTheEnvironmentReachesTheServiceHost) {
  const std::uint16_t proxy = server.startProxy();
  server.route("GET", "/x", Reply::json(200, "proxied"));
  const std::string address = "http://service.test:" + std::to_string(server.port()) + "/x";
  // Nothing else knows the name.
  connection.timeoutOverride = 10;  // bounded even where DNS lies
  EXPECT_EQ(outcomeOf([&] { return connection.get(address); }).value, 100);
  setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(proxy)).c_str(), 1);
  EXPECT_EQ(connection.get(address), "proxied");
  const auto journal = server.journal();
  ASSERT_EQ(journal.size(), 1u);
  EXPECT_TRUE(journal[0].viaProxy);
  EXPECT_EQ(journal[0].target, address);
}

TEST_F(WebConnectionTest, HttpsThroughTheProxyTunnelsToTheServiceHostOnly) {
  server.startTls(pki().serverCert, pki().serverKey);
  const std::uint16_t proxy = server.startProxy();
  server.route("GET", "/t", Reply::json(200, "tunnelled"));
  connection.extraCaFile = pki().caCert;
  connection.timeoutOverride = 10;  // bounded even where DNS lies
  setenv("https_proxy", ("http://127.0.0.1:" + std::to_string(proxy)).c_str(), 1);
  EXPECT_EQ(connection.get("https://service.test:8443/t?appkey=k"), "tunnelled");
  EXPECT_TRUE(outcomeOf([&] { return connection.get("https://other.test/t"); }).thrown);
  const auto journal = server.journal();
  ASSERT_EQ(journal.size(), 3u);
  EXPECT_EQ(journal[0].line(), "CONNECT service.test:8443 200");
  EXPECT_TRUE(journal[0].viaProxy);
  EXPECT_EQ(journal[1].line(), "GET /t?appkey=*** 200");
  EXPECT_TRUE(journal[1].tls);
  EXPECT_TRUE(journal[1].viaProxy);
  EXPECT_EQ(journal[1].path, "/t");
  EXPECT_EQ(journal[2].line(), "CONNECT other.test:443 502");
}

TEST_F(WebConnectionTest, JournalLinesCarryTheStatusWithCredentialsMasked) {
  server.route("GET", "/x", Reply::json(200, "{}"));
  connection.get("/x?appkey=A1&name=n&UserKey=secret&email=a%40b&mode=1");
  EXPECT_EQ(outcomeOf([&] { return connection.get("/none?appkey=A1"); }).value, 404);
  const auto journal = server.journal();
  ASSERT_EQ(journal.size(), 2u);
  EXPECT_EQ(journal[0].status, 200);
  EXPECT_EQ(journal[0].line(), "GET /x?appkey=***&name=n&UserKey=***&email=***&mode=1 200");
  EXPECT_EQ(journal[1].line(), "GET /none?appkey=*** 404");
  ServiceDouble::JournalEntry plain;
  plain.method = "POST";
  plain.target = "/a?appkey&b=";
  EXPECT_EQ(plain.maskedTarget(), "/a?appkey&b=");
  plain.target = "/a";
  EXPECT_EQ(plain.line(), "POST /a 0");
}

}  // namespace
