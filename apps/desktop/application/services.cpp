#include "desktop/application/services.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "client-runtime/engine/engine.hpp"
#include "client-runtime/platform/autostart.hpp"
#include "client-runtime/platform/host_network.hpp"
#include "client-runtime/platform/notifications.hpp"
#include "client-runtime/platform/openers.hpp"
#include "client-runtime/platform/startup_facts.hpp"
#include "desktop/application/commands.hpp"
#include "desktop/application/geodata_update.hpp"
#include "desktop/application/labels.hpp"

namespace vantrell::desktop {

namespace {

namespace asio = boost::asio;

// Services this build does not have yet say so instead of pretending to
// succeed.
constexpr std::string_view kNotAvailable = "此操作暂不可用";

class EngineRequestExecutor final : public RequestExecutor {
 public:
  explicit EngineRequestExecutor(std::shared_ptr<PlatformServices> platform)
      : platform_(std::move(platform)) {}

  asio::awaitable<BackendReply> execute(RequestInput input) override {
    return execute_command(std::move(input), platform_);
  }

 private:
  std::shared_ptr<PlatformServices> platform_;
};

class DesktopPlatformServices final : public PlatformServices {
 public:
  asio::awaitable<core::Result<void>> send_notification(std::string title,
                                                        std::string body) override {
    co_return co_await runtime::send_notification(std::move(title), std::move(body));
  }

  core::Result<void> open_web_url(const std::string& url) override {
    return runtime::open_web_address(url);
  }

  core::JsonValue linux_startup_facts() override { return runtime::linux_startup_facts(); }

  core::Result<bool> autostart_enabled() override { return runtime::autostart_enabled(); }

  asio::awaitable<core::JsonValue> inspect_host_network(core::BlockingPool& pool) override {
    co_return co_await runtime::host_network_refresh(pool);
  }

  // The freedesktop notification service has no permission to ask for: a
  // desktop that refuses shows it when a notification is sent (the test
  // notification then asks the user).
  core::Result<NotificationPermission> notification_permission() override {
    return NotificationPermission{.granted = true, .ask = false};
  }

  core::Result<void> open_notification_settings() override {
    return runtime::open_notification_settings();
  }
};

class UnavailableDetection final : public DetectionService {
 public:
  asio::awaitable<core::Result<core::CheckResult>> run_check_by_id(std::string,
                                                                   std::uint16_t) override {
    co_return core::fail(std::string(kNotAvailable));
  }
};

class UnavailableUpdates final : public UpdateService {
 public:
  core::Result<std::shared_ptr<PreparedUpdateHelper>> prepare_update_helper(
      std::shared_ptr<const UpdatePackage>, std::uint32_t,
      const std::optional<std::filesystem::path>&) override {
    return core::fail(std::string(kNotAvailable));
  }
  Task start_update_check(Application&) override { return Task::none(); }
};

class NoClaudeChecks final : public ClaudeService {
 public:
  Task start_claude_check(Application&) override { return Task::none(); }
};

// The engine's own geodata update (a remote engine has its background do it).
class EngineGeodata final : public GeodataService {
 public:
  Task start_geodata_update(SharedEngine engine, bool) override {
    return geodata_update_task(std::move(engine));
  }
};

}  // namespace

asio::awaitable<void> steady_sleep(std::chrono::steady_clock::duration delay) {
  asio::steady_timer timer(co_await asio::this_coro::executor, delay);
  co_await timer.async_wait(asio::use_awaitable);
}

std::shared_ptr<RequestExecutor> engine_request_executor(
    std::shared_ptr<PlatformServices> platform) {
  return std::make_shared<EngineRequestExecutor>(std::move(platform));
}

std::shared_ptr<PlatformServices> desktop_platform_services() {
  return std::make_shared<DesktopPlatformServices>();
}

Services default_services(core::BlockingPool& pool) {
  Services services;
  services.platform = desktop_platform_services();
  services.requests = engine_request_executor(services.platform);
  services.detection = std::make_shared<UnavailableDetection>();
  services.updates = std::make_shared<UnavailableUpdates>();
  services.claude = std::make_shared<NoClaudeChecks>();
  services.files = desktop_file_chooser();
  services.geodata = std::make_shared<EngineGeodata>();
  services.pool = &pool;
  return services;
}

}  // namespace vantrell::desktop
