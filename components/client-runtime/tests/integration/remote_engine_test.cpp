// The engine opened remote: a daemon background (the stand-in daemon, owner
// "daemon", with the stand-in core) already serves the data directory, and
// the desktop program's engine forwards start, stop, node selection and a
// subscription import to it and sees its status. Also the opening's probe
// of a stale, foreign or silent endpoint.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <boost/asio/io_context.hpp>

#include "client-core/config/settings_store.hpp"
#include "client-core/storage/file_lock.hpp"
#include "client-runtime/control/basic_dispatcher.hpp"
#include "client-runtime/control/client.hpp"
#include "client-runtime/control/server.hpp"
#include "client-runtime/engine/core_start.hpp"
#include "client-runtime/engine/core_stop.hpp"
#include "client-runtime/engine/open.hpp"
#include "client-runtime/engine/profile_ops.hpp"
#include "client-runtime/engine/recovery.hpp"
#include "client-runtime/engine/remote.hpp"
#include "client-runtime/engine/status_poll.hpp"
#include "client-runtime/engine/subscription_fetch.hpp"
#include "client-runtime/engine/tray_nodes.hpp"
#include "engine_harness.hpp"

extern char** environ;

namespace vantrell::runtime::test {
namespace {

namespace fs = std::filesystem;
namespace control = core::control;
using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::HasSubstr;

// The harness's default profile with its group as the route's head, so that
// the tray finds a group to offer.
std::string routed_profile() {
  std::string profile = kDefaultProfile;
  profile.replace(profile.find("MATCH,DIRECT"), 12, "MATCH,默认策略");
  return profile;
}

constexpr char kImported[] =
    "proxies: []\n"
    "proxy-groups:\n"
    "  - name: 导入策略\n"
    "    type: select\n"
    "    proxies: [DIRECT]\n"
    "rules:\n"
    "  - MATCH,导入策略\n";

// The stand-in daemon as a child process; killed when the object goes.
class Daemon {
 public:
  Daemon(const fs::path& data, const fs::path& resources) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::vector<std::string> args{VANTRELL_STAND_IN_DAEMON, "--data-dir", data.string(),
                                  "--resources", resources.string()};
    std::vector<char*> argv;
    for (std::string& arg : args)
      argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&pid_, VANTRELL_STAND_IN_DAEMON, &actions, nullptr, argv.data(), environ) !=
        0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    out_ = out[0];
  }
  ~Daemon() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
  }

  // Waits for its "ready PORT" line.
  bool wait_ready() {
    std::string line;
    const auto until = std::chrono::steady_clock::now() + testing::kPatience;
    while (std::chrono::steady_clock::now() < until && line.find('\n') == std::string::npos) {
      pollfd waiting{out_, POLLIN, 0};
      if (::poll(&waiting, 1, 100) <= 0) continue;
      char buffer[256];
      ssize_t n = ::read(out_, buffer, sizeof buffer);
      if (n <= 0) return false;
      line.append(buffer, static_cast<std::size_t>(n));
    }
    return line.starts_with("ready ");
  }

  // Waits for it to end on its own; its exit code.
  std::optional<int> wait_exit() {
    int status = 0;
    if (!testing::wait_for([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }))
      return std::nullopt;
    pid_ = -1;
    return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

class RemoteEngine : public EngineHarness {
 protected:
  RemoteEngine() {
    testing::write_text(resources() / "default.yaml", routed_profile());
    core::Settings settings = core::bundled_settings_defaults();
    settings.controller_port = testing::free_port();
    settings.mixed_port = testing::free_port();
    EXPECT_TRUE(core::save_settings(data(), settings));
  }

  EngineOptions remote_options() {
    EngineOptions o = options();
    o.remote_timeout = 60s;
    o.lock_wait = 60s;
    o.lock_retry = 20ms;
    return o;
  }

  control::Snapshot status(Engine& engine, control::Scope scope = control::Scope::proxies) {
    auto snapshot = run(poll_core_status(engine, scope, false));
    EXPECT_TRUE(snapshot) << snapshot.error().chain_text();
    return snapshot.value_or(control::Snapshot{});
  }

  static std::string now_of(const control::Snapshot& snapshot, std::string_view group) {
    auto it = snapshot.proxies.proxies.find(group);
    return it == snapshot.proxies.proxies.end() ? "" : std::string(it->second.now.view());
  }
};

TEST_F(RemoteEngine, ForwardsToTheDaemonAndSeesItsStatus) {
  Daemon daemon(data(), resources());
  ASSERT_TRUE(daemon.wait_ready());
  const control::Endpoint endpoint = read_endpoint(data()).value().value();
  EXPECT_EQ(endpoint.owner, control::Owner::daemon);

  auto opened = open_engine(remote_options());
  ASSERT_TRUE(opened) << opened.error().chain_text();
  // One task at a time runs on the engine here, so the test reads it
  // between them without the lock.
  Engine& engine = **opened;
  auto handle = make_shared_engine(std::move(*opened));
  ASSERT_TRUE(engine_is_remote(engine));
  EXPECT_FALSE(core_running(engine));
  EXPECT_FALSE(engine.instance_lock.held());
  ASSERT_EQ(engine.profiles.size(), 1u);
  EXPECT_EQ(engine.profiles[0].name, "默认直连");
  // The daemon still holds the data directory.
  EXPECT_FALSE(core::acquire_instance_lock(data()));

  // start: forwarded, then the mirror refreshed.
  const std::uint64_t before = engine_revision(engine);
  auto started = run(start_engine(engine));
  ASSERT_TRUE(started) << started.error().chain_text();
  EXPECT_TRUE(core_running(engine));
  EXPECT_GT(engine_revision(engine), before);
  EXPECT_FALSE(engine.core);  // the core is the daemon's child, not ours

  control::Snapshot snapshot = status(engine);
  EXPECT_TRUE(snapshot.running);
  EXPECT_EQ(now_of(snapshot, "默认策略"), "DIRECT");

  // select: asked of the daemon, which switches its core.
  ASSERT_TRUE(run(select_node(engine, "默认策略", "REJECT")));
  EXPECT_EQ(now_of(status(engine), "默认策略"), "REJECT");

  // The tray's group of the current route comes from the daemon's core.
  auto nodes = run(tray_nodes(engine));
  ASSERT_TRUE(nodes) << nodes.error().chain_text();
  ASSERT_TRUE(*nodes);
  EXPECT_EQ((*nodes)->group, "默认策略");
  EXPECT_EQ((*nodes)->selected, "REJECT");
  EXPECT_EQ((*nodes)->names, (std::vector<std::string>{"DIRECT", "REJECT"}));

  // import: the daemon stores the profile; the mirror shows it.
  const fs::path source = dir_.path() / "imported.yaml";
  testing::write_text(source, kImported);
  auto imported =
      run(fetch_subscription_source(handle, FetchRequest{"导入", source.string()}, std::nullopt));
  ASSERT_TRUE(imported) << imported.error().chain_text();
  ASSERT_EQ(engine.profiles.size(), 2u);
  EXPECT_EQ(engine.profiles[1].name, "导入");
  EXPECT_EQ(engine.profiles[1].source, source.string());

  // activate: forwarded; the mirror's settings name the imported profile.
  const std::string imported_id = engine.profiles[1].id;
  auto activated = run(activate_profile(engine, imported_id));
  ASSERT_TRUE(activated) << activated.error().chain_text();
  EXPECT_EQ(engine.settings.active_profile, imported_id);

  // The recovery of unreachable nodes is the daemon's: with the proxy mode
  // off it answers null, and the mirror is refreshed after it.
  auto recovered = run(recover_unreachable(handle, std::nullopt));
  ASSERT_TRUE(recovered) << recovered.error().chain_text();
  EXPECT_EQ(*recovered, std::nullopt);

  // A failure line goes to the daemon's client log.
  engine_log(engine, "出错了");
  EXPECT_TRUE(testing::wait_for([&] {
    auto lines = status(engine, control::Scope::logs).logs;
    return std::find(lines.begin(), lines.end(), "[客户端] 操作失败：出错了") != lines.end();
  }));

  // A failed command comes back as the daemon's error.
  auto missing = run(select_node(engine, "没有这个组", "DIRECT"));
  ASSERT_FALSE(missing);

  // stop: forwarded; the mirror sees the core gone.
  ASSERT_TRUE(run(stop_engine(engine)));
  EXPECT_FALSE(core_running(engine));
  EXPECT_FALSE(status(engine).running);

  // The daemon ends on request and withdraws its endpoint.
  auto shutdown = run(send_command_with_timeout<core::JsonValue>(
      *engine.remote, control::Command(control::command::Shutdown{})));
  ASSERT_TRUE(shutdown) << shutdown.error().chain_text();
  EXPECT_TRUE(shutdown->find("shutdown")->as_bool());
  EXPECT_EQ(daemon.wait_exit(), 0);
  EXPECT_FALSE(read_endpoint(data()).value());

  // With the background gone, forwarding fails with the connection error.
  auto after = run(start_engine(engine));
  ASSERT_FALSE(after);
  EXPECT_THAT(after.error().chain_text(), HasSubstr("Connection refused"));
}

TEST_F(RemoteEngine, StaleEndpointWithAFreeLockOpensLocally) {
  ASSERT_TRUE(write_endpoint(data(), control::Endpoint{new_control_token(), 3, 1,
                                                       testing::free_port(), control::Owner::gui}));
  auto opened = open_engine(remote_options());
  ASSERT_TRUE(opened) << opened.error().chain_text();
  EXPECT_FALSE(engine_is_remote(**opened));
  EXPECT_TRUE((*opened)->instance_lock.held());
}

TEST_F(RemoteEngine, EndpointOfAnotherProtocolFailsTheOpen) {
  testing::write_text(data() / "control.json",
                      fmt::format(R"({{"protocol":2,"port":1,"pid":1,"owner":"gui","token":"{}"}})",
                                  new_control_token()));
  fs::permissions(data() / "control.json", fs::perms::owner_read | fs::perms::owner_write);
  auto opened = open_engine(remote_options());
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().chain_text(), kProtocolIncompatible);
}

TEST_F(RemoteEngine, SilentBackgroundHoldingTheLockFailsTheOpenAtOnce) {
  auto lock = core::acquire_instance_lock(data());
  ASSERT_TRUE(lock);
  ASSERT_TRUE(write_endpoint(data(), control::Endpoint{new_control_token(), 3, 1,
                                                       testing::free_port(), control::Owner::gui}));
  auto opened = open_engine(remote_options());
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().message(), kBackgroundUnreachable);
}

TEST_F(RemoteEngine, LockHolderThatPublishesItsEndpointMakesTheEngineRemote) {
  // A background in this process: it holds instance.lock and answers meta.
  auto lock = core::acquire_instance_lock(data());
  ASSERT_TRUE(lock);
  boost::asio::io_context server_io;
  auto controller = core::controller::ControllerClient::create(9, "s", pool_).value();
  auto background =
      std::make_unique<Engine>(std::move(controller), pool_, server_io.get_executor());
  background->data_dir = data();
  background->settings = core::load_settings(data()).value();
  background->revision = 7;
  auto background_handle = make_shared_engine(std::move(background));

  // The open starts while nothing is published; the endpoint comes while it
  // waits for the lock (or before its first look: remote either way).
  std::promise<core::Result<std::unique_ptr<Engine>>> result;
  std::thread opener([&] { result.set_value(open_engine(remote_options())); });
  auto server = start_control_server(background_handle, data(), control::Owner::gui,
                                     std::make_shared<BasicDispatcher>());
  ASSERT_TRUE(server);
  auto future = result.get_future();
  const auto until = std::chrono::steady_clock::now() + testing::kPatience;
  while (future.wait_for(10ms) != std::future_status::ready &&
         std::chrono::steady_clock::now() < until)
    server_io.run_for(10ms);
  opener.join();
  auto opened = future.get();
  ASSERT_TRUE(opened) << opened.error().chain_text();
  EXPECT_TRUE(engine_is_remote(**opened));
  EXPECT_EQ(engine_revision(**opened), 7u);
  server->reset();
}

}  // namespace
}  // namespace vantrell::runtime::test
