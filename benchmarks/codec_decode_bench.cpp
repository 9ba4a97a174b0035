// Decoding a large controller-style proxies reply (20,000 proxy records,
// about 8 MiB) into typed records with the record codec, beside a DOM parse of
// the same bytes with nlohmann::json. Prints both throughputs and their ratio.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "client-core/codec/json.hpp"

namespace {

struct BenchDelay {
  std::uint32_t delay = 0;
};

struct BenchProxy {
  std::string type;
  std::string now;
  std::string test_url;
  std::string expected_status;
  std::string fixed;
  std::vector<std::string> all;
  std::vector<BenchDelay> history;
};

struct BenchDocument {
  std::map<std::string, BenchProxy, std::less<>> proxies;
};

}  // namespace

template <>
struct vantrell::core::codec::RecordDescription<BenchDelay> {
  static constexpr std::string_view name = "Delay";
  static constexpr auto fields = std::make_tuple(field<&BenchDelay::delay>("delay").defaulted());
};

template <>
struct vantrell::core::codec::RecordDescription<BenchProxy> {
  static constexpr std::string_view name = "Proxy";
  static constexpr auto fields = std::make_tuple(
      field<&BenchProxy::type>("type").defaulted(), field<&BenchProxy::now>("now").defaulted(),
      field<&BenchProxy::test_url>("testUrl").defaulted(),
      field<&BenchProxy::expected_status>("expectedStatus").defaulted(),
      field<&BenchProxy::fixed>("fixed").defaulted(), field<&BenchProxy::all>("all").defaulted(),
      field<&BenchProxy::history>("history").defaulted());
};

template <>
struct vantrell::core::codec::RecordDescription<BenchDocument> {
  static constexpr std::string_view name = "Document";
  static constexpr auto fields =
      std::make_tuple(field<&BenchDocument::proxies>("proxies").defaulted());
};

namespace {

std::string make_reply(int proxies, int groups) {
  std::string out = "{\"proxies\":{";
  for (int i = 0; i < proxies; ++i) {
    if (i) out += ',';
    out += fmt::format(
        R"("节点-{0:05} 香港 HK":{{"alive":true,"dialer-proxy":"","extra":{{}},"hidden":false,)"
        R"("history":[{{"time":"2026-12-17T09:00:{1:02}.123456789+08:00","delay":{2}}},)"
        R"({{"time":"2026-12-17T09:05:{1:02}.123456789+08:00","delay":{3}}}],"icon":"","id":"",)"
        R"("interface":"","mptcp":false,"name":"节点-{0:05} 香港 HK","routing-mark":0,)"
        R"("smux":false,"tfo":false,"type":"Shadowsocks","udp":true,"uot":false,"xudp":false,)"
        R"("provider-name":"subscription-a","testUrl":"https://www.gstatic.com/generate_204"}})",
        i, i % 60, 100 + i % 400, 90 + i % 300);
  }
  for (int g = 0; g < groups; ++g) {
    out += fmt::format(R"(,"group-{0}":{{"alive":true,"all":[)", g);
    for (int m = 0; m < 100; ++m) {
      if (m) out += ',';
      out += fmt::format(R"("节点-{:05} 香港 HK")", (g * 100 + m) % proxies);
    }
    out += fmt::format(
        R"(],"expectedStatus":"*","fixed":"","hidden":false,"history":[],"name":"group-{0}",)"
        R"("now":"节点-00001 香港 HK","testUrl":"https://www.gstatic.com/generate_204",)"
        R"("type":"Selector","udp":true}})",
        g);
  }
  out += "}}";
  return out;
}

const std::string& reply() {
  static const std::string text = make_reply(20000, 200);
  return text;
}

void BM_TypedDecode(benchmark::State& state) {
  const std::string& text = reply();
  for (auto _ : state) {
    auto doc = vantrell::core::decode_json<BenchDocument>(text);
    if (!doc) state.SkipWithError(doc.error().text().c_str());
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_TypedDecode)->Unit(benchmark::kMillisecond);

void BM_NlohmannDom(benchmark::State& state) {
  const std::string& text = reply();
  for (auto _ : state) {
    auto doc = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_NlohmannDom)->Unit(benchmark::kMillisecond);

template <class F>
double best_seconds(F&& f, int rounds) {
  double best = 1e9;
  for (int i = 0; i < rounds; ++i) {
    auto start = std::chrono::steady_clock::now();
    f();
    std::chrono::duration<double> d = std::chrono::steady_clock::now() - start;
    best = std::min(best, d.count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  const std::string& text = reply();
  double mib = static_cast<double>(text.size()) / (1024.0 * 1024.0);
  double typed = best_seconds(
      [&] { benchmark::DoNotOptimize(vantrell::core::decode_json<BenchDocument>(text)); }, 5);
  double dom = best_seconds([&] { benchmark::DoNotOptimize(nlohmann::json::parse(text)); }, 5);
  fmt::print("\nreply: {:.2f} MiB, 20000 proxies + 200 groups\n", mib);
  fmt::print("typed decode (record codec): {:.1f} MiB/s\n", mib / typed);
  fmt::print("DOM parse (nlohmann::json):  {:.1f} MiB/s\n", mib / dom);
  fmt::print("ratio typed/DOM throughput:  {:.2f}\n", dom / typed);
  return 0;
}
