// Speed of the markup and JSON decoders and of the markup encoder: a
// synthetic exercise log of sample records (time, heart rate, temperature
// with a modifier, altitude, cadence: 10 bytes each) in chunks of 100
// records, decoded into a tree and into JSON; and a tree of samples (six
// nodes each) encoded into group records. Each runs at a size and twice
// that size; the fitted complexity and the time per record or node show
// whether doubling the input at most about doubles the time. The same
// bytes copied with memcpy are the reference for the decoders, and the
// same tree built straight with push_back the one for the tree decoder.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <boost/property_tree/ptree.hpp>

#include "MemcpyReference.h"
#include "MessageWriter.h"
#include "SampleMessage.h"
#include "vexa/ZmlParser.h"

namespace {

using VexaBench::defineSamples;
using VexaBench::message;
using VexaTestKit::Bytes;

void counters(benchmark::State& state, std::size_t bytes) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetComplexityN(state.range(0));
  state.counters["message_MB"] = static_cast<double>(bytes) / 1e6;
  state.counters["ns_per_item"] =
      benchmark::Counter(static_cast<double>(state.iterations() * state.range(0)),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_DecodeToTree(benchmark::State& state) {
  const Bytes& bytes = message(static_cast<int>(state.range(0)));
  std::size_t samples = 0;
  for (auto _ : state) {
    BZML::ZmlParser parser;
    const boost::property_tree::ptree tree = parser.decode(bytes.data(), bytes.size());
    samples = tree.get_child("Log.Samples").size();
  }
  state.counters["samples"] = static_cast<double>(samples);
  counters(state, bytes.size());
}
BENCHMARK(BM_DecodeToTree)
    ->Arg(100000)
    ->Arg(200000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// The reference beside BM_DecodeToTree: the tree it makes, built straight
// with push_back from texts made beforehand and destroyed, per byte of the
// same message: what the property tree itself costs.
void BM_PtreeReference(benchmark::State& state) {
  const auto records = static_cast<int>(state.range(0));
  const Bytes& bytes = message(records);
  std::vector<std::string> texts;
  for (int i = 0; i < records; ++i) {
    texts.push_back(std::to_string(i));
    texts.push_back(std::to_string(100 + i % 80));
    texts.push_back(std::to_string(20 + i % 5) + "." + std::to_string(i % 10));
    texts.push_back(std::to_string(300 + i % 40));
    texts.push_back("85");
  }
  using Node = boost::property_tree::ptree::value_type;
  const Node sample("Sample", {});
  const Node leaves[] = {{"Time", {}}, {"HR", {}}, {"Temperature", {}}, {"Altitude", {}},
                         {"Cadence", {}}};
  std::size_t samples = 0;
  for (auto _ : state) {
    boost::property_tree::ptree tree;
    boost::property_tree::ptree& log = tree.push_back({"Log", {}})->second;
    boost::property_tree::ptree& list = log.push_back({"Samples", {}})->second;
    std::size_t text = 0;
    for (int i = 0; i < records; ++i) {
      boost::property_tree::ptree& s = list.push_back(sample)->second;
      for (const Node& leaf : leaves) s.push_back(leaf)->second.data() = texts[text++];
    }
    samples = list.size();
  }
  state.counters["samples"] = static_cast<double>(samples);
  counters(state, bytes.size());
}
BENCHMARK(BM_PtreeReference)
    ->Arg(100000)
    ->Arg(200000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// Also prints the page faults and the kernel time per decode: the memory
// of a freed document goes back to the system, and a decode's first
// touches of its pages are part of the time.
void BM_DecodeToJson(benchmark::State& state) {
  const Bytes& bytes = message(static_cast<int>(state.range(0)));
  std::size_t samples = 0;
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  for (auto _ : state) {
    BZML::ZmlParser parser;
    const Util::Json::Value doc = parser.decodeToJson(bytes.data(), bytes.size());
    samples = doc.get_obj().at("Log").get_obj().at("Samples").get_array().size();
  }
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  const auto perDecode = [&state](double total) {
    return total / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  };
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  state.counters["page_faults_per_decode"] =
      perDecode(static_cast<double>(after.ru_minflt - before.ru_minflt));
  state.counters["kernel_ms_per_decode"] =
      perDecode((seconds(after.ru_stime) - seconds(before.ru_stime)) * 1e3);
  state.counters["samples"] = static_cast<double>(samples);
  counters(state, bytes.size());
}
BENCHMARK(BM_DecodeToJson)
    ->Arg(100000)
    ->Arg(200000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// The reference beside the decoders: the same message bytes copied with
// memcpy.
void BM_MemcpyMessage(benchmark::State& state) {
  VexaBench::copyAsReference(state, message(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_MemcpyMessage)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);

// A tree of nodes / 6 samples of five leaves each (whole records).
const boost::property_tree::ptree& tree(int nodes) {
  static std::map<int, boost::property_tree::ptree> made;
  boost::property_tree::ptree& t = made[nodes];
  if (!t.empty()) return t;
  boost::property_tree::ptree& samples = t.put_child("Log.Samples", {});
  for (int i = 0; i < nodes / 6; ++i) {
    boost::property_tree::ptree s;
    s.put("Time", i);
    s.put("HR", 100 + i % 80);
    s.put("Temperature", std::to_string(20 + i % 50) + ".5");
    s.put("Altitude", 300 + i % 40);
    s.put("Cadence", 85);
    samples.push_back({"Sample", s});
  }
  return t;
}

void BM_EncodeTree(benchmark::State& state) {
  const boost::property_tree::ptree& input = tree(static_cast<int>(state.range(0)));
  BZML::ZmlParser parser;
  VexaTestKit::MessageWriter m("0102");
  defineSamples(m);
  parser.decode(m.bytes().data(), m.bytes().size());  // the definitions
  std::uint64_t size = 0;
  for (auto _ : state) size = parser.encode(input, "", 0);
  counters(state, size);
}
BENCHMARK(BM_EncodeTree)
    ->Arg(100000)
    ->Arg(200000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace
