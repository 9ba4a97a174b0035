#include "desktop/application/host_tasks.hpp"

#include <unistd.h>

#include <exception>
#include <variant>

#include <fmt/format.h>
#include <boost/asio/experimental/awaitable_operators.hpp>

#include "client-core/storage/file_lock.hpp"
#include "client-runtime/control/client.hpp"
#include "client-runtime/engine/core_stop.hpp"
#include "client-runtime/engine/engine.hpp"

namespace vantrell::desktop {

namespace {

namespace asio = boost::asio;

Task event_task(asio::awaitable<AppEvent> body) {
  return Task::from_future(std::move(body));
}

asio::awaitable<AppEvent> notification_body(std::shared_ptr<PlatformServices> platform,
                                            core::Language language) {
  const auto sent = co_await platform->send_notification(
      "Vantrell", std::string(core::localized(language, "喵!", "Meow!")));
  if (sent) co_return TestNotificationFinished{};
  if (sent.error().code() == kNotificationRefused) co_return NotificationPermissionDenied{};
  co_return TestNotificationFinished{sent.error().chain_text()};
}

asio::awaitable<AppEvent> check_item_body(std::shared_ptr<DetectionService> detection,
                                          std::string item_id, std::uint16_t mixed_port,
                                          std::shared_ptr<AbortCell> abort,
                                          std::uint64_t generation) {
  using namespace asio::experimental::awaitable_operators;
  constexpr std::string_view kCancelled = "检测已取消";
  CheckItemFinished finished{
      .outcome = std::string(kCancelled), .item_id = item_id, .generation = generation};
  if (abort->aborted()) co_return finished;
  auto raced = co_await (detection->run_check_by_id(item_id, mixed_port) || wait_aborted(abort));
  if (auto* result = std::get_if<0>(&raced)) {
    if (*result)
      finished.outcome = std::move(**result);
    else
      finished.outcome = result->error().message();
  }
  co_return finished;
}

template <class F>
auto run_guarded_blocking(core::BlockingPool& pool, F fn)
    -> asio::awaitable<std::variant<std::invoke_result_t<F&>, std::string>> {
  using Outcome = std::variant<std::invoke_result_t<F&>, std::string>;
  auto job = [fn = std::move(fn)]() mutable -> Outcome {
    try {
      return Outcome(std::in_place_index<0>, fn());
    } catch (const std::exception& failure) {
      return Outcome(std::in_place_index<1>, failure.what());
    } catch (...) {
      return Outcome(std::in_place_index<1>, "unknown failure");
    }
  };
  co_return co_await core::run_blocking(pool, std::move(job));
}

asio::awaitable<AppEvent> prepare_helper_body(std::shared_ptr<UpdateService> updates,
                                              core::BlockingPool* pool,
                                              std::shared_ptr<const UpdatePackage> package,
                                              std::optional<std::filesystem::path> data_dir) {
  auto job = [updates, package, data_dir] {
    return updates->prepare_update_helper(package, static_cast<std::uint32_t>(::getpid()),
                                          data_dir);
  };
  auto outcome = co_await run_guarded_blocking(*pool, std::move(job));
  UpdateHelperPrepared prepared{std::string("安装助手无法启动，请重试")};
  if (auto* result = std::get_if<0>(&outcome)) {
    if (*result)
      prepared.outcome = std::move(**result);
    else
      prepared.outcome = result->error().chain_text();
  }
  co_return prepared;
}

asio::awaitable<AppEvent> open_web_page_body(std::shared_ptr<PlatformServices> platform,
                                             core::BlockingPool* pool, std::string url,
                                             std::string failure_label) {
  auto job = [platform, url] { return platform->open_web_url(url); };
  auto outcome = co_await run_guarded_blocking(*pool, std::move(job));
  WebPageOpened opened{.error = std::nullopt, .failure_label = std::move(failure_label)};
  if (auto* result = std::get_if<0>(&outcome)) {
    if (!*result) opened.error = result->error().message();
  } else {
    opened.error = std::get<1>(std::move(outcome));
  }
  co_return opened;
}

asio::awaitable<AppEvent> permission_check_body(std::shared_ptr<PlatformServices> platform,
                                                core::BlockingPool* pool) {
  auto job = [platform] { return platform->notification_permission(); };
  auto outcome = co_await run_guarded_blocking(*pool, std::move(job));
  NotificationPermissionChecked checked;
  if (auto* failure = std::get_if<1>(&outcome)) {
    checked.error = std::move(*failure);
  } else if (auto& result = std::get<0>(outcome); !result) {
    checked.error = result.error().chain_text();
  } else {
    checked.granted = result->granted;
    checked.ask = result->ask;
  }
  co_return checked;
}

asio::awaitable<AppEvent> open_notification_settings_body(
    std::shared_ptr<PlatformServices> platform, core::BlockingPool* pool) {
  auto job = [platform] { return platform->open_notification_settings(); };
  auto outcome = co_await run_guarded_blocking(*pool, std::move(job));
  NotificationSettingsOpened opened;
  if (auto* failure = std::get_if<1>(&outcome))
    opened.error = std::move(*failure);
  else if (auto& result = std::get<0>(outcome); !result)
    opened.error = result.error().chain_text();
  co_return opened;
}

asio::awaitable<AppEvent> save_window_state_body(std::shared_ptr<WindowStateStore> store,
                                                 core::BlockingPool* pool) {
  const auto saved = co_await save_window_state(std::move(store), *pool);
  if (saved) co_return WindowStateSaved{};
  co_return WindowStateSaved{saved.error().chain_text()};
}

asio::awaitable<core::Result<void>> stop_or_quit(SharedEngine engine, core::BlockingPool* pool,
                                                 std::shared_ptr<RemoteEngineControl> remote) {
  EngineGuard guard = co_await lock_engine(std::move(engine));
  if (!runtime::engine_is_remote(guard.engine()))
    co_return co_await runtime::stop_engine(guard.engine());
  auto quit = co_await remote->quit(guard.engine());
  if (!quit) {
    // The background may have ended before it could answer: its data
    // directory is then free.
    auto job = [dir = guard->data_dir] { return core::acquire_instance_lock(dir); };
    auto lock = co_await core::run_blocking(*pool, std::move(job));
    if (!lock) co_return quit;
    lock->release();
  }
  remote->forget_running(guard.engine());
  co_return core::Result<void>{};
}

asio::awaitable<AppEvent> exit_body(std::shared_ptr<WindowStateStore> store,
                                    core::BlockingPool* pool, std::optional<SharedEngine> engine,
                                    core::Language language,
                                    std::shared_ptr<RemoteEngineControl> remote) {
  const auto saved = co_await save_window_state(std::move(store), *pool);
  if (!saved) {
    fmt::print(stderr, "{}{}\n",
               core::localized(language, "无法保存窗口状态：", "Could not save window state: "),
               saved.error().chain_text());
  }
  if (!engine) co_return ExitFinished{};
  const auto stopped = co_await stop_or_quit(std::move(*engine), pool, std::move(remote));
  if (!stopped) co_return ExitFinished{stopped.error().message()};
  co_return ExitFinished{};
}

class ControlClientRemote final : public RemoteEngineControl {
 public:
  asio::awaitable<core::Result<void>> quit(runtime::Engine& engine) override {
    if (!engine.remote) co_return core::fail("后台连接不可用");
    // Any answer counts: the background has taken the request.
    auto reply = co_await runtime::exchange_reply_with_timeout(
        *engine.remote, core::control::Command(core::control::command::Quit{}));
    if (!reply) co_return std::unexpected(std::move(reply.error()));
    co_return core::Result<void>{};
  }
  void forget_running(runtime::Engine& engine) override { engine.remote_running = false; }
};

}  // namespace

std::shared_ptr<RemoteEngineControl> control_client_remote_engine() {
  return std::make_shared<ControlClientRemote>();
}

Task deferred_event(const Services& services, std::chrono::steady_clock::duration delay,
                    AppEvent event) {
  return Task::from_future(services.sleep(delay),
                           [event = std::move(event)]() mutable { return std::move(event); });
}

Task test_notification(const Services& services, core::Language language) {
  return event_task(notification_body(services.platform, language));
}

Task permission_check_task(const Services& services) {
  return event_task(permission_check_body(services.platform, services.pool));
}

Task open_notification_settings_task(const Services& services) {
  return event_task(open_notification_settings_body(services.platform, services.pool));
}

Task check_item_task(const Services& services, std::string item_id, std::uint16_t mixed_port,
                     std::shared_ptr<AbortCell> abort, std::uint64_t generation) {
  return event_task(check_item_body(services.detection, std::move(item_id), mixed_port,
                                    std::move(abort), generation));
}

Task prepare_update_helper_task(const Services& services,
                                std::shared_ptr<const UpdatePackage> package,
                                std::optional<std::filesystem::path> data_dir) {
  return event_task(prepare_helper_body(services.updates, services.pool, std::move(package),
                                        std::move(data_dir)));
}

Task open_web_page_task(const Services& services, std::string url, std::string failure_label) {
  return event_task(open_web_page_body(services.platform, services.pool, std::move(url),
                                       std::move(failure_label)));
}

Task save_window_state_task(const Services& services, std::shared_ptr<WindowStateStore> store) {
  return event_task(save_window_state_body(std::move(store), services.pool));
}

Task exit_task(const Services& services, std::shared_ptr<WindowStateStore> store,
               std::optional<SharedEngine> engine, core::Language language,
               std::shared_ptr<RemoteEngineControl> remote) {
  return event_task(
      exit_body(std::move(store), services.pool, std::move(engine), language, std::move(remote)));
}

}  // namespace vantrell::desktop
