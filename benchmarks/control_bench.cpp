// The local control protocol on 127.0.0.1: requests per second of `meta`
// over one connection at a time and over four at once (each request opens
// its own connection, as every client does), and the time of a status
// snapshot reply for a core with 20,000 proxies, beside the bare encoding of
// the same reply. The server runs on its own thread with the program's
// control server and basic dispatcher; clients use the blocking form.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "client-core/config/settings.hpp"
#include "client-runtime/control/basic_dispatcher.hpp"
#include "client-runtime/control/client.hpp"
#include "client-runtime/control/messages.hpp"
#include "client-runtime/control/server.hpp"
#include "client-runtime/engine/engine.hpp"

namespace {

namespace asio = boost::asio;
namespace control = vantrell::core::control;
namespace core = vantrell::core;
using namespace vantrell::runtime;

constexpr int kProxies = 20000;

// The status of a core with 20,000 nodes in three groups that list them all.
control::Poll large_poll() {
  control::Poll poll;
  poll.meta.settings = core::bundled_settings_defaults();
  poll.meta.version = "0.7.5";
  poll.meta.executable = "/opt/vantrell/vantrell";
  poll.snapshot.version = "0.7.5";
  poll.snapshot.mode = "rule";
  poll.snapshot.running = true;
  std::vector<core::SharedText> names;
  for (int i = 0; i < kProxies; ++i) {
    core::controller::Proxy proxy;
    proxy.type = core::intern_text(i % 2 ? "Vmess" : "Trojan");
    proxy.history = static_cast<std::uint32_t>(40 + i % 300);
    names.push_back(core::intern_text(fmt::format("香港 {:05}", i)));
    poll.snapshot.proxies.proxies.emplace(names.back(), std::move(proxy));
  }
  for (const char* group : {"GLOBAL", "节点选择", "自动选择"}) {
    core::controller::Proxy proxy;
    proxy.type = core::intern_text(std::string(group) == "自动选择" ? "URLTest" : "Selector");
    proxy.now = names.front();
    proxy.all = names;
    poll.snapshot.proxies.proxies.emplace(core::intern_text(group), std::move(proxy));
  }
  return poll;
}

class BenchDispatcher : public ControlDispatcher {
 public:
  explicit BenchDispatcher(control::Poll poll) : poll_(std::move(poll)) {}
  asio::awaitable<core::Result<DispatchResult>> dispatch(
      control::Command command, SharedEngine engine, control::Owner owner,
      std::optional<core::WatchedFlagReceiver>) override {
    if (std::holds_alternative<control::command::Snapshot>(command))
      co_return DispatchResult(poll_);
    co_return co_await dispatch_basic_command(std::move(command), std::move(engine), owner);
  }

 private:
  control::Poll poll_;
};

// One server for the whole program, on a thread of its own with two loop
// threads, as the background runs it.
struct Background {
  Background() {
    auto settings = core::bundled_settings_defaults();
    auto controller = core::controller::ControllerClient::from_settings(settings, pool).value();
    auto opened = std::make_unique<Engine>(std::move(controller), pool, io.get_executor());
    opened->data_dir = dir;
    opened->settings = settings;
    engine = make_shared_engine(std::move(opened));
    server = start_control_server(engine, dir, control::Owner::gui,
                                  std::make_shared<BenchDispatcher>(large_poll()))
                 .value();
    for (auto& thread : threads)
      thread = std::thread([this] { io.run(); });
  }
  ~Background() {
    asio::post(io, [this] { server.reset(); });
    work.reset();
    for (auto& thread : threads)
      thread.join();
    std::filesystem::remove_all(dir);
  }

  ControlClient client() const {
    return ControlClient{server->endpoint(), std::chrono::seconds(60)};
  }

  std::filesystem::path dir = [] {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "vantrell-bench-XXXXXX").string();
    return std::filesystem::path(::mkdtemp(pattern.data()));
  }();
  core::BlockingPool pool{2};
  asio::io_context io;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work{io.get_executor()};
  SharedEngine engine;
  std::unique_ptr<ControlServer> server;
  std::thread threads[2];
};

Background& background() {
  static Background instance;
  return instance;
}

// A connection that finds all four permits taken (the previous exchange of
// another client not yet wound up on the server's side) is closed at once;
// such refusals are counted and tried again.
void BM_MetaRequests(benchmark::State& state) {
  const ControlClient client = background().client();
  const control::Command meta = control::command::Meta{};
  std::int64_t answered = 0;
  std::int64_t refused = 0;
  for (auto _ : state) {
    auto body = exchange_reply_blocking(client, meta);
    if (body) {
      ++answered;
      benchmark::DoNotOptimize(body->data());
    } else {
      ++refused;
    }
  }
  state.SetItemsProcessed(answered);
  state.counters["refused"] = static_cast<double>(refused);
}
BENCHMARK(BM_MetaRequests)->Name("meta_requests/connections:1")->UseRealTime();
BENCHMARK(BM_MetaRequests)->Name("meta_requests/connections")->Threads(4)->UseRealTime();

void BM_SnapshotReply(benchmark::State& state) {
  const ControlClient client = background().client();
  const control::Command snapshot = control::command::Snapshot{control::Scope::proxies, false};
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto body = exchange_reply_blocking(client, snapshot);
    if (!body) {
      state.SkipWithError(body.error().chain_text().c_str());
      break;
    }
    bytes = body->size();
  }
  state.counters["reply_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SnapshotReply)
    ->Name("snapshot_reply/proxies:20000")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_SnapshotEncode(benchmark::State& state) {
  const control::Poll poll = large_poll();
  std::size_t bytes = 0;
  for (auto _ : state) {
    control::OutgoingReply reply{poll, std::nullopt, std::nullopt, std::nullopt};
    auto text = encode_reply(reply);
    bytes = text->size();
    benchmark::DoNotOptimize(text->data());
  }
  state.counters["reply_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SnapshotEncode)->Name("snapshot_encode/proxies:20000")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
