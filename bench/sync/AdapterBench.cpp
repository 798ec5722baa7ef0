// The adapters at the sizes the synchronisation meets: a settings tree
// under about 300 full rule nodes, array rules of 10,000 and 20,000
// elements (the time should grow linearly), 1, 4 and 16 MiB of service
// JSON read into a tree beside nlohmann-json reading the same text, trees
// written as about 1 MiB of JSON, and JSON
// parsing from one and from four threads (the readers share one lock, so
// four threads take about four times as long per call, not more). Trees
// made are released outside the timed part.
#include <benchmark/benchmark.h>

#include <boost/property_tree/ptree.hpp>
#include <chrono>
#include <malloc.h>
#include <nlohmann/json.hpp>
#include <string>

#include "core/Log.h"
#include "sync/JSONAdapter.h"
#include "sync/TreeAdapter.h"

namespace {

using Tree = boost::property_tree::ptree;
using Ombrel::JSONAdapter;

Tree& rule(Tree& rules, const std::string& key, const std::string& target, const char* type) {
  Tree& node = rules.add_child("node", Tree());
  if (!key.empty()) node.put("<xmlattr>.key", key);
  node.put("<xmlattr>.target", target);
  node.put("<xmlattr>.type", type);
  return node;
}

// 300 rule nodes of the kinds a settings adapter holds, and a device tree
// with a value for each.
struct Settings {
  Tree rules;
  Tree device;
  Settings() {
    for (int i = 0; i < 50; ++i) {
      const std::string n = std::to_string(i);
      const std::string base = "zml.DeviceSettings.Group" + std::to_string(i % 7) + ".";
      rule(rules, base + "Weight" + n, "Settings.Weight" + n, "double")
          .put("<xmlattr>.decimals", "1");
      device.put(base + "Weight" + n, 70.25 + i);
      Tree& speed = rule(rules, base + "Speed" + n, "Settings.Speed" + n, "uint16");
      speed.put("<xmlattr>.unit", "km/h");
      speed.put("<xmlattr>.max", "300");
      device.put(base + "Speed" + n, 3.5 + i);
      rule(rules, base + "Flag" + n, "Settings.Flag" + n, "bool")
          .put("<xmlattr>.converter", "invert");
      device.put(base + "Flag" + n, i % 2);
      rule(rules, base + "Name" + n, "Settings.Name" + n, "string");
      device.put(base + "Name" + n, "name " + n);
      Tree& mapped = rule(rules, base + "Mode" + n, "Settings.Mode" + n, "string");
      for (int v = 0; v < 3; ++v) {
        Tree& value = mapped.add_child("value", Tree());
        value.put("<xmlattr>.source", v);
        value.put("<xmlattr>.target", "mode" + std::to_string(v));
        value.put("<xmlattr>.type", "uint8");
      }
      device.put(base + "Mode" + n, i % 3);
      rule(rules, base + "Limits.Limit[].Value", "Settings.Limit" + n, "uint8")
          .put("<xmlattr>.index", i % 4);
    }
    for (int i = 0; i < 7; ++i)
      for (int l = 0; l < 4; ++l)
        device.add("zml.DeviceSettings.Group" + std::to_string(i) + ".Limits.Limit.Value", 100 + l);
  }
};

// Runs make() once per iteration; the tree it made is released outside the
// timed part (releasing a large tree costs about a third of making it).
template <typename Make>
void timeMaking(benchmark::State& state, Make&& make) {
  Tree kept;
  for (auto _ : state) {
    {
      Tree made = make();
      state.PauseTiming();
      kept.swap(made);
    }
    state.ResumeTiming();
  }
}

void BM_SettingsTreeFormat2(benchmark::State& state) {
  const Settings settings;
  const TreeAdapter adapter("settings", settings.rules, "2");
  for (auto _ : state) {
    Tree target;
    adapter.convert(target, settings.device, false, "user");
    benchmark::DoNotOptimize(target);
  }
  state.counters["rules"] = static_cast<double>(settings.rules.size());
}
BENCHMARK(BM_SettingsTreeFormat2)->Unit(benchmark::kMillisecond);

void BM_ArrayRule(benchmark::State& state) {
  Tree rules;
  Tree& item = rule(rules, "Samples.Value", "Values", "array").add_child("listItem", Tree());
  item.put("<xmlattr>.key", "Value");
  item.put("<xmlattr>.target", "Values");
  item.put("<xmlattr>.type", "double");
  item.put("<xmlattr>.decimals", "2");
  Tree source;
  Tree& values = source.put_child("Samples.Value", Tree());
  for (int i = 0; i < state.range(0); ++i) values.add("Value", 0.001 * i);
  const TreeAdapter adapter("samples", rules, "2");
  timeMaking(state, [&] {
    Tree target;
    adapter.convert(target, source, false, "user");
    return target;
  });
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ArrayRule)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond)->Complexity();

// About mib MiB of JSON: 6,400 objects of mixed members in an array per
// MiB.
std::string serviceJson(int mib = 1) {
  const int moves = 6400 * mib;
  std::string json = "{\"Moves\":[";
  for (int i = 0; i < moves; ++i) {
    if (i) json += ',';
    json += "{\"MoveID\":" + std::to_string(1000000 + i) +
            ",\"Distance\":" + std::to_string(i * 10.25) + ",\"Notes\":\"move number " +
            std::to_string(i) + "\",\"Private\":false,\"Extra\":null,\"Points\":[1,2,3,4.5]," +
            "\"Device\":{\"Model\":\"Quarnel\",\"Serial\":\"" + std::to_string(i) + "\"}}";
  }
  json += "],\"Count\":" + std::to_string(moves) + "}";
  return json;
}

// JSON text to tree at 1, 4 and 16 MiB beside nlohmann-json parsing the
// same text: each iteration does both, one after the other, each from the
// same heap (what each made is released and the memory handed back
// outside the timed parts: the small blocks a large tree leaves behind
// change how fast the next allocations are). The time is the adapter's;
// speed_vs_nlohmann is nlohmann's time over the adapter's (1 or more: the
// adapter is as fast) and ns_per_byte should stay the same at every size.
void BM_JsonToTree(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const std::string json = serviceJson(static_cast<int>(state.range(0)));
  Clock::duration adapter{};
  Clock::duration reference{};
  for (auto _ : state) {
    const auto start = Clock::now();
    Tree made = JSONAdapter::deserializeToPtree(json, false);
    const auto madeAt = Clock::now();
    benchmark::DoNotOptimize(made);
    { Tree released; released.swap(made); }
    malloc_trim(0);
    const auto parseStart = Clock::now();
    nlohmann::json parsed = nlohmann::json::parse(json);
    const auto parsedAt = Clock::now();
    benchmark::DoNotOptimize(parsed);
    parsed = nlohmann::json();
    malloc_trim(0);
    adapter += madeAt - start;
    reference += parsedAt - parseStart;
    state.SetIterationTime(std::chrono::duration<double>(madeAt - start).count());
  }
  const double bytes = static_cast<double>(json.size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * json.size()));
  state.counters["bytes"] = bytes;
  state.counters["speed_vs_nlohmann"] = std::chrono::duration<double>(reference).count() /
                                        std::chrono::duration<double>(adapter).count();
  state.counters["nlohmann_ms"] = benchmark::Counter(
      std::chrono::duration<double, std::milli>(reference).count(), benchmark::Counter::kAvgIterations);
  state.counters["ns_per_byte"] = benchmark::Counter(
      std::chrono::duration<double, std::nano>(adapter).count() / bytes,
      benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_JsonToTree)->Arg(1)->Arg(4)->Arg(16)->UseManualTime()->Unit(benchmark::kMillisecond);

// The cost of the tree's nodes alone: the property tree library copying
// the tree BM_JsonToTree makes, from the same heap as there.
void BM_JsonTreeCopyReference(benchmark::State& state) {
  const Tree made =
      JSONAdapter::deserializeToPtree(serviceJson(static_cast<int>(state.range(0))), false);
  for (auto _ : state) {
    Tree copy(made);
    state.PauseTiming();
    { Tree released; released.swap(copy); }
    malloc_trim(0);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_JsonTreeCopyReference)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

// The two halves of it: the JSON reader alone, and the object to tree.
void BM_JsonReadAlone(benchmark::State& state) {
  const std::string json = serviceJson();
  for (auto _ : state) {
    Util::Json::Value value;
    Util::Json::read(json, value);
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_JsonReadAlone)->Unit(benchmark::kMillisecond);

void BM_ObjectToTree(benchmark::State& state) {
  const JSONAdapter::Object object = JSONAdapter::deserialize(serviceJson());
  timeMaking(state, [&] { return JSONAdapter::convert(object, false); });
}
BENCHMARK(BM_ObjectToTree)->Unit(benchmark::kMillisecond);

// The source written as JSON by the rules, once per iteration.
void timeWriting(benchmark::State& state, const Tree& source, const Tree& rules) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string json =
        JSONAdapter::serialize(JSONAdapter::convert(source, rules, nullptr, false));
    bytes = json.size();
    benchmark::DoNotOptimize(json);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

// A move document's shape written by rules, about 1 MiB of JSON: 300
// typed header members, four sample arrays of 5,000 numbers and four
// compressed, Base64-encoded sample blocks of 230 KiB (the bulky arrays of
// a move go as such texts).
void BM_TreeToJson(benchmark::State& state) {
  Tree rules, source;
  for (int i = 0; i < 300; ++i) {
    const std::string target = "Header" + std::to_string(i % 10) + ".Member" + std::to_string(i);
    const char* types[] = {"uint8", "uint32", "double", "string", "int16"};
    rule(rules, "", target, types[i % 5]);
    source.put(target, i % 5 == 3 ? "text of member " + std::to_string(i) : std::to_string(i * 1.5));
  }
  for (int a = 0; a < 4; ++a) {
    const std::string target = "Samples.Series" + std::to_string(a);
    rule(rules, "", target, "array");
    Tree& values = source.put_child(target, Tree());
    const std::string name = "Series" + std::to_string(a);
    for (int i = 0; i < 5000; ++i) values.add(name, 1000 + (i * 7) % 9000);
    const std::string block = "Blocks.Data" + std::to_string(a);
    rule(rules, "", block, "string");
    std::string base64(230 * 1024, 'A');
    for (std::size_t i = 0; i < base64.size(); ++i)
      base64[i] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"[(i * 37) % 64];
    source.put(block, base64);
  }
  timeWriting(state, source, rules);
}
BENCHMARK(BM_TreeToJson)->Unit(benchmark::kMillisecond);

// The worst case of the same size: one array rule over 200,000 numbers
// (walking that many tree nodes is most of the time).
void BM_TreeArrayToJson(benchmark::State& state) {
  Tree rules, source;
  rule(rules, "", "Samples.Values", "array");
  Tree& values = source.put_child("Samples.Values", Tree());
  for (int i = 0; i < 200000; ++i) values.add("Values", 1000 + i % 9000);
  timeWriting(state, source, rules);
}
BENCHMARK(BM_TreeArrayToJson)->Unit(benchmark::kMillisecond);

void BM_ParseFromThreads(benchmark::State& state) {
  static const std::string json = [] {
    std::string text = "{\"Points\":[";
    for (int i = 0; i < 2000; ++i) text += (i ? "," : "") + std::to_string(i * 0.5);
    return text + "],\"Name\":\"route\"}";
  }();
  for (auto _ : state) benchmark::DoNotOptimize(JSONAdapter::deserializeToPtree(json, false));
}
BENCHMARK(BM_ParseFromThreads)->Threads(1)->Threads(4)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
