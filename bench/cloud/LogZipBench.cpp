// The log archive of 100 log files of 100 KB each (log lines with varying
// numbers), made with makeLogZip and removed again, beside the reference:
// zlib deflating the same bytes at the archive's level (7, raw deflate as
// zip entries hold it) in the same run.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "cloud/LogZip.h"
#include "core/Log.h"
#include "scratch/ScratchDir.h"

namespace {

namespace fs = std::filesystem;

// Times makeLogZip over a folder of generated logs and, beside it, zlib on the same texts in
// memory. Both benchmarks take their data from fixture(), which builds it on the first call,
// before either timed loop starts. Each text is written to disk for the archive and kept in memory
// for the reference, which touches no files. Both report bytes per second over the same total, so
// the two rates can be compared directly.
constexpr int kFiles = 100;
constexpr std::size_t kFileSize = 100 * 1024;
constexpr int kLevel = 7;

// Log lines as the library writes them, cut to the size.
std::string logText(std::mt19937& random) {
  std::string text;
  // The loop stops only after passing kFileSize, so the text may overshoot by one line; a line
  // stays under 128 bytes, so the string never has to grow.
  text.reserve(kFileSize + 128);
  std::uniform_int_distribution<int> value(0, 99999);
  static const char* const kLines[] = {"[DEBUG] LogLibrary: saving data to library.xml",
                                       "[INFO] Ombrel: POST using URL /moves/?appkey=***",
                                       "[TRACE] NSP frame received, length ",
                                       "[DEBUG] SerialPort: read bytes "};
  while (text.size() < kFileSize) {
    text += "[2027-Jan-01 01:" + std::to_string(value(random) % 60) + ":" +
            std::to_string(value(random) % 60) + " 00:00:00] ";
    text += kLines[value(random) % 4];
    text += std::to_string(value(random));
    text += '\n';
  }
  // The cut may fall inside a line, but it gives each text exactly 102,400 bytes, so total comes
  // to 10,240,000.
  text.resize(kFileSize);
  return text;
}

struct Fixture {
  // Must stay the first member: logs and archives are initialised from it in declaration order.
  Scratch::ScratchDir dir;
  fs::path logs = dir.path() / "logs";
  fs::path archives = dir.path() / "tmp";
  std::vector<std::string> contents;
  std::size_t total = 0;
  Fixture() {
    Holvine::setDebugLevel(LOG_LEVEL_ERROR + 1);
    fs::create_directories(logs);
    fs::create_directories(archives);
    std::mt19937 random(7);
    for (int i = 0; i < kFiles; ++i) {
      contents.push_back(logText(random));
      // The unnamed stream closes at the end of the statement, so the file is complete before
      // anything reads it.
      std::ofstream(logs / ("log-" + std::to_string(i) + ".txt"), std::ios::binary)
          << contents.back();
      total += contents.back().size();
    }
  }
};

Fixture& fixture() {
  static Fixture made;
  return made;
}

void BM_MakeLogZip(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    const fs::path archive = Ombrel::makeLogZip(f.archives, f.logs, nullptr);
    if (archive.empty()) {
      state.SkipWithError("no archive");
      return;
    }
    // Removal is left out of the time, and it keeps archives from piling up over the iterations.
    state.PauseTiming();
    fs::remove(archive);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.total));
}
BENCHMARK(BM_MakeLogZip)->Unit(benchmark::kMillisecond);

void BM_ZlibSameBytes(benchmark::State& state) {
  Fixture& f = fixture();
  // Room for the worst case of one text, so a single deflate call with Z_FINISH can end the
  // stream.
  std::vector<Bytef> out(compressBound(kFileSize) + 64);
  for (auto _ : state) {
    for (const std::string& content : f.contents) {
      z_stream stream{};
      // Negative window bits select raw deflate, without the zlib header and trailer. The stream
      // is set up anew for each text, as each zip entry is compressed on its own.
      deflateInit2(&stream, kLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
      stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
      stream.avail_in = static_cast<uInt>(content.size());
      stream.next_out = out.data();
      stream.avail_out = static_cast<uInt>(out.size());
      deflate(&stream, Z_FINISH);
      benchmark::DoNotOptimize(stream.total_out);
      // Raw deflate carries no checksum, while a zip entry stores a CRC-32, so its cost is added
      // to the reference.
      benchmark::DoNotOptimize(crc32(0, reinterpret_cast<const Bytef*>(content.data()),
                                     static_cast<uInt>(content.size())));
      deflateEnd(&stream);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.total));
}
BENCHMARK(BM_ZlibSameBytes)->Unit(benchmark::kMillisecond);

}  // namespace
