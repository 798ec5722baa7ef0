// Speed of the web client over loopback: a small GET round trip, a 50 MiB
// binary download (received straight into the answer's array: one copy)
// and a 50 MiB file upload streamed from disk, whose peak memory growth is
// reported as the "peak_rss_growth_MiB" counter. The large transfers run
// against the service-double program in a child process, so the measured
// process holds only the client.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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

void BM_SmallGetRoundTrip(benchmark::State& state) {
  quiet();
  ServiceDouble::Server server;
  server.setJournaling(false);
  server.route("GET", "/devices/M/H", ServiceDouble::Reply::json(200, "{\"version\":\"1.2.3\"}"));
  server.start();
  Ombrel::KVConn conn;
  conn.baseUrl = server.url();
  conn.appName = "Bench";
  conn.appKey = "K";
  std::string out;
  for (auto _ : state) {
    if (conn.getFirmwareVersion("M", "H", "", "", out) != 200) state.SkipWithError("GET failed");
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_SmallGetRoundTrip)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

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
