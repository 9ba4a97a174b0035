#include "desktop/application/backend_start.hpp"

#include <unistd.h>

#include <exception>

#include "client-core/storage/data_dir.hpp"
#include "client-runtime/control/dispatch.hpp"
#include "client-runtime/control/endpoint.hpp"

namespace vantrell::desktop {

namespace {

namespace asio = boost::asio;

using OpenedEngine = core::Result<std::unique_ptr<runtime::Engine>>;

// The blocking job of the start: the data directory, then the engine. A job
// that fails unexpectedly is reported as such.
OpenedEngine open_engine_job(const BackendOptions& options) {
  try {
    auto data_dir = options.open_data_dir();
    if (!data_dir) return std::unexpected(std::move(data_dir.error()));
    return runtime::open_engine(options.engine_options(*data_dir));
  } catch (const std::exception& failure) {
    return std::unexpected(core::Error(failure.what()).context("后台初始化任务意外结束"));
  } catch (...) {
    return core::fail("后台初始化任务意外结束");
  }
}

AppEvent core_ready_event(core::Result<SharedEngine> started) {
  if (started) return CoreReady{std::move(*started)};
  return CoreReady{"初始化失败：" + started.error().chain_text()};
}

}  // namespace

BackendOptions default_backend_options(core::BlockingPool& pool,
                                       const asio::any_io_executor& executor) {
  BackendOptions options;
  options.pool = &pool;
  options.executor = executor;
  options.control = local_control_listener(executor, std::make_shared<runtime::CommandDispatcher>());
  options.open_data_dir = [] { return core::open_data_dir(); };
  options.engine_options = [pool = &pool, executor](const std::filesystem::path& data_dir) {
    runtime::EngineOptions engine;
    engine.data_dir = data_dir;
    engine.pool = pool;
    engine.executor = executor;
    return engine;
  };
  return options;
}

asio::awaitable<core::Result<void>> start_control_server(SharedEngine engine,
                                                         core::control::Owner owner,
                                                         std::shared_ptr<ControlListener> control,
                                                         core::BlockingPool* pool) {
  EngineGuard guard = co_await lock_engine(engine);
  if (runtime::engine_is_remote(guard.engine()) || guard.control_server())
    co_return core::Result<void>{};
  auto bound = control->bind();
  if (!bound) co_return std::unexpected(std::move(bound.error()));
  core::control::Endpoint endpoint{.token = runtime::new_control_token(),
                                   .protocol = core::control::CONTROL_PROTOCOL_VERSION,
                                   .pid = static_cast<std::uint32_t>(::getpid()),
                                   .port = (*bound)->port(),
                                   .owner = owner};
  const std::filesystem::path data_dir = guard->data_dir;
  auto job = [control, data_dir, endpoint] { return control->write_endpoint(data_dir, endpoint); };
  auto written = co_await core::run_blocking(*pool, std::move(job));
  if (!written) co_return written;
  guard.control_server() =
      (*bound)->serve(std::move(endpoint), runtime::endpoint_path(data_dir), guard.cell());
  co_return core::Result<void>{};
}

asio::awaitable<core::Result<SharedEngine>> start_backend(BackendOptions options) {
  auto job = [&options]() -> OpenedEngine { return open_engine_job(options); };
  OpenedEngine opened = co_await core::run_blocking(*options.pool, std::move(job));
  if (!opened) co_return std::unexpected(std::move(opened.error()));
  SharedEngine engine = make_shared_engine(std::move(*opened));
  auto listening = co_await start_control_server(engine, core::control::Owner::gui, options.control,
                                                 options.pool);
  if (!listening) co_return std::unexpected(std::move(listening.error()));
  co_return engine;
}

Task backend_start_task(BackendOptions options) {
  return Task::from_future(start_backend(std::move(options)), core_ready_event);
}

}  // namespace vantrell::desktop
