#include "desktop/startup/desktop_main.hpp"

#include <fcntl.h>
#include <malloc.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <thread>

#include <fmt/format.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/strand.hpp>

#include "client-core/async/blocking_pool.hpp"
#include "client-core/i18n/language.hpp"
#include "client-core/storage/data_dir.hpp"
#include "client-core/storage/files.hpp"
#include "client-runtime/platform/autostart.hpp"
#include "client-runtime/tun/authorize_helper.hpp"
#include "desktop-shell/shell/desktop_shell.hpp"
#include "desktop-shell/tray/status_notifier.hpp"
#include "desktop/host/desktop_host.hpp"
#include "desktop/host/window_store.hpp"

namespace vantrell::desktop {

namespace {

namespace asio = boost::asio;

constexpr std::chrono::seconds kTrayEndPatience{2};

bool env_set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr;
}

bool tunable_set(std::string_view name) {
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  if (tunables == nullptr) return false;
  const std::string key = fmt::format("glibc.malloc.{}=", name);
  std::string_view rest(tunables);
  while (!rest.empty()) {
    const auto end = rest.find(':');
    if (rest.substr(0, end).starts_with(key)) return true;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return false;
}

core::Language environment_language() {
  return core::resolve_language(core::LanguagePreference::system);
}

core::Language stored_language(const std::filesystem::path& data_dir) {
  auto stored = core::read_stored_language(data_dir);
  return core::resolve_language(stored ? *stored : core::LanguagePreference::system);
}

void print_failure(core::Language language, std::string_view chinese, std::string_view english,
                   std::string_view detail) {
  fmt::print(stderr, "{}{}\n", core::localized(language, chinese, english), detail);
}

// Helper modes of other parts of the program that this build does not carry:
// they are claimed and refused, so that a helper invocation (possibly as
// root) never starts a desktop instance instead.
std::optional<int> refuse_helper_modes(const std::vector<std::string>& args,
                                       std::initializer_list<std::string_view> modes) {
  for (std::string_view mode : modes) {
    if (has_flag(args, mode)) {
      fmt::print(stderr, "Error: {}: 此模式暂不可用\n", mode);
      return 1;
    }
  }
  return std::nullopt;
}

std::shared_ptr<WindowStateStore> window_state_store() {
  auto loaded = load_window_state(core::open_data_dir());
  if (loaded) return *loaded;
  return new_window_state_store({}, WindowState{});
}

core::Result<void> run_host(const std::vector<std::string>& args,
                            const std::filesystem::path& data_dir,
                            std::shared_ptr<WindowStateStore> store) {
  asio::io_context io;
  core::BlockingPool pool;
  auto channel = make_host_loop_channel();
  const HostLoopSender signal_sender = channel.sender;

  HostOptions options;
  options.executor = io.get_executor();
  options.pool = &pool;
  options.services = default_services(pool);
  options.inputs = current_startup_inputs();
  options.inputs.args.assign(args.begin() + (args.empty() ? 0 : 1), args.end());
  options.backend = default_backend_options(pool, io.get_executor());
  options.store = std::move(store);
  options.data_dir = data_dir;

  // The desktop integration goes before the io_context whose coroutines
  // await it. The tray starts now and comes up on threads of its own; the
  // start-at-login entry of an older form is rewritten once, off the loop.
  auto desktop_shell = std::make_shared<shell::GlibDesktopShell>();
  options.shell = desktop_shell;
  options.tray = start_program_tray(*desktop_shell, channel.sender, has_flag(args, "--background"),
                                    stored_language(data_dir));
  std::thread(runtime::upgrade_legacy_autostart_entry).detach();

  std::optional<core::Result<void>> result;
  asio::signal_set signals(io, SIGINT, SIGTERM);
  signals.async_wait([signal_sender](const boost::system::error_code& ec, int) {
    if (ec) return;
    signal_sender.send(HostCallMessage{[](HostAccess& host) { host.request_exit(); }});
  });
  asio::co_spawn(asio::make_strand(io), run_desktop_host(std::move(options), std::move(channel)),
                 [&](std::exception_ptr failure, core::Result<void> outcome) {
                   if (failure)
                     result = core::fail("桌面主机意外结束");
                   else
                     result = std::move(outcome);
                   signals.cancel();
                   io.stop();
                 });

  const unsigned workers = std::clamp(std::thread::hardware_concurrency(), 2u, 4u) - 1;
  std::vector<std::thread> threads;
  for (unsigned i = 0; i < workers; ++i)
    threads.emplace_back([&io] { io.run(); });
  io.run();
  io.stop();
  for (auto& thread : threads)
    thread.join();
  // The tray thread takes the icon off the bus once its connection is gone;
  // it uses process-wide state, so it ends before the process does.
  const auto tray_deadline = std::chrono::steady_clock::now() + kTrayEndPatience;
  while (shell::live_tray_threads() > 0 && std::chrono::steady_clock::now() < tray_deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (!result) return core::fail("桌面主机意外结束");
  return std::move(*result);
}

}  // namespace

bool has_flag(const std::vector<std::string>& args, std::string_view flag) {
  return std::any_of(args.begin(), args.end(), [flag](const std::string& a) { return a == flag; });
}

void tune_malloc() {
  struct Option {
    int param;
    int value;
    const char* variable;
    std::string_view tunable;
  };
  // Small thresholds keep freed memory from piling up in a long-running
  // program that spends most of its life in the tray.
  static constexpr Option kOptions[] = {
      {M_MMAP_THRESHOLD, 128 * 1024, "MALLOC_MMAP_THRESHOLD_", "mmap_threshold"},
      {M_TRIM_THRESHOLD, 256 * 1024, "MALLOC_TRIM_THRESHOLD_", "trim_threshold"},
      {M_MMAP_MAX, 65536, "MALLOC_MMAP_MAX_", "mmap_max"},
      {M_TOP_PAD, 64 * 1024, "MALLOC_TOP_PAD_", "top_pad"},
  };
  for (const Option& option : kOptions) {
    if (env_set(option.variable) || tunable_set(option.tunable)) continue;
    ::mallopt(option.param, option.value);
  }
}

void fix_wsl_display() {
  if (!env_set("WSL_DISTRO_NAME") && !env_set("WSL_INTEROP")) return;
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') return;
  ::unsetenv("WAYLAND_DISPLAY");
  ::unsetenv("WAYLAND_SOCKET");
}

bool lock_desktop_instance(int fd, bool keep_trying,
                           const std::function<std::chrono::steady_clock::time_point()>& now,
                           const std::function<void(std::chrono::milliseconds)>& sleep) {
  const auto deadline = now() + kUpdateLockPatience;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (!keep_trying || now() >= deadline) return false;
    if (sleep)
      sleep(kUpdateLockRetry);
    else
      std::this_thread::sleep_for(kUpdateLockRetry);
  }
}

int desktop_main(const std::vector<std::string>& args) {
  // The helper modes come before all other start-up, in this order.
  if (auto refused = refuse_helper_modes(args, {"--claude-diagnose"})) return *refused;
  const std::vector<std::string> arguments(args.begin() + (args.empty() ? 0 : 1), args.end());
  if (runtime::authorize_tun_helper(arguments) == runtime::HelperMode::done) return 0;
  if (auto refused = refuse_helper_modes(args, {"--install-update", "--install-update-terminal"}))
    return *refused;
  tune_malloc();
  fix_wsl_display();

  auto data_dir = core::open_data_dir();
  if (!data_dir) {
    print_failure(
        environment_language(), "桌面数据目录初始化失败：",
        "Could not initialize the desktop data directory: ", data_dir.error().chain_text());
    return 0;
  }
  const std::filesystem::path lock_path = *data_dir / kDesktopLockFile;
  core::FileDescriptor lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
  if (!lock.valid()) {
    const int error = errno;
    print_failure(stored_language(*data_dir), "无法打开桌面实例锁：",
                  "Could not open the desktop instance lock: ", std::strerror(error));
    return 0;
  }
  const bool background = has_flag(args, "--background");
  if (!lock_desktop_instance(lock.get(), has_flag(args, "--update-result"))) {
    // Another instance runs: ask it to show its window (a start at login
    // never does).
    if (!background) (void)core::write_file_atomic(*data_dir / "show-window", "");
    return 0;
  }

  data_dir = core::open_data_dir();
  if (!data_dir) {
    fmt::print(stderr, "Error: {}\n", data_dir.error().chain_text());
    return 1;
  }
  auto result = run_host(args, *data_dir, window_state_store());
  if (!result) {
    fmt::print(stderr, "Error: {}\n", result.error().chain_text());
    return 1;
  }
  return 0;
}

}  // namespace vantrell::desktop
