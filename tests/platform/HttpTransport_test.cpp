// The libcurl implementation of the HTTP seam against the service double:
// exactly the request's headers, body pieces and lengths, limits, the
// redirect rules, the body limit against hostile answers, kept sessions
// and the error kinds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ServiceDouble.h"
#include "TestPki.h"
#include "platform/HttpTransport.h"

namespace {

using Platform::HttpRequest;
using Platform::HttpTransportError;
using ServiceDouble::Reply;

// The constant is 64 bits wide so that products built on it do not overflow: 64 * 1024 * kMiB is
// 2^36 bytes, which no 32-bit type holds.
constexpr std::uint64_t kMiB = 1 << 20;
// Far more than the loopback socket buffers hold: an answer cut by the
// client has not got this far onto the wire.
constexpr std::uint64_t kWellBelowTheWhole = 32 * kMiB;
// Bounds the wait for the server's side of an answer, so that one which never ends fails the test
// instead of blocking the run.
constexpr std::chrono::seconds kHangGuard{60};

// Records what the transport hands over and in what shape. Each begin() adds one entry to lengths,
// so its size also tells how often an answer was begun.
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
    // Returning false asks the transport to stop, which it reports as Aborted. The piece is stored
    // before the check, so bytes may pass stopAfter: with 10000 and full pieces of 8191 bytes, the
    // first returns true and the second stops at 16382.
    return stopAfter == 0 || bytes.size() < stopAfter;
  }
};

// gtest builds a new fixture for each test, so routes, journal and sink start empty. Within one
// test the sink keeps growing over several perform() calls.
class HttpTransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // libcurl takes proxies from the environment; one set on the machine would draw the loopback
    // requests away from the test server. The variables stay unset for the rest of the process.
    for (const char* name :
         {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
      unsetenv(name);
    server.start();
  }
  // Fields not set here keep the defaults of HttpRequest. ErrorKinds relies on one of them:
  // redirects are not followed unless asked for.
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
  // X-Empty is the awkward one: libcurl reads a header line with nothing after the colon as an
  // order to drop that header, so an empty value needs separate treatment to reach the server.
  r.headers = {{"X-First", "1"}, {"X-Empty", ""}, {"Accept", "text/plain"}};
  r.body = std::string(2 << 20, 'b');  // large enough for libcurl to want 100-continue
  const auto response = Platform::httpTransport().perform(r, sink);
  EXPECT_EQ(response.error, HttpTransportError::None);
  EXPECT_TRUE(response.headerReceived);
  EXPECT_EQ(response.status, 200);
  const auto journal = server.journal();
  ASSERT_EQ(journal.size(), 1u);
  // The comparison covers the whole list, so anything libcurl adds by itself, such as User-Agent,
  // Expect or a form Content-Type on a POST, makes it fail.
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
  // The period of 251 does not divide 8191, so a lost or swapped full piece shifts the pattern
  // (8191 % 251 is 159) and shows in the comparison. The zero bytes also catch any handling of the
  // data as a C string.
  for (std::size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<char>(i % 251);
  server.route("GET", "/big", Reply::json(200, blob));
  const auto response = Platform::httpTransport().perform(request("/big"), sink);
  EXPECT_EQ(response.error, HttpTransportError::None);
  EXPECT_EQ(sink.bytes, blob);
  for (std::size_t piece : sink.pieces) EXPECT_LE(piece, 8191u);
  // An answer is begun once, however many pieces follow; 100000 bytes need at least 13 of them.
  ASSERT_EQ(sink.lengths.size(), 1u);
  EXPECT_EQ(sink.lengths[0], blob.size());
}

TEST_F(HttpTransportTest, ErrorKinds) {
  // The route answers with a redirect to itself, so only the redirect limit can end the chase. The
  // status is left at the default, which the unfollowed request below sees as 302.
  Reply loop;
  loop.redirectTo = server.url() + "/loop";
  server.route("GET", "/loop", loop);
  server.route("GET", "/ok", Reply::json(200, std::string(50000, 'o')));
  Reply slow = Reply::json(200, "late");
  // One byte every 600 ms: the four bytes of the answer need at least 1800 ms, past the total
  // limit of one second, although data keeps arriving.
  slow.dripPiece = 1;
  slow.dripInterval = std::chrono::milliseconds(600);
  server.route("GET", "/slow", slow);

  HttpRequest redirects = request("/loop");
  redirects.followRedirects = true;
  redirects.maxRedirects = 3;
  EXPECT_EQ(Platform::httpTransport().perform(redirects, sink).error,
            HttpTransportError::RedirectRefused);
  // The first request and three followed redirects make four; the fourth 302 is refused without
  // another request. This has to be checked before the requests below add to the same journal.
  EXPECT_EQ(server.journal().size(), 4u);

  // Without followRedirects a 302 is an ordinary answer, not an error.
  HttpRequest notFollowed = request("/loop");
  const auto answer = Platform::httpTransport().perform(notFollowed, sink);
  EXPECT_EQ(answer.error, HttpTransportError::None);
  EXPECT_EQ(answer.status, 302);

  HttpRequest total = request("/slow");
  total.totalLimit = std::chrono::seconds(1);
  EXPECT_EQ(Platform::httpTransport().perform(total, sink).error, HttpTransportError::TimedOut);

  Collect stopping;
  // Well under the 50000 bytes of /ok, so the sink gives up while the answer is still under way.
  stopping.stopAfter = 10000;
  EXPECT_EQ(Platform::httpTransport().perform(request("/ok"), stopping).error,
            HttpTransportError::Aborted);

  // A scheme other than http and https, no scheme at all, and a broken IPv6 literal. libcurl alone
  // would guess http for the second, so the transport has to be stricter than the library.
  for (const char* url : {"ftp://127.0.0.1/", "127.0.0.1/x", "http://[zz/"}) {
    HttpRequest bad;
    bad.url = url;
    EXPECT_EQ(Platform::httpTransport().perform(bad, sink).error, HttpTransportError::InvalidUrl)
        << url;
  }
  HttpRequest folderBody = request("/ok", "POST");
  // On Linux a folder can be opened for reading, but reading from it fails, so a successful open
  // is not enough to accept a body file.
  folderBody.bodyFile = std::filesystem::temp_directory_path().string();
  EXPECT_EQ(Platform::httpTransport().perform(folderBody, sink).error,
            HttpTransportError::BodyFileUnreadable);
  HttpRequest unknownHost;
  // The top-level name "invalid" is reserved and never resolves in the public DNS.
  unknownHost.url = "http://nothing.invalid/";
  unknownHost.silenceLimit = std::chrono::seconds(10);  // bounded even where DNS lies
  EXPECT_EQ(Platform::httpTransport().perform(unknownHost, sink).error,
            HttpTransportError::HostNotFound);
}

TEST_F(HttpTransportTest, DoubleRoutesUnderItsBasePath) {
  server.setBasePath("/gw");
  server.route("GET", "/x", Reply::json(200, "under base"));
  EXPECT_EQ(Platform::httpTransport().perform(request("/gw/x?q=1"), sink).status, 200);
  // Checked before the next request, because the body of the 404 goes into the same sink.
  EXPECT_EQ(sink.bytes, "under base");
  EXPECT_EQ(Platform::httpTransport().perform(request("/x"), sink).status, 404);
  const auto journal = server.journal();
  // The request answered with 404 is journaled too. For a routed one, target keeps the address as
  // sent, while path has lost the base path and the query.
  ASSERT_EQ(journal.size(), 2u);
  EXPECT_EQ(journal[0].target, "/gw/x?q=1");
  EXPECT_EQ(journal[0].path, "/x");
  EXPECT_EQ(journal[0].query, "q=1");
}

// Adds a TLS port to the first server and a second plain server, so that a redirect can change
// scheme, port or server. The certificates are generated once for the suite and shared by its
// tests.
class HttpRedirectTest : public HttpTransportTest {
 protected:
  static void SetUpTestSuite() {
    // The process id keeps test processes running at the same time out of each other's folder.
    sFolder =
        std::filesystem::temp_directory_path() / ("holvine-http-pki-" + std::to_string(::getpid()));
    std::filesystem::create_directories(sFolder);
    sPki = ServiceDouble::TestPki::generate(sFolder);
  }
  static void TearDownTestSuite() {
    std::error_code ignored;
    // The overload with an error code does not throw, so a failed removal cannot break the
    // teardown.
    std::filesystem::remove_all(sFolder, ignored);
  }
  void SetUp() override {
    // This override replaces the base SetUp, which has to be called for the proxies to be cleared
    // and the first server to run.
    HttpTransportTest::SetUp();
    tlsPort = server.startTls(sPki.serverCert, sPki.serverKey);
    other.start();
    // Both servers answer /land for every method listed, so a request arriving at the wrong place
    // or with the wrong method gets a normal answer and is caught by the journal checks.
    for (auto* s : {&server, &other})
      for (const char* method : {"GET", "POST", "PUT", "HEAD"})
        s->route(method, "/land", Reply::json(200, "landed"));
  }
  std::string tlsUrl() const { return "https://127.0.0.1:" + std::to_string(tlsPort); }

  static inline std::filesystem::path sFolder;
  static inline ServiceDouble::TestPki sPki;
  ServiceDouble::Server other;
  std::uint16_t tlsPort = 0;
};

TEST_F(HttpRedirectTest, RulesOfEachHop) {
  enum class From { Plain, Tls };
  // The same server's plain or TLS port, another server, or a relative
  // address.
  enum class To { SamePlain, SameTls, OtherHost, Relative };
  struct Case {
    const char* name;
    From from;
    const char* method;
    bool withBody;
    int status;
    To to;
    // What reaches the landing address; empty: nothing, the redirect is
    // refused.
    const char* arrivingMethod;
    bool bodyArrives;
  };
  // A redirect is refused when it would leave TLS, even without a body, or when it would repeat a
  // body to another host. A 302 POST to another host may go on because it turns into a GET and
  // drops its body; a 307 keeps both and is refused.
  const Case cases[] = {
      {"https to http refused", From::Tls, "POST", true, 307, To::SamePlain, "", false},
      {"https to http refused without body", From::Tls, "GET", false, 302, To::SamePlain, "",
       false},
      {"http to https followed", From::Plain, "GET", false, 302, To::SameTls, "GET", false},
      {"https to https followed", From::Tls, "POST", true, 307, To::SameTls, "POST", true},
      {"307 repeats method and body", From::Plain, "POST", true, 307, To::Relative, "POST", true},
      {"308 repeats a PUT", From::Plain, "PUT", true, 308, To::SamePlain, "PUT", true},
      {"303 turns a PUT into a GET", From::Plain, "PUT", true, 303, To::SamePlain, "GET", false},
      {"302 turns a POST into a GET", From::Plain, "POST", true, 302, To::SamePlain, "GET", false},
      {"other host gets a POST as a GET without body", From::Plain, "POST", true, 302,
       To::OtherHost, "GET", false},
      {"other host never gets the body of a 307", From::Plain, "POST", true, 307, To::OtherHost, "",
       false},
      {"other host never gets the body of a 308 PUT", From::Plain, "PUT", true, 308, To::OtherHost,
       "", false},
      {"other host gets a GET", From::Plain, "GET", false, 307, To::OtherHost, "GET", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The servers live through all rows, so landings of earlier rows would otherwise be counted
    // again.
    server.clearJournal();
    other.clearJournal();
    Reply moved;
    moved.status = c.status;
    switch (c.to) {
      case To::SamePlain:
        moved.redirectTo = server.url() + "/land";
        break;
      case To::SameTls:
        moved.redirectTo = tlsUrl() + "/land";
        break;
      case To::OtherHost:
        moved.redirectTo = other.url() + "/land";
        break;
      case To::Relative:
        moved.redirectTo = "/land";
        break;
    }
    // Rows use the same method and path repeatedly, so each depends on its route replacing the one
    // before.
    server.route(c.method, "/start", moved);

    HttpRequest r;
    r.method = c.method;
    r.url = (c.from == From::Tls ? tlsUrl() : server.url()) + "/start";
    r.headers = {{"Authorization", "Bearer secret"}};
    if (c.withBody) r.body = std::string("the body");
    r.followRedirects = true;
    // The server's certificate comes from the test's own authority, which the system does not
    // know. It is set for plain starts as well, since a redirect may lead to TLS.
    r.extraCaFile = sPki.caCert;
    Collect answer;
    const auto response = Platform::httpTransport().perform(r, answer);

    std::vector<ServiceDouble::JournalEntry> landed;
    // Both journals are searched, so a landing on the wrong server counts too. The /start entries
    // are left out.
    for (const auto* s : {&server, &other})
      for (const auto& entry : s->journal())
        if (entry.path == "/land") landed.push_back(entry);
    if (*c.arrivingMethod == '\0') {
      EXPECT_EQ(response.error, HttpTransportError::RedirectRefused);
      // A refused redirect still reports its own status, for example 307, and nothing of its body
      // reaches the sink.
      EXPECT_EQ(response.status, c.status);
      EXPECT_TRUE(landed.empty());
      EXPECT_EQ(answer.bytes, "");
      continue;
    }
    EXPECT_EQ(response.error, HttpTransportError::None) << response.errorText;
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(answer.bytes, c.method == std::string("HEAD") ? "" : "landed");
    // This has to be an ASSERT because landed[0] is read next; a failure here ends the test with
    // the remaining rows not run.
    ASSERT_EQ(landed.size(), 1u);
    EXPECT_EQ(landed[0].method, c.arrivingMethod);
    EXPECT_EQ(landed[0].body, c.bodyArrives ? "the body" : "");
    // A relative address keeps the scheme of the request that was redirected.
    EXPECT_EQ(landed[0].tls, c.to == To::SameTls || (c.from == From::Tls && c.to == To::Relative));
    // Credentials stay with the first host and port.
    const bool firstHost = c.to == To::Relative ||
                           (c.to == To::SamePlain && c.from == From::Plain) ||
                           (c.to == To::SameTls && c.from == From::Tls);
    // The port counts as part of the origin: going from http to https on the same server changes
    // the port, so Authorization is dropped there too.
    EXPECT_EQ(landed[0].header("Authorization").has_value(), firstHost);
  }
}

// The first request reads the file to its end, and the 307 asks for the same body again, so the
// transport has to go back to the start or the second body would come out empty.
TEST_F(HttpRedirectTest, BodyFileGoesAgainFromItsStartAfterA307) {
  const auto file = sFolder / "body.bin";
  const std::string bytes(20000, 'f');
  // The temporary stream closes at the end of the statement, so all bytes are in the file before
  // the transport opens it.
  std::ofstream(file, std::ios::binary) << bytes;
  Reply moved;
  moved.status = 307;
  moved.redirectTo = "/land";
  server.route("POST", "/start", moved);
  HttpRequest r = request("/start", "POST");
  r.bodyFile = file.string();
  r.followRedirects = true;
  Collect answer;
  EXPECT_EQ(Platform::httpTransport().perform(r, answer).error, HttpTransportError::None);
  EXPECT_EQ(answer.bytes, "landed");
  const auto journal = server.journal();
  ASSERT_EQ(journal.size(), 2u);
  for (const auto& entry : journal) EXPECT_EQ(entry.body, bytes) << entry.path;
}

TEST_F(HttpRedirectTest, AtMostTheLimitOfRedirectsIsFollowed) {
  // Builds a chain in which /hop0 to /hop5 each point to the next one and /hop6 gives the answer.
  for (int i = 0; i < 6; ++i) {
    Reply moved;
    moved.redirectTo = server.url() + "/hop" + std::to_string(i + 1);
    server.route("GET", "/hop" + std::to_string(i), moved);
  }
  server.route("GET", "/hop6", Reply::json(200, "end"));
  struct Case {
    int first;
    HttpTransportError error;
    std::size_t requests;
  };
  // From /hop1 the end is five redirects away, just within the limit: six requests. From /hop0 it
  // would take six, so the redirect of /hop5 is refused, again after six requests.
  for (const Case c :
       {Case{1, HttpTransportError::None, 6}, Case{0, HttpTransportError::RedirectRefused, 6}}) {
    server.clearJournal();
    HttpRequest r = request("/hop" + std::to_string(c.first));
    r.followRedirects = true;
    r.maxRedirects = 5;
    Collect answer;
    EXPECT_EQ(Platform::httpTransport().perform(r, answer).error, c.error) << c.first;
    EXPECT_EQ(server.journal().size(), c.requests) << c.first;
    EXPECT_EQ(answer.bytes, c.error == HttpTransportError::None ? "end" : "") << c.first;
  }
}

TEST_F(HttpTransportTest, HostileAnswersStopAtTheBodyLimit) {
  struct Case {
    const char* name;
    bool bomb;
    // Counted after inflating: the gzip row with a size equal to the limit must deliver exactly
    // that many bytes.
    std::uint64_t size;
    bool undeclared;
    HttpTransportError error;
  };
  const std::uint64_t limit = kMiB;
  // The limit is inclusive, as the last two rows show. The bombs are 64 GiB because deflate
  // shrinks by about 1032 to 1 at best: they still need over 60 MiB on the wire, so staying below
  // 32 MiB proves an early stop.
  const Case cases[] = {
      {"declared longer plain body", false, 256 * kMiB, false, HttpTransportError::BodyTooLarge},
      {"undeclared plain body", false, 256 * kMiB, true, HttpTransportError::BodyTooLarge},
      {"gzip bomb", true, 64 * 1024 * kMiB, false, HttpTransportError::BodyTooLarge},
      {"undeclared gzip bomb", true, 64 * 1024 * kMiB, true, HttpTransportError::BodyTooLarge},
      {"plain body of the limit", false, limit, false, HttpTransportError::None},
      {"gzip body inflating to the limit", true, limit, true, HttpTransportError::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.clearJournal();
    server.route("GET", "/hostile", Reply::generated(c.size, c.bomb, c.undeclared));
    HttpRequest r = request("/hostile");
    r.bodyLimit = limit;
    Collect answer;
    const auto response = Platform::httpTransport().perform(r, answer);
    EXPECT_EQ(response.error, c.error) << response.errorText;
    // Holds for the failing rows too: the sink never gets more than the limit, whatever the answer
    // declares or inflates to.
    EXPECT_LE(answer.bytes.size(), limit);
    // The server may still be sending when perform() returns, so its answer has to be over before
    // the count of sent bytes is read.
    ASSERT_TRUE(server.waitForAnswers(1, kHangGuard));
    const auto journal = server.journal();
    ASSERT_EQ(journal.size(), 1u);
    if (c.error == HttpTransportError::None) {
      EXPECT_EQ(answer.bytes, std::string(limit, c.bomb ? '\0' : 'g'));
    } else {
      // The client stopped reading near the limit, long before the end.
      EXPECT_LT(journal[0].answerBytesSent, kWellBelowTheWhole);
    }
  }
}

// One session runs all steps, and libcurl handles keep their options between transfers. The order
// puts steps with different method, body, header and limit next to each other, so a leftover from
// one shows in the next.
TEST_F(HttpTransportTest, KeptSessionSetsEveryRequestAfresh) {
  server.route("POST", "/p", Reply::json(200, "posted"));
  server.route("GET", "/g", Reply::json(200, "got"));
  server.route("DELETE", "/d", Reply::json(200, "deleted"));
  const auto session = Platform::httpTransport().openSession();
  ASSERT_TRUE(session);
  struct Step {
    const char* method;
    const char* path;
    // No value and an empty string differ: the empty one is still a body and must send a
    // Content-Length.
    std::optional<std::string> body;
    const char* header;
    std::size_t limit;
    HttpTransportError error;
    const char* answer;
  };
  // The third step allows 2 bytes for the 3 of "got" and delivers none of them. The DELETE after
  // it shows that the session outlives a failed request and that the limit is gone.
  const Step steps[] = {
      {"POST", "/p", std::string("one"), "X-A", 0, HttpTransportError::None, "posted"},
      {"GET", "/g", std::nullopt, "X-B", 0, HttpTransportError::None, "got"},
      {"GET", "/g", std::nullopt, "X-B", 2, HttpTransportError::BodyTooLarge, ""},
      {"DELETE", "/d", std::nullopt, "X-B", 0, HttpTransportError::None, "deleted"},
      {"POST", "/p", std::string(), "X-A", 0, HttpTransportError::None, "posted"},
      {"GET", "/g", std::nullopt, "X-A", 0, HttpTransportError::None, "got"},
  };
  for (const Step& step : steps) {
    HttpRequest r = request(step.path, step.method);
    r.body = step.body;
    r.headers = {{step.header, "1"}};
    r.bodyLimit = step.limit;
    Collect answer;
    EXPECT_EQ(session->perform(r, answer).error, step.error) << step.method << step.path;
    EXPECT_EQ(answer.bytes, step.answer);
  }
  const auto journal = server.journal();
  ASSERT_EQ(journal.size(), std::size(steps));
  for (std::size_t i = 0; i < journal.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(journal[i].method, steps[i].method);
    EXPECT_EQ(journal[i].body, steps[i].body.value_or(""));
    EXPECT_EQ(journal[i].header("Content-Length").has_value(), steps[i].body.has_value());
    EXPECT_TRUE(journal[i].header(steps[i].header));
    // Host, the step's own header and, with a body, Content-Length. A header kept from an earlier
    // step would raise the count.
    EXPECT_EQ(journal[i].headers.size(), steps[i].body ? 3u : 2u);
  }
}

}  // namespace
