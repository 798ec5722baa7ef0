// Seam for HTTP exchanges: one request in, one response (or a transport
// error kind) out, blocking on the calling thread. The Linux implementation
// runs libcurl; a fake in HttpTransport_fake.h serves tests that need
// outcomes no real server can produce.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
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
  // Redirects (http and https only) are followed up to maxRedirects.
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
  RedirectRefused,  // a redirect to another scheme, or too many
  Aborted,          // the body receiver asked to stop
  Other,
};

const char* httpTransportErrorName(HttpTransportError error);

// Receives the body of the final response as it arrives. Called on the
// exchange's own (the caller's) thread; may not start another exchange.
class HttpBodySink {
 public:
  virtual ~HttpBodySink() = default;
  // Once the final response header is complete: its status and the
  // declared body length when it gave one. May be called again when a
  // redirect is followed (then for the next response).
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

class HttpTransport {
 public:
  virtual ~HttpTransport() = default;
  // Performs one exchange; the body goes to the sink. Blocks; any thread,
  // several threads at once. Never throws.
  virtual HttpResponse perform(const HttpRequest& request, HttpBodySink& sink) = 0;
};

// The process-wide transport (libcurl unless a test replaced it).
HttpTransport& httpTransport();
// Replaces the process-wide transport; null restores the libcurl one. The
// caller keeps ownership and must outlive its use.
void setHttpTransportForTesting(HttpTransport* transport);

// Whether the address begins with "http://" or "https://" in any case.
bool isHttpAddress(const std::string& url);

}  // namespace Platform
