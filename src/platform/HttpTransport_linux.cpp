// Linux implementation of the HTTP seam over libcurl: one easy handle per
// exchange, HTTP/1.1, no signals, http and https only (also on redirects),
// certificates and host names always verified, proxies from the standard
// environment variables (libcurl reads them itself).
#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <strings.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>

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
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

bool hasHeader(const HttpHeaders& headers, const char* name) {
  return std::any_of(headers.begin(), headers.end(),
                     [name](const auto& h) { return strcasecmp(h.first.c_str(), name) == 0; });
}

struct Exchange {
  HttpBodySink* sink = nullptr;
  CURL* easy = nullptr;
  bool begun = false;
  std::FILE* bodyFile = nullptr;
  bool bodyFileFailed = false;
  const std::string* extraCaFile = nullptr;
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  const size_t total = size * count;
  if (!exchange->begun) {
    exchange->begun = true;
    long status = 0;
    curl_easy_getinfo(exchange->easy, CURLINFO_RESPONSE_CODE, &status);
    curl_off_t length = -1;
    curl_easy_getinfo(exchange->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    std::optional<std::uint64_t> declared;
    if (length >= 0) declared = static_cast<std::uint64_t>(length);
    exchange->sink->begin(static_cast<int>(status), declared);
  }
  for (size_t done = 0; done < total;) {
    const size_t piece = std::min(kPieceSize, total - done);
    if (!exchange->sink->data(data + done, piece)) return CURL_WRITEFUNC_ERROR;
    done += piece;
  }
  return total;
}

size_t onUploadRead(char* buffer, size_t size, size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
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
  if (!store || X509_STORE_load_file(store, exchange->extraCaFile->c_str()) != 1)
    return CURLE_SSL_CACERT_BADFILE;
  return CURLE_OK;
}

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
      return HttpTransportError::Aborted;
    case CURLE_READ_ERROR:
    case CURLE_ABORTED_BY_CALLBACK:
      return exchange.bodyFileFailed ? HttpTransportError::BodyFileUnreadable
                                     : HttpTransportError::Other;
    default:
      return HttpTransportError::Other;
  }
}

class CurlHttpTransport : public HttpTransport {
 public:
  HttpResponse perform(const HttpRequest& request, HttpBodySink& sink) override {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    HttpResponse response;
    if (!isHttpAddress(request.url) || request.method.empty()) {
      response.error = HttpTransportError::InvalidUrl;
      return response;
    }
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, request.url.c_str(), 0) != CURLUE_OK) {
      response.error = HttpTransportError::InvalidUrl;
      return response;
    }

    Exchange exchange;
    exchange.sink = &sink;
    std::unique_ptr<std::FILE, FileCloser> file;
    curl_off_t fileSize = 0;
    if (!request.bodyFile.empty()) {
      file.reset(std::fopen(request.bodyFile.c_str(), "rb"));
      struct stat info {};
      if (!file || fstat(fileno(file.get()), &info) != 0 || !S_ISREG(info.st_mode)) {
        response.error = HttpTransportError::BodyFileUnreadable;
        return response;
      }
      fileSize = static_cast<curl_off_t>(info.st_size);
      exchange.bodyFile = file.get();
    }

    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) {
      response.error = HttpTransportError::Other;
      response.errorText = "no transfer handle";
      return response;
    }
    CURL* e = easy.get();
    exchange.easy = e;
    char errorBuffer[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, static_cast<long>(kPieceSize));
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(e, CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
    if (!request.extraCaFile.empty()) {
      exchange.extraCaFile = &request.extraCaFile;
      // A TLS library without context hooks trusts the extra file alone
      // (still verifying everything).
      if (curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, onSslContext) == CURLE_OK)
        curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, &exchange);
      else
        curl_easy_setopt(e, CURLOPT_CAINFO, request.extraCaFile.c_str());
    }
    // Compressed answers are decoded, but none is asked for (the header is
    // removed below).
    curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, request.maxRedirects);
    if (request.silenceLimit.count() > 0) {
      const long seconds = static_cast<long>(request.silenceLimit.count());
      curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, seconds);
      curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
      curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, seconds);
    }
    if (request.totalLimit.count() > 0)
      curl_easy_setopt(e, CURLOPT_TIMEOUT, static_cast<long>(request.totalLimit.count()));
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &exchange);

    const bool hasBody = request.body.has_value() || exchange.bodyFile;
    if (request.method == "GET" && !hasBody) {
      curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "HEAD" && !hasBody) {
      curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else {
      if (hasBody) {
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        if (exchange.bodyFile) {
          curl_easy_setopt(e, CURLOPT_READFUNCTION, onUploadRead);
          curl_easy_setopt(e, CURLOPT_READDATA, &exchange);
          curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, fileSize);
        } else {
          curl_easy_setopt(e, CURLOPT_POSTFIELDS, request.body->data());
          curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE,
                           static_cast<curl_off_t>(request.body->size()));
        }
      }
      if (request.method != "POST" || !hasBody)
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    curl_slist* list = nullptr;
    auto append = [&list](const std::string& line) {
      if (curl_slist* grown = curl_slist_append(list, line.c_str())) list = grown;
    };
    for (const auto& [name, value] : request.headers)
      append(value.empty() ? name + ";" : name + ": " + value);
    // libcurl's own additions are removed unless the request names them.
    for (const char* own : {"Expect", "Accept", "Content-Type", "User-Agent", "Accept-Encoding"})
      if (!hasHeader(request.headers, own)) append(std::string(own) + ":");
    std::unique_ptr<curl_slist, SlistDeleter> headerList(list);
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, list);

    const CURLcode code = curl_easy_perform(e);
    long status = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    response.status = static_cast<int>(status);
    response.headerReceived = status > 0;
    response.error = classify(code, e, exchange);
    if (code != CURLE_OK)
      response.errorText = errorBuffer[0] ? errorBuffer : curl_easy_strerror(code);
    return response;
  }
};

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
    case HttpTransportError::Other:
      return "other";
  }
  return "other";
}

bool isHttpAddress(const std::string& url) {
  return strncasecmp(url.c_str(), "http://", 7) == 0 ||
         strncasecmp(url.c_str(), "https://", 8) == 0;
}

HttpTransport& httpTransport() {
  if (gTestTransport) return *gTestTransport;
  static CurlHttpTransport curlTransport;
  return curlTransport;
}

void setHttpTransportForTesting(HttpTransport* transport) { gTestTransport = transport; }

}  // namespace Platform
