// The presentation pass and the UI binding of its snapshots, over a large
// state: 200 proxy groups of 100 nodes (20,000 nodes), 10,000 connections,
// 30,000 rules and 500 log lines.
//
// Host side, for the proxies (1), connections (3) and rules (4) pages: one
// pass plus its snapshot encode (`SnapshotUpdate` payload), as the host runs
// it after every event:
//   BM_FirstPass/<page>          a fresh record and page lists, empty caches
//                                (goal: under 50 ms)
//   BM_OneNodeDelayChanged/<page> one shown node's delay changed, the node
//                                lists dropped as the controller drops them
//                                (goal: under 3 ms)
//   BM_UnchangedPass/<page>      nothing changed (goal: under 1 ms)
//   BM_OneConnectionChanged/<sort> connections page, a new sample in which
//                                one connection's rates changed (the
//                                per-second update), unsorted and sorted by
//                                download rate
// UI side (the UI process's decode and `bind_snapshot` into `AppState`):
//   BM_UiFirstSnapshot/<page>    the first snapshot into fresh models
//   BM_UiConnectionsUpdate       the per-second connections update: one
//                                changed connection (goal: under 16 ms)
// The "snapshot_bytes" counter is the encoded payload's size.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdio>
#include <memory>

#include "desktop-protocol/messages/messages.hpp"
#include "desktop/application/application.hpp"
#include "desktop/presentation/presentation.hpp"

// Qt last: its `emit` keyword would rewrite the host's task header.
#include <QGuiApplication>

#include "client-ui/state/app_state.hpp"
#include "desktop-ui/binding/snapshot_binding.hpp"

namespace {

namespace protocol = vantrell::protocol;
using vantrell::desktop::Application;

constexpr int kGroups = 200;
constexpr int kNodesPerGroup = 100;
constexpr int kConnections = 10'000;
constexpr int kRules = 30'000;
constexpr int kLogLines = 500;

std::string node_name(int i) {
  return fmt::format("香港 {:05} · IPLC", i);
}

std::unique_ptr<Application> big_application(std::uint8_t page) {
  auto app = std::make_unique<Application>(vantrell::desktop::Services{});
  vantrell::desktop::StatusSnapshot status;
  status.running = true;
  status.mode = "rule";
  for (int g = 0; g < kGroups; ++g) {
    vantrell::desktop::ProxyGroupStatus group{.type = "Selector"};
    for (int n = 0; n < kNodesPerGroup; ++n) {
      const int i = g * kNodesPerGroup + n;
      group.members.push_back(node_name(i));
      status.proxies[node_name(i)] = vantrell::desktop::ProxyRecord{
          .type = "Shadowsocks",
          .delay_ms = static_cast<std::uint32_t>(i % 7 == 0 ? 0 : 40 + i % 900)};
    }
    group.selected = group.members.front();
    status.groups[fmt::format("group-{:03}", g)] = std::move(group);
  }
  status.active_group = "group-000";
  for (int c = 0; c < kConnections; ++c) {
    status.connections.push_back(vantrell::desktop::ConnectionStatus{
        .id = fmt::format("{:08x}-conn", c),
        .start = "2024-05-01T10:00:00.123Z",
        .upload = 1000ULL * static_cast<unsigned>(c),
        .download = 50000ULL * static_cast<unsigned>(c),
        .upload_rate = static_cast<std::uint64_t>(c % 13) * 100,
        .download_rate = static_cast<std::uint64_t>(c % 17) * 1000,
        .host = fmt::format("host-{}.example.com", c),
        .destination_ip = "203.0.113.7",
        .destination_port = "443",
        .network = "tcp",
        .chains = {node_name(c % 20000), "group-000"},
        .rule = "DomainSuffix",
        .rule_payload = "example.com"});
  }
  status.connection_count = kConnections;
  for (int l = 0; l < kLogLines; ++l)
    status.logs.push_back(
        fmt::format("time=\"2024-05-01T10:00:{:02}Z\" level=info msg=\"[TCP] "
                    "127.0.0.1:{} --> host-{}.example.com:443 match "
                    "DomainSuffix using group-000\"",
                    l % 60, 40000 + l, l));
  app->status = std::move(status);
  app->core_running = true;
  for (int r = 0; r < kRules; ++r) {
    app->rules_page.rows.push_back(vantrell::core::RuleRow{
        .id = fmt::format("s:{}", r),
        .raw = fmt::format("DOMAIN-SUFFIX,site-{}.example,group-{:03}", r, r % kGroups),
        .source = vantrell::core::RuleSource::subscription,
        .enabled = true});
  }
  // The user opened the active group and three more.
  for (const char* group : {"group-000", "group-001", "group-002", "group-003"})
    app->expanded_groups.insert(group);
  app->node_sort = 0;
  app->window_shown = true;
  app->page = page;
  return app;
}

// The host's record, lists and last payload for one application.
struct Host {
  std::unique_ptr<Application> app;
  protocol::ContractState state = protocol::new_contract_state();
  protocol::SharedModels models = protocol::new_shared_models();
  std::chrono::steady_clock::time_point now{std::chrono::hours(1000)};

  explicit Host(std::uint8_t page) : app(big_application(page)) {
    protocol::set_contract_models(models, state);
  }

  void fresh_record() {
    state = protocol::new_contract_state();
    models = protocol::new_shared_models();
    protocol::set_contract_models(models, state);
    app->group_rows_cache.clear();
    app->connection_order_cache.reset();
  }

  // One pass and its encoded snapshot.
  protocol::Bytes publish() {
    vantrell::desktop::present(*app, state, models, now);
    protocol::HostMessage message =
        protocol::host_message::SnapshotUpdate{.snapshot = protocol::take_contract_snapshot(state)};
    auto bytes = protocol::encode_host_message(message);
    if (!bytes) std::abort();
    return std::move(*bytes);
  }
};

void report(benchmark::State& state, const protocol::Bytes& bytes) {
  state.counters["snapshot_bytes"] = static_cast<double>(bytes.size());
}

void BM_FirstPass(benchmark::State& state) {
  Host host(static_cast<std::uint8_t>(state.range(0)));
  protocol::Bytes bytes;
  for (auto _ : state) {
    state.PauseTiming();
    host.fresh_record();
    state.ResumeTiming();
    bytes = host.publish();
  }
  report(state, bytes);
}

void BM_OneNodeDelayChanged(benchmark::State& state) {
  Host host(static_cast<std::uint8_t>(state.range(0)));
  host.publish();
  std::uint32_t delay = 100;
  protocol::Bytes bytes;
  for (auto _ : state) {
    delay = delay == 100 ? 200 : 100;
    host.app->node_delays[node_name(5)] = vantrell::desktop::NodeDelay{.delay_ms = delay};
    host.app->group_rows_cache.clear();
    bytes = host.publish();
  }
  report(state, bytes);
}

void BM_UnchangedPass(benchmark::State& state) {
  Host host(static_cast<std::uint8_t>(state.range(0)));
  protocol::Bytes bytes = host.publish();
  for (auto _ : state)
    bytes = host.publish();
  report(state, bytes);
}

// A new sample of the connections: the first connection's rates change.
void next_sample(Host& host, std::uint64_t tick) {
  host.app->status->connections.front().upload_rate = tick % 2 == 0 ? 1000 : 2000;
  host.app->connection_order_cache.reset();
}

void BM_OneConnectionChanged(benchmark::State& state) {
  Host host(3);
  host.app->connection_sort = vantrell::desktop::ConnectionSort{
      .descending = true, .column = static_cast<std::uint8_t>(state.range(0))};
  host.publish();
  std::uint64_t tick = 0;
  protocol::Bytes bytes;
  for (auto _ : state) {
    next_sample(host, ++tick);
    bytes = host.publish();
  }
  report(state, bytes);
}

// ---- UI side ----------------------------------------------------------------

void bind(const protocol::Bytes& bytes, vantrell::ui::AppState& app_state,
          vantrell::ui::UiModels& models) {
  auto message = protocol::decode_host_message(bytes);
  if (!message) std::abort();
  const auto& update = std::get<protocol::host_message::SnapshotUpdate>(*message);
  vantrell::ui::bind_snapshot(update.snapshot, app_state, models);
}

void BM_UiFirstSnapshot(benchmark::State& state) {
  Host host(static_cast<std::uint8_t>(state.range(0)));
  const protocol::Bytes bytes = host.publish();
  for (auto _ : state) {
    state.PauseTiming();
    auto app_state = std::make_unique<vantrell::ui::AppState>();
    vantrell::ui::UiModels models = vantrell::ui::install_snapshot_models(*app_state);
    state.ResumeTiming();
    bind(bytes, *app_state, models);
    state.PauseTiming();
    app_state.reset();
    state.ResumeTiming();
  }
  report(state, bytes);
}

void BM_UiConnectionsUpdate(benchmark::State& state) {
  Host host(3);
  const protocol::Bytes first = host.publish();
  next_sample(host, 1);
  const protocol::Bytes second = host.publish();
  vantrell::ui::AppState app_state;
  vantrell::ui::UiModels models = vantrell::ui::install_snapshot_models(app_state);
  bind(first, app_state, models);
  std::uint64_t tick = 0;
  for (auto _ : state)
    bind(++tick % 2 == 0 ? first : second, app_state, models);
  report(state, second);
}

void pages(benchmark::internal::Benchmark* b) {
  b->ArgName("page")->Arg(1)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_FirstPass)->Apply(pages);
BENCHMARK(BM_OneNodeDelayChanged)->Apply(pages);
BENCHMARK(BM_UnchangedPass)->Apply(pages);
// Unsorted, and sorted by download rate (descending) as the table often is.
BENCHMARK(BM_OneConnectionChanged)
    ->ArgName("sort")
    ->Arg(vantrell::desktop::kConnectionsUnsorted)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UiFirstSnapshot)->Apply(pages);
BENCHMARK(BM_UiConnectionsUpdate)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  ::benchmark::Initialize(&argc, argv);
  ::benchmark::RunSpecifiedBenchmarks();
  ::benchmark::Shutdown();
  return 0;
}
