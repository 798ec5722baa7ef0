// Linux implementation of the HTTP seam over libcurl. A session keeps one
// easy handle (with its connections, TLS sessions and name cache) from one
// exchange to the next; a plain perform runs on a session of its own.
// HTTP/1.1, no signals, http and https only; redirects are followed here,
// hop by hop, so each one is checked before anything goes to its address;
// certificates and host names always verified; proxies from the standard
// environment variables (libcurl reads them itself, at each connection).
#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <strings.h>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/HttpTransport.h"

namespace Platform {
namespace {

// Reads and body pieces handed on are at most this long.
constexpr std::size_t kPieceSize = 8191;

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
// std::unique_ptr does not call its deleter for null, so a failed fopen never reaches fclose.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlTextDeleter {
  void operator()(char* text) const { curl_free(text); }
};

// Several threads may open their first session at once; call_once makes the others wait until the
// global set-up has finished.
void initialiseCurl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool sameName(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

bool hasHeader(const HttpHeaders& headers, const char* name) {
  return std::any_of(headers.begin(), headers.end(),
                     [name](const auto& h) { return sameName(h.first, name); });
}

// Whether the current response carries that header.
bool responseHas(CURL* easy, const char* name) {
  // CURLH_HEADER leaves out trailers and the headers of interim or proxy CONNECT answers, and -1
  // selects the last request on the handle.
  curl_header* header = nullptr;
  return curl_easy_header(easy, name, 0, CURLH_HEADER, -1, &header) == CURLHE_OK;
}

bool isRedirectStatus(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The parts of an address the redirect rules compare. The port is empty
// when it is the scheme's default.
struct Address {
  std::string scheme;
  std::string host;
  std::string port;

  // The scheme is not compared: http and https addresses of one host, both on their default ports,
  // count as the same. An explicit port 8080 against a default one does not.
  bool sameHost(const Address& other) const {
    return strcasecmp(host.c_str(), other.host.c_str()) == 0 && port == other.port;
  }
};

// Splits an address with libcurl's own parser, so the redirect rules judge the same host and port
// that the transfer will use. Empty when it does not parse or lacks a scheme or host.
std::optional<Address> parseAddress(const char* url) {
  std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url, 0) != CURLUE_OK)
    return std::nullopt;
  auto part = [&parsed](CURLUPart which, std::string& out, bool required) {
    char* text = nullptr;
    const CURLUcode code = curl_url_get(parsed.get(), which, &text, CURLU_NO_DEFAULT_PORT);
    std::unique_ptr<char, CurlTextDeleter> owned(text);
    if (code != CURLUE_OK) return !required;
    out = text;
    return true;
  };
  Address address;
  if (!part(CURLUPART_SCHEME, address.scheme, true) || !part(CURLUPART_HOST, address.host, true) ||
      !part(CURLUPART_PORT, address.port, false))
    return std::nullopt;
  // Lower case lets perform compare schemes with plain string equality.
  std::transform(address.scheme.begin(), address.scheme.end(), address.scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return address;
}

// What the callbacks of one hop share with the session.
struct Exchange {
  HttpBodySink* sink = nullptr;
  CURL* easy = nullptr;
  bool followRedirects = false;
  bool begun = false;
  bool discard = false;  // the body of a redirect about to be followed
  std::uint64_t limit = 0;
  // Never exceeds a non-zero limit, which the subtraction in onBody relies on.
  std::uint64_t delivered = 0;
  bool overLimit = false;
  std::FILE* bodyFile = nullptr;
  bool bodyFileFailed = false;
  const std::string* extraCaFile = nullptr;
};

// Receives decoded body bytes from libcurl. The first piece of a hop decides whether the body is
// dropped, refused or announced to the sink; later pieces follow that decision. Any return value
// other than the full count ends the transfer with CURLE_WRITE_ERROR, which classify then
// interprets.
size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  const size_t total = size * count;
  if (!exchange->begun) {
    exchange->begun = true;
    long status = 0;
    curl_easy_getinfo(exchange->easy, CURLINFO_RESPONSE_CODE, &status);
    // Only a redirect that perform will go on to handle is swallowed. A redirect status without a
    // Location header is a final answer and its body goes to the sink.
    if (exchange->followRedirects && isRedirectStatus(status) &&
        responseHas(exchange->easy, "Location")) {
      exchange->discard = true;
      return total;
    }
    curl_off_t length = -1;
    curl_easy_getinfo(exchange->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    std::optional<std::uint64_t> declared;
    if (length >= 0) declared = static_cast<std::uint64_t>(length);
    // A declared length counts encoded bytes, so for a compressed answer it says nothing about the
    // decoded size. Those are left to the running check below.
    if (exchange->limit > 0 && declared && *declared > exchange->limit &&
        !responseHas(exchange->easy, "Content-Encoding")) {
      exchange->overLimit = true;
      return CURL_WRITEFUNC_ERROR;
    }
    exchange->sink->begin(static_cast<int>(status), declared);
  }
  if (exchange->discard) return total;
  // Compares with what is left, so no sum can overflow. With a limit of 10000 and 8191 delivered,
  // a piece of 2000 exceeds the remaining 1809 and is refused whole.
  if (exchange->limit > 0 && total > exchange->limit - exchange->delivered) {
    exchange->overLimit = true;
    return CURL_WRITEFUNC_ERROR;
  }
  exchange->delivered += total;
  // libcurl may hand over more than one piece's worth: 16384 bytes reach the sink as 8191, 8191
  // and 2.
  for (size_t done = 0; done < total;) {
    const size_t piece = std::min(kPieceSize, total - done);
    if (!exchange->sink->data(data + done, piece)) return CURL_WRITEFUNC_ERROR;
    done += piece;
  }
  return total;
}

// Feeds the upload file to libcurl in pieces of the size it asks for. Returning 0 means the end of
// the body, so a read error has to be told apart with ferror and aborts the transfer instead.
size_t onUploadRead(char* buffer, size_t size, size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  if (!exchange->bodyFile) return CURL_READFUNC_ABORT;
  const size_t read = std::fread(buffer, 1, size * count, exchange->bodyFile);
  if (read == 0 && std::ferror(exchange->bodyFile)) {
    exchange->bodyFileFailed = true;
    return CURL_READFUNC_ABORT;
  }
  return read;
}

// Adds the extra certificate authorities to the store libcurl built from
// the system's bundle.
CURLcode onSslContext(CURL* /*easy*/, void* sslContext, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
  // A file that cannot be loaded ends the handshake, and classify reports TlsFailure; the exchange
  // does not carry on with the system store alone.
  if (!store || X509_STORE_load_file(store, exchange->extraCaFile->c_str()) != 1)
    return CURLE_SSL_CACERT_BADFILE;
  return CURLE_OK;
}

// Reduces libcurl's result to the seam's error kinds. Some codes are ambiguous, so the flags left
// by the callbacks and the system's errno settle which kind is meant.
HttpTransportError classify(CURLcode code, CURL* easy, const Exchange& exchange) {
  switch (code) {
    case CURLE_OK:
      return HttpTransportError::None;
    case CURLE_URL_MALFORMAT:
      return HttpTransportError::InvalidUrl;
    case CURLE_UNSUPPORTED_PROTOCOL:  // the first address is checked before
    case CURLE_TOO_MANY_REDIRECTS:
      return HttpTransportError::RedirectRefused;
    case CURLE_COULDNT_CONNECT: {
      long osError = 0;
      curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &osError);
      return osError == ECONNREFUSED ? HttpTransportError::ConnectionRefused
                                     : HttpTransportError::Other;
    }
    case CURLE_OPERATION_TIMEDOUT:
      return HttpTransportError::TimedOut;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return HttpTransportError::HostNotFound;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_ENGINE_INITFAILED:
      return HttpTransportError::TlsFailure;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
      return HttpTransportError::ConnectionLost;
    case CURLE_WRITE_ERROR:
      // Both the limit and a sink that returned false surface as a write error; only overLimit
      // tells them apart.
      return exchange.overLimit ? HttpTransportError::BodyTooLarge : HttpTransportError::Aborted;
    case CURLE_READ_ERROR:
    case CURLE_ABORTED_BY_CALLBACK:
      return exchange.bodyFileFailed ? HttpTransportError::BodyFileUnreadable
                                     : HttpTransportError::Other;
    default:
      return HttpTransportError::Other;
  }
}

// One hop of an exchange: where it goes and what it carries.
struct Hop {
  std::string url;
  Address address;
  std::string method;
  bool withBody = false;
};

// Holds the handle between exchanges. Each perform first calls prepareHandle, then setHop before
// every transfer, so connections and caches survive while request settings do not. There is no
// locking here.
class CurlSession : public HttpSession {
 public:
  HttpResponse perform(const HttpRequest& request, HttpBodySink& sink) override;

 private:
  // Makes the handle with the options every exchange shares; a handle
  // made for another extra CA file is replaced (with its connections and
  // cached certificate store).
  bool prepareHandle(const std::string& extraCaFile);
  // Sets every option that may differ from one hop to the next, so nothing
  // of an earlier exchange stays in force.
  void setHop(const HttpRequest& request, const Hop& hop, bool otherHost, curl_off_t fileSize,
              std::optional<std::chrono::steady_clock::time_point> deadline);
  void setHeaders(const HttpHeaders& headers, bool otherHost);

  std::unique_ptr<CURL, EasyDeleter> mEasy;
  std::string mCaFile;
  // libcurl keeps the addresses of this member and of the error buffer, so a session must not be
  // moved once its handle exists.
  Exchange mExchange;
  char mErrorBuffer[CURL_ERROR_SIZE] = {};
  // The header list in force and the request headers it was made from.
  std::unique_ptr<curl_slist, SlistDeleter> mHeaderList;
  HttpHeaders mListHeaders;
  bool mListForOtherHost = false;
};

bool CurlSession::prepareHandle(const std::string& extraCaFile) {
  // The certificate file is fixed when the handle is made, so only a request naming the same one
  // can reuse it.
  if (mEasy && mCaFile == extraCaFile) return true;
  initialiseCurl();
  mEasy.reset(curl_easy_init());
  // A new handle has no header list yet. Forgetting the old one stops setHeaders from taking its
  // shortcut and leaving the new handle without headers.
  mHeaderList.reset();
  mListHeaders.clear();
  if (!mEasy) return false;
  mCaFile = extraCaFile;
  CURL* e = mEasy.get();
  mExchange.easy = e;
  // Points at the member rather than the argument, which belongs to the request and may be gone by
  // a later handshake.
  mExchange.extraCaFile = &mCaFile;
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, mErrorBuffer);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // libcurl must stop at each redirect so that perform can judge the target before connecting to
  // it.
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  // Keeps libcurl from using signals for its timeouts, which would not work with exchanges on
  // several threads.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(e, CURLOPT_BUFFERSIZE, static_cast<long>(kPieceSize));
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  // The value 2 demands that the certificate match the host name.
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(e, CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
  if (!mCaFile.empty()) {
    // A TLS library without context hooks trusts the extra file alone
    // (still verifying everything).
    if (curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, onSslContext) == CURLE_OK)
      curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, &mExchange);
    else
      curl_easy_setopt(e, CURLOPT_CAINFO, mCaFile.c_str());
  }
  // Compressed answers are decoded, but none is asked for (the header is
  // removed from every list).
  curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &mExchange);
  curl_easy_setopt(e, CURLOPT_READFUNCTION, onUploadRead);
  curl_easy_setopt(e, CURLOPT_READDATA, &mExchange);
  return true;
}

void CurlSession::setHeaders(const HttpHeaders& headers, bool otherHost) {
  // The same headers for the same kind of host give the same list, so the one in force stays. The
  // host flag is part of the test because it decides whether credentials are included.
  if (mHeaderList && otherHost == mListForOtherHost && headers == mListHeaders) return;
  curl_slist* list = nullptr;
  auto append = [&list](const std::string& line) {
    if (curl_slist* grown = curl_slist_append(list, line.c_str())) list = grown;
  };
  for (const auto& [name, value] : headers) {
    // Credentials stay with the host they were meant for.
    if (otherHost && (sameName(name, "Authorization") || sameName(name, "Cookie"))) continue;
    // To libcurl "Name:" removes a header, while "Name;" sends it with an empty value.
    append(value.empty() ? name + ";" : name + ": " + value);
  }
  // libcurl's own additions are removed unless the request names them.
  for (const char* own : {"Expect", "Accept", "Content-Type", "User-Agent", "Accept-Encoding"})
    if (!hasHeader(headers, own)) append(std::string(own) + ":");
  // libcurl keeps the pointer without copying the list. The new list is therefore installed before
  // the next line frees the old one.
  curl_easy_setopt(mEasy.get(), CURLOPT_HTTPHEADER, list);
  mHeaderList.reset(list);
  mListHeaders = headers;
  mListForOtherHost = otherHost;
}

void CurlSession::setHop(const HttpRequest& request, const Hop& hop, bool otherHost,
                         curl_off_t fileSize,
                         std::optional<std::chrono::steady_clock::time_point> deadline) {
  CURL* e = mEasy.get();
  curl_easy_setopt(e, CURLOPT_URL, hop.url.c_str());
  // Back to a plain GET first: the earlier exchange's method and body go.
  curl_easy_setopt(e, CURLOPT_POSTFIELDS, nullptr);
  // A size of -1 drops the length left by an earlier body.
  curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(-1));
  curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, nullptr);
  // This also switches off the no-body mode of an earlier HEAD.
  curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  // A HEAD sent merely as a custom method name would leave libcurl waiting for a body that never
  // comes.
  if (hop.method == "HEAD" && !hop.withBody) {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else if (hop.method != "GET" || hop.withBody) {
    if (hop.withBody) {
      curl_easy_setopt(e, CURLOPT_POST, 1L);
      // The file takes precedence when a request has both kinds of body. Since the post fields are
      // null, libcurl then draws the data from onUploadRead.
      if (mExchange.bodyFile) {
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, fileSize);
      } else {
        // The bytes are not copied, so the request must stay unchanged until the transfer ends.
        // The explicit size allows zero bytes inside the body.
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, request.body->data());
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body->size()));
      }
    }
    // The name replaces the one implied by the mode chosen above. PUT with a body runs as a post
    // renamed PUT; DELETE or POST without a body runs as a renamed get.
    if (hop.method != "POST" || !hop.withBody)
      curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
  }

  const long silence =
      static_cast<long>(std::max<std::chrono::seconds::rep>(0, request.silenceLimit.count()));
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, silence);
  // Fewer than one byte per second over the whole silence period counts as silence.
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, silence > 0 ? 1L : 0L);
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, silence);
  long totalMs = 0;
  if (deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        *deadline - std::chrono::steady_clock::now());
    // Zero would mean no limit to libcurl, so an exhausted budget becomes 1 ms. With a total of 10
    // seconds and 4 spent on the first hop, the second gets about 6000 ms.
    totalMs = std::max<long>(1, static_cast<long>(left.count()));
  }
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, totalMs);
  setHeaders(request.headers, otherHost);
}

// Validates the address and body file before touching the handle, then runs one transfer per hop
// until an answer is final, an error occurs or a redirect is refused. Failures are returned in the
// response, whose status and headerReceived describe the last hop performed.
HttpResponse CurlSession::perform(const HttpRequest& request, HttpBodySink& sink) {
  HttpResponse response;
  std::optional<Address> first;
  if (isHttpAddress(request.url) && !request.method.empty())
    first = parseAddress(request.url.c_str());
  if (!first) {
    response.error = HttpTransportError::InvalidUrl;
    return response;
  }

  std::unique_ptr<std::FILE, FileCloser> file;
  curl_off_t fileSize = 0;
  if (!request.bodyFile.empty()) {
    file.reset(std::fopen(request.bodyFile.c_str(), "rb"));
    struct stat info {};
    // On Linux fopen can also open a directory for reading. Only a regular file has a size that
    // can be announced as the body length.
    if (!file || fstat(fileno(file.get()), &info) != 0 || !S_ISREG(info.st_mode)) {
      response.error = HttpTransportError::BodyFileUnreadable;
      return response;
    }
    fileSize = static_cast<curl_off_t>(info.st_size);
  }

  if (!prepareHandle(request.extraCaFile)) {
    response.error = HttpTransportError::Other;
    response.errorText = "no transfer handle";
    return response;
  }
  CURL* e = mEasy.get();
  // Sink and file belong to this call and are valid only until it returns; the next perform
  // replaces both pointers before its first transfer.
  mExchange.sink = &sink;
  mExchange.bodyFile = file.get();
  mExchange.bodyFileFailed = false;
  mExchange.followRedirects = request.followRedirects;
  mExchange.limit = request.bodyLimit;
  std::optional<std::chrono::steady_clock::time_point> deadline;
  // Fixed once before the loop, so all hops share one time budget.
  if (request.totalLimit.count() > 0)
    deadline = std::chrono::steady_clock::now() + request.totalLimit;

  Hop hop{request.url, *first, request.method, request.body.has_value() || file != nullptr};
  auto refuse = [&response](const char* reason) {
    response.error = HttpTransportError::RedirectRefused;
    response.errorText = reason;
    return response;
  };
  for (long redirects = 0;; ++redirects) {
    // Compared with the first address, not the previous hop: on a chain from A to B and back to A,
    // credentials are left out for B and sent again to A.
    const bool otherHost = !hop.address.sameHost(*first);
    setHop(request, hop, otherHost, fileSize, deadline);
    mExchange.begun = false;
    mExchange.discard = false;
    mExchange.delivered = 0;
    mExchange.overLimit = false;
    // Otherwise a failure without a message of its own would report the text of an earlier hop.
    mErrorBuffer[0] = '\0';

    const CURLcode code = curl_easy_perform(e);
    long status = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    // Filled in even when the transfer failed, so a connection lost in mid-body still shows the
    // status that had arrived.
    response.status = static_cast<int>(status);
    response.headerReceived = status > 0;
    response.error = classify(code, e, mExchange);
    if (response.error == HttpTransportError::BodyTooLarge) {
      response.errorText =
          "the body is longer than " + std::to_string(request.bodyLimit) + " bytes";
      break;
    }
    if (code != CURLE_OK) {
      response.errorText = mErrorBuffer[0] ? mErrorBuffer : curl_easy_strerror(code);
      break;
    }
    if (!request.followRedirects || !isRedirectStatus(status)) break;
    char* location = nullptr;
    // libcurl resolves a relative Location against the current address. The text belongs to the
    // handle, so it is copied into the next hop before another transfer.
    curl_easy_getinfo(e, CURLINFO_REDIRECT_URL, &location);
    if (!location) {
      // The body was already dropped in the belief that the redirect would be followed, so this
      // answer can no longer be passed off as final.
      if (mExchange.discard) return refuse("unusable redirect address");
      break;  // a redirect status without an address is the answer
    }
    // With a maximum of 5, counts 0 to 4 are followed and the sixth redirect is refused; a maximum
    // of 0 refuses the first.
    if (redirects >= request.maxRedirects) return refuse("too many redirects");
    Hop next{location, {}, hop.method, hop.withBody};
    const std::optional<Address> address = parseAddress(location);
    if (!address || (address->scheme != "http" && address->scheme != "https"))
      return refuse("redirect to another scheme");
    if (hop.address.scheme == "https" && address->scheme != "https")
      return refuse("redirect from https to http");
    next.address = *address;
    // A PUT answered with 303 becomes a GET, but with 301 it stays a PUT and keeps its body.
    if ((status == 303 && hop.method != "HEAD") ||
        ((status == 301 || status == 302) && hop.method == "POST")) {
      next.method = "GET";
      next.withBody = false;
    }
    if (next.withBody && !next.address.sameHost(*first))
      return refuse("redirect would carry the body to another host");
    // The previous hop may have read the file to its end, so it must be rewound before the body is
    // repeated. A body held in memory needs no such step.
    if (next.withBody && file && std::fseek(file.get(), 0, SEEK_SET) != 0) {
      response.error = HttpTransportError::BodyFileUnreadable;
      return response;
    }
    hop = std::move(next);
  }
  return response;
}

// Has no state of its own: each perform builds a session on the stack and closes its connections
// on return, so concurrent calls share no handle.
class CurlHttpTransport : public HttpTransport {
 public:
  HttpResponse perform(const HttpRequest& request, HttpBodySink& sink) override {
    CurlSession session;
    return session.perform(request, sink);
  }
  std::unique_ptr<HttpSession> openSession() override { return std::make_unique<CurlSession>(); }
};

// A plain pointer without a lock, so it must be set while no other thread is calling
// httpTransport.
HttpTransport* gTestTransport = nullptr;

}  // namespace

const char* httpTransportErrorName(HttpTransportError error) {
  switch (error) {
    case HttpTransportError::None:
      return "none";
    case HttpTransportError::InvalidUrl:
      return "invalid url";
    case HttpTransportError::BodyFileUnreadable:
      return "body file unreadable";
    case HttpTransportError::ConnectionRefused:
      return "connection refused";
    case HttpTransportError::TimedOut:
      return "timed out";
    case HttpTransportError::ConnectionLost:
      return "connection lost";
    case HttpTransportError::HostNotFound:
      return "host not found";
    case HttpTransportError::TlsFailure:
      return "TLS failure";
    case HttpTransportError::RedirectRefused:
      return "redirect refused";
    case HttpTransportError::Aborted:
      return "aborted";
    case HttpTransportError::BodyTooLarge:
      return "body too large";
    case HttpTransportError::Other:
      return "other";
  }
  // Reached only for a value outside the enumerators, since each of them returns above.
  return "other";
}

bool isHttpAddress(const std::string& url) {
  return strncasecmp(url.c_str(), "http://", 7) == 0 ||
         strncasecmp(url.c_str(), "https://", 8) == 0;
}

HttpTransport& httpTransport() {
  if (gTestTransport) return *gTestTransport;
  // Built on first use, and the language guarantees that simultaneous first calls construct it
  // only once.
  static CurlHttpTransport curlTransport;
  return curlTransport;
}

void setHttpTransportForTesting(HttpTransport* transport) { gTestTransport = transport; }

}  // namespace Platform
