#include "client-runtime/engine/source_view.hpp"

#include <malloc.h>

#include <memory>
#include <mutex>
#include <utility>
#include <variant>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>

#include "client-core/async/thread_checks.hpp"
#include "client-core/async/wake_signal.hpp"
#include "client-core/config/profile_index.hpp"
#include "client-core/storage/data_dir.hpp"
#include "client-runtime/control/client.hpp"
#include "client-runtime/engine/core_start.hpp"
#include "client-runtime/engine/engine.hpp"
#include "client-runtime/engine/profile_ops.hpp"

namespace vantrell::runtime {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace boost::asio::experimental::awaitable_operators;

namespace {

// From this size on a request gives freed heap memory back afterwards.
constexpr std::uint64_t kTrimAfterBytes = 131072;

struct OpenJob {
  fs::path path;
  bool running_file = false;
  core::Result<core::SavedYaml> operator()() const {
    return core::read_saved_yaml(path, running_file);
  }
};

struct OverrideJob {
  fs::path data_dir;
  bool enabled = false;
  bool builtin = false;
  core::Result<std::optional<core::GlobalOverride>> operator()() const {
    return core::load_global_override(data_dir, enabled, builtin);
  }
};

// The outcome of a run on the pool, handed to the waiting request.
struct RunOutcome {
  std::mutex mutex;
  std::optional<core::Result<core::SourcePage>> page;
  core::WakeSignal filled;

  void fill(core::Result<core::SourcePage> result) {
    {
      const std::lock_guard lock(mutex);
      if (page) return;
      page = std::move(result);
    }
    filled.raise();
  }
};

// The run on the pool. It holds the permit until it is done, also when the
// requester has stopped waiting; dropped unrun (the pool shut down), it
// gives the permit back and reports the task's failure.
class PooledRun {
 public:
  PooledRun(SourceRun run, std::shared_ptr<RunOutcome> out)
      : run_(std::move(run)), out_(std::move(out)) {}
  PooledRun(PooledRun&& other) noexcept
      : run_(std::move(other.run_)), out_(std::move(other.out_)) {}
  PooledRun(const PooledRun&) = delete;
  PooledRun& operator=(const PooledRun&) = delete;
  PooledRun& operator=(PooledRun&&) = delete;
  ~PooledRun() { finish(core::fail("源码请求任务未完成")); }

  void operator()() {
    core::Result<core::SourcePage> page = [&] {
      core::detail::BlockingJobScope job;
      return run_source_request(std::move(run_));
    }();
    finish(std::move(page));
  }

 private:
  void finish(core::Result<core::SourcePage> result) {
    if (!out_) return;
    source_request_permit().unlock();
    std::exchange(out_, nullptr)->fill(std::move(result));
  }

  SourceRun run_;
  std::shared_ptr<RunOutcome> out_;
};

asio::awaitable<core::Result<core::SourcePage>> take_page(std::shared_ptr<RunOutcome> out) {
  while (true) {
    {
      const std::lock_guard lock(out->mutex);
      if (out->page) co_return std::move(*out->page);
    }
    co_await out->filled.wait();
  }
}

asio::awaitable<void> wait_cancelled(std::optional<core::WatchedFlagReceiver> cancel) {
  co_await core::wait_watched_flag(std::move(cancel));
}

asio::awaitable<core::Result<core::SourcePage>> ask_background(
    ControlClient client, core::SourceRequest request,
    std::optional<core::WatchedFlagReceiver> cancel) {
  core::control::Command command = core::control::command::SubscriptionSource{std::move(request)};
  auto sent = co_await (
      send_command_with_timeout<core::SourcePage>(std::move(client), std::move(command)) ||
      wait_cancelled(std::move(cancel)));
  if (sent.index() == 1) co_return core::fail(core::kSourceCancelled);
  co_return std::move(std::get<0>(sent));
}

asio::awaitable<bool> take_permit() {
  co_await source_request_permit().lock();
  co_return true;
}

const core::Profile* find_profile(const Engine& engine, const std::string& id) {
  for (const core::Profile& profile : engine.profiles)
    if (profile.id == id) return &profile;
  return nullptr;
}

// The background to ask, or the local run with its file opened.
using Prepared = std::variant<ControlClient, SourceRun>;

// Under the engine lock: the profile, the file for the view, the settings
// and, for a generated runtime view, the global override.
asio::awaitable<core::Result<Prepared>> prepare_source(SharedEngine shared,
                                                       core::SourceRequest request) {
  EngineGuard guard = co_await lock_engine(std::move(shared));
  Engine& engine = guard.engine();
  if (engine_is_remote(engine)) co_return Prepared(*engine.remote);
  const core::Profile* profile = find_profile(engine, request.profile);
  if (!profile) co_return core::fail(kProfileGone);
  const bool builtin = profile->builtin;
  const bool runtime_view = request.view == core::SourceView::runtime;
  const bool running_file =
      runtime_view && core_running(engine) && engine.settings.active_profile == request.profile;
  fs::path path;
  if (running_file) {
    path = core::runtime_dir(engine.data_dir) / "config.yaml";
  } else {
    core::Result<fs::path> saved = core::profile_file_path(engine.data_dir, request.profile);
    if (!saved) co_return std::unexpected(std::move(saved.error()));
    path = std::move(*saved);
  }
  // Named before it is awaited: g++ 12 destroys a temporary in a co_await
  // expression twice.
  OpenJob open{std::move(path), running_file};
  core::Result<core::SavedYaml> file = co_await core::run_blocking(engine.pool, std::move(open));
  if (!file) co_return std::unexpected(std::move(file.error()));

  SourceRun run;
  run.file = std::move(*file);
  run.settings = engine.settings;
  run.profile_id = request.profile;
  run.builtin = builtin;
  run.running_file = running_file;
  if (runtime_view && !running_file) {
    OverrideJob load{engine.data_dir, engine.settings.global_override_enabled, builtin};
    auto loaded = co_await core::run_blocking(engine.pool, std::move(load));
    if (!loaded) co_return std::unexpected(std::move(loaded.error()));
    run.global_override = std::move(*loaded);
  }
  co_return Prepared(std::move(run));
}

}  // namespace

core::AsyncLock& source_request_permit() {
  static core::AsyncLock permit;
  return permit;
}

core::Result<core::SourcePage> run_source_request(SourceRun run) {
  core::expect_blocking_pool("building a YAML source page");
  const bool trim = run.file.size >= kTrimAfterBytes;
  core::Result<core::SourcePage> page = [&]() -> core::Result<core::SourcePage> {
    std::optional<core::SourceText> text;
    if (auto read = core::read_source_text(std::move(run.file), run.cancel); read)
      text = std::move(*read);
    else
      return std::unexpected(std::move(read.error()));
    core::Result<std::string_view> shown = text->text();
    if (!shown) return std::unexpected(std::move(shown.error()));
    if (run.request.view != core::SourceView::runtime || run.running_file)
      return core::build_source_page(*shown, run.settings.secret, run.request, run.running_file,
                                     run.cancel);
    if (auto live = core::check_source_cancel(run.cancel); !live)
      return std::unexpected(std::move(live.error()));
    core::Result<std::string> generated = generate_profile_config(
        *shown, run.settings, run.profile_id, run.builtin, run.global_override);
    if (!generated) return core::fail("无法按已保存设置生成运行 YAML");
    text.reset();
    return core::build_source_page(*generated, run.settings.secret, run.request, false, run.cancel);
  }();
  if (trim && run.trim_heap) run.trim_heap();
  return page;
}

asio::awaitable<core::Result<core::SourcePage>> subscription_source(
    SharedEngine shared, core::SourceRequest request,
    std::optional<core::WatchedFlagReceiver> cancel) {
  core::BlockingPool& pool = shared->pool();
  core::Result<Prepared> prepared = co_await prepare_source(std::move(shared), request);
  if (!prepared) co_return std::unexpected(std::move(prepared.error()));
  if (auto* client = std::get_if<ControlClient>(&*prepared))
    co_return co_await ask_background(std::move(*client), std::move(request), cancel);

  SourceRun run = std::move(std::get<SourceRun>(*prepared));
  if (cancel) {
    core::WatchedFlagReceiver flag = *cancel;
    run.cancel = [flag] { return flag.raised(); };
  }
  run.request = std::move(request);
  run.trim_heap = [] { ::malloc_trim(0); };

  // The permit, unless the client leaves first: then nothing is read.
  auto permit = co_await (take_permit() || wait_cancelled(cancel));
  if (permit.index() == 1) co_return core::fail(core::kSourceCancelled);

  auto out = std::make_shared<RunOutcome>();
  asio::post(pool.get_executor(), PooledRun(std::move(run), out));
  auto page = co_await (take_page(out) || wait_cancelled(std::move(cancel)));
  if (page.index() == 1) co_return core::fail(core::kSourceCancelled);
  co_return std::move(std::get<0>(page));
}

}  // namespace vantrell::runtime
