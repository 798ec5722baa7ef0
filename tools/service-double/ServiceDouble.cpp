// The service double: listeners and sessions as C++ coroutines on one Asio
// thread; Beast parses each request, the fault scripts write the answers
// byte by byte.
#include "ServiceDouble.h"

#include <strings.h>
#include <zlib.h>

#include <algorithm>
#include <boost/asio.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <type_traits>

namespace ServiceDouble {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

constexpr const char* kProxyHost = "service.test";

const char* reasonPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 307:
      return "Temporary Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 409:
      return "Conflict";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

std::string gzipText(const std::string& text) {
  z_stream zs{};
  if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  std::string out(deflateBound(&zs, text.size()) + 32, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  zs.avail_in = static_cast<uInt>(text.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  if (result != Z_STREAM_END) throw std::runtime_error("deflate");
  return out;
}

// A body made as it is written: prefix, `units` times unit, suffix.
struct GeneratedBody {
  std::string prefix;
  std::string unit;
  std::uint64_t units = 0;
  std::string suffix;

  std::uint64_t size() const { return prefix.size() + unit.size() * units + suffix.size(); }
};

constexpr std::size_t kGeneratedPiece = 64 << 10;

GeneratedBody plainGenerated(std::uint64_t size) {
  GeneratedBody body;
  body.unit.assign(kGeneratedPiece, 'g');
  body.units = size / kGeneratedPiece;
  body.suffix.assign(size % kGeneratedPiece, 'g');
  return body;
}

// Raw deflate of `count` zero bytes in a fresh stream, ended by a full
// flush (more blocks may follow) or as the final block.
std::string deflateZeros(std::size_t count, bool final) {
  z_stream zs{};
  if (deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  const std::string zeros(count, '\0');
  std::string out(deflateBound(&zs, count) + 64, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
  zs.avail_in = static_cast<uInt>(count);
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&zs, final ? Z_FINISH : Z_FULL_FLUSH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  if (result != (final ? Z_STREAM_END : Z_OK) || zs.avail_in != 0)
    throw std::runtime_error("deflate");
  return out;
}

void appendLittleEndian(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A gzip member inflating to `size` zero bytes: the same self-contained
// block for each MiB (history starts afresh after a full flush), then the
// rest as the final block, the CRC-32 and the length modulo 2^32.
GeneratedBody gzipBombBody(std::uint64_t size) {
  constexpr std::size_t kBlock = 1 << 20;
  const std::string block = deflateZeros(kBlock, false);
  const std::size_t rest = static_cast<std::size_t>(size % kBlock);
  const std::uint64_t blocks = size / kBlock;
  const std::string zeros(kBlock, '\0');
  const uLong blockCrc = crc32(0, reinterpret_cast<const Bytef*>(zeros.data()), kBlock);
  uLong crc = 0;
  for (std::uint64_t i = 0; i < blocks; ++i) crc = crc32_combine(crc, blockCrc, kBlock);
  crc = crc32_combine(crc, crc32(0, reinterpret_cast<const Bytef*>(zeros.data()), rest), rest);

  constexpr std::uint64_t kPerUnit = 64;  // blocks written at once
  GeneratedBody body;
  body.prefix = std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
  for (std::uint64_t i = 0; i < blocks % kPerUnit; ++i) body.prefix += block;
  for (std::uint64_t i = 0; i < kPerUnit; ++i) body.unit += block;
  body.units = blocks / kPerUnit;
  body.suffix = deflateZeros(rest, true);
  appendLittleEndian(body.suffix, static_cast<std::uint32_t>(crc));
  appendLittleEndian(body.suffix, static_cast<std::uint32_t>(size & 0xFFFFFFFFu));
  return body;
}

struct Route {
  std::string method;
  std::string path;
  Handler handler;
};

}  // namespace

std::optional<std::string> JournalEntry::header(const std::string& name) const {
  for (const auto& [key, value] : headers)
    if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
  return std::nullopt;
}

std::string JournalEntry::maskedTarget() const {
  const std::size_t question = target.find('?');
  if (question == std::string::npos) return target;
  std::string out = target.substr(0, question + 1);
  std::size_t at = question + 1;
  while (at <= target.size()) {
    std::size_t end = target.find('&', at);
    if (end == std::string::npos) end = target.size();
    const std::string pair = target.substr(at, end - at);
    const std::string key = pair.substr(0, pair.find('='));
    const bool secret = strcasecmp(key.c_str(), "appkey") == 0 ||
                        strcasecmp(key.c_str(), "userkey") == 0 ||
                        strcasecmp(key.c_str(), "email") == 0;
    out += secret && pair.find('=') != std::string::npos ? key + "=***" : pair;
    if (end < target.size()) out += '&';
    at = end + 1;
  }
  return out;
}

std::string JournalEntry::line() const {
  return method + " " + maskedTarget() + " " + std::to_string(status);
}

struct Server::Impl {
  asio::io_context ioc;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
  std::thread thread;
  std::vector<std::unique_ptr<tcp::acceptor>> acceptors;
  std::vector<std::unique_ptr<asio::ssl::context>> sslContexts;
  std::uint16_t plainPort = 0;

  mutable std::mutex mutex;
  std::vector<Route> routes;
  std::string basePath;
  bool journaling = true;
  std::vector<JournalEntry> entries;
  std::uint64_t arrivals = 0;
  mutable std::condition_variable answered;

  // Numbers the entry and records it (when journaling).
  void keep(JournalEntry& entry, bool withBody) {
    std::lock_guard<std::mutex> lock(mutex);
    entry.sequence = ++arrivals;
    if (!journaling) return;
    entries.push_back(entry);
    if (!withBody) entries.back().body.clear();
  }

  void countSent(std::uint64_t sequence, std::uint64_t bytes, bool ended) {
    std::lock_guard<std::mutex> lock(mutex);
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
      if (it->sequence != sequence) continue;
      it->answerBytesSent += bytes;
      if (ended) it->answerEnded = true;
      break;
    }
    if (ended) answered.notify_all();
  }

  Reply dispatch(JournalEntry& entry) {
    Handler handler;
    std::string base;
    {
      std::lock_guard<std::mutex> lock(mutex);
      base = basePath;
    }
    bool underBase = base.empty() || entry.path.compare(0, base.size(), base) == 0;
    if (underBase) entry.path = entry.path.substr(base.size());
    {
      std::lock_guard<std::mutex> lock(mutex);
      for (const Route& r : routes)
        if (underBase && r.method == entry.method && r.path == entry.path) handler = r.handler;
    }
    Reply reply = handler ? handler(entry) : Reply::json(404, "no route");
    entry.status = reply.status;
    keep(entry, reply.journalBody);
    return reply;
  }

  std::uint16_t listen(asio::ssl::context* ssl, bool proxy) {
    auto acceptor =
        std::make_unique<tcp::acceptor>(ioc, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    const std::uint16_t port = acceptor->local_endpoint().port();
    asio::co_spawn(ioc, acceptLoop(*acceptor, ssl, proxy), asio::detached);
    acceptors.push_back(std::move(acceptor));
    return port;
  }

  asio::awaitable<void> acceptLoop(tcp::acceptor& acceptor, asio::ssl::context* ssl, bool proxy) {
    for (;;) {
      tcp::socket socket = co_await acceptor.async_accept(asio::use_awaitable);
      asio::co_spawn(ioc, session(std::move(socket), ssl, proxy), asio::detached);
    }
  }

  asio::awaitable<void> session(tcp::socket socket, asio::ssl::context* ssl, bool proxy) {
    try {
      if (ssl) {
        asio::ssl::stream<tcp::socket> stream(std::move(socket), *ssl);
        co_await stream.async_handshake(asio::ssl::stream_base::server, asio::use_awaitable);
        co_await serve(stream, true, proxy);
      } else {
        co_await serve(socket, false, proxy);
      }
    } catch (const std::exception&) {
      // The peer went away or refused the handshake: nothing to answer.
    }
  }

  template <class Stream>
  asio::awaitable<void> serve(Stream& stream, bool tls, bool proxy) {
    beast::flat_buffer buffer;
    http::request_parser<http::string_body> parser;
    parser.body_limit(std::uint64_t(1) << 31);
    co_await http::async_read(stream, buffer, parser, asio::use_awaitable);
    const auto& request = parser.get();
    if constexpr (std::is_same_v<Stream, tcp::socket>) {
      if (proxy && request.method() == http::verb::connect) {
        co_await tunnel(stream, std::string(request.target()));
        co_return;
      }
    }

    JournalEntry entry;
    entry.method = std::string(request.method_string());
    entry.target = std::string(request.target());
    for (const auto& field : request)
      entry.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    entry.body = request.body();
    entry.bodySize = entry.body.size();
    entry.tls = tls;
    entry.viaProxy = proxy;

    std::string target = entry.target;
    bool knownHost = true;
    // Through a tunnel the host was checked when it was opened; a plain
    // proxy request names it in its absolute target.
    if (proxy && !tls) {
      knownHost = false;
      if (strncasecmp(target.c_str(), "http://", 7) == 0) {
        const std::size_t slash = target.find('/', 7);
        std::string authority = target.substr(7, slash == std::string::npos ? slash : slash - 7);
        authority = authority.substr(0, authority.find(':'));
        knownHost = strcasecmp(authority.c_str(), kProxyHost) == 0;
        target = slash == std::string::npos ? "/" : target.substr(slash);
      }
    }
    const std::size_t question = target.find('?');
    entry.path = target.substr(0, question);
    entry.query = question == std::string::npos ? "" : target.substr(question + 1);

    Reply reply;
    if (knownHost) {
      reply = dispatch(entry);
    } else {
      reply = Reply::json(502, "unknown host");
      entry.status = reply.status;
      keep(entry, true);
    }
    const std::uint64_t sequence = entry.sequence;
    std::exception_ptr failure;
    try {
      co_await play(stream, reply, sequence);
    } catch (...) {
      failure = std::current_exception();
    }
    countSent(sequence, 0, true);
    if (failure) std::rethrow_exception(failure);
  }

  // CONNECT to "service.test" (any port): answers 200, then serves one
  // request over TLS inside the tunnel with the first TLS listener's
  // certificate; every other host, or a double without TLS, gets 502.
  // The CONNECT itself is journaled.
  asio::awaitable<void> tunnel(tcp::socket& socket, const std::string& authority) {
    JournalEntry entry;
    entry.method = "CONNECT";
    entry.target = authority;
    entry.path = authority;
    entry.viaProxy = true;
    const std::string host = authority.substr(0, authority.find(':'));
    asio::ssl::context* context = nullptr;
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (!sslContexts.empty()) context = sslContexts.front().get();
    }
    const bool open = context && strcasecmp(host.c_str(), kProxyHost) == 0;
    entry.status = open ? 200 : 502;
    keep(entry, true);
    const std::string answer = open ? "HTTP/1.1 200 Connection established\r\n\r\n"
                                    : "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n"
                                      "Connection: close\r\n\r\n";
    co_await asio::async_write(socket, asio::buffer(answer), asio::use_awaitable);
    countSent(entry.sequence, 0, true);
    if (!open) co_return;
    asio::ssl::stream<tcp::socket&> stream(socket, *context);
    co_await stream.async_handshake(asio::ssl::stream_base::server, asio::use_awaitable);
    co_await serve(stream, true, true);
  }

  template <class Stream>
  asio::awaitable<void> play(Stream& stream, const Reply& reply, std::uint64_t sequence) {
    asio::steady_timer timer(ioc);
    if (reply.silenceBeforeHeader.count() > 0) {
      timer.expires_after(reply.silenceBeforeHeader);
      co_await timer.async_wait(asio::use_awaitable);
    }
    if (reply.closeWithoutAnswer) {
      beast::get_lowest_layer(stream).close();
      co_return;
    }
    std::string gzipped;
    const std::string* body = reply.sharedBody ? reply.sharedBody.get() : &reply.body;
    if (reply.gzip) {
      gzipped = gzipText(*body);
      body = &gzipped;
    }
    std::optional<GeneratedBody> generated;
    if (reply.gzipBomb)
      generated = gzipBombBody(*reply.gzipBomb);
    else if (reply.generatedBody)
      generated = plainGenerated(*reply.generatedBody);
    const std::uint64_t bodySize = generated ? generated->size() : body->size();
    int status = reply.status;
    if (!reply.redirectTo.empty() && (status < 300 || status > 399)) status = 302;
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reasonPhrase(status) + "\r\n";
    if (!reply.contentType.empty()) head += "Content-Type: " + reply.contentType + "\r\n";
    if (!reply.redirectTo.empty()) head += "Location: " + reply.redirectTo + "\r\n";
    if (reply.gzip || reply.gzipBomb) head += "Content-Encoding: gzip\r\n";
    for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
    if (!reply.undeclaredLength) head += "Content-Length: " + std::to_string(bodySize) + "\r\n";
    head += "Connection: close\r\n\r\n";

    auto send = [&](std::string_view bytes) -> asio::awaitable<void> {
      co_await asio::async_write(stream, asio::buffer(bytes.data(), bytes.size()),
                                 asio::use_awaitable);
      countSent(sequence, bytes.size(), false);
    };
    if (generated) {
      co_await asio::async_write(stream, asio::buffer(head), asio::use_awaitable);
      co_await send(generated->prefix);
      for (std::uint64_t i = 0; i < generated->units; ++i) co_await send(generated->unit);
      co_await send(generated->suffix);
    } else if (reply.stallAfterBytes) {
      const std::size_t n = std::min(*reply.stallAfterBytes, body->size());
      std::vector<asio::const_buffer> pieces{asio::buffer(head), asio::buffer(body->data(), n)};
      co_await asio::async_write(stream, pieces, asio::use_awaitable);
      countSent(sequence, n, false);
      timer.expires_after(reply.stallTime);
      co_await timer.async_wait(asio::use_awaitable);
    } else if (reply.dripPiece > 0) {
      co_await asio::async_write(stream, asio::buffer(head), asio::use_awaitable);
      for (std::size_t done = 0; done < body->size(); done += reply.dripPiece) {
        timer.expires_after(reply.dripInterval);
        co_await timer.async_wait(asio::use_awaitable);
        const std::size_t n = std::min(reply.dripPiece, body->size() - done);
        co_await send(std::string_view(body->data() + done, n));
      }
    } else {
      std::vector<asio::const_buffer> pieces{asio::buffer(head), asio::buffer(*body)};
      co_await asio::async_write(stream, pieces, asio::use_awaitable);
      countSent(sequence, body->size(), false);
    }
    beast::error_code ignored;
    beast::get_lowest_layer(stream).shutdown(tcp::socket::shutdown_send, ignored);
    // Wait for the client to close its side, so the answer is never cut
    // by a reset.
    char sink[512];
    for (;;) {
      beast::error_code error;
      co_await beast::get_lowest_layer(stream).async_read_some(
          asio::buffer(sink), asio::redirect_error(asio::use_awaitable, error));
      if (error) break;
    }
    beast::get_lowest_layer(stream).close(ignored);
  }
};

Server::Server() : mImpl(std::make_unique<Impl>()) {}

Server::~Server() { stop(); }

void Server::route(const std::string& method, const std::string& path, Reply reply) {
  route(method, path, Handler([reply](const JournalEntry&) { return reply; }));
}

void Server::route(const std::string& method, const std::string& path, Handler handler) {
  std::lock_guard<std::mutex> lock(mImpl->mutex);
  for (Route& r : mImpl->routes) {
    if (r.method == method && r.path == path) {
      r.handler = std::move(handler);
      return;
    }
  }
  mImpl->routes.push_back({method, path, std::move(handler)});
}

void Server::setBasePath(const std::string& basePath) {
  std::lock_guard<std::mutex> lock(mImpl->mutex);
  mImpl->basePath = basePath;
}

void Server::setJournaling(bool on) {
  std::lock_guard<std::mutex> lock(mImpl->mutex);
  mImpl->journaling = on;
}

std::uint16_t Server::start() {
  if (mImpl->thread.joinable()) return mImpl->plainPort;
  mImpl->plainPort = mImpl->listen(nullptr, false);
  mImpl->work.emplace(mImpl->ioc.get_executor());
  mImpl->thread = std::thread([impl = mImpl.get()] { impl->ioc.run(); });
  return mImpl->plainPort;
}

std::uint16_t Server::startTls(const std::string& certFile, const std::string& keyFile) {
  auto context = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
  context->use_certificate_chain_file(certFile);
  context->use_private_key_file(keyFile, asio::ssl::context::pem);
  asio::ssl::context* raw = context.get();
  {
    std::lock_guard<std::mutex> lock(mImpl->mutex);
    mImpl->sslContexts.push_back(std::move(context));
  }
  return mImpl->listen(raw, false);
}

std::uint16_t Server::startProxy() { return mImpl->listen(nullptr, true); }

void Server::stop() {
  if (!mImpl->thread.joinable()) return;
  mImpl->work.reset();
  mImpl->ioc.stop();
  mImpl->thread.join();
}

std::uint16_t Server::port() const { return mImpl->plainPort; }

std::string Server::url() const { return "http://127.0.0.1:" + std::to_string(port()); }

std::vector<JournalEntry> Server::journal() const {
  std::lock_guard<std::mutex> lock(mImpl->mutex);
  return mImpl->entries;
}

void Server::clearJournal() {
  std::lock_guard<std::mutex> lock(mImpl->mutex);
  mImpl->entries.clear();
}

bool Server::waitForAnswers(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock<std::mutex> lock(mImpl->mutex);
  return mImpl->answered.wait_for(lock, limit, [this, count] {
    return static_cast<std::size_t>(
               std::count_if(mImpl->entries.begin(), mImpl->entries.end(),
                             [](const JournalEntry& e) { return e.answerEnded; })) >= count;
  });
}

}  // namespace ServiceDouble
