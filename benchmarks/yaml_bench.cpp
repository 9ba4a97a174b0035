// Reading and writing a subscription-sized YAML document (about 10 MiB, the
// largest profile the store accepts).

#include <benchmark/benchmark.h>

#include <string>

#include "client-core/yaml/yaml_events.hpp"
#include "client-core/yaml/yaml_reader.hpp"
#include "client-core/yaml/yaml_writer.hpp"

namespace {

const std::string& subscription() {
  static const std::string text = [] {
    std::string t = "proxies:\n";
    for (int i = 0; t.size() < 10 * 1024 * 1024 - 512; ++i) {
      t += "  - name: \"节点 " + std::to_string(i) + "\"\n";
      t += "    type: vmess\n    server: node" + std::to_string(i) + ".example.com\n";
      t += "    port: 443\n    uuid: 8d6b3d1e-5a3c-4b1e-9f5e-2c7d9a4b6e1f\n";
      t += "    tls: true\n    network: ws\n    ws-opts: {path: /ray, headers: {Host: "
           "cdn.example.com}}\n";
    }
    return t;
  }();
  return text;
}

// The event stream as the reader takes it: texts not copied, marks converted
// only on request.
void BM_EventParser(benchmark::State& state) {
  const std::string& text = subscription();
  for (auto _ : state) {
    auto parser = vantrell::core::YamlEventParser::open(text);
    if (!parser) {
      state.SkipWithError(parser.error().text().c_str());
      return;
    }
    vantrell::core::YamlEventRef e;
    std::size_t n = 0;
    for (;;) {
      if (auto r = parser->next(e); !r) {
        state.SkipWithError(r.error().text().c_str());
        return;
      }
      if (e.kind == vantrell::core::YamlEventKind::stream_end) break;
      ++n;
    }
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_EventParser)->Unit(benchmark::kMillisecond);

void BM_ParseYaml(benchmark::State& state) {
  const std::string& text = subscription();
  for (auto _ : state) {
    auto doc = vantrell::core::parse_yaml_mapping(text);
    if (!doc) {
      state.SkipWithError(doc.error().text().c_str());
      return;
    }
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseYaml)->Unit(benchmark::kMillisecond);

// Throughput in bytes of YAML written.
void BM_EmitYaml(benchmark::State& state) {
  auto doc = vantrell::core::parse_yaml_mapping(subscription());
  if (!doc) {
    state.SkipWithError(doc.error().text().c_str());
    return;
  }
  std::size_t written = 0;
  for (auto _ : state) {
    auto text = vantrell::core::emit_yaml(*doc);
    if (!text) {
      state.SkipWithError(text.error().message().c_str());
      return;
    }
    written += text->size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(written));
}
BENCHMARK(BM_EmitYaml)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
