// Delay measurement and the status poll against the stand-in core.
//
// Measuring: 2,000 nodes of one group, each probe answered by the stand-in
// after 5 to 50 ms (fixed per node); six probes in flight at a time bound
// the rate at about 6 / 27.5 ms = 218 nodes/s.
//
// Polling: a core with 20,000 proxies (20 groups of 1,000 and one group over
// them) and 10,000 connections. One poll of the proxies page (configs, the
// counted connections for the tray's speed, the proxies, the header's route
// from the map) and one of the connections page (configs, every connection),
// each beside the same reads through the controller's request path alone and
// beside the bare decode of the same reply bodies from memory. Each reports
// its time and the peak of heap memory it adds; the goal is a poll costing
// at most 1.5x the bare decode. The three run interleaved in random order,
// several rounds each (rounds.hpp), and the summary gives their medians.

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "client-core/async/blocking_pool.hpp"
#include "client-core/config/port_reservation.hpp"
#include "client-core/controller/connections.hpp"
#include "client-core/controller/measurement.hpp"
#include "client-runtime/engine/engine.hpp"
#include "client-runtime/engine/status_poll.hpp"
#include "client-runtime/platform/system_proxy.hpp"
#include "client-runtime/process/child_process.hpp"
#include "rounds.hpp"
#include "subscription_body.hpp"

// --- heap accounting ---------------------------------------------------------

namespace {

std::atomic<std::size_t> g_live{0};
std::atomic<std::size_t> g_peak{0};

void* counted(void* p) {
  if (!p) throw std::bad_alloc();
  std::size_t now = g_live.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
  std::size_t peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
  return p;
}

void uncounted(void* p) noexcept {
  if (!p) return;
  g_live.fetch_sub(malloc_usable_size(p));
  std::free(p);
}

}  // namespace

void* operator new(std::size_t n) {
  return counted(std::malloc(n ? n : 1));
}
void* operator new[](std::size_t n) {
  return counted(std::malloc(n ? n : 1));
}
void* operator new(std::size_t n, std::align_val_t a) {
  std::size_t align = static_cast<std::size_t>(a);
  return counted(std::aligned_alloc(align, (n + align - 1) / align * align));
}
void* operator new[](std::size_t n, std::align_val_t a) {
  return operator new(n, a);
}
void operator delete(void* p) noexcept {
  uncounted(p);
}
void operator delete[](void* p) noexcept {
  uncounted(p);
}
void operator delete(void* p, std::size_t) noexcept {
  uncounted(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  uncounted(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
  uncounted(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
  uncounted(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  uncounted(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  uncounted(p);
}

namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace vantrell;
using core::controller::ControllerClient;

// The heap memory a piece of work adds at its peak, in MiB.
class PeakScope {
 public:
  PeakScope() : base_(g_live.load()) { g_peak.store(base_); }
  double mib() const { return static_cast<double>(g_peak.load() - base_) / (1024.0 * 1024.0); }

 private:
  std::size_t base_;
};

template <class T>
T run(asio::io_context& io, asio::awaitable<T> task) {
  std::optional<T> out;
  asio::co_spawn(io, std::move(task), [&](std::exception_ptr e, T value) {
    if (e) std::rethrow_exception(e);
    out.emplace(std::move(value));
  });
  io.restart();
  io.run();
  return std::move(*out);
}

// The stand-in core as a child of this program, in a directory of its own.
class StandIn {
 public:
  StandIn(asio::io_context& io, core::BlockingPool& pool, const std::string& body,
          const std::string& faults)
      : dir_(fs::temp_directory_path() /
             fmt::format("vantrell-bench-{}-{}", ::getpid(), counter_++)) {
    fs::create_directories(runtime());
    {
      // A port of our own that was free a moment ago.
      auto listener = core::reserve_controller_port(0, 0).value();
      port_ = listener.local_port().value();
    }
    std::ofstream(runtime() / "stand-in-faults.json") << faults;
    std::ofstream(runtime() / "config.yaml") << fmt::format(
        "external-controller: 127.0.0.1:{}\nsecret: bench\nmixed-port: 0\n{}", port_, body);
    runtime::SpawnOptions options;
    options.program = VANTRELL_STAND_IN_CORE;
    options.args = {"-d", runtime().string(), "-f", (runtime() / "config.yaml").string()};
    child_ = runtime::ChildProcess::spawn(io.get_executor(), options).value();
    client_ = ControllerClient::create(port_, "bench", pool).value();
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);;) {
      auto version =
          run(io, core::controller::controller_get<core::JsonValue>(*client_, "version"));
      if (version) break;
      if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("no stand-in");
    }
  }
  ~StandIn() {
    child_.reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  fs::path dir() const { return dir_; }
  fs::path runtime() const { return dir_ / "runtime"; }
  const ControllerClient& client() const { return *client_; }
  // The child, handed to an engine that then owns it.
  runtime::ChildProcess take_child() { return std::move(*child_); }

 private:
  static inline int counter_ = 0;
  fs::path dir_;
  std::uint16_t port_ = 0;
  std::optional<runtime::ChildProcess> child_;
  std::optional<ControllerClient> client_;
};

// --- measuring ---------------------------------------------------------------

constexpr int kMeasuredNodes = 2000;

void BM_Measure2000Nodes(benchmark::State& state) {
  asio::io_context io;
  core::BlockingPool pool(2);
  std::string body = "proxies:\n";
  for (int i = 0; i < kMeasuredNodes; ++i)
    body += vantrell::bench::node_line(i);
  body += "proxy-groups:\n  - name: All\n    type: select\n    proxies:\n";
  for (int i = 0; i < kMeasuredNodes; ++i)
    body += fmt::format("      - node-{:05}\n", i);
  StandIn core(io, pool, body, R"({"probe_wait_ms":{"min":5,"max":50}})");
  for (auto _ : state) {
    auto delays = run(io, core::controller::measure_group(core.client(), "All"));
    if (!delays || delays->size() != kMeasuredNodes) {
      state.SkipWithError("measurement failed");
      break;
    }
  }
  state.counters["nodes_per_s"] = benchmark::Counter(
      static_cast<double>(kMeasuredNodes) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Measure2000Nodes)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->Repetitions(1)
    ->UseRealTime();

// --- polling -----------------------------------------------------------------

constexpr int kProxies = 20000;
constexpr int kGroups = 20;
constexpr int kConnections = 10000;

std::string large_body() {
  return vantrell::bench::regional_subscription(kProxies, kGroups);
}

std::string many_connections() {
  std::string faults = R"({"connections":[)";
  for (int i = 0; i < kConnections; ++i) {
    faults += fmt::format(
        R"({}{{"id":"00000000-0000-4000-8000-{:012x}","metadata":{{"network":"tcp","type":"HTTP Connect","sourceIP":"127.0.0.1","destinationIP":"192.0.2.{}","sourcePort":"{}","destinationPort":"443","host":"host-{}.example.test","dnsMode":"normal","process":"","processPath":"","sniffHost":""}},"upload":{},"download":{},"start":"2024-05-01T10:00:00.000000000Z","chains":["node-{:05}","Region {:02}","Proxy"],"rule":"Match","rulePayload":""}})",
        i ? "," : "", i, 1 + i % 250, 20000 + i % 40000, i, 1000 + i, 50000 + i, i % kProxies,
        i % kGroups);
  }
  return faults + "]}";
}

// One core for every poll benchmark: an engine that owns it, and the raw
// replies of the reads the polls make.
struct PollBench {
  asio::io_context io;
  core::BlockingPool pool{2};
  std::optional<StandIn> core;
  std::unique_ptr<runtime::Engine> engine;
  std::string configs, proxies, connections;

  PollBench() {
    core.emplace(io, pool, large_body(), many_connections());
    engine = std::make_unique<runtime::Engine>(core->client(), pool, io.get_executor());
    engine->data_dir = core->dir();
    engine->core = core->take_child();
    engine->core_version = "stand-in";
    engine->settings.tray_speed = true;
    engine->system_proxy = runtime::desktop_system_proxy();
    engine->tun = runtime::system_tun_platform();
    engine->network = runtime::engine_network_modes();
    configs = raw("configs");
    proxies = raw("proxies");
    connections = raw("connections");
  }

  std::string raw(const std::string& path) {
    auto response = run(io, core::controller::get_checked(engine->controller, path)).value();
    return run(io, core::controller::read_controller_bytes(std::move(response))).value();
  }

  static PollBench& instance() {
    static PollBench bench;
    return bench;
  }
};

// The two pages the polls are for.
enum Page : int { kProxiesPage, kConnectionsPage };

const char* page_name(int page) {
  return page == kProxiesPage ? "proxies page" : "connections page";
}

// Runs `step` (which returns whether it worked) for every iteration,
// reporting the heap memory it adds at its peak.
template <class Step>
void measure_steps(benchmark::State& state, Step step) {
  state.SetLabel(page_name(static_cast<int>(state.range(0))));
  double peak = 0;
  for (auto _ : state) {
    PeakScope scope;
    if (!step(static_cast<Page>(state.range(0)))) {
      state.SkipWithError("the step failed");
      break;
    }
    peak = std::max(peak, scope.mib());
  }
  state.counters["peak_MiB"] = peak;
}

// One status poll: the proxies page with the header's route and the tray's
// speed; the connections page.
void BM_Poll(benchmark::State& state) {
  PollBench& b = PollBench::instance();
  measure_steps(state, [&](Page page) {
    if (page == kProxiesPage) {
      auto s = run(b.io, runtime::poll_core_status(*b.engine, runtime::Scope::proxies, true));
      return s && s->proxies.proxies.size() >= kProxies && s->active_route.has_value();
    }
    auto s = run(b.io, runtime::poll_core_status(*b.engine, runtime::Scope::connections, false));
    return s && s->connection_count == kConnections;
  });
}
BENCHMARK(BM_Poll)
    ->Arg(kProxiesPage)
    ->Arg(kConnectionsPage)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5)
    ->UseRealTime();

// The controller reads of the same poll through the request path alone
// (send, streamed decode on the blocking pool), without the poll around them.
void BM_RequestPath(benchmark::State& state) {
  PollBench& b = PollBench::instance();
  using namespace core::controller;
  const ControllerClient& c = b.engine->controller;
  measure_steps(state, [&](Page page) {
    auto configs = run(b.io, controller_get<ConfigStatus>(c, "configs"));
    if (page == kProxiesPage) {
      auto counted = run(b.io, controller_get<ConnectionStats>(c, "connections"));
      auto proxies = run(b.io, controller_get<ProxiesDocument>(c, "proxies"));
      return configs && counted && proxies;
    }
    auto all = run(b.io, controller_get<ConnectionsDocument>(c, "connections"));
    return configs && all;
  });
}
BENCHMARK(BM_RequestPath)
    ->Arg(kProxiesPage)
    ->Arg(kConnectionsPage)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5)
    ->UseRealTime();

// The bare decode of the same reply bodies from memory.
void BM_BareDecode(benchmark::State& state) {
  PollBench& b = PollBench::instance();
  using namespace core::controller;
  measure_steps(state, [&](Page page) {
    auto configs = decode_reply<ConfigStatus>(b.configs);
    if (page == kProxiesPage) {
      auto counted = decode_reply<ConnectionStats>(b.connections);
      auto proxies = decode_reply<ProxiesDocument>(b.proxies);
      benchmark::DoNotOptimize(proxies);
      return configs && counted && proxies;
    }
    auto all = decode_reply<ConnectionsDocument>(b.connections);
    benchmark::DoNotOptimize(all);
    return configs && all.has_value();
  });
}
BENCHMARK(BM_BareDecode)
    ->Arg(kProxiesPage)
    ->Arg(kConnectionsPage)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5)
    ->UseRealTime();

void summarise(const vantrell::bench::RoundCollector& rounds) {
  fmt::print("\nMedians of {} interleaved rounds: time, ms (peak heap added, MiB):\n",
             rounds.rounds());
  fmt::print("{:<17} {:>20} {:>20} {:>20} {:>9}\n", "page", "poll", "request path", "bare decode",
             "poll/bare");
  bool within = true;
  bool all_ran = true;
  for (int page : {kProxiesPage, kConnectionsPage}) {
    std::string arg = std::to_string(page);
    auto cell = [&](const char* name) {
      double ms = rounds.seconds(name, arg) * 1e3;
      return fmt::format("{:>9.1f} ({:>6.2f})", ms, rounds.counter(name, arg, "peak_MiB"));
    };
    double poll = rounds.seconds("BM_Poll", arg);
    double bare = rounds.seconds("BM_BareDecode", arg);
    if (poll <= 0 || bare <= 0) {
      all_ran = false;
      continue;
    }
    within = within && poll <= 1.5 * bare;
    fmt::print("{:<17} {:>20} {:>20} {:>20} {:>8.2f}x\n", page_name(page), cell("BM_Poll"),
               cell("BM_RequestPath"), cell("BM_BareDecode"), poll / bare);
  }
  if (all_ran) fmt::print("\nEach poll at most 1.5x the bare decode: {}\n", within ? "yes" : "NO");
}

}  // namespace

int main(int argc, char** argv) {
  if (!vantrell::bench::initialise_rounds(argc, argv, 9)) return 1;
  vantrell::bench::RoundCollector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  summarise(collector);
  benchmark::Shutdown();
  return 0;
}
