// Building the core's runtime configuration from a large subscription (20,000
// proxies, 200 groups, 30,000 rules, about 10 MiB), beside a plain libyaml
// event parse of the same bytes. The builder runs on every profile switch and
// subscription update; the ratio of the two times says how much the whole
// build (parse, rule assembly, every rewrite, writing the text) costs over
// merely reading the YAML once.
//
// The two are measured in pairs, one right after the other on the same text,
// the order swapped from pair to pair, so that a shared machine's changing
// load falls on both alike; the ratio is the median of the pairs' ratios.

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <time.h>
#include <yaml.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "client-core/config/global_override.hpp"
#include "client-core/config/runtime_config.hpp"
#include "client-core/config/settings.hpp"

namespace {

using vantrell::core::GlobalOverride;
using vantrell::core::ProfileRules;
using vantrell::core::Settings;

constexpr int kProxies = 20000;
constexpr int kGroups = 200;
constexpr int kRules = 30000;

const std::string& subscription() {
  static const std::string text = [] {
    std::string t;
    t.reserve(11 * 1024 * 1024);
    t += "mixed-port: 7890\nallow-lan: true\nmode: rule\nlog-level: info\n";
    t += "dns:\n  enable: true\n  enhanced-mode: fake-ip\n  nameserver:\n    - 223.5.5.5\n";
    t += "  fake-ip-filter:\n    - '*.lan'\n    - +.example.internal\n";
    t += "proxies:\n";
    for (int i = 0; i < kProxies; ++i) {
      switch (i % 3) {
        case 0:
          t += fmt::format(
              "  - name: \"香港 {0:05}\"\n    type: vmess\n    server: hk{0}.example.com\n"
              "    port: {1}\n    uuid: 8d6b3d1e-5a3c-4b1e-9f5e-{0:012}\n    alterId: 0\n"
              "    cipher: auto\n    tls: true\n    skip-cert-verify: false\n    network: ws\n"
              "    ws-opts:\n      path: /ray/{0}\n      headers:\n        Host: "
              "cdn{0}.example.com\n",
              i, 10000 + i % 50000);
          break;
        case 1:
          t += fmt::format(
              "  - name: \"日本 {0:05}\"\n    type: trojan\n    server: jp{0}.example.net\n"
              "    port: 443\n    password: 'p{0:08}secret'\n    sni: jp{0}.example.net\n"
              "    udp: true\n    skip-cert-verify: false\n    alpn:\n      - h2\n"
              "      - http/1.1\n    client-fingerprint: chrome\n    network: grpc\n"
              "    grpc-opts:\n      grpc-service-name: svc{0}\n"
              "    reality-opts:\n      public-key: Z84J2IelR9ch3k8VtlVhhs5ycBUlXA7wHBWcBrjqnAw\n"
              "      short-id: {0:08x}\n    tfo: false\n    ip-version: ipv4-prefer\n",
              i);
          break;
        default:
          t += fmt::format(
              "  - {{name: \"美国 {0:05}\", type: ss, server: 198.51.{1}.{2}, port: 8388, "
              "cipher: aes-256-gcm, password: 's{0:010}', udp: true, plugin: obfs, "
              "plugin-opts: {{mode: tls, host: bing.com}}, ip-version: dual, tfo: false, "
              "dialer-proxy: '', interface-name: '', routing-mark: 0, "
              "smux: {{enabled: false, protocol: smux, max-connections: 4, min-streams: 4}}}}\n",
              i, (i / 256) % 256, i % 256);
          break;
      }
    }
    t += "proxy-groups:\n";
    for (int g = 0; g < kGroups; ++g) {
      t += fmt::format("  - name: 分组 {0:03}\n    type: {1}\n", g,
                       g % 4 == 0 ? "select" : (g % 4 == 1 ? "url-test" : "fallback"));
      if (g % 4 != 0) {
        t += "    url: https://www.gstatic.com/generate_204\n    interval: 300\n";
      }
      t += "    proxies:\n";
      for (int k = 0; k < 150; ++k) {
        const int i = (g * 150 + k) % kProxies;
        const char* region = i % 3 == 0 ? "香港" : (i % 3 == 1 ? "日本" : "美国");
        t += fmt::format("      - \"{} {:05}\"\n", region, i);
      }
    }
    t += "rules:\n";
    for (int r = 0; r < kRules - 1; ++r) {
      switch (r % 5) {
        case 0:
          t += fmt::format("  - DOMAIN-SUFFIX,site{}.static-content.example.com,分组 {:03}\n", r,
                           r % kGroups);
          break;
        case 1:
          t += fmt::format("  - DOMAIN,host{}.downloads.mirror.example.org,DIRECT\n", r);
          break;
        case 2:
          t += fmt::format("  - IP-CIDR,10.{}.{}.0/24,REJECT,no-resolve\n", (r / 256) % 256,
                           r % 256);
          break;
        case 3:
          t += fmt::format("  - DOMAIN-KEYWORD,tracking-keyword-{},分组 {:03}\n", r, r % kGroups);
          break;
        default:
          t += fmt::format("  - GEOSITE,category-{},DIRECT\n", r);
          break;
      }
    }
    t += "  - MATCH,分组 000\n";
    if (t.size() > 10 * 1024 * 1024) {
      std::fprintf(stderr, "the generated subscription is %zu bytes, above the 10 MiB limit\n",
                   t.size());
      std::abort();
    }
    return t;
  }();
  return text;
}

Settings bench_settings() {
  Settings s;
  s.secret = "benchmark-secret";
  s.direct_download_port = 17897;
  s.global_override_enabled = true;
  s.fake_ip_exclusions = {"+.corp.example"};
  return s;
}

ProfileRules bench_rules() {
  ProfileRules rules;
  rules.enabled = {true, true, false, false, true};
  rules.custom = {
      {"0f8fad5b-d9cb-469f-a165-70867728950e", "DOMAIN-SUFFIX,custom.example,DIRECT", true},
      {"7c9e6679-7425-40de-944b-e07fc1f90ae7", "DOMAIN,site5.example.com,REJECT", true},
      {"16fd2706-8baf-433b-82eb-8c7fada847da", "DOMAIN-SUFFIX,site0.example.com,分组 000", true},
  };
  rules.order = {"c:7c9e6679-7425-40de-944b-e07fc1f90ae7", "q:4"};
  return rules;
}

GlobalOverride bench_override() {
  auto parsed = vantrell::core::parse_global_override(
      "rule-providers:\n  corp:\n    type: file\n    behavior: classical\n"
      "    path: ruleset/corp.yaml\n"
      "prepend-rules:\n  - RULE-SET,corp,DIRECT\n"
      "append-rules:\n  - DOMAIN-SUFFIX,late.example,分组 001\n");
  if (!parsed) {
    std::fprintf(stderr, "%s\n", parsed.error().chain_text().c_str());
    std::abort();
  }
  return *parsed;
}

// The events of one plain libyaml parse of `text`; none when libyaml refuses it.
std::optional<std::size_t> plain_libyaml_parse(const std::string& text) {
  yaml_parser_t parser;
  if (!yaml_parser_initialize(&parser)) return std::nullopt;
  yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(text.data()),
                               text.size());
  std::optional<std::size_t> events = 0;
  for (bool done = false; !done;) {
    yaml_event_t event;
    if (!yaml_parser_parse(&parser, &event)) {
      events.reset();
      break;
    }
    done = event.type == YAML_STREAM_END_EVENT;
    yaml_event_delete(&event);
    ++*events;
  }
  yaml_parser_delete(&parser);
  return events;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// Both clocks: the wall clock, and the thread's CPU time, which a busy
// machine's other work does not lengthen.
struct Stopwatch {
  std::chrono::steady_clock::time_point wall = std::chrono::steady_clock::now();
  double cpu = cpu_ms();

  static double cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
  }
  double wall_ms() const {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall)
        .count();
  }
  double cpu_spent_ms() const { return cpu_ms() - cpu; }
};

struct PairTimes {
  std::vector<double> parse_ms;
  std::vector<double> build_ms;
  std::vector<double> ratio;
  std::vector<double> cpu_ratio;
};

PairTimes& pair_times() {
  static PairTimes times;
  return times;
}

// One iteration is one pair: a plain parse and a whole build of the same text.
void BM_BuildBesideParse(benchmark::State& state) {
  const std::string& text = subscription();
  const Settings settings = bench_settings();
  const std::optional<ProfileRules> rules = bench_rules();
  const std::optional<GlobalOverride> override = bench_override();
  PairTimes& times = pair_times();
  times = {};
  std::size_t size = 0;
  bool parse_first = true;
  for (auto _ : state) {
    double parse_ms = 0;
    double build_ms = 0;
    double parse_cpu_ms = 0;
    double build_cpu_ms = 0;
    for (int step = 0; step < 2; ++step) {
      const Stopwatch watch;
      if ((step == 0) == parse_first) {
        auto events = plain_libyaml_parse(text);
        parse_ms = watch.wall_ms();
        parse_cpu_ms = watch.cpu_spent_ms();
        if (!events) {
          state.SkipWithError("libyaml refused the subscription");
          return;
        }
        benchmark::DoNotOptimize(events);
      } else {
        auto built = vantrell::core::build_runtime_config(text, settings, rules, false, override);
        build_ms = watch.wall_ms();
        build_cpu_ms = watch.cpu_spent_ms();
        if (!built) {
          state.SkipWithError(built.error().chain_text().c_str());
          return;
        }
        size = built->size();
        benchmark::DoNotOptimize(built);
      }
    }
    parse_first = !parse_first;
    times.parse_ms.push_back(parse_ms);
    times.build_ms.push_back(build_ms);
    times.ratio.push_back(build_ms / parse_ms);
    times.cpu_ratio.push_back(build_cpu_ms / parse_cpu_ms);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["parse_ms"] = median(times.parse_ms);
  state.counters["build_ms"] = median(times.build_ms);
  state.counters["build/parse"] = median(times.ratio);
  state.counters["build/parse_cpu"] = median(times.cpu_ratio);
  state.counters["output_bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_BuildBesideParse)->Unit(benchmark::kMillisecond)->MinTime(15.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::printf("subscription: %zu bytes, %d proxies, %d groups, %d rules\n", subscription().size(),
              kProxies, kGroups, kRules);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const PairTimes& times = pair_times();
  if (!times.ratio.empty()) {
    std::printf(
        "%zu interleaved pairs: plain libyaml parse %.1f ms, runtime configuration build %.1f ms "
        "(medians)\nbuild / parse, median of the pairs: %.2f in wall time, %.2f in thread CPU "
        "time (goal: at most 2.0)\n",
        times.ratio.size(), median(times.parse_ms), median(times.build_ms), median(times.ratio),
        median(times.cpu_ratio));
  }
  return 0;
}
