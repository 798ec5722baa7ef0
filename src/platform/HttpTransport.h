// Seam for HTTP exchanges: one request in, one response (or a transport
// error kind) out, blocking on the calling thread; and sessions, which keep
// their transfer handle and connections from one exchange to the next. The
// Linux implementation runs libcurl; a fake in HttpTransport_fake.h serves
// tests that need outcomes no real server can produce.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Platform {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method = "GET";
  // A complete "http://" or "https://" address (scheme in any case); any
  // other address is refused as InvalidUrl, nothing is guessed.
  std::string url;
  // Sent in this order, and nothing else besides Host and Content-Length:
  // the transport adds no Accept, Expect, Content-Type or User-Agent of its
  // own.
  HttpHeaders headers;
  // The body bytes, sent as given; or, when bodyFile is set, the file's
  // bytes streamed in small pieces (memory stays constant).
  std::optional<std::string> body;
  std::string bodyFile;
  // Redirects (301, 302, 303, 307, 308 with a Location) are followed up to
  // maxRedirects, to http and https only, and from https to https only.
  // 303 turns every method but HEAD into a GET without body, 301 and 302 a
  // POST; 307 and 308 repeat method and body. The body never travels to
  // another host (name or port, a scheme's default port counting as none):
  // a redirect there that would repeat it is refused, and Authorization
  // and Cookie headers stay behind. A refused redirect ends the exchange as
  // RedirectRefused, with that redirect's status and nothing sent to its
  // address.
  bool followRedirects = false;
  long maxRedirects = 5;
  // No bytes moving in either direction for this long (also while
  // connecting) ends the exchange as TimedOut; zero: no such limit.
  std::chrono::seconds silenceLimit{0};
  // The whole exchange may take this long; zero: no limit.
  std::chrono::seconds totalLimit{0};
  // A PEM file of certificate authorities trusted besides the system's
  // store; empty: the system store only. Certificates and host names are
  // always verified.
  std::string extraCaFile;
  // The final answer's body may be this long once decoded (after gzip or
  // deflate); zero: no limit. A declared longer (unencoded) length ends the
  // exchange before the sink sees a byte, and a body that grows past the
  // limit as it is decoded ends it at that piece, as BodyTooLarge; the sink
  // never receives more than the limit.
  std::uint64_t bodyLimit = 0;
};

enum class HttpTransportError {
  None,
  InvalidUrl,          // not an http(s) address, or unparsable
  BodyFileUnreadable,  // the upload file cannot be opened or read
  ConnectionRefused,   // the peer refused the connection
  TimedOut,            // a silence or total limit ran out
  ConnectionLost,      // closed without (complete) answer, reset
  HostNotFound,
  TlsFailure,       // handshake or verification failed
  RedirectRefused,  // a redirect the rules above refuse, or too many
  Aborted,          // the body receiver asked to stop
  BodyTooLarge,     // the answer passed the request's body limit
  Other,
};

const char* httpTransportErrorName(HttpTransportError error);

// Receives the body of the final response as it arrives. Called on the
// exchange's own (the caller's) thread; may not start another exchange.
class HttpBodySink {
 public:
  virtual ~HttpBodySink() = default;
  // Once, when the body of the final response begins (the bodies of the
  // redirects followed are not handed on): its status and the declared
  // body length when it gave one.
  virtual void begin(int /*status*/, std::optional<std::uint64_t> /*contentLength*/) {}
  // A piece of the body (at most 8191 bytes). False stops the exchange
  // with Aborted.
  virtual bool data(const char* bytes, std::size_t count) = 0;
};

struct HttpResponse {
  // Whether a response header arrived; status is 0 without one.
  bool headerReceived = false;
  int status = 0;
  HttpTransportError error = HttpTransportError::None;
  // The transport's own description of the error, for log lines.
  std::string errorText;
};

// One kept transfer handle with its connection cache, TLS session and
// name caches: later exchanges to the same server reuse what they can
// (limits, proxies, certificate checks and redirect rules are those of
// each request). Not thread-safe: one exchange at a time, on any thread;
// its owner guards it.
class HttpSession {
 public:
  virtual ~HttpSession() = default;
  // As HttpTransport::perform.
  virtual HttpResponse perform(const HttpRequest& request, HttpBodySink& sink) = 0;
};

class HttpTransport {
 public:
  virtual ~HttpTransport() = default;
  // Performs one exchange on a handle of its own; the body goes to the
  // sink. Blocks; any thread, several threads at once. Never throws.
  virtual HttpResponse perform(const HttpRequest& request, HttpBodySink& sink) = 0;
  // A new session, owned by the caller, which may outlive the transport's
  // use only if the transport outlives it; null when this transport keeps
  // nothing between exchanges (then perform serves every exchange). Any
  // thread. Never throws.
  virtual std::unique_ptr<HttpSession> openSession() { return nullptr; }
};

// The process-wide transport (libcurl unless a test replaced it).
HttpTransport& httpTransport();
// Replaces the process-wide transport; null restores the libcurl one. The
// caller keeps ownership and must outlive its use.
void setHttpTransportForTesting(HttpTransport* transport);

// Whether the address begins with "http://" or "https://" in any case.
bool isHttpAddress(const std::string& url);

}  // namespace Platform
