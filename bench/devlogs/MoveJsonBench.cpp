// The move JSON of a 10-hour exercise recorded at 1 Hz (a data sample and
// a GPS sample each second, some with laps), written by
// Logging::JSONHelper::serializeMove; and the compressed block alone, gzip
// and Base64 of the sample sets' text, beside zlib's compress2 at level 6
// on the same text.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <boost/property_tree/ptree.hpp>
#include <string>
#include <vector>

#include "common/Codecs.h"
#include "core/Log.h"
#include "devlogs/JSONHelper.h"
#include "sync/JSONAdapter.h"
#include "sync/ServiceAdapterFactory.h"

namespace {

namespace pt = boost::property_tree;

// Both fixtures below use this length: the log gets two samples for each of these seconds, the
// compressed text one set, so the rate counter of the move benchmark doubles it.
constexpr unsigned kTenHours = 36000;

// Each node row pairs a key of the log with the name and type it takes in the move. The Sample
// rows cover the data samples' keys; Latitude, Longitude and GPSAltitude of the GPS samples have
// no row.
constexpr const char kMoveRules[] = R"(<adapters><any name="Kestrova">
<tree name="move" format="2">
<node key="Duration" target="Duration" type="double"/>
<node key="Distance" target="Distance" type="uint32"/>
<node key="DeviceName" target="DeviceName" type="string"/>
<node key="DeviceSerialNumber" target="DeviceSerialNumber" type="string"/>
</tree>
<tree name="Sample" format="2">
<node key="Time" target="LocalTime" type="string"/>
<node key="HR" target="HeartRate" type="uint32"/>
<node key="Speed" target="Speed" type="double"/>
<node key="Distance" target="Distance" type="uint32"/>
<node key="Altitude" target="Altitude" type="double"/>
</tree>
</any></adapters>)";

// Pads to two digits but never cuts, so a number from 100 up would come out longer; the callers
// pass hours, minutes, seconds and a day number.
std::string twoDigits(unsigned n) { return (n < 10 ? "0" : "") + std::to_string(n); }

// 2014-05-01T08:00:00Z plus the seconds, as the GPS writes its UTC.
std::string utcText(unsigned seconds) {
  // The hour may pass 23, and h / 24 then carries into the day: 35999 seconds give 17:59:59 on the
  // 1st, 57600 give h = 24 and so 00:00:00 on the 2nd. There is no carry into the month.
  const unsigned h = 8 + seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
  return "2014-05-" + twoDigits(1 + h / 24) + "T" + twoDigits(h % 24) + ":" + twoDigits(m) + ":" +
         twoDigits(s) + "Z";
}

// Built on the first call and then shared, hence const: whoever changes the log must work on a
// copy.
const pt::ptree& tenHourLog() {
  static const pt::ptree log = [] {
    pt::ptree tree;
    tree.put("Header.DateTime", "2014-05-01T10:00:00");
    tree.put("Header.Duration", kTenHours);
    tree.put("Header.Distance", 100000);
    pt::ptree& samples = tree.put_child("Samples", pt::ptree());
    for (unsigned i = 0; i < kTenHours; ++i) {
      pt::ptree data;
      // The quarter and half second offsets keep the 72000 samples in rising time order, each
      // second's data sample before its GPS sample.
      data.put("Time", i + 0.25);
      data.put("HR", 120 + i % 40);
      data.put("Speed", 3.0 + (i % 17) * 0.1);
      data.put("Distance", i * 3);
      data.put("Altitude", 100 + i % 50);
      // True at 599, 1199 and so on up to 35999, which makes 60 laps. The dotted path creates the
      // Events and Lap nodes on the way.
      if (i % 600 == 599) data.put("Events.Lap.Type", "Distance");
      // add_child appends even when the key exists; put_child would replace the one Sample node
      // each time.
      samples.add_child("Sample", data);
      pt::ptree gps;
      gps.put("Time", i + 0.5);
      gps.put("Latitude", 1.05 + i * 1e-7);
      gps.put("Longitude", 0.43 + i * 1e-7);
      gps.put("GPSAltitude", 100);
      gps.put("EHPE", 4);
      gps.put("UTC", utcText(i));
      samples.add_child("Sample", gps);
    }
    return tree;
  }();
  return log;
}

// The move rules of the benchmarks.
const ServiceAdapterFactory* rules() {
  // Never deleted, so the pointer handed to a helper stays valid until the program ends.
  static ServiceAdapterFactory* const made = [] {
    auto* factory = new ServiceAdapterFactory;
    factory->init(std::string(kMoveRules));
    return factory;
  }();
  return made;
}

void setUp() { Holvine::setDebugLevel(LOG_LEVEL_INFO); }

void BM_SerializeMoveTenHours(benchmark::State& state) {
  setUp();
  const Logging::JSONHelper helper(rules());
  std::size_t length = 0;
  for (auto _ : state) {
    state.PauseTiming();
    pt::ptree log = tenHourLog();  // the writer empties the samples it converts
    state.ResumeTiming();
    std::string name;
    length = helper.serializeMove(log, name, "Bench watch", "BENCH0001", "", false, true).size();
    state.PauseTiming();
    // Emptied while the clock is stopped, so that the destructor at the end of the iteration has
    // next to nothing left to free.
    log.clear();
    state.ResumeTiming();
  }
  state.counters["json_bytes"] = static_cast<double>(length);
  state.counters["samples/s"] = benchmark::Counter(2.0 * kTenHours,
                                                   benchmark::Counter::kIsIterationInvariantRate);
}

// The sample sets' compact text of the 10-hour log.
const std::string& sampleSetsText() {
  // Only the minutes and seconds follow the index, so the time texts repeat every 3600 sets while
  // Distance keeps growing.
  static const std::string text = [] {
    Util::Json::Array sets;
    for (unsigned i = 0; i < kTenHours; ++i) {
      Util::Json::Object set;
      set["LocalTime"] = "2014-05-01T10:" + twoDigits(i / 60 % 60) + ":" + twoDigits(i % 60);
      set["HeartRate"] = 120 + i % 40;
      set["Speed"] = 3.0 + (i % 17) * 0.1;
      set["Distance"] = i * 3;
      sets.emplace_back(std::move(set));
    }
    return Ombrel::JSONAdapter::serialize(sets);
  }();
  return text;
}

void BM_GzipAndBase64OfSampleSets(benchmark::State& state) {
  const std::string& text = sampleSetsText();
  std::size_t size = 0;
  for (auto _ : state) {
    // Level 6 matches the compress2 benchmark below. Base64 writes four characters for three
    // bytes, so coded_bytes is about a third above the compressed size and not directly comparable
    // with compressed_bytes.
    const std::string coded = Util::Base64::encode(Util::Gzip::compress(text, 6));
    size = coded.size();
    benchmark::DoNotOptimize(coded.data());
  }
  state.counters["text_bytes"] = static_cast<double>(text.size());
  state.counters["coded_bytes"] = static_cast<double>(size);
}

void BM_ZlibCompress2OfSampleSets(benchmark::State& state) {
  const std::string& text = sampleSetsText();
  // compressBound gives the worst-case size for this input, so one buffer made outside the timing
  // serves every iteration.
  std::vector<Bytef> out(compressBound(static_cast<uLong>(text.size())));
  uLongf size = 0;
  for (auto _ : state) {
    // compress2 reads size as the room in the buffer and overwrites it with the compressed length,
    // so it has to be set again before each call.
    size = static_cast<uLongf>(out.size());
    compress2(out.data(), &size, reinterpret_cast<const Bytef*>(text.data()),
              static_cast<uLong>(text.size()), 6);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["text_bytes"] = static_cast<double>(text.size());
  state.counters["compressed_bytes"] = static_cast<double>(size);
}

BENCHMARK(BM_SerializeMoveTenHours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GzipAndBase64OfSampleSets)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibCompress2OfSampleSets)->Unit(benchmark::kMillisecond);

}  // namespace
