// The YAML source view over large profiles: the masked view of a
// 20,000-node profile beside the bare libyaml event parse of the same text
// (goal: at most twice the parse), the runtime view's re-indentation with the
// masking, and a whole request on a 10 MiB profile file (read in chunks,
// masked, hashed, one page cut; goal: well under a second).
//
// After Google Benchmark's cases the masked view and the bare parse are
// timed again in interleaved pairs, the order swapped from pair to pair, and
// the median of the pairs' ratios is printed, so that a shared machine's
// changing load falls on both alike.

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "client-core/config/source_mask.hpp"
#include "client-core/config/source_view.hpp"
#include "client-core/yaml/yaml_events.hpp"
#include "subscription_body.hpp"

namespace {

namespace core = vantrell::core;

constexpr int kNodes = 20000;
constexpr int kGroups = 20;
constexpr char kSecret[] = "0b9e5f3c-8a51-4d3e-9a57-3f0f0b8c2d11";

// A profile whose nodes carry credentials in block and flow style.
std::string profile(int nodes) {
  std::string text = "mixed-port: 7890\nsecret: " + std::string(kSecret) + "\n";
  text += vantrell::bench::regional_subscription(nodes, kGroups);
  return text;
}

const std::string& twenty_thousand() {
  static const std::string text = profile(kNodes);
  return text;
}

core::SourceRequest first_page(core::SourceView view) {
  return core::SourceRequest{"p", view, false, core::source_position::From{0}, std::nullopt};
}

std::size_t bare_parse(std::string_view text) {
  auto parser = core::YamlEventParser::open(text).value();
  core::YamlEventRef event;
  std::size_t events = 0;
  while (parser.next(event) && event.kind != core::YamlEventKind::stream_end)
    ++events;
  return events;
}

std::size_t masked_view(std::string_view text, core::SourceView view) {
  auto page = core::build_source_page(text, kSecret, first_page(view), false, {});
  if (!page) std::abort();
  return page->text.size();
}

void BM_BareEventParse(benchmark::State& state) {
  const std::string& text = twenty_thousand();
  for (auto _ : state)
    benchmark::DoNotOptimize(bare_parse(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_BareEventParse)->Unit(benchmark::kMillisecond);

void BM_MaskedView(benchmark::State& state) {
  const std::string& text = twenty_thousand();
  for (auto _ : state)
    benchmark::DoNotOptimize(masked_view(text, core::SourceView::original));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_MaskedView)->Unit(benchmark::kMillisecond);

void BM_RuntimeView(benchmark::State& state) {
  const std::string& text = twenty_thousand();
  for (auto _ : state)
    benchmark::DoNotOptimize(masked_view(text, core::SourceView::runtime));
}
BENCHMARK(BM_RuntimeView)->Unit(benchmark::kMillisecond);

// The largest saved profile: as many nodes as stay within 10 MiB.
const std::filesystem::path& ten_mib_file() {
  static const std::filesystem::path path = [] {
    int nodes = 60000;
    std::string text = profile(nodes);
    while (text.size() < core::kSavedYamlLimit - 200 * 1024) {
      nodes += 2000;
      text = profile(nodes);
    }
    while (text.size() > core::kSavedYamlLimit) {
      nodes -= 500;
      text = profile(nodes);
    }
    const auto p = std::filesystem::current_path() /
                   fmt::format("source-view-bench-{}.yaml", static_cast<int>(::getpid()));
    std::ofstream(p, std::ios::binary) << text;
    std::fprintf(stderr, "10 MiB profile: %d nodes, %zu bytes\n", nodes, text.size());
    return p;
  }();
  return path;
}

void BM_OpenTenMiBProfile(benchmark::State& state) {
  const auto& path = ten_mib_file();
  for (auto _ : state) {
    auto saved = core::read_saved_yaml(path, false).value();
    auto text = core::read_source_text(std::move(saved), {}).value();
    auto page = core::build_source_page(text.text().value(), kSecret,
                                        first_page(core::SourceView::original), false, {});
    if (!page) std::abort();
    benchmark::DoNotOptimize(page->revision);
  }
}
BENCHMARK(BM_OpenTenMiBProfile)->Unit(benchmark::kMillisecond)->UseRealTime();

double seconds_of(auto&& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void print_pair_ratio() {
  const std::string& text = twenty_thousand();
  std::vector<double> ratios, parses, views;
  for (int pair = 0; pair < 15; ++pair) {
    double parse = 0, view = 0;
    auto time_parse = [&] {
      parse = seconds_of([&] { benchmark::DoNotOptimize(bare_parse(text)); });
    };
    auto time_view = [&] {
      view = seconds_of(
          [&] { benchmark::DoNotOptimize(masked_view(text, core::SourceView::original)); });
    };
    if (pair % 2) {
      time_parse();
      time_view();
    } else {
      time_view();
      time_parse();
    }
    ratios.push_back(view / parse);
    parses.push_back(parse);
    views.push_back(view);
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  std::printf(
      "\n%d-node profile (%zu bytes): bare parse %.1f ms, masked view %.1f ms, "
      "median ratio of %zu pairs %.2f (goal <= 2)\n",
      kNodes, text.size(), median(parses) * 1e3, median(views) * 1e3, ratios.size(),
      median(ratios));
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  print_pair_ratio();
  benchmark::Shutdown();
  std::error_code ec;
  std::filesystem::remove(ten_mib_file(), ec);
  return 0;
}
