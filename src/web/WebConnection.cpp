// The HTTP(S) exchanges of the web client over the platform's HTTP seam:
// request building (standard headers from the option sets), the text,
// binary, file-upload and streamed exchanges, and their outcome codes.
#include "web/WebConnection.h"

#include <strings.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <new>
#include <vector>

#include "core/Log.h"
#include "core/Version.h"
#include "platform/HttpTransport.h"

namespace Ombrel {

const std::string ombrelVersion = "OmbREL/1.0";
OptionSet WebConnection::mGlobalOptions;

namespace {

// Redirects followed at most in one exchange.
constexpr int kRedirectLimit = 5;
// A binary exchange may take this long in all.
constexpr std::chrono::seconds kBinaryLimit{120};
// Declared answer lengths up to this are received straight into the
// answer's array; longer ones grow as they come.
constexpr std::uint64_t kPreallocateLimit = 256ull << 20;

void setHeader(Platform::HttpHeaders& headers, const std::string& name, const std::string& value) {
  for (auto& header : headers) {
    if (strcasecmp(header.first.c_str(), name.c_str()) == 0) {
      header.second = value;
      return;
    }
  }
  headers.emplace_back(name, value);
}

void processOptions(Platform::HttpRequest& request, const OptionSet& options,
                    const std::string& libraryAgent) {
  if (options.userAgent && !options.userAgent->empty())
    setHeader(request.headers, "User-Agent", *options.userAgent + " " + libraryAgent);
  if (options.requestContentType && !options.requestContentType->empty())
    setHeader(request.headers, "Content-Type", *options.requestContentType);
  // The body goes out byte for byte as given, UTF-8 or not.
  if (options.requestContent && !options.requestContent->empty())
    request.body = *options.requestContent;
}

Platform::HttpRequest createRequest(const std::string& url, const std::string& method,
                                    const std::string& extraCaFile) {
  if (method.empty() || !Platform::isHttpAddress(url))
    throw OmbrelException(genericError(kInvalidArgument), "invalid url");
  Platform::HttpRequest request;
  request.url = url;
  request.method = method;
  request.extraCaFile = extraCaFile;
  return request;
}

// The generic value of a transport error (None has none).
int transportErrorValue(const Platform::HttpResponse& response) {
  using E = Platform::HttpTransportError;
  switch (response.error) {
    case E::InvalidUrl:
      return kInvalidArgument;
    case E::BodyFileUnreadable:
      return kNoStream;
    case E::ConnectionRefused:
      return kConnectionRefused;
    case E::TimedOut:
      return kTimedOut;
    default:
      HLOG_DEBUG("Error: %d (%s: %s)", static_cast<int>(response.error),
                 Platform::httpTransportErrorName(response.error), response.errorText.c_str());
      return kStreamError;
  }
}

// The outcome of an exchange: a transport error as its generic value
// (an invalid address is thrown at once), otherwise the status in the HTTP
// category; an exchange without error and without header is a time-out.
std::error_code outcomeOf(const Platform::HttpResponse& response) {
  using E = Platform::HttpTransportError;
  if (response.error == E::InvalidUrl)
    throw OmbrelException(genericError(kInvalidArgument), "invalid url");
  if (response.error == E::BodyTooLarge)
    HLOG_ERROR("Ombrel: the answer passed its limit (%s)", response.errorText.c_str());
  if (response.error != E::None) return genericError(transportErrorValue(response));
  if (response.headerReceived) return httpError(response.status);
  return genericError(kTimedOut);
}

// Makes room for `extra` more bytes, doubling as usual, but once past half
// the answer limit (0: none) straight to the limit: an answer that reaches
// it holds at most one and a half times the limit while it grows, not two.
template <class Container>
void reserveWithin(Container& container, std::size_t extra, std::uint64_t limit) {
  const std::size_t needed = container.size() + extra;
  if (needed <= container.capacity()) return;
  std::size_t next = std::max(needed, container.capacity() * 2);
  if (limit > 0 && next > limit / 2) next = std::max<std::size_t>(needed, limit);
  container.reserve(next);
}

class TextSink : public Platform::HttpBodySink {
 public:
  explicit TextSink(std::uint64_t limit) : mLimit(limit) {}
  std::string text;
  // Out of memory stops the exchange (nothing may be thrown through the
  // transfer library).
  bool data(const char* bytes, std::size_t count) override {
    try {
      reserveWithin(text, count, mLimit);
      text.append(bytes, count);
      return true;
    } catch (const std::bad_alloc&) {
      return false;
    }
  }

 private:
  std::uint64_t mLimit;
};

// Collects a binary answer, straight into an array of the declared length
// when the server gave one.
class BinarySink : public Platform::HttpBodySink {
 public:
  explicit BinarySink(std::uint64_t limit) : mLimit(limit) {}
  void begin(int /*status*/, std::optional<std::uint64_t> length) override {
    mArray.reset();
    mFilled = 0;
    mGrown.clear();
    mCapacity = 0;
    if (length && *length > 0 && *length <= kPreallocateLimit) {
      mArray.reset(new (std::nothrow) std::uint8_t[*length]);
      mCapacity = mArray ? *length : 0;
    }
  }
  bool data(const char* bytes, std::size_t count) override {
    try {
      return append(bytes, count);
    } catch (const std::bad_alloc&) {
      return false;  // as for text answers
    }
  }
  void handOver(BinaryData& data, std::uint32_t& length) {
    if (mArray && mFilled == mCapacity) {
      length = static_cast<std::uint32_t>(mFilled);
      data = std::move(mArray);
      return;
    }
    const std::uint8_t* source = mArray ? mArray.get() : mGrown.data();
    const std::size_t size = mArray ? mFilled : mGrown.size();
    if (size == 0) {
      data.reset();
      length = 0;
      return;
    }
    data.reset(new std::uint8_t[size]);
    std::copy(source, source + size, data.get());
    length = static_cast<std::uint32_t>(size);
  }

 private:
  bool append(const char* bytes, std::size_t count) {
    if (mFilled + mGrown.size() + count > 0xFFFFFFFFull) return false;  // beyond a 32-bit count
    if (mArray && mGrown.empty() && mFilled + count <= mCapacity) {
      std::copy(bytes, bytes + count, mArray.get() + mFilled);
      mFilled += count;
      return true;
    }
    if (mArray) {  // longer than declared: continue growing
      mGrown.assign(mArray.get(), mArray.get() + mFilled);
      mArray.reset();
      mFilled = 0;
      mCapacity = 0;
    }
    reserveWithin(mGrown, count, mLimit);
    mGrown.insert(mGrown.end(), bytes, bytes + count);
    return true;
  }

  BinaryData mArray;
  std::size_t mFilled = 0;
  std::size_t mCapacity = 0;
  std::vector<std::uint8_t> mGrown;
  std::uint64_t mLimit;
};

class ReceiverSink : public Platform::HttpBodySink {
 public:
  explicit ReceiverSink(DownloadReceiver& receiver) : mReceiver(receiver) {}
  bool data(const char* bytes, std::size_t count) override {
    mReceiver.data(reinterpret_cast<const std::uint8_t*>(bytes), count);
    return true;
  }

 private:
  DownloadReceiver& mReceiver;
};

}  // namespace

std::string getUserAgent() {
  std::string model, osVersion, processor;
  Holvine::getSystemInfo(model, osVersion, processor);
  std::replace(osVersion.begin(), osVersion.end(), ' ', '_');
  return "Holvine/" + Holvine::getVersionString() + " (OSX=" + osVersion + ") " + ombrelVersion;
}

std::string maskAddress(const std::string& url) {
  const std::size_t query = url.find('?');
  if (query == std::string::npos) return url;
  std::string out = url.substr(0, query + 1);
  std::size_t start = query + 1;
  while (true) {
    std::size_t end = url.find('&', start);
    const std::string pair = url.substr(start, end == std::string::npos ? end : end - start);
    const std::size_t equals = pair.find('=');
    const std::string key = pair.substr(0, equals);
    const bool secret = equals != std::string::npos && (strcasecmp(key.c_str(), "appkey") == 0 ||
                                                        strcasecmp(key.c_str(), "userkey") == 0 ||
                                                        strcasecmp(key.c_str(), "email") == 0);
    out += secret ? key + "=***" : pair;
    if (end == std::string::npos) break;
    out += '&';
    start = end + 1;
  }
  return out;
}

WebConnection::WebConnection() { setDefaults(); }

WebConnection::WebConnection(std::string base) : baseUrl(std::move(base)) { setDefaults(); }

WebConnection::~WebConnection() = default;

void WebConnection::setDefaults() {
  defaultTimeout = 120;
  timeoutOverride = 0;
  mLibraryUserAgent = getUserAgent();
  options.userAgent = mLibraryUserAgent;
  options.maxRedirects = kRedirectLimit;
}

void WebConnection::setContentType(const std::string& type) {
  contentType = type;
  options.requestContentType = type;
}

void WebConnection::setAdditionalUserAgent(const std::string& agent) { options.userAgent = agent; }

std::string WebConnection::combineURL(const std::string& base, const std::string& path) {
  return base + path;
}

std::string WebConnection::addressOf(const std::string& path) const {
  return Platform::isHttpAddress(path) ? path : combineURL(baseUrl, path);
}

struct Exchanger {
  WebConnection& connection;

  // The connection's redirect option, never beyond five.
  long redirectLimit() const {
    return std::clamp(connection.options.maxRedirects.value_or(kRedirectLimit), 0, kRedirectLimit);
  }

  std::chrono::seconds silenceLimit() const {
    const auto seconds = connection.timeoutOverride > 0
                             ? static_cast<std::uint64_t>(connection.timeoutOverride)
                             : connection.defaultTimeout;
    return std::chrono::seconds(static_cast<std::chrono::seconds::rep>(seconds));
  }

  // One exchange on the connection's kept session; while another thread
  // holds the session, on a handle of its own.
  Platform::HttpResponse perform(const Platform::HttpRequest& request,
                                 Platform::HttpBodySink& sink) const {
    Platform::HttpTransport& transport = Platform::httpTransport();
    std::unique_lock<std::mutex> lock(connection.mSessionMutex, std::try_to_lock);
    if (!lock) return transport.perform(request, sink);
    if (connection.mSessionTransport != &transport) {
      connection.mSession = transport.openSession();
      connection.mSessionTransport = &transport;
    }
    if (!connection.mSession) return transport.perform(request, sink);
    return connection.mSession->perform(request, sink);
  }

  void setRequestOptions(Platform::HttpRequest& request, const OptionSet& callOptions,
                         const char* accept) const {
    const std::string& agent = connection.libraryUserAgent();
    processOptions(request, connection.options, agent);
    processOptions(request, WebConnection::mGlobalOptions, agent);
    processOptions(request, callOptions, agent);
    setHeader(request.headers, "Cache-Control", "no-cache");
    setHeader(request.headers, "Pragma", "no-cache");
    setHeader(request.headers, "Accept", accept ? accept : "*/*");
    setHeader(request.headers, "Connection", "close");
  }

  // The text exchange: the silence limit bounds the wait between two
  // network events; a time-out is 60 whether or not a header came.
  std::string processText(Platform::HttpRequest& request, bool followRedirects) const {
    request.followRedirects = followRedirects;
    request.maxRedirects = redirectLimit();
    request.silenceLimit = silenceLimit();
    request.bodyLimit = connection.answerLimit;
    TextSink sink(request.bodyLimit);
    const Platform::HttpResponse response = perform(request, sink);
    const std::error_code outcome = outcomeOf(response);
    std::string text;
    if (!response.headerReceived && (response.error == Platform::HttpTransportError::None ||
                                     response.error == Platform::HttpTransportError::TimedOut))
      HLOG_INFO("Ombrel: HTTP response header failure");
    if (response.error == Platform::HttpTransportError::None) {
      text = std::move(sink.text);
      if (response.headerReceived && (response.status < 200 || response.status > 299))
        HLOG_ERROR("Ombrel: server complained: %s", text.c_str());
    }
    if (outcome == httpError(200)) return text;
    throw OmbrelException(outcome, text);
  }

  // The binary exchange: at most 120 seconds in all; an answer without
  // error and without header is a failure (60), not an empty success.
  void processBinary(Platform::HttpRequest& request, BinaryData& data, std::uint32_t& length,
                     std::uint64_t limit) const {
    request.followRedirects = true;
    request.maxRedirects = redirectLimit();
    request.totalLimit = kBinaryLimit;
    request.bodyLimit = limit;
    BinarySink sink(limit);
    const std::error_code outcome = outcomeOf(perform(request, sink));
    if (outcome != httpError(200)) throw OmbrelException(outcome, "");
    sink.handOver(data, length);
  }
};

std::string WebConnection::get(const std::string& path, const OptionSet& callOptions) {
  const std::string url = addressOf(path);
  HLOG_DEBUG("Ombrel: GET using URL %s", maskAddress(url).c_str());
  Platform::HttpRequest request = createRequest(url, "GET", extraCaFile);
  Exchanger exchanger{*this};
  exchanger.setRequestOptions(request, callOptions, "application/json");
  return exchanger.processText(request, true);
}

void WebConnection::getBinaryFullPath(const std::string& url, BinaryData& data,
                                      std::uint32_t& length) {
  getBinaryLimited(url, data, length, answerLimit);
}

void WebConnection::getImage(const std::string& url, BinaryData& data, std::uint32_t& length) {
  getBinaryLimited(url, data, length, imageAnswerLimit);
}

void WebConnection::getBinaryLimited(const std::string& url, BinaryData& data,
                                     std::uint32_t& length, std::uint64_t limit) {
  HLOG_DEBUG("Ombrel: GET using URL %s", maskAddress(url).c_str());
  Platform::HttpRequest request = createRequest(url, "GET", extraCaFile);
  Exchanger exchanger{*this};
  exchanger.setRequestOptions(request, OptionSet{}, "*/*");
  exchanger.processBinary(request, data, length, limit);
}

void WebConnection::getBinary(const std::string& path, BinaryData& data, std::uint32_t& length) {
  getBinaryFullPath(addressOf(path), data, length);
}

std::string WebConnection::requestWithPayload(const std::string& path, const std::string& payload,
                                              const std::string& type, const std::string& method) {
  setContentType(type);
  const std::string url = addressOf(path);
  HLOG_DEBUG("Ombrel: %s with payload using URL %s", method.c_str(), maskAddress(url).c_str());
  Platform::HttpRequest request = createRequest(url, method, extraCaFile);
  OptionSet call;
  call.requestContent = payload;
  Exchanger exchanger{*this};
  exchanger.setRequestOptions(request, call, "*/*");
  return exchanger.processText(request, true);
}

void WebConnection::binaryRequestWithPayload(const std::string& path, BinaryData& data,
                                             std::uint32_t& length, const std::string& payload,
                                             const std::string& type, const std::string& method) {
  setContentType(type);
  const std::string url = addressOf(path);
  HLOG_DEBUG("Ombrel binary: %s with payload using URL %s", method.c_str(),
             maskAddress(url).c_str());
  Platform::HttpRequest request = createRequest(url, method, extraCaFile);
  OptionSet call;
  call.requestContent = payload;
  Exchanger exchanger{*this};
  exchanger.setRequestOptions(request, call, "*/*");
  exchanger.processBinary(request, data, length, answerLimit);
}

std::string WebConnection::post(const std::string& path, const std::string& body,
                                const OptionSet& callOptions) {
  const std::string url = addressOf(path);
  HLOG_INFO("Ombrel: POST using URL %s", maskAddress(url).c_str());
  return sendTextBody(url, "POST", body, callOptions);
}

std::string WebConnection::sendTextBody(const std::string& url, const char* method,
                                        const std::string& body, const OptionSet& callOptions) {
  Platform::HttpRequest request = createRequest(url, method, extraCaFile);
  // The body goes into the request once, after the options, as the call's
  // content would (a large body is not copied through the options).
  OptionSet call = callOptions;
  call.requestContent.reset();
  Exchanger exchanger{*this};
  exchanger.setRequestOptions(request, call, "*/*");
  if (!body.empty()) request.body = body;
  // An empty body is still a body (Content-Length: 0).
  if (!request.body) request.body = std::string();
  return exchanger.processText(request, true);
}

std::string WebConnection::post(const std::string& path, const std::filesystem::path& file,
                                const OptionSet& /*options*/) {
  const std::string url = addressOf(path);
  HLOG_INFO("Ombrel: POST file %s using URL %s", file.string().c_str(), maskAddress(url).c_str());
  Platform::HttpRequest request = createRequest(url, "POST", extraCaFile);
  request.bodyFile = file.string();
  if (request.bodyFile.empty()) throw OmbrelException(genericError(kNoStream), "");
  return Exchanger{*this}.processText(request, false);
}

std::string WebConnection::upload(const std::filesystem::path& file, const std::string& path) {
  return post(path, file, OptionSet{});
}

std::string WebConnection::update(const std::string& path, const std::string& body,
                                  const OptionSet& callOptions) {
  const std::string url = addressOf(path);
  HLOG_DEBUG("Ombrel: UPDATE using URL %s", maskAddress(url).c_str());
  return sendTextBody(url, "PUT", body, callOptions);
}

std::string WebConnection::del(const std::string& path, const OptionSet& callOptions) {
  const std::string url = addressOf(path);
  HLOG_DEBUG("Ombrel: DELETE using URL %s", maskAddress(url).c_str());
  Platform::HttpRequest request = createRequest(url, "DELETE", extraCaFile);
  Exchanger exchanger{*this};
  exchanger.setRequestOptions(request, callOptions, "*/*");
  return exchanger.processText(request, true);
}

void WebConnection::downloadFile(const std::string& url, const OptionSet& callOptions,
                                 DownloadReceiver& receiver) {
  Platform::HttpRequest request = createRequest(url, "GET", extraCaFile);
  processOptions(request, callOptions, mLibraryUserAgent);
  request.followRedirects = true;
  const Exchanger exchanger{*this};
  request.maxRedirects = exchanger.redirectLimit();
  request.silenceLimit = exchanger.silenceLimit();
  ReceiverSink sink(receiver);
  const std::error_code outcome = outcomeOf(exchanger.perform(request, sink));
  if (outcome != httpError(200)) throw OmbrelException(outcome, "");
  receiver.end();
}

}  // namespace Ombrel
