#include "client-runtime/engine/core_start.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include <fmt/format.h>
#include <boost/asio/posix/stream_descriptor.hpp>

#include "client-core/async/thread_checks.hpp"
#include "client-core/config/port_reservation.hpp"
#include "client-core/config/profile_index.hpp"
#include "client-core/config/runtime_config.hpp"
#include "client-core/config/settings_store.hpp"
#include "client-core/storage/data_dir.hpp"
#include "client-core/storage/files.hpp"
#include "client-runtime/engine/config_check.hpp"
#include "client-runtime/engine/core_log.hpp"
#include "client-runtime/engine/core_paths.hpp"
#include "client-runtime/engine/core_stop.hpp"
#include "client-runtime/engine/engine.hpp"
#include "client-runtime/engine/readiness.hpp"
#include "client-runtime/engine/remote.hpp"
#include "client-runtime/engine/time_limit.hpp"
#include "client-runtime/engine/validation.hpp"

namespace vantrell::runtime {

namespace asio = boost::asio;
namespace fs = std::filesystem;

namespace {

constexpr auto kLastLinesWait = std::chrono::milliseconds(200);

struct HostRouteJob {
  std::shared_ptr<NetworkModes> network;
  core::Result<HostRouteSnapshot> operator()() const { return network->host_route_snapshot(); }
};

// Saves settings with a changed port (an fsync'ed write): a job of the
// blocking pool.
struct SaveSettingsJob {
  fs::path data_dir;
  core::Settings settings;
  core::Result<void> operator()() const {
    core::expect_blocking_pool("saving the settings");
    return core::save_settings(data_dir, settings);
  }
};

// The settings with a changed port, saved; the engine keeps its own settings
// when the save fails.
asio::awaitable<core::Result<core::Settings>> saved_with(Engine& engine, core::Settings copy) {
  SaveSettingsJob job{engine.data_dir, copy};
  core::Result<void> saved = co_await core::run_blocking(engine.pool, std::move(job));
  if (!saved) co_return std::unexpected(std::move(saved.error()));
  co_return copy;
}

// The stage "reserve_controller_port": the listener that holds the port.
asio::awaitable<core::Result<core::TcpListener>> reserve_controller(Engine& engine) {
  auto socket =
      core::reserve_controller_port(engine.settings.controller_port, engine.settings.mixed_port);
  if (!socket) co_return socket;
  auto port = socket->local_port();
  if (!port) co_return std::unexpected(std::move(port.error()));
  if (*port == engine.settings.controller_port) co_return socket;

  core::Settings copy = engine.settings;
  copy.controller_port = *port;
  auto client = core::controller::controller_client_for(copy, engine.controller);
  if (!client) co_return std::unexpected(std::move(client.error()));
  auto saved = co_await saved_with(engine, std::move(copy));
  if (!saved) co_return std::unexpected(std::move(saved.error()));
  engine.settings = std::move(*saved);
  engine.controller = std::move(*client);
  bump_engine_revision(engine);
  client_line(engine, "已自动分配可用的内核控制端口");
  co_return socket;
}

// The stage "reserve_direct_port"; none while a protection is recorded.
asio::awaitable<core::Result<std::optional<core::TcpListener>>> reserve_direct(Engine& engine) {
  if (protection_set(engine.settings)) co_return std::optional<core::TcpListener>();
  auto socket = core::reserve_controller_port(engine.settings.direct_download_port,
                                              engine.settings.mixed_port);
  if (!socket) co_return std::unexpected(std::move(socket.error()).context("无法分配直连下载端口"));
  auto port = socket->local_port();
  if (!port) co_return std::unexpected(std::move(port.error()));
  if (*port != engine.settings.direct_download_port) {
    core::Settings copy = engine.settings;
    copy.direct_download_port = *port;
    auto saved = co_await saved_with(engine, std::move(copy));
    if (!saved) co_return std::unexpected(std::move(saved.error()));
    engine.settings = std::move(*saved);
  }
  co_return std::optional<core::TcpListener>(std::move(*socket));
}

// The stage "generate_config": reads the profile (up to 10 MiB) and the
// global override, parses and builds; a job of the blocking pool, with its
// own copies of what it reads of the engine.
struct GenerateConfigJob {
  fs::path data_dir;
  core::Settings settings;
  std::string profile_id;
  bool builtin = false;

  core::Result<std::string> operator()() const {
    core::expect_blocking_pool("building the runtime configuration");
    return profile_config_text(data_dir, settings, profile_id, builtin);
  }
};

asio::awaitable<core::Result<std::string>> generate_config(Engine& engine) {
  const core::Settings& settings = engine.settings;
  if (!settings.active_profile) co_return core::fail("请先导入并选择一个订阅配置");
  GenerateConfigJob job{engine.data_dir, settings, *settings.active_profile,
                        profile_is_builtin(engine, *settings.active_profile)};
  co_return co_await core::run_blocking(engine.pool, std::move(job));
}

// The stage "write_config": runtime/config.yaml, written and synced.
struct WriteConfigJob {
  fs::path path;
  std::string text;
  core::Result<void> operator()() const {
    core::expect_blocking_pool("writing the runtime configuration");
    return core::write_file_atomic(path, text);
  }
};

// The stage "launch_core": the child and the readers of its output.
core::Result<void> launch_core(Engine& engine) {
  auto program = core_command(engine.resources_dir, engine.tun->host());
  if (!program) return std::unexpected(std::move(program.error()));
  const fs::path runtime = core::runtime_dir(engine.data_dir);
  SpawnOptions options;
  options.program = *program;
  options.args = {"-d", runtime.string(), "-f", (runtime / "config.yaml").string()};
  options.pipe_stdout = true;
  options.pipe_stderr = true;
  // The core dies with the program: a core that outlived it would keep the
  // ports and make the next start fail.
  options.parent_death_signal = SIGKILL;
  auto child = ChildProcess::spawn(engine.executor, options);
  if (!child)
    return std::unexpected(
        std::move(child.error())
            .context(fmt::format("无法启动内核程序：{}", engine.resources_dir.string())));
  engine.core = std::move(*child);
  engine.output_readers.clear();
  std::optional<asio::posix::stream_descriptor> pipes[] = {engine.core->take_stdout(),
                                                           engine.core->take_stderr()};
  for (auto& pipe : pipes) {
    if (!pipe) continue;
    engine.output_readers.push_back(
        TaskHandle::spawn(engine.executor, read_core_output(std::move(*pipe), engine.client_log)));
  }
  return {};
}

// The core ended during the readiness wait: its last lines reach the log
// before the start fails.
asio::awaitable<core::Error> core_exited(Engine& engine, StartupRecord& record, WaitStatus status) {
  record_process_exit(record, status);
  engine.core.reset();
  std::vector<TaskHandle> readers = std::move(engine.output_readers);
  engine.output_readers.clear();
  for (TaskHandle& reader : readers)
    co_await reader.wait_for(kLastLinesWait);
  co_return core::Error(fmt::format("内核启动后退出：{}，请查看日志", exit_status_text(status)));
}

// The stage "check_controller".
asio::awaitable<core::Result<void>> wait_until_ready(Engine& engine, StartupRecord& record) {
  const ReadinessPolicy policy = engine.readiness;
  for (int attempt = 1; attempt <= policy.attempts; ++attempt) {
    if (!engine.core) co_return core::fail("内核进程已不存在");
    core::Result<std::optional<WaitStatus>> ended = engine.core->try_wait();
    if (!ended) co_return std::unexpected(std::move(ended.error()));
    if (*ended) co_return std::unexpected(co_await core_exited(engine, record, **ended));

    std::string stage = "version";
    core::Result<std::string> version =
        co_await check_controller_within(engine, stage, policy.attempt_limit);
    record_controller_check(record, stage, version ? nullptr : &version.error());
    if (version) {
      engine.core_version = std::move(*version);
      client_line(engine, "mihomo 已启动，控制接口可用");
      co_return core::Result<void>{};
    }
    if (policy.pause_wait) {
      co_await policy.pause_wait(policy.pause);
    } else {
      co_await sleep_for(policy.pause);
    }
  }
  core::Result<void> stopped = co_await stop_engine(engine);
  record_cleanup(record, stopped);
  if (!stopped) co_return stopped;
  co_return core::fail("内核未通过启动健康检查，请查看日志");
}

// One step of the network-mode restore: its failure carries the step name
// and the step's message.
core::Result<void> step(core::Result<void> outcome, std::string stage, std::string message) {
  if (outcome) return outcome;
  return std::unexpected(
      network_stage_error(std::move(outcome.error()), std::move(stage), std::move(message)));
}

asio::awaitable<core::Result<void>> restore_network_mode(Engine& engine) {
  if (engine_is_remote(engine)) co_return core::Result<void>{};
  const bool interactive = started_interactive(engine.program_args);
  NetworkModes& network = *engine.network;

  if (engine.settings.claude_protection) {
    const core::Protection protection = *engine.settings.claude_protection;
    const std::string mode = protection.previous.mode == "global" ? "global" : "rule";
    core::Result<void> r = co_await restart_core(engine, interactive);
    if (!r) co_return step(std::move(r), "prepare_protection_tun", "准备保护 TUN 失败");
    r = co_await network.apply_mode_value(engine, mode);
    if (!r) co_return step(std::move(r), "restore_protection_mode", "恢复保护分流模式失败");
    r = co_await network.set_proxy_mode(engine, core::ProxyMode::tun);
    if (!r) co_return step(std::move(r), "restore_protection_tun", "恢复保护 TUN 失败");
    r = co_await network.inspect_tun_network(engine);
    if (!r) co_return step(std::move(r), "verify_protection_routes", "验证保护路由失败");
    network.ensure_protection_guard(engine);
    client_line(engine, fmt::format("已恢复 Claude 保护；原状态恢复记录保留，使用节点 {}",
                                    protection.node));
    co_return core::Result<void>{};
  }

  const core::ProxyMode mode = engine.settings.proxy_mode;
  if (mode == core::ProxyMode::tun) {
    core::Result<void> prepared = co_await restart_core(engine, interactive);
    if (!prepared) co_return step(std::move(prepared), "prepare_tun", "准备 TUN 失败");
  }
  core::Result<void> applied = co_await network.set_proxy_mode(engine, mode);
  co_return step(std::move(applied), "apply_proxy_mode", "应用代理模式失败");
}

}  // namespace

core::Result<std::string> generate_profile_config(
    std::string_view profile_yaml, const core::Settings& settings, std::string_view profile_id,
    bool builtin, const std::optional<core::GlobalOverride>& global_override,
    const std::optional<core::RunningState>& running) {
  std::optional<core::ProfileRules> rules;
  if (auto found = settings.rule_profiles.find(profile_id); found != settings.rule_profiles.end())
    rules = found->second;
  return core::build_runtime_config(profile_yaml, settings, rules, builtin, global_override,
                                    running);
}

asio::awaitable<core::Result<void>> validate_config(Engine& engine, fs::path runtime_dir,
                                                    std::string text, bool global_override_mode) {
  CoreValidationContext context;
  context.resources_dir = engine.resources_dir;
  context.secret = engine.settings.secret;
  context.log = engine.client_log;
  context.blocking_pool = &engine.pool;
  co_return co_await validate_config(std::move(context), std::move(runtime_dir), std::move(text),
                                     global_override_mode);
}

core::Result<core::TcpListener> listen_on_loopback(std::uint16_t port) {
  core::TcpListener listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!listener.is_open()) return std::unexpected(core::Error::from_errno(errno));
  // As the core's own listener does, so that connections of an earlier core
  // still in TIME_WAIT do not count as a taken port. Without it the probe
  // would judge another port than the core will meet.
  const int one = 1;
  if (::setsockopt(listener.fd(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0)
    return std::unexpected(core::Error::from_errno(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener.fd(), 1) != 0)
    return std::unexpected(core::Error::from_errno(errno));
  return listener;
}

core::Result<void> probe_port_bindable(std::uint16_t port) {
  core::Result<core::TcpListener> listener = listen_on_loopback(port);
  if (!listener)
    return std::unexpected(
        std::move(listener.error())
            .context(fmt::format("无法绑定端口 {}，请检查占用或系统端口限制", port)));
  return {};
}

asio::awaitable<core::Result<void>> start_core(Engine& engine, StartupRecord& record) {
  if (core_running(engine)) co_return core::fail("内核已启动");

  record_stage(record, "inspect_host_network");
  HostRouteJob route_job{engine.network};
  core::Result<HostRouteSnapshot> routes = co_await core::run_blocking(engine.pool, route_job);
  engine.host_routes.reset();
  if (routes) engine.host_routes = std::move(*routes);

  record_stage(record, "reserve_controller_port");
  core::Result<core::TcpListener> controller_socket = co_await reserve_controller(engine);
  if (!controller_socket) co_return std::unexpected(std::move(controller_socket.error()));

  record_stage(record, "reserve_direct_port");
  core::Result<std::optional<core::TcpListener>> direct_socket = co_await reserve_direct(engine);
  if (!direct_socket) co_return std::unexpected(std::move(direct_socket.error()));

  record_stage(record, "probe_mixed_port");
  if (auto probed = probe_port_bindable(engine.settings.mixed_port); !probed) co_return probed;

  record_stage(record, "generate_config");
  core::Result<std::string> text = co_await generate_config(engine);
  if (!text) co_return std::unexpected(std::move(text.error()));

  record_stage(record, "validate_config");
  const fs::path runtime = core::runtime_dir(engine.data_dir);
  core::Result<void> valid =
      co_await validate_config(engine, runtime, *text, engine.settings.global_override_enabled);
  if (!valid) co_return valid;

  record_stage(record, "write_config");
  WriteConfigJob write_job{runtime / "config.yaml", std::move(*text)};
  core::Result<void> written = co_await core::run_blocking(engine.pool, std::move(write_job));
  if (!written) co_return written;
  clear_header_route(engine);
  controller_socket->close();
  direct_socket->reset();

  record_stage(record, "launch_core");
  if (auto launched = launch_core(engine); !launched) co_return launched;

  record_stage(record, "check_controller");
  co_return co_await wait_until_ready(engine, record);
}

asio::awaitable<core::Result<void>> start_core_with_record(Engine& engine) {
  if (engine_is_remote(engine)) co_return co_await forward_start(engine);
  StartupRecord record = new_startup_record(engine.settings, false);
  core::Result<void> result = co_await start_core(engine, record);
  co_await record_core_startup(engine, record, result);
  co_return result;
}

asio::awaitable<core::Result<void>> start_engine(Engine& engine) {
  if (engine_is_remote(engine)) co_return co_await forward_start(engine);
  StartupRecord record = new_startup_record(engine.settings, true);
  core::Result<void> result = co_await start_core(engine, record);
  if (result) {
    record_stage(record, "restore_network_mode");
    core::Result<void> restored = co_await restore_network_mode(engine);
    if (!restored) {
      core::Result<void> stopped = co_await stop_engine(engine);
      record_cleanup(record, stopped);
      result = std::unexpected(
          std::move(restored.error())
              .context(fmt::format("启动后恢复网络模式失败；停止内核：{}",
                                   stopped ? std::string("成功") : stopped.error().message())));
    }
  }
  co_await record_core_startup(engine, record, result);
  co_return result;
}

}  // namespace vantrell::runtime
