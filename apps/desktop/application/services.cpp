#include "desktop/application/services.hpp"

#include <cstdlib>
#include <system_error>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "desktop/application/commands.hpp"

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

core::JsonValue unavailable_facts() {
  core::JsonValue::Object facts;
  facts.emplace("state", "unavailable");
  return facts;
}

std::optional<std::filesystem::path> config_home() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg == '/')
    return std::filesystem::path(xdg);
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
    return std::filesystem::path(home) / ".config";
  return std::nullopt;
}

class BasicPlatformServices final : public PlatformServices {
 public:
  asio::awaitable<core::Result<void>> send_notification(std::string, std::string) override {
    return unavailable();
  }

  core::Result<void> open_web_url(const std::string&) override {
    return core::fail(std::string(kNotAvailable));
  }

  core::JsonValue linux_startup_facts() override { return unavailable_facts(); }

  core::Result<bool> autostart_enabled() override {
    const auto base = config_home();
    if (!base) return core::fail("无法确定用户配置目录");
    std::error_code ec;
    return std::filesystem::exists(*base / "autostart" / "vantrell.desktop", ec);
  }

  core::JsonValue inspect_host_network() override { return unavailable_facts(); }

 private:
  static asio::awaitable<core::Result<void>> unavailable() {
    co_return core::fail(std::string(kNotAvailable));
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

}  // namespace

asio::awaitable<void> steady_sleep(std::chrono::steady_clock::duration delay) {
  asio::steady_timer timer(co_await asio::this_coro::executor, delay);
  co_await timer.async_wait(asio::use_awaitable);
}

std::shared_ptr<RequestExecutor> engine_request_executor(
    std::shared_ptr<PlatformServices> platform) {
  return std::make_shared<EngineRequestExecutor>(std::move(platform));
}

std::shared_ptr<PlatformServices> basic_platform_services() {
  return std::make_shared<BasicPlatformServices>();
}

Services default_services(core::BlockingPool& pool) {
  Services services;
  services.platform = basic_platform_services();
  services.requests = engine_request_executor(services.platform);
  services.detection = std::make_shared<UnavailableDetection>();
  services.updates = std::make_shared<UnavailableUpdates>();
  services.claude = std::make_shared<NoClaudeChecks>();
  services.pool = &pool;
  return services;
}

}  // namespace vantrell::desktop
