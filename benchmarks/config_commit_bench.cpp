// Importing and activating a subscription of 20,000 nodes against the
// stand-in core, end to end: the source file read, the runtime configuration
// generated, checked by the core (its -t run), the files committed in one
// transaction and the running core reloaded.
//
// Beside it: the bare runtime-configuration build of the same text, the
// stand-in's validation of the generated configuration alone, the activation
// taken apart step by step (read, regenerate, validate, commit with reload),
// and the steps of both commits run one by one with the same calls the
// engine makes (the import's: read, digest, build, staging, validation,
// preparation, apply; the activation's: the core's state, digest, staging,
// preparation, reload, the core's answer, apply). Goal: import and
// activation together within twice the bare build plus the stand-in's
// validation time; the summary after the run gives the medians and the
// ratio.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "client-core/async/blocking_pool.hpp"
#include "client-core/config/profile_index.hpp"
#include "client-core/config/profiles.hpp"
#include "client-core/config/runtime_config.hpp"
#include "client-core/config/settings_store.hpp"
#include "client-core/controller/client.hpp"
#include "client-core/controller/operations.hpp"
#include "client-core/storage/data_dir.hpp"
#include "client-core/storage/files.hpp"
#include "client-core/storage/hash.hpp"
#include "client-core/storage/profile_transaction.hpp"
#include "client-runtime/engine/config_commit.hpp"
#include "client-runtime/engine/core_start.hpp"
#include "client-runtime/engine/core_stop.hpp"
#include "client-runtime/engine/engine.hpp"
#include "client-runtime/engine/open.hpp"
#include "client-runtime/engine/profile_ops.hpp"
#include "client-runtime/engine/readiness.hpp"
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

// Named step times of one benchmark, summed over its iterations and reported
// as counters "<step>_s" (seconds per iteration).
class StepClock {
 public:
  void start() { last_ = Clock::now(); }
  void mark(const std::string& step) {
    const auto now = Clock::now();
    const double seconds = std::chrono::duration<double>(now - last_).count();
    auto it = std::find_if(totals_.begin(), totals_.end(),
                           [&](const auto& total) { return total.first == step; });
    if (it == totals_.end())
      totals_.emplace_back(step, seconds);
    else
      it->second += seconds;
    last_ = now;
  }
  void report(benchmark::State& state) const {
    const double n = static_cast<double>(state.iterations());
    for (const auto& [step, total] : totals_)
      state.counters[step + "_s"] = total / n;
  }

 private:
  Clock::time_point last_ = Clock::now();
  std::vector<std::pair<std::string, double>> totals_;
};

// A blocking-pool job over the transaction: prepare or apply.
struct TransactionJob {
  core::ProfileTransaction* transaction;
  bool apply = false;
  core::Result<void> operator()() const {
    return apply ? core::apply_profile_transaction(*transaction)
                 : core::prepare_profile_transaction(*transaction);
  }
};

struct ReadJob {
  fs::path path;
  core::Result<std::string> operator()() const { return core::read_file_up_to_10mib(path); }
};

struct Sha256Job {
  const std::string* text;
  std::string operator()() const { return core::sha256_hex(*text); }
};

// The import's steps one by one: the source read, the inputs digested, the
// configuration built, the three files staged, the text checked by the core,
// the transaction prepared and applied.
void BM_ImportSteps(benchmark::State& state) {
  Bench& b = bench();
  if (!b.imported_id && Bench::failed(state, b.import())) return;
  const std::string id = *b.imported_id;
  const fs::path runtime_dir = core::runtime_dir(b.engine->data_dir);
  StepClock clock;
  for (auto _ : state) {
    clock.start();
    auto text = run(b.io, core::run_blocking(b.pool, ReadJob{b.source}));
    clock.mark("read");
    if (!text) {
      state.SkipWithError(text.error().chain_text().c_str());
      break;
    }
    auto digest =
        run(b.io, runtime::profile_inputs_digest(*b.engine, *text, b.engine->settings, id));
    clock.mark("digest");
    auto config =
        run(b.io, runtime::build_profile_config(*b.engine, *text, b.engine->settings, id));
    clock.mark("build");
    std::vector<runtime::StagedFile> files;
    files.push_back({*core::profile_file_path(b.engine->data_dir, id), *text});
    files.push_back({b.engine->data_dir / core::kProfilesIndexFileName,
                     core::write_profiles_json(b.engine->profiles)});
    files.push_back(
        {core::settings_file(b.engine->data_dir), core::write_settings_json(b.engine->settings)});
    auto transaction = run(b.io, runtime::stage_configuration_files(*b.engine, std::move(files)));
    clock.mark("stage");
    if (!digest || !config || !transaction) {
      state.SkipWithError("the digest, the build or the staging failed");
      break;
    }
    auto valid = run(b.io, runtime::validate_config(*b.engine, runtime_dir, *config, false));
    clock.mark("validate");
    auto prepared =
        run(b.io, core::run_blocking(b.pool, TransactionJob{transaction->get(), false}));
    clock.mark("prepare");
    auto applied = run(b.io, core::run_blocking(b.pool, TransactionJob{transaction->get(), true}));
    clock.mark("apply");
    if (!valid || !prepared || !applied) {
      state.SkipWithError("the check or the commit failed");
      break;
    }
  }
  clock.report(state);
}

// The activation's commit one step at a time, as the engine runs it for a
// text the import's check already accepted: the core's state, the inputs
// digest, the settings and runtime/config.yaml staged, the transaction
// prepared, the text loaded into the core, the core's answer, the apply.
void BM_CommitSteps(benchmark::State& state) {
  Bench& b = bench();
  if (!b.imported_id && Bench::failed(state, b.import())) return;
  const std::string id = *b.imported_id;
  auto text = run(b.io, runtime::read_profile_file(*b.engine, id));
  if (!text) {
    state.SkipWithError(text.error().chain_text().c_str());
    return;
  }
  const std::string config = b.generated();
  StepClock clock;
  for (auto _ : state) {
    core::Settings next = b.engine->settings;
    next.active_profile = id;
    clock.start();
    auto configs = run(
        b.io, core::controller::controller_get<core::JsonValue>(b.engine->controller, "configs"));
    clock.mark("configs");
    auto digest = run(b.io, runtime::profile_inputs_digest(*b.engine, *text, next, id));
    (void)run(b.io, core::run_blocking(b.pool, Sha256Job{&config}));
    clock.mark("digest");
    std::vector<runtime::StagedFile> files;
    files.push_back({core::settings_file(b.engine->data_dir), core::write_settings_json(next)});
    files.push_back({core::runtime_dir(b.engine->data_dir) / "config.yaml", config});
    auto transaction = run(b.io, runtime::stage_configuration_files(*b.engine, std::move(files)));
    clock.mark("stage");
    if (!configs || !digest || !transaction) {
      state.SkipWithError("the core's state, the digest or the staging failed");
      break;
    }
    auto prepared =
        run(b.io, core::run_blocking(b.pool, TransactionJob{transaction->get(), false}));
    clock.mark("prepare");
    auto reloaded = run(b.io, core::controller::reload_config(b.engine->controller, config));
    clock.mark("reload");
    auto answered = run(b.io, runtime::read_core_version(*b.engine));
    clock.mark("version");
    auto applied = run(b.io, core::run_blocking(b.pool, TransactionJob{transaction->get(), true}));
    clock.mark("apply");
    if (!prepared || !reloaded || !answered || !applied) {
      state.SkipWithError("the commit failed");
      break;
    }
    // What the engine keeps of a commit: none of it is true after this one.
    b.engine->settings = next;
    b.engine->loaded_runtime_text.reset();
    b.engine->checked_config.reset();
    if (b.back_to_builtin(state)) break;
  }
  clock.report(state);
}

BENCHMARK(BM_BareRuntimeConfigBuild)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StandInValidation)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_ImportAndActivate)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_ActivationSteps)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_ImportSteps)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_CommitSteps)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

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
  auto steps = [&](const char* title, const char* name, std::initializer_list<const char*> names) {
    std::string line;
    for (const char* counter : names)
      line += fmt::format("{}{} {:.1f}", line.empty() ? "" : ", ", counter,
                          ms(rounds.counter(name, "", std::string(counter) + "_s")));
    fmt::print("  {}: {}\n", title, line);
  };
  steps("import's steps one by one", "BM_ImportSteps",
        {"read", "digest", "build", "stage", "validate", "prepare", "apply"});
  steps("activation's commit one by one", "BM_CommitSteps",
        {"configs", "digest", "stage", "prepare", "reload", "version", "apply"});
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
