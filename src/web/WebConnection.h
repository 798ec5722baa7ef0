// Ombrel::WebConnection: the web client's HTTP(S) transport. One call is
// one blocking exchange on the calling thread through the platform's HTTP
// seam, with a fixed set of headers, followed redirects, verified TLS and
// the library's user agent; every outcome other than HTTP 200 is thrown as
// an Ombrel::OmbrelException.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "web/OmbrelException.h"

namespace Platform {
class HttpSession;
class HttpTransport;
}  // namespace Platform

namespace Ombrel {

struct Exchanger;

// The longest answer a text or binary exchange keeps, once decoded: 64 MiB.
constexpr std::uint64_t kAnswerLimit = 64ull << 20;
// The firmware image download's: the whole length a binary answer can have.
constexpr std::uint64_t kImageAnswerLimit = 0xFFFFFFFFull;

// The product token at the end of the user agent: "OmbREL/1.0".
extern const std::string ombrelVersion;

// "Holvine/<library version> (OSX=<system version, blanks as _>) OmbREL/1.0".
std::string getUserAgent();

// Options of a connection or of one call. Unset and empty options add
// nothing to a request.
struct OptionSet {
  std::optional<std::string> userAgent;
  std::optional<std::string> requestContentType;
  std::optional<std::string> requestContent;
  std::optional<int> maxRedirects;
};

// The address as log lines show it: the values of "appkey", "userkey" and
// "email" in its query replaced by "***".
std::string maskAddress(const std::string& url);

// Receives a streamed download, on the downloading thread.
class DownloadReceiver {
 public:
  virtual ~DownloadReceiver() = default;
  virtual void data(const std::uint8_t* bytes, std::size_t count) = 0;
  // The answer is complete (not called when the exchange failed).
  virtual void end() = 0;
};

// A binary answer: a new array of exactly `length` bytes, or null with 0.
using BinaryData = std::unique_ptr<std::uint8_t[]>;

// One connection keeps one transfer session (its handle, connection and
// TLS session) for its exchanges. Exchanges on one connection from several
// threads are safe: the one that finds the session busy runs on a handle
// of its own instead of waiting.
class WebConnection {
 public:
  WebConnection();
  explicit WebConnection(std::string baseUrl);
  virtual ~WebConnection();
  WebConnection(const WebConnection&) = delete;
  WebConnection& operator=(const WebConnection&) = delete;

  // Stores the type as the content type of every later request.
  virtual void setContentType(const std::string& type);
  // Replaces the user agent option (sent before the library user agent).
  void setAdditionalUserAgent(const std::string& agent);
  // The base followed directly by the path.
  static std::string combineURL(const std::string& base, const std::string& path);

  // The verbs. Relative ones use baseUrl followed by the path (a complete
  // "http://" or "https://" address is used as it is). Each blocks
  // the calling thread for one exchange; HTTP 200 returns the answer, any
  // other outcome throws OmbrelException (the body of a failed text
  // exchange travels in its message).
  std::string get(const std::string& path, const OptionSet& options = {});
  void getBinaryFullPath(const std::string& url, BinaryData& data, std::uint32_t& length);
  void getBinary(const std::string& path, BinaryData& data, std::uint32_t& length);
  // getBinaryFullPath under imageAnswerLimit: the firmware image download.
  void getImage(const std::string& url, BinaryData& data, std::uint32_t& length);
  std::string requestWithPayload(const std::string& path, const std::string& payload,
                                 const std::string& contentType, const std::string& method);
  void binaryRequestWithPayload(const std::string& path, BinaryData& data, std::uint32_t& length,
                                const std::string& payload, const std::string& contentType,
                                const std::string& method);
  std::string post(const std::string& path, const std::string& body, const OptionSet& options = {});
  // Streams the file as the body; the request carries no header of its own
  // and follows no redirect. The options are not used.
  std::string post(const std::string& path, const std::filesystem::path& file,
                   const OptionSet& options);
  std::string upload(const std::filesystem::path& file, const std::string& path);
  std::string update(const std::string& path, const std::string& body,
                     const OptionSet& options = {});
  std::string del(const std::string& path, const OptionSet& options = {});
  // Streams a GET of the full address to the receiver; only the call's
  // options shape the request. Waits at most the silence limit between
  // two network events.
  void downloadFile(const std::string& url, const OptionSet& options, DownloadReceiver& receiver);

  // Seconds without network events a text exchange waits; timeoutOverride
  // replaces defaultTimeout when it is above 0.
  std::uint64_t defaultTimeout = 120;
  std::int32_t timeoutOverride = 0;
  // Text and binary answers longer than this once decoded (also a declared
  // longer length) end the exchange as they arrive, as a stream error
  // (100, empty message), and what was read is dropped; zero: no limit.
  // Streamed downloads have none.
  std::uint64_t answerLimit = kAnswerLimit;
  std::uint64_t imageAnswerLimit = kImageAnswerLimit;
  // The connection's own options.
  OptionSet options;
  std::string baseUrl;
  std::string contentType = "application/json";
  // A PEM file of certificate authorities every request trusts besides
  // the system's (empty: none), set by the connection's owner from the
  // web settings its creator handed it.
  std::string extraCaFile;

  // Applied after the connection's options and before the call's.
  static OptionSet mGlobalOptions;

  // The library user agent, taken once when the connection is made.
  const std::string& libraryUserAgent() const { return mLibraryUserAgent; }

 private:
  friend struct Exchanger;
  void setDefaults();
  std::string mLibraryUserAgent;
  // A complete address as it is, otherwise baseUrl followed by the path.
  std::string addressOf(const std::string& path) const;
  // Sends the text body (empty still counts as a body) with the method and
  // answers the text reply: the common part of post and update.
  std::string sendTextBody(const std::string& url, const char* method, const std::string& body,
                           const OptionSet& callOptions);
  void getBinaryLimited(const std::string& url, BinaryData& data, std::uint32_t& length,
                        std::uint64_t limit);

  // The kept session and the transport it came from (a test may replace
  // the process-wide transport).
  std::mutex mSessionMutex;
  std::unique_ptr<Platform::HttpSession> mSession;
  Platform::HttpTransport* mSessionTransport = nullptr;
};

}  // namespace Ombrel
