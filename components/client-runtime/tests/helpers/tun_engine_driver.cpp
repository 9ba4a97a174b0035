// An ordinary user's engine on a test install tree, for the TUN test run as
// root: the test starts this program as another user with the tree's root,
// a data directory and two free ports. It starts the installed (stand-in)
// core, switches TUN on (which asks for the authorisation through the tree's
// stand-in pkexec and restarts the core through the launcher) and reports
// on standard output, one fact per line.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "../json_fixtures.hpp"
#include "client-core/config/settings_store.hpp"
#include "client-runtime/engine/core_paths.hpp"
#include "client-runtime/engine/core_start.hpp"
#include "client-runtime/engine/core_stop.hpp"
#include "client-runtime/engine/network_modes.hpp"
#include "client-runtime/engine/open.hpp"
#include "client-runtime/engine/startup_record.hpp"
#include "client-runtime/engine/switches.hpp"
#include "client-runtime/tun/capability_checks.hpp"
#include "engine_doubles.hpp"
#include "run_task.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vantrell;

// The stand-in core creates no device: the host's routes are played as
// leaving through TUN.
class RoutesThroughTun final : public runtime::EngineNetworkModes {
 public:
  boost::asio::awaitable<core::JsonValue> inspect_host(runtime::Engine&) override {
    core::JsonValue facts = runtime::test::host_facts("ipv6_uplink_bypass.json");
    const core::JsonValue tun =
        runtime::test::json(R"({"interface":"Meta","kind":"tun","state":"observed"})");
    for (const char* family : {"ipv4", "ipv6"}) {
      facts.as_object()[family] = tun;
      facts.as_object()["tcp_uid_samples"].as_array()[0].as_object()[family] = tun;
    }
    co_return facts;
  }
};

// The tree's TUN services, with /dev/null standing in for the device: a
// test machine's /dev/net/tun may be root's only (the device check has
// tests of its own).
class TreeTun final : public runtime::TunPlatform {
 public:
  explicit TreeTun(runtime::TunHost host)
      : host_(host), platform_(runtime::system_tun_platform(std::move(host))) {}
  core::Result<void> check_tun_device() override {
    return runtime::check_tun_device_at("/dev/null", "/proc/self/status");
  }
  core::Result<bool> core_tun_capabilities(pid_t pid) override {
    return platform_->core_tun_capabilities(pid);
  }
  core::Result<void> request_tun_authorization(const fs::path& core, bool terminal) override {
    return platform_->request_tun_authorization(core, terminal);
  }
  runtime::TunHost host() const override { return host_; }

 private:
  runtime::TunHost host_;
  std::shared_ptr<runtime::TunPlatform> platform_;
};

std::string status_line(pid_t pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return line.substr(key.size() + 1);
  return "?";
}

void report_core(const runtime::Engine& engine, const char* when) {
  if (!engine.core) {
    std::printf("%s no-core\n", when);
    return;
  }
  const pid_t pid = engine.core->pid();
  char exe[4096] = {};
  ssize_t n = ::readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), exe, sizeof exe - 1);
  std::printf("%s pid %d\n%s exe %s\n%s CapEff %s\n%s CapAmb %s\n", when, pid, when,
              n > 0 ? exe : "?", when, status_line(pid, "CapEff:").c_str(), when,
              status_line(pid, "CapAmb:").c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: tun_engine_driver ROOT DATA MIXED_PORT CONTROLLER_PORT\n");
    return 2;
  }
  runtime::TunHost host;
  host.tree.root = argv[1];
  // This program stands for the desktop program installed in the tree.
  host.executable = host.tree.path(runtime::trust::kDesktopProgramPath);
  boost::asio::io_context io;
  core::BlockingPool pool{2};
  runtime::EngineOptions o;
  o.data_dir = argv[2];
  o.resources_dir = host.tree.path("/opt/vantrell/resources");
  o.pool = &pool;
  o.executor = io.get_executor();
  o.system_proxy = std::make_shared<runtime::test::FakeSystemProxy>();
  o.tun = std::make_shared<TreeTun>(host);
  o.network = std::make_shared<RoutesThroughTun>();
  o.program_args = std::vector<std::string>{};
  o.readiness.attempt_limit = std::chrono::seconds(5);
  auto opened = runtime::open_engine(std::move(o));
  if (!opened) {
    std::printf("open error %s\n", opened.error().chain_text().c_str());
    return 1;
  }
  runtime::Engine& engine = **opened;
  engine.settings.mixed_port = static_cast<std::uint16_t>(std::stoi(argv[3]));
  engine.settings.controller_port = static_cast<std::uint16_t>(std::stoi(argv[4]));
  engine.settings.direct_download_port = 0;
  if (auto saved = core::save_settings(argv[2], engine.settings); !saved) {
    std::printf("settings error %s\n", saved.error().chain_text().c_str());
    return 1;
  }
  engine.controller =
      core::controller::controller_client_for(engine.settings, engine.controller).value();

  auto program = runtime::core_command(engine.resources_dir, host);
  std::printf("launch %s\n", program ? program->c_str() : "?");
  core::Result<void> started = testing::run_task(io, runtime::start_engine(engine));
  std::printf("start %s\n", started ? "ok" : started.error().chain_text().c_str());
  report_core(engine, "before");
  core::Result<void> tun =
      testing::run_task(io, runtime::change_proxy_mode(engine, core::ProxyMode::tun));
  std::printf("tun %s\n", tun ? "ok" : tun.error().chain_text().c_str());
  report_core(engine, "after");
  for (const auto& line : core::log_lines(engine.client_log))
    std::printf("log %s\n", line->c_str());
  std::fflush(stdout);
  (void)testing::run_task(io, runtime::stop_core(engine));
  return 0;
}
