// Every command group of the dispatcher over a real control connection on
// 127.0.0.1, against an engine whose core is the stand-in.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>

#include "client-core/codec/json.hpp"
#include "client-runtime/control/client.hpp"
#include "client-runtime/control/dispatch.hpp"
#include "client-runtime/control/server.hpp"
#include "client-runtime/engine/engine.hpp"
#include "client-runtime/engine/gui_session.hpp"
#include "running_core.hpp"

namespace vantrell::runtime::test {
namespace {

namespace asio = boost::asio;
namespace control = core::control;
namespace cmd = core::control::command;
using namespace std::chrono_literals;

constexpr char kProtectionLock[] = "请先关闭 Claude 保护；保护期间锁定网络修改和更新";

class DispatchOverSocket : public RunningCore {
 protected:
  ~DispatchOverSocket() override {
    if (!thread_.joinable()) return;
    // A running core is stopped through the protocol, on the loop.
    (void)send<core::JsonValue>(cmd::Stop{});
    std::promise<void> dropped;
    asio::post(io_, [&] {
      server_.reset();
      dropped.set_value();
    });
    dropped.get_future().wait();
    work_.reset();
    thread_.join();
    shared_.reset();
  }

  // Opens the engine, publishes the server and runs the loop on a thread.
  void serve(control::Owner owner = control::Owner::gui,
             std::function<void(Engine&)> prepare = nullptr) {
    Engine& engine = open();
    set_faults("{}");
    if (prepare) prepare(engine);
    shared_ = make_shared_engine(std::move(engine_));
    auto server =
        start_control_server(shared_, data(), owner, std::make_shared<CommandDispatcher>());
    ASSERT_TRUE(server) << server.error().chain_text();
    server_ = std::move(*server);
    thread_ = std::thread([this] { io_.run(); });
  }

  template <class T>
  core::Result<T> send(control::Command command) {
    auto client = ControlClient::from_endpoint(data(), 60s);
    if (!client || !*client) return core::fail("no endpoint");
    return send_command_blocking<T>(**client, std::move(command));
  }

  core::JsonValue ok(control::Command command) {
    const std::string tag(control::command_tag(command));
    auto reply = send<core::JsonValue>(std::move(command));
    EXPECT_TRUE(reply) << tag << ": " << (reply ? "" : reply.error().chain_text());
    return reply ? *reply : core::JsonValue();
  }

  std::string refused(control::Command command) {
    auto reply = send<core::JsonValue>(std::move(command));
    EXPECT_FALSE(reply) << control::command_tag(command);
    return reply ? std::string() : reply.error().chain_text();
  }

  control::Meta meta() { return send<control::Meta>(cmd::Meta{}).value(); }

  control::Snapshot snapshot(control::Scope scope) {
    return send<control::Poll>(cmd::Snapshot{scope, false}).value().snapshot;
  }

  std::filesystem::path write_profile(const std::string& text) {
    const auto path = dir_.path() / "subscription.yaml";
    testing::write_text(path, text);
    return path;
  }

  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_{
      io_.get_executor()};
  std::thread thread_;
  SharedEngine shared_;
  std::unique_ptr<ControlServer> server_;
};

TEST_F(DispatchOverSocket, CoreCommandsDriveTheCore) {
  serve();
  EXPECT_FALSE(meta().running);
  EXPECT_EQ(ok(cmd::Start{}), core::JsonValue());
  EXPECT_TRUE(meta().running);
  const std::uint64_t revision = meta().view_revision;
  // A second start leaves the running core alone and changes nothing.
  EXPECT_EQ(ok(cmd::Start{}), core::JsonValue());
  EXPECT_EQ(meta().view_revision, revision + 1);

  EXPECT_EQ(ok(cmd::Select{"Proxy", "jp-1"}), core::JsonValue());
  EXPECT_EQ(body_of("PUT /proxies/Proxy"), R"({"name":"jp-1"})");
  control::Snapshot proxies = snapshot(control::Scope::proxies);
  EXPECT_TRUE(proxies.running);
  EXPECT_EQ(proxies.proxies.proxies.at("Proxy").now.view(), "jp-1");

  ok(cmd::Mode{"global"});
  EXPECT_EQ(snapshot(control::Scope::home).mode, "global");
  EXPECT_EQ(meta().settings.run_mode, "global");

  auto nodes = ok(cmd::TrayNodes{});
  EXPECT_TRUE(nodes.is_object() || nodes.is_null());

  ok(cmd::Restart{});
  EXPECT_TRUE(meta().running);
  ok(cmd::Stop{});
  EXPECT_FALSE(meta().running);
  // Mode without a core is saved for the next start.
  ok(cmd::Mode{"direct"});
  EXPECT_EQ(meta().settings.run_mode, "direct");
  EXPECT_EQ(refused(cmd::Mode{"sideways"}).empty(), false);
}

TEST_F(DispatchOverSocket, ShutdownOfTheDesktopsOwnBackgroundKeepsItRunning) {
  serve(control::Owner::gui);
  ok(cmd::Start{});
  EXPECT_EQ(ok(cmd::Shutdown{}).find("shutdown")->as_bool(), false);
  EXPECT_FALSE(meta().running);
  EXPECT_FALSE(server_->shutdown_requested().raised());
  EXPECT_EQ(ok(cmd::Quit{}).find("shutdown")->as_bool(), false);
}

TEST_F(DispatchOverSocket, ShutdownOfADaemonEndsItUnlessADesktopSessionRuns) {
  auto session = acquire_gui_session(data());
  ASSERT_TRUE(session) << session.error().chain_text();
  serve(control::Owner::daemon);
  EXPECT_EQ(ok(cmd::Shutdown{}).find("shutdown")->as_bool(), false);
  session = core::fail("released");
  EXPECT_EQ(ok(cmd::Shutdown{}).find("shutdown")->as_bool(), true);
  EXPECT_TRUE(testing::wait_for([&] { return server_->shutdown_requested().raised(); }));
}

TEST_F(DispatchOverSocket, ProtectionGateRefusesNetworkChangesAndLetsReadsThrough) {
  serve(control::Owner::gui, [](Engine& engine) {
    core::Protection protection;
    protection.profile_id = "6f1f3a52-8f1c-4d7e-9a43-3c2b1d0e5a71";
    protection.node = "hk-1";
    protection.route = "Claude";
    engine.settings.claude_protection = protection;
  });
  for (control::Command command : std::vector<control::Command>{
           cmd::Stop{}, cmd::Quit{}, cmd::Shutdown{}, cmd::Select{"Proxy", "jp-1"},
           cmd::Mode{"global"}, cmd::Proxy{core::ProxyMode::system}, cmd::Protect{true},
           cmd::Ports{7899}, cmd::GeoUpdate{}, cmd::Activate{"x"}, cmd::Autostart{true},
           cmd::Close{std::nullopt}})
    EXPECT_EQ(refused(command), kProtectionLock) << control::command_tag(command);
  const std::uint64_t revision = meta().view_revision;
  EXPECT_EQ(revision, 0u) << "a refused gate bumps nothing";
  // The reading commands pass the gate.
  EXPECT_TRUE(send<control::Poll>(cmd::Snapshot{control::Scope::home, false}));
  EXPECT_TRUE(send<core::JsonValue>(cmd::Logs{false}));
  EXPECT_TRUE(send<core::JsonValue>(cmd::Autostart{std::nullopt}));
  EXPECT_TRUE(send<core::JsonValue>(cmd::ExportLogs{}));
  // Switching protection off is never refused by the gate.
  auto off = send<core::JsonValue>(cmd::Protect{false});
  EXPECT_TRUE(off || off.error().chain_text() != kProtectionLock);
}

TEST_F(DispatchOverSocket, ProfilesRulesAndSettingsWithStaleRevisionsRefused) {
  serve();
  const auto path = write_profile(kNestedProfile);
  ok(cmd::Import{"本地", path.string(), std::nullopt, false});
  control::Meta imported = meta();
  auto added = std::find_if(imported.profiles.begin(), imported.profiles.end(),
                            [](const core::Profile& p) { return p.name == "本地"; });
  ASSERT_NE(added, imported.profiles.end());
  const std::string id = added->id;
  ok(cmd::Activate{id});
  EXPECT_EQ(meta().settings.active_profile, id);

  auto document = send<core::RuleDocument>(cmd::RuleDocument{id, false});
  ASSERT_TRUE(document) << document.error().chain_text();
  EXPECT_EQ(document->profile_id, id);
  EXPECT_FALSE(document->builtin);
  EXPECT_THAT(document->policies, ::testing::Contains("Proxy"));
  auto summary = send<core::JsonValue>(cmd::RuleDocument{id, true});
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->find("profile_id")->as_string(), id);
  EXPECT_EQ(summary->find("original"), nullptr);

  // Settings guarded by what the client last saw.
  core::Settings seen = meta().settings;
  core::Settings next = seen;
  next.text_scale = 120;
  auto expected = core::to_json_value(seen).value();
  ok(cmd::Settings{next, expected});
  EXPECT_EQ(refused(cmd::Settings{seen, expected}), kSettingsConflict);
  EXPECT_EQ(meta().settings.text_scale, 120);

  EXPECT_EQ(refused(cmd::ConfigSet{"mixed_port", core::JsonValue(0)}), kPortZero);
  EXPECT_EQ(refused(cmd::Ports{0}), kPortZero);
  EXPECT_FALSE(send<core::JsonValue>(cmd::ConfigSet{"mixed_port", core::JsonValue("7890")}));
  ok(cmd::ConfigSet{"text_scale", core::JsonValue(130)});
  EXPECT_EQ(meta().settings.text_scale, 130);

  // Rules: a stale revision is refused with the draft kept.
  ok(cmd::RuleChange{id, control::rule_change::Add{"DOMAIN,a.example,DIRECT", 1, true}});
  core::ProfileRules rules = meta().settings.rule_profiles.at(id);
  EXPECT_EQ(rules.custom.size(), 1u);
  EXPECT_EQ(refused(cmd::SaveRules{id, rules, std::string(64, '0')}),
            "规则已被另一客户端修改，草稿已保留；请刷新并检查修改后重新应用");

  EXPECT_EQ(refused(cmd::ActiveShortcut{"another", 0, true}), kShortcutProfileChanged);
  EXPECT_EQ(refused(cmd::ActiveShortcut{id, 5, true}), kUnknownShortcut);

  ok(cmd::EditProfile{id, " 改名 ", path.string()});
  ok(cmd::DeleteProfile{id});
  for (const core::Profile& p : meta().profiles)
    EXPECT_NE(p.id, id);
}

TEST_F(DispatchOverSocket, LogAndCheckCommands) {
  serve();
  ok(cmd::RecordFailure{"出错了"});
  auto lines = ok(cmd::Logs{false});
  ASSERT_TRUE(lines.is_array());
  EXPECT_THAT(lines.as_array(), ::testing::Contains(core::JsonValue("[客户端] 操作失败：出错了")));
  auto exported = ok(cmd::ExportLogs{});
  ASSERT_TRUE(exported.is_string());
  EXPECT_EQ(exported.as_string(), (data() / "logs-export.txt").string());
  EXPECT_THAT(testing::read_text(data() / "logs-export.txt"),
              ::testing::HasSubstr("[客户端] 操作失败：出错了"));
  auto cleared = ok(cmd::Logs{true});
  EXPECT_THAT(cleared.as_array(),
              ::testing::Not(::testing::Contains(core::JsonValue("[客户端] 操作失败：出错了"))));

  auto effective = ok(cmd::EffectiveConfig{});
  EXPECT_THAT(effective.find("yaml")->as_string(), ::testing::HasSubstr("mixed-port"));
  EXPECT_EQ(ok(cmd::CheckConfig{}).find("valid")->as_bool(), true);
}

TEST_F(DispatchOverSocket, GeodataPlatformAndUpdateCommandsAnswerClearly) {
  serve();
  // A directory without a geodata set is refused before anything changes.
  EXPECT_THAT(refused(cmd::GeoInstall{"/nonexistent"}),
              ::testing::StartsWith("新下载的 Geo 数据无效"));
  EXPECT_EQ(refused(cmd::UpdateSelected{"1.0.0", false, false, true}),
            kStartAfterInstallTerminalOnly);
  EXPECT_EQ(refused(cmd::UpdateInstall{}), kUpdateUnavailable);
  EXPECT_EQ(refused(cmd::UpdateCommitTerminal{dir_.path()}), kUpdateUnavailable);
  EXPECT_EQ(refused(cmd::Notify{std::string(129, 'x'), "m"}), "系统通知内容无效");
  EXPECT_EQ(refused(cmd::Notify{"t", std::string(2049, 'x')}), "系统通知内容无效");
}

}  // namespace
}  // namespace vantrell::runtime::test
