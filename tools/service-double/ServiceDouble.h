// A loopback stand-in for the web service, for tests and benchmarks: an
// HTTP server (Boost.Beast over Asio on a thread of its own) bound to
// 127.0.0.1 on an ephemeral port, routing by method and path under an
// optional base path, keeping a journal of every request as it arrived,
// and playing fault scripts (silence, stalls, closes, redirects, any
// status, gzip, slow drip) and hostile answers (huge bodies made as they
// are written, gzip bombs, bodies without a declared length), counting the
// body bytes each answer got onto the wire. Optional: TLS listeners with a given
// certificate, and a forward proxy that alone knows the host
// "service.test". Requests are parsed here, never by the client's code.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ServiceDouble {

using Headers = std::vector<std::pair<std::string, std::string>>;

// One request as it arrived.
struct JournalEntry {
  std::string method;
  std::string target;  // the raw request target
  Headers headers;     // names as sent, in order
  std::string body;
  std::size_t bodySize = 0;  // also when the body is not kept
  bool tls = false;
  bool viaProxy = false;
  // The path (without query, without base path) and the query text.
  std::string path;
  std::string query;
  // The order of arrival, from 1.
  std::uint64_t sequence = 0;
  // Body bytes of the answer written to the socket so far, and whether the
  // answer is over (written whole, or cut because the client went away).
  std::uint64_t answerBytesSent = 0;
  bool answerEnded = false;
  // The status the double answered with.
  int status = 0;

  std::optional<std::string> header(const std::string& name) const;
  // The target with the values of the credential pairs ("appkey",
  // "userkey", "email", in any case) replaced by "***".
  std::string maskedTarget() const;
  // One line of the printed journal: method, masked target, status.
  std::string line() const;
};

// What to answer, and how.
struct Reply {
  int status = 200;
  std::string body;
  // Used instead of body when set (large answers shared between requests).
  std::shared_ptr<const std::string> sharedBody;
  std::string contentType = "application/json";
  Headers headers;
  // Fault scripts.
  std::chrono::milliseconds silenceBeforeHeader{0};
  bool closeWithoutAnswer = false;
  // Send the header and this many body bytes, then go silent for the stall
  // time and close.
  std::optional<std::size_t> stallAfterBytes;
  std::chrono::milliseconds stallTime{30000};
  // A redirect: Location header (status 302 unless a 3xx is set).
  std::string redirectTo;
  bool gzip = false;
  // Hostile answers, made piece by piece as they are written (the double
  // holds a few KiB whatever the size), used instead of the body: that
  // many 'g' bytes; or a gzip body (Content-Encoding: gzip) inflating to
  // that many zero bytes, about a thousandth of it on the wire.
  std::optional<std::uint64_t> generatedBody;
  std::optional<std::uint64_t> gzipBomb;
  // No Content-Length: the body ends where the connection closes.
  bool undeclaredLength = false;
  // Send the body in pieces of this size with the interval between them.
  std::size_t dripPiece = 0;
  std::chrono::milliseconds dripInterval{0};
  // Whether the journal keeps the request body (its size is always kept).
  bool journalBody = true;

  // A hostile answer of `size` bytes as it decodes: generated 'g' bytes,
  // or a gzip bomb; with or without a declared length.
  static Reply generated(std::uint64_t size, bool gzipBomb, bool undeclared) {
    Reply r;
    (gzipBomb ? r.gzipBomb : r.generatedBody) = size;
    r.undeclaredLength = undeclared;
    return r;
  }

  static Reply json(int status, std::string body) {
    Reply r;
    r.status = status;
    r.body = std::move(body);
    return r;
  }
};

using Handler = std::function<Reply(const JournalEntry&)>;

class Server {
 public:
  Server();
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Routes (any thread, also while running). The path is matched without
  // the query and after the base path; an unrouted request gets 404 "no
  // route".
  void route(const std::string& method, const std::string& path, Reply reply);
  void route(const std::string& method, const std::string& path, Handler handler);
  void setBasePath(const std::string& basePath);
  // Journaling is on unless switched off (long-running programs).
  void setJournaling(bool on);

  // Binds the plain listener and starts the thread; returns the port.
  std::uint16_t start();
  // An extra TLS listener with that certificate chain and key (PEM files).
  std::uint16_t startTls(const std::string& certFile, const std::string& keyFile);
  // A forward proxy: absolute-form requests for "service.test" (any port)
  // are served from the routes; every other host gets 502. A CONNECT to
  // "service.test" opens a tunnel in which one request is served over TLS
  // with the first certificate given to startTls (502 without one); the
  // CONNECT is journaled too (path: the authority).
  std::uint16_t startProxy();
  void stop();

  std::uint16_t port() const;
  // "http://127.0.0.1:PORT"
  std::string url() const;

  std::vector<JournalEntry> journal() const;
  void clearJournal();
  // Waits until at least `count` journal entries have their answer ended,
  // at most `limit` (a hang guard); whether they had.
  bool waitForAnswers(std::size_t count, std::chrono::milliseconds limit) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> mImpl;
};

}  // namespace ServiceDouble
