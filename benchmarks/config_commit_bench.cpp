// Importing and activating a subscription of 20,000 nodes against the
// stand-in core, end to end: the source file read, the runtime configuration
// generated, checked by the core (its -t run), the files committed in one
// transaction and the running core reloaded.
//
// Beside it: the bare runtime-configuration build of the same text, the
// stand-in's validation of the generated configuration alone, and the
// activation taken apart step by step (read, regenerate, validate, commit
// with reload). Goal: import and activation together within twice the bare
// build plus the stand-in's validation time; the summary after the run
// gives the medians and the ratio.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "client-core/async/blocking_pool.hpp"
#include "client-core/config/runtime_config.hpp"
#include "client-core/config/settings_store.hpp"
#include "client-core/controller/client.hpp"
#include "client-core/storage/data_dir.hpp"
#include "client-runtime/engine/config_commit.hpp"
#include "client-runtime/engine/core_start.hpp"
#include "client-runtime/engine/core_stop.hpp"
#include "client-runtime/engine/engine.hpp"
#include "client-runtime/engine/open.hpp"
#include "client-runtime/engine/profile_ops.hpp"
#include "client-runtime/engine/shared_engine.hpp"
#include "client-runtime/engine/subscription_fetch.hpp"
#include "engine_doubles.hpp"
#include "geodata_set.hpp"
#include "rounds.hpp"
#include "run_task.hpp"
#include "stand_in.hpp"
#include "subscription_body.hpp"

namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace vantrell;
using Clock = std::chrono::steady_clock;

constexpr int kNodes = 20000;
constexpr int kGroups = 20;

template <class T>
T run(asio::io_context& io, asio::awaitable<T> task) {
  return vantrell::testing::run_task(io, std::move(task));
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A local engine on a temporary data directory whose core is the stand-in,
// started on the built-in profile, with the packaged geodata set the engine
// insists on; the subscription written as a local file.
struct Bench {
  vantrell::testing::TempDir dir;
  core::BlockingPool pool{2};
  asio::io_context io;
  runtime::SharedEngine shared;
  runtime::Engine* engine = nullptr;
  std::string text = vantrell::bench::regional_subscription(kNodes, kGroups);
  fs::path source;
  std::string builtin_id;
  std::optional<std::string> imported_id;

  Bench() {
    const fs::path resources = dir.path() / "resources";
    const fs::path data = dir.path() / "data";
    fs::create_directories(resources);
    fs::create_directories(data);
    fs::create_symlink(VANTRELL_STAND_IN_CORE, resources / "mihomo");
    vantrell::testing::write_text(resources / "default.yaml",
                                  "proxies: []\nrules:\n  - MATCH,DIRECT\n");
    vantrell::testing::write_packaged_geodata(resources);
    source = dir.path() / "subscription.yaml";
    vantrell::testing::write_text(source, text);

    runtime::EngineOptions options;
    options.data_dir = data;
    options.resources_dir = resources;
    options.pool = &pool;
    options.executor = io.get_executor();
    options.system_proxy = std::make_shared<runtime::test::FakeSystemProxy>();
    options.tun = std::make_shared<runtime::test::FakeTun>();
    options.program_args = std::vector<std::string>{};
    options.readiness.attempt_limit = std::chrono::seconds(5);
    auto opening = runtime::open_engine(std::move(options));
    if (!opening) throw std::runtime_error(opening.error().chain_text());
    std::unique_ptr<runtime::Engine> opened = std::move(*opening);
    opened->settings.mixed_port = vantrell::testing::free_port();
    opened->settings.controller_port = vantrell::testing::free_port();
    opened->settings.direct_download_port = 0;
    if (!core::save_settings(data, opened->settings)) throw std::runtime_error("settings");
    opened->controller =
        core::controller::controller_client_for(opened->settings, opened->controller).value();
    builtin_id = *opened->settings.active_profile;
    engine = opened.get();
    shared = runtime::make_shared_engine(std::move(opened));
    if (auto started = run(io, runtime::start_engine(*engine)); !started)
      throw std::runtime_error(started.error().chain_text());
  }

  ~Bench() {
    if (runtime::core_running(*engine)) (void)run(io, runtime::stop_core(*engine));
  }

  // The import of the file: a new profile the first time, an update after.
  core::Result<void> import() {
    runtime::FetchRequest request{"订阅", source.string(), imported_id, false};
    auto fetched = run(io, runtime::fetch_subscription_source(shared, request, std::nullopt));
    if (fetched && !imported_id) imported_id = engine->profiles.back().id;
    return fetched;
  }

  // The built-in profile active again, outside the clock.
  bool back_to_builtin(benchmark::State& state) {
    state.PauseTiming();
    core::Result<void> back = activate(builtin_id);
    state.ResumeTiming();
    return failed(state, back);
  }

  // Ends the benchmark with the error's text when `result` failed.
  static bool failed(benchmark::State& state, const core::Result<void>& result) {
    if (result) return false;
    state.SkipWithError(result.error().chain_text().c_str());
    return true;
  }

  core::Result<void> activate(const std::string& id) {
    return run(io, runtime::activate_profile(*engine, id));
  }

  std::string generated() {
    auto config = run(io, runtime::build_profile_config(*engine, text, engine->settings, "bench"));
    if (!config) throw std::runtime_error(config.error().chain_text());
    return std::move(*config);
  }
};

std::unique_ptr<Bench>& bench_slot() {
  static std::unique_ptr<Bench> instance;
  return instance;
}

Bench& bench() {
  if (!bench_slot()) bench_slot() = std::make_unique<Bench>();
  return *bench_slot();
}

void BM_BareRuntimeConfigBuild(benchmark::State& state) {
  Bench& b = bench();
  const core::Settings settings = b.engine->settings;
  for (auto _ : state) {
    auto built = core::build_runtime_config(b.text, settings, std::nullopt, false, std::nullopt);
    if (!built) {
      state.SkipWithError("build failed");
      break;
    }
    benchmark::DoNotOptimize(built->size());
  }
}

void BM_StandInValidation(benchmark::State& state) {
  Bench& b = bench();
  const std::string config = b.generated();
  const fs::path runtime_dir = core::runtime_dir(b.engine->data_dir);
  for (auto _ : state) {
    auto valid = run(b.io, runtime::validate_config(*b.engine, runtime_dir, config, false));
    if (!valid) {
      state.SkipWithError(valid.error().chain_text().c_str());
      break;
    }
  }
}

// One round: import (new profile or update, not active) and activation
// (reload); the built-in profile is made active again outside the clock.
void BM_ImportAndActivate(benchmark::State& state) {
  Bench& b = bench();
  double import_s = 0;
  double activate_s = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    if (Bench::failed(state, b.import())) break;
    const auto imported = Clock::now();
    if (Bench::failed(state, b.activate(*b.imported_id))) break;
    activate_s += seconds_since(imported);
    import_s += std::chrono::duration<double>(imported - start).count();
    if (b.back_to_builtin(state)) break;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["import_s"] = import_s / n;
  state.counters["activate_s"] = activate_s / n;
}

// The activation's steps one by one: the profile read, the configuration
// generated, the stand-in's check, and the commit (which checks again,
// stages runtime/config.yaml, reloads the core and applies the files).
void BM_ActivationSteps(benchmark::State& state) {
  Bench& b = bench();
  if (!b.imported_id && Bench::failed(state, b.import())) return;
  const std::string id = *b.imported_id;
  const fs::path runtime_dir = core::runtime_dir(b.engine->data_dir);
  double read_s = 0, regenerate_s = 0, validate_s = 0, commit_s = 0;
  for (auto _ : state) {
    core::Settings next = b.engine->settings;
    next.active_profile = id;
    auto t = Clock::now();
    auto text = run(b.io, runtime::read_profile_file(*b.engine, id));
    read_s += seconds_since(t);
    if (!text) {
      state.SkipWithError(text.error().chain_text().c_str());
      break;
    }
    t = Clock::now();
    auto config = run(b.io, runtime::build_profile_config(*b.engine, std::move(*text), next, id));
    regenerate_s += seconds_since(t);
    if (!config) {
      state.SkipWithError(config.error().chain_text().c_str());
      break;
    }
    t = Clock::now();
    auto valid = run(b.io, runtime::validate_config(*b.engine, runtime_dir, *config, false));
    validate_s += seconds_since(t);
    t = Clock::now();
    std::vector<runtime::StagedFile> files;
    files.push_back({core::settings_file(b.engine->data_dir), core::write_settings_json(next)});
    auto committed =
        run(b.io, runtime::commit_files_with_config(*b.engine, std::move(files), *config, true));
    commit_s += seconds_since(t);
    if (!valid || !committed) {
      state.SkipWithError("the check or the commit failed");
      break;
    }
    b.engine->settings = next;
    if (b.back_to_builtin(state)) break;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["read_s"] = read_s / n;
  state.counters["regenerate_s"] = regenerate_s / n;
  state.counters["validate_s"] = validate_s / n;
  state.counters["commit_reload_s"] = commit_s / n;
}

BENCHMARK(BM_BareRuntimeConfigBuild)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StandInValidation)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_ImportAndActivate)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_ActivationSteps)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void summarise(const vantrell::bench::RoundCollector& rounds) {
  const double bare = rounds.seconds("BM_BareRuntimeConfigBuild", "");
  const double validation = rounds.seconds("BM_StandInValidation", "");
  const double whole = rounds.seconds("BM_ImportAndActivate", "");
  if (bare <= 0 || validation <= 0 || whole <= 0) return;
  auto ms = [](double s) { return s * 1e3; };
  auto step = [&](const char* name, const char* counter) {
    return ms(rounds.counter(name, "", counter));
  };
  fmt::print("\nMedians of {} interleaved rounds, ms:\n", rounds.rounds());
  fmt::print("  bare runtime-config build      {:>9.1f}\n", ms(bare));
  fmt::print("  stand-in validation            {:>9.1f}\n", ms(validation));
  fmt::print("  import + activate              {:>9.1f}  (import {:.1f}, activate {:.1f})\n",
             ms(whole), step("BM_ImportAndActivate", "import_s"),
             step("BM_ImportAndActivate", "activate_s"));
  fmt::print(
      "  activation by step: read {:.1f}, regenerate {:.1f}, validate {:.1f}, "
      "commit with reload {:.1f} (validates again)\n",
      step("BM_ActivationSteps", "read_s"), step("BM_ActivationSteps", "regenerate_s"),
      step("BM_ActivationSteps", "validate_s"), step("BM_ActivationSteps", "commit_reload_s"));
  const double goal = 2 * bare + validation;
  fmt::print(
      "\nGoal: import + activate <= 2 x bare build + validation = {:.1f} ms: {} "
      "({:.2f}x of the goal)\n",
      ms(goal), whole <= goal ? "met" : "MISSED", whole / goal);
}

}  // namespace

int main(int argc, char** argv) {
  if (!vantrell::bench::initialise_rounds(argc, argv, 3)) return 1;
  vantrell::bench::RoundCollector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  summarise(collector);
  benchmark::Shutdown();
  bench_slot().reset();
  return 0;
}
