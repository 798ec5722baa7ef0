// Speed of the web client over loopback: a small GET round trip, beside the
// same GET through a bare libcurl handle kept between requests (the
// reference: "client_us", "bare_curl_us" and their "ratio", interleaved in
// one run; "ratio_same_headers" against a bare handle sending the client's
// header lines), a 50 MiB binary download (received straight into the answer's
// array: one copy) and a 50 MiB file upload streamed from disk, whose peak
// memory growth is reported as the "peak_rss_growth_MiB" counter, as it
// is for a text GET answered by a gzip bomb inflating to 400 MiB (refused
// at the 64 MiB answer limit as it inflates). The large transfers run
// against the service-double program in a child process, so the measured
// process holds only the client.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "ServiceDouble.h"
#include "core/Log.h"
#include "web/KVConn.h"

extern char** environ;

namespace {

constexpr std::size_t kLarge = 50u << 20;

void quiet() {
  Holvine::setDebugLevel(LOG_LEVEL_ERROR + 1);
  for (const char* name :
       {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
    unsetenv(name);
}

// The service-double program in a child process, until destroyed.
class DoubleProcess {
 public:
  explicit DoubleProcess(const std::string& arguments) {
    int toChild[2], fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, toChild[1]);
    posix_spawn_file_actions_addclose(&actions, fromChild[0]);
    std::string command = SERVICE_DOUBLE_PROGRAM;
    command.append(" ").append(arguments);
    const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    if (posix_spawn(&mPid, "/bin/sh", &actions, nullptr, const_cast<char**>(argv), environ) != 0)
      throw std::runtime_error("spawn");
    posix_spawn_file_actions_destroy(&actions);
    close(toChild[0]);
    close(fromChild[1]);
    mInput = toChild[1];
    std::FILE* out = fdopen(fromChild[0], "r");
    char line[256] = {};
    if (!std::fgets(line, sizeof line, out)) throw std::runtime_error("no listening line");
    std::fclose(out);
    std::string text(line);
    const std::string prefix = "listening ";
    if (text.rfind(prefix, 0) != 0) throw std::runtime_error("unexpected listening line");
    mUrl = text.substr(prefix.size());
    while (!mUrl.empty() && (mUrl.back() == '\n' || mUrl.back() == '\r')) mUrl.pop_back();
  }
  ~DoubleProcess() {
    close(mInput);  // the program ends at the end of its input
    int status = 0;
    waitpid(mPid, &status, 0);
  }
  const std::string& url() const { return mUrl; }

 private:
  pid_t mPid = 0;
  int mInput = -1;
  std::string mUrl;
};

long peakRssKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return 0;
}

void resetPeakRss() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The double answering the small GET, on a thread of this process.
class SmallGetDouble {
 public:
  SmallGetDouble() {
    quiet();
    server.setJournaling(false);
    server.route("GET", "/devices/M/H", ServiceDouble::Reply::json(200, kAnswer));
    server.start();
    conn.baseUrl = server.url();
    conn.appName = "Bench";
    conn.appKey = "K";
  }
  // Through the client: false on a failure.
  bool clientGet() {
    return conn.getFirmwareVersion("M", "H", "", "", out) == 200 && out == kAnswer;
  }
  // The address the client asks for, for the bare handle.
  std::string address() const {
    return server.url() + "/devices/M/H?appname=Bench&appkey=K&maxfirmwareversion=9.9.9";
  }

  static constexpr const char* kAnswer = "{\"version\":\"1.2.3\"}";
  ServiceDouble::Server server;
  Ombrel::KVConn conn;
  std::string out;
};

// The same GET through one bare libcurl easy handle, kept between requests
// (what the client can at best come near); optionally with the header lines
// the client sends (the user agent twice, content type, no-cache, accept,
// close), which isolates the client's own cost from that of its headers.
class BareCurlGet {
 public:
  BareCurlGet(const std::string& address, const std::string& clientAgent = "")
      : mEasy(curl_easy_init()) {
    curl_easy_setopt(mEasy, CURLOPT_URL, address.c_str());
    curl_easy_setopt(mEasy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(mEasy, CURLOPT_WRITEFUNCTION, &BareCurlGet::onBody);
    curl_easy_setopt(mEasy, CURLOPT_WRITEDATA, &mBody);
    if (clientAgent.empty()) return;
    for (const std::string& line :
         {"User-Agent: " + clientAgent + " " + clientAgent,
          std::string("Content-Type: application/json"), std::string("Cache-Control: no-cache"),
          std::string("Pragma: no-cache"), std::string("Accept: application/json"),
          std::string("Connection: close")})
      mHeaders = curl_slist_append(mHeaders, line.c_str());
    curl_easy_setopt(mEasy, CURLOPT_HTTPHEADER, mHeaders);
  }
  ~BareCurlGet() {
    curl_easy_cleanup(mEasy);
    curl_slist_free_all(mHeaders);
  }
  BareCurlGet(const BareCurlGet&) = delete;
  BareCurlGet& operator=(const BareCurlGet&) = delete;

  bool get() {
    mBody.clear();
    long status = 0;
    return curl_easy_perform(mEasy) == CURLE_OK &&
           curl_easy_getinfo(mEasy, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status == 200 &&
           mBody == SmallGetDouble::kAnswer;
  }

 private:
  static size_t onBody(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
  }
  CURL* mEasy;
  curl_slist* mHeaders = nullptr;
  std::string mBody;
};

// The small GETs run five times, reported as aggregates in microseconds.
void smallGetRuns(benchmark::internal::Benchmark* runs) {
  runs->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
}

void BM_SmallGetRoundTrip(benchmark::State& state) {
  SmallGetDouble double_;
  for (auto _ : state) {
    if (!double_.clientGet()) state.SkipWithError("GET failed");
    benchmark::DoNotOptimize(double_.out);
  }
}
BENCHMARK(BM_SmallGetRoundTrip)->Apply(smallGetRuns);

void BM_SmallGetBareCurlKeptHandle(benchmark::State& state) {
  SmallGetDouble double_;
  BareCurlGet bare(double_.address());
  for (auto _ : state)
    if (!bare.get()) state.SkipWithError("GET failed");
}
BENCHMARK(BM_SmallGetBareCurlKeptHandle)->Apply(smallGetRuns);

// The client's GET and the bare handles' in turn against the same double,
// so load on the machine falls on all alike; the counters are the mean
// microseconds of each and the client's over the bare handles'.
void BM_SmallGetBesideBareCurl(benchmark::State& state) {
  SmallGetDouble double_;
  BareCurlGet bare(double_.address());
  BareCurlGet sameHeaders(double_.address(), double_.conn.libraryUserAgent());
  using Clock = std::chrono::steady_clock;
  Clock::duration client{}, reference{}, referenceWithHeaders{};
  for (auto _ : state) {
    const auto start = Clock::now();
    if (!double_.clientGet()) state.SkipWithError("GET failed");
    const auto afterClient = Clock::now();
    if (!bare.get()) state.SkipWithError("bare GET failed");
    const auto afterBare = Clock::now();
    if (!sameHeaders.get()) state.SkipWithError("bare GET with headers failed");
    client += afterClient - start;
    reference += afterBare - afterClient;
    referenceWithHeaders += Clock::now() - afterBare;
  }
  const double n = static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
  auto meanUs = [n](Clock::duration total) {
    return std::chrono::duration<double, std::micro>(total).count() / n;
  };
  const double clientUs = meanUs(client);
  const double bareUs = meanUs(reference);
  const double bareHeadersUs = meanUs(referenceWithHeaders);
  state.counters["client_us"] = clientUs;
  state.counters["bare_curl_us"] = bareUs;
  state.counters["ratio"] = bareUs > 0 ? clientUs / bareUs : 0;
  state.counters["bare_same_headers_us"] = bareHeadersUs;
  state.counters["ratio_same_headers"] = bareHeadersUs > 0 ? clientUs / bareHeadersUs : 0;
}
BENCHMARK(BM_SmallGetBesideBareCurl)->Apply(smallGetRuns);

void BM_GzipBombRefused(benchmark::State& state) {
  quiet();
  ServiceDouble::Server server;
  server.setJournaling(false);
  server.route("GET", "/bomb", ServiceDouble::Reply::generated(400u << 20, true, false));
  server.start();
  Ombrel::WebConnection conn(server.url());
  resetPeakRss();
  const long before = peakRssKiB();
  for (auto _ : state) {
    try {
      conn.get("/bomb");
      state.SkipWithError("the bomb was accepted");
    } catch (const Ombrel::OmbrelException& e) {
      if (e.code().value() != Ombrel::kStreamError) state.SkipWithError("unexpected error");
    }
  }
  state.counters["peak_rss_growth_MiB"] = static_cast<double>(peakRssKiB() - before) / 1024.0;
}
BENCHMARK(BM_GzipBombRefused)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FileUpload50MiB(benchmark::State& state) {
  quiet();
  DoubleProcess double_("--sink /upload");
  const auto file = std::filesystem::temp_directory_path() /
                    ("holvine-web-bench-" + std::to_string(getpid()) + ".bin");
  {
    std::ofstream out(file, std::ios::binary);
    std::string block(1 << 20, 'u');
    for (std::size_t i = 0; i < kLarge / block.size(); ++i) out << block;
  }
  Ombrel::KVConn conn;
  conn.baseUrl = double_.url();
  std::string answer;
  resetPeakRss();
  const long before = peakRssKiB();
  for (auto _ : state) {
    if (conn.uploadFile("/upload", file.string(), answer) != 200)
      state.SkipWithError("upload failed");
  }
  state.counters["peak_rss_growth_MiB"] = static_cast<double>(peakRssKiB() - before) / 1024.0;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kLarge));
  std::filesystem::remove(file);
}
BENCHMARK(BM_FileUpload50MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BinaryDownload50MiB(benchmark::State& state) {
  quiet();
  DoubleProcess double_("--blob /blob " + std::to_string(kLarge));
  Ombrel::KVConn conn;
  conn.baseUrl = double_.url();
  for (auto _ : state) {
    Ombrel::BinaryData data;
    std::uint32_t length = 0;
    if (conn.downloadFile("/blob", data, length) != 200 || length != kLarge)
      state.SkipWithError("download failed");
    benchmark::DoNotOptimize(data.get());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kLarge));
}
BENCHMARK(BM_BinaryDownload50MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
