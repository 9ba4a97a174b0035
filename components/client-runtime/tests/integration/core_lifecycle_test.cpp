// The core's life cycle through the real stand-in core: a start that
// succeeds, a refused configuration, a core that exits or never becomes
// ready during its start, the stop and a start again, and the core's output
// in the client log.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>

#include <fmt/format.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "client-core/storage/files.hpp"
#include "client-runtime/engine/core_start.hpp"
#include "client-runtime/engine/core_stop.hpp"
#include "client-runtime/engine/network_modes.hpp"
#include "client-runtime/engine/readiness.hpp"
#include "engine_harness.hpp"

namespace vantrell::runtime::test {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

std::vector<std::string> stage_names(const core::JsonValue& record) {
  std::vector<std::string> names;
  for (const core::JsonValue& stage : record.find("stages")->as_array())
    names.push_back(stage.find("stage")->as_string());
  return names;
}

bool process_exists(pid_t pid) {
  return ::kill(pid, 0) == 0;
}

using CoreLifecycle = EngineHarness;

TEST_F(CoreLifecycle, StartsStopsAndStartsAgain) {
  Engine& engine = open();
  ASSERT_TRUE(run(start_engine(engine))) << ::testing::PrintToString(log());

  // Ready: the controller answers with the generated configuration.
  EXPECT_TRUE(core_running(engine));
  EXPECT_FALSE(engine.core_version.empty());
  EXPECT_EQ(run(read_core_version(engine)).value(), engine.core_version);
  EXPECT_TRUE(log_has("[客户端] mihomo 已启动，控制接口可用"));

  // The configuration was checked by the core and written; the direct
  // download port was chosen and saved.
  std::string config = testing::read_text(runtime() / "config.yaml");
  EXPECT_THAT(config, HasSubstr(fmt::format("external-controller: 127.0.0.1:{}",
                                            engine.settings.controller_port)));
  EXPECT_NE(engine.settings.direct_download_port, 0);
  EXPECT_EQ(core::load_settings(data()).value().direct_download_port,
            engine.settings.direct_download_port);
  for (const fs::directory_entry& entry : fs::directory_iterator(runtime()))
    EXPECT_THAT(entry.path().filename().string(), Not(StartsWith(".candidate")));

  // The start-up record.
  core::JsonValue record = this->record();
  EXPECT_EQ(record.find("state")->as_string(), "succeeded");
  EXPECT_TRUE(record.find("failed_stage")->is_null());
  EXPECT_TRUE(record.find("cause")->is_null());
  EXPECT_GE(record.find("controller_checks")->as_unsigned(), 1u);
  EXPECT_THAT(
      stage_names(record),
      ElementsAre("prepare", "inspect_host_network", "reserve_controller_port",
                  "reserve_direct_port", "probe_mixed_port", "generate_config", "validate_config",
                  "write_config", "launch_core", "check_controller", "restore_network_mode"));
  EXPECT_FALSE(fs::exists(data() / kStartupFailureFile));

  // The core's own output reaches the client log.
  EXPECT_TRUE(wait_for_line("INFO Start initial configuration in progress"))
      << ::testing::PrintToString(log());

  // A second start is refused and recorded as failed in "prepare".
  core::Result<void> again = run(start_core_with_record(engine));
  EXPECT_EQ(again.error().message(), "内核已启动");
  EXPECT_EQ(this->record().find("failed_stage")->as_string(), "prepare");
  EXPECT_THAT(stage_names(this->record()), ElementsAre("prepare"));
  EXPECT_EQ(this->record(), this->record(kStartupFailureFile));

  // Stop: the system proxy is put back first, the process is gone.
  const pid_t pid = engine.core->pid();
  const int restores = proxy_->restores;
  ASSERT_TRUE(run(stop_engine(engine)));
  EXPECT_FALSE(core_running(engine));
  EXPECT_FALSE(process_exists(pid));
  EXPECT_EQ(proxy_->restores, restores + 1);
  EXPECT_EQ(log().back(), "[客户端] 内核已停止");
  EXPECT_TRUE(engine.core_version.empty());

  // And again: the ports are free for the next core.
  ASSERT_TRUE(run(start_engine(engine))) << ::testing::PrintToString(log());
  EXPECT_TRUE(core_running(engine));
}

TEST_F(CoreLifecycle, TakenControllerPortIsReplacedAndSaved) {
  Engine& engine = open();
  const std::uint16_t taken = engine.settings.controller_port;
  boost::asio::ip::tcp::acceptor holder(io_, {boost::asio::ip::address_v4::loopback(), taken});
  ASSERT_TRUE(run(start_core_with_record(engine))) << ::testing::PrintToString(log());

  EXPECT_NE(engine.settings.controller_port, taken);
  EXPECT_NE(engine.settings.controller_port, engine.settings.mixed_port);
  EXPECT_EQ(core::load_settings(data()).value().controller_port, engine.settings.controller_port);
  EXPECT_EQ(engine.controller.base().port, engine.settings.controller_port);
  EXPECT_EQ(engine_revision(engine), 1u);
  EXPECT_TRUE(log_has("[客户端] 已自动分配可用的内核控制端口"));
  EXPECT_FALSE(this->record().find("restore_network")->as_bool());
}

TEST_F(CoreLifecycle, MixedPortInUseFailsBeforeTheLaunch) {
  Engine& engine = open();
  boost::asio::ip::tcp::acceptor holder(
      io_, {boost::asio::ip::address_v4::loopback(), engine.settings.mixed_port});
  core::Result<void> started = run(start_engine(engine));
  EXPECT_EQ(started.error().message(),
            fmt::format("无法绑定端口 {}，请检查占用或系统端口限制", engine.settings.mixed_port));
  EXPECT_FALSE(core_running(engine));
  EXPECT_EQ(record().find("failed_stage")->as_string(), "probe_mixed_port");
  EXPECT_EQ(record().find("cause")->find("io_kind")->as_string(), "AddrInUse");
}

TEST_F(CoreLifecycle, RefusedConfigurationMasksTheSecret) {
  Engine& engine = open();
  const std::string secret = engine.settings.secret;
  ASSERT_FALSE(secret.empty());
  core::JsonValue::Object validation;
  validation.emplace("exit_code", core::JsonValue(1));
  validation.emplace("stdout", core::JsonValue("configuration file test failed\n"));
  validation.emplace("stderr", core::JsonValue("secret " + secret + " rejected\n"));
  core::JsonValue::Object faults;
  faults.emplace("validation", core::JsonValue(std::move(validation)));
  set_faults(core::encode_json(core::JsonValue(std::move(faults))).value());

  core::Result<void> started = run(start_engine(engine));
  ASSERT_FALSE(started);
  const std::string& message = started.error().message();
  EXPECT_THAT(message, StartsWith("mihomo 配置校验失败（exit status: 1）：\n"));
  EXPECT_THAT(message, EndsWith("secret [密钥] rejected"));
  EXPECT_THAT(started.error().chain_text(), Not(HasSubstr(secret)));
  EXPECT_TRUE(log_has("[配置校验] secret [密钥] rejected")) << ::testing::PrintToString(log());
  for (const std::string& line : log())
    EXPECT_THAT(line, Not(HasSubstr(secret)));

  EXPECT_FALSE(core_running(engine));
  EXPECT_FALSE(fs::exists(runtime() / "config.yaml"));
  EXPECT_EQ(record().find("failed_stage")->as_string(), "validate_config");
  EXPECT_THAT(testing::read_text(data() / kStartupRecordFile), Not(HasSubstr(secret)));
}

// A core that prints and ends during its start; its configuration check
// still runs the stand-in.
void install_exiting_core(const fs::path& resources) {
  fs::remove(resources / "mihomo");
  testing::write_text(resources / "mihomo",
                      fmt::format("#!/bin/sh\n"
                                  "if [ \"$1\" = \"-t\" ]; then exec {} \"$@\"; fi\n"
                                  "echo '[客户端] 假装是客户端的一行'\n"
                                  "echo 'FATA listen failed' >&2\n"
                                  "exit 3\n",
                                  VANTRELL_STAND_IN_CORE));
  fs::permissions(resources / "mihomo", fs::perms::owner_all);
}

TEST_F(CoreLifecycle, CoreThatExitsDuringStartupLeavesItsLastLines) {
  install_exiting_core(resources());
  Engine& engine = open();
  core::Result<void> started = run(start_engine(engine));
  EXPECT_EQ(started.error().message(), "内核启动后退出：exit status: 3，请查看日志");
  EXPECT_FALSE(core_running(engine));
  EXPECT_TRUE(log_has("[内核] [客户端] 假装是客户端的一行")) << ::testing::PrintToString(log());
  EXPECT_TRUE(log_has("FATA listen failed"));

  core::JsonValue record = this->record();
  EXPECT_EQ(record.find("failed_stage")->as_string(), "check_controller");
  EXPECT_EQ(core::encode_json(*record.find("process_exit")).value(), R"({"code":3,"signal":null})");
  EXPECT_TRUE(record.find("cleanup")->is_null());
  EXPECT_EQ(record, this->record(kStartupFailureFile));
}

TEST_F(CoreLifecycle, CoreKilledDuringStartup) {
  Engine& engine = open();
  set_faults(R"({"exit_signal": 9})");
  core::Result<void> started = run(start_engine(engine));
  EXPECT_EQ(started.error().message(), "内核启动后退出：signal: 9 (SIGKILL)，请查看日志");
  EXPECT_EQ(core::encode_json(*record().find("process_exit")).value(),
            R"({"code":null,"signal":9})");
}

struct NeverReadyCase {
  const char* name;
  const char* faults;
  // The pauses wait until the core listens: the attempts after the first
  // then meet its controller, however long the machine takes to start it.
  bool wait_for_listener;
  const char* stage;
  const char* cause;
};

// Waits until 127.0.0.1:`port` accepts connections, then out the pause.
asio::awaitable<void> pause_once_listening(std::uint16_t port, std::chrono::milliseconds pause) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  const auto deadline = std::chrono::steady_clock::now() + testing::kPatience;
  while (!testing::accepts_connections(port) && std::chrono::steady_clock::now() < deadline) {
    timer.expires_after(std::chrono::milliseconds(10));
    co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
  }
  timer.expires_after(pause);
  co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
}

class NeverReady : public EngineHarness, public ::testing::WithParamInterface<NeverReadyCase> {};

TEST_P(NeverReady, IsStoppedAfterTheLastAttempt) {
  EngineOptions o = options();
  o.readiness.attempts = 3;
  o.readiness.attempt_limit = ReadinessPolicy{}.attempt_limit;
  o.readiness.pause = std::chrono::milliseconds(50);
  if (GetParam().wait_for_listener) {
    o.readiness.pause_wait = [this](std::chrono::milliseconds pause) {
      return pause_once_listening(engine_->settings.controller_port, pause);
    };
  }
  Engine& engine = open(std::move(o));
  set_faults(GetParam().faults);

  core::Result<void> started = run(start_engine(engine));
  EXPECT_EQ(started.error().message(), "内核未通过启动健康检查，请查看日志");
  EXPECT_FALSE(core_running(engine));
  EXPECT_TRUE(log_has("[客户端] 内核已停止"));

  core::JsonValue record = this->record();
  EXPECT_EQ(record.find("controller_checks")->as_unsigned(), 3u);
  EXPECT_EQ(record.find("failed_stage")->as_string(), "check_controller");
  const core::JsonValue* last = record.find("last_failed_controller_check");
  EXPECT_EQ(last->find("stage")->as_string(), GetParam().stage);
  EXPECT_EQ(core::encode_json(*last->find("cause")).value(), GetParam().cause);
  EXPECT_EQ(core::encode_json(*record.find("cleanup")).value(), R"({"status":"succeeded"})");
  EXPECT_TRUE(record.find("process_exit")->is_null());
  EXPECT_EQ(testing::read_text(data() / kStartupRecordFile),
            testing::read_text(data() / kStartupFailureFile));
}

INSTANTIATE_TEST_SUITE_P(
    Cores, NeverReady,
    ::testing::Values(
        // Never listens during the test: every attempt is refused.
        NeverReadyCase{
            "silent", R"({"start_delay_ms": 60000})", false, "version",
            R"({"explicit_timeout":false,"http_status":null,"io_kind":"ConnectionRefused","os_code":111})"},
        // Listens but answers too late: the last attempt runs out of time.
        NeverReadyCase{
            "slow", R"({"slow": {"GET /version": 3000}})", true, "version",
            R"({"explicit_timeout":true,"http_status":null,"io_kind":null,"os_code":null})"}),
    [](const auto& info) { return std::string(info.param.name); });

// The engine's own modes on a host that offers no facts to judge, so that
// the check after TUN passes whatever this machine's routes are.
class UnjudgedHost final : public EngineNetworkModes {
 public:
  boost::asio::awaitable<core::JsonValue> inspect_host(Engine&) override {
    co_return core::JsonValue(core::JsonValue::Object{});
  }
};

TEST_F(CoreLifecycle, StopSwitchesTunOffBeforeTheKill) {
  EngineOptions o = options();
  o.network = std::make_shared<UnjudgedHost>();
  Engine& engine = open(std::move(o));
  set_faults("{}");
  ASSERT_TRUE(run(start_engine(engine))) << ::testing::PrintToString(log());
  ASSERT_TRUE(run(engine.network->switch_tun(engine, true)));
  ASSERT_TRUE(run(stop_engine(engine)));

  std::vector<std::string> patches;
  std::istringstream journal(testing::read_text(runtime() / "stand-in-journal.jsonl"));
  for (std::string line; std::getline(journal, line);) {
    core::JsonValue entry = core::parse_json_value(line).value();
    const core::JsonValue* method = entry.find("method");
    if (method && method->as_string() == "PATCH")
      patches.push_back(entry.find("body")->as_string());
  }
  ASSERT_EQ(patches.size(), 2u);
  EXPECT_THAT(patches[1], HasSubstr("false"));
  EXPECT_FALSE(core_running(engine));
}

TEST_F(CoreLifecycle, StopIsRefusedWhileTheSystemProxyCannotBeRestored) {
  Engine& engine = open();
  ASSERT_TRUE(run(start_engine(engine)));
  proxy_->fail_restore = true;
  core::Result<void> stopped = run(stop_engine(engine));
  EXPECT_EQ(stopped.error().message(), "恢复系统代理失败，暂不停止内核以避免断网");
  EXPECT_TRUE(core_running(engine));
  proxy_->fail_restore = false;
}

TEST_F(CoreLifecycle, NetworkRestoreFailureStopsTheCore) {
  auto network = std::make_shared<FakeNetworkModes>();
  network->fail_step = "proxy:system";
  EngineOptions o = options();
  o.network = network;
  Engine& engine = open(std::move(o));
  engine.settings.proxy_mode = core::ProxyMode::system;

  core::Result<void> started = run(start_engine(engine));
  EXPECT_EQ(started.error().message(), "启动后恢复网络模式失败；停止内核：成功");
  EXPECT_FALSE(core_running(engine));
  core::JsonValue record = this->record();
  EXPECT_EQ(record.find("failed_stage")->as_string(), "restore_network_mode");
  EXPECT_EQ(record.find("cause")->find("network_stage")->as_string(), "apply_proxy_mode");
  EXPECT_EQ(core::encode_json(*record.find("cleanup")).value(), R"({"status":"succeeded"})");
  EXPECT_EQ(record.find("saved_proxy_mode")->as_string(), "system");
}

TEST_F(CoreLifecycle, RestartKeepsACoreThatHoldsTheCapabilities) {
  Engine& engine = open();
  ASSERT_TRUE(run(start_engine(engine)));
  const pid_t pid = engine.core->pid();
  ASSERT_TRUE(run(restart_core(engine, true)));
  EXPECT_EQ(engine.core->pid(), pid);
  EXPECT_EQ(tun_->authorizations, 0);
}

TEST_F(CoreLifecycle, RestartWithoutCapabilities) {
  Engine& engine = open();
  EXPECT_EQ(run(restart_core(engine, true)).error().message(), "请先启动内核");
  ASSERT_TRUE(run(start_engine(engine)));
  const pid_t pid = engine.core->pid();
  tun_->capable = false;

  // In the background nobody can be asked.
  EXPECT_EQ(run(restart_core(engine, false)).error().message(),
            "TUN 需要网络权限，请打开客户端并点击 TUN 模式完成授权");
  // A cancelled authorisation leaves the core as it was.
  tun_->refuse_authorization = "TUN 授权已取消，当前代理模式保持不变";
  EXPECT_EQ(run(restart_core(engine, true)).error().message(),
            "TUN 授权已取消，当前代理模式保持不变");
  EXPECT_EQ(engine.core->pid(), pid);

  // A restarted core that still lacks them: back to the state before.
  tun_->refuse_authorization.reset();
  core::Result<void> restarted = run(restart_core(engine, true));
  EXPECT_EQ(restarted.error().message(), "TUN 授权后重启失败，已恢复原代理模式");
  EXPECT_EQ(restarted.error().cause()->message(),
            "内核没有获得 TUN 网络权限，请检查文件系统挂载选项与启动环境");
  EXPECT_TRUE(core_running(engine));
  EXPECT_NE(engine.core->pid(), pid);
}

TEST_F(CoreLifecycle, NoActiveProfile) {
  Engine& engine = open();
  engine.settings.active_profile.reset();
  core::Result<void> started = run(start_engine(engine));
  EXPECT_EQ(started.error().message(), "请先导入并选择一个订阅配置");
  EXPECT_EQ(record().find("failed_stage")->as_string(), "generate_config");
}

}  // namespace
}  // namespace vantrell::runtime::test
