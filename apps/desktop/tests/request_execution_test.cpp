// The desktop's own requests on an engine whose core is the stand-in: the
// notices, the protection gate, and the picture of the engine every reply
// carries.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client-runtime/engine/core_start.hpp"
#include "desktop/application/commands.hpp"
#include "engine_harness.hpp"

namespace vantrell::desktop::test {
namespace {

namespace rq = request;

class NoPlatform final : public PlatformServices {
 public:
  boost::asio::awaitable<core::Result<void>> send_notification(std::string, std::string) override {
    co_return core::fail("none");
  }
  core::Result<void> open_web_url(const std::string&) override { return core::fail("none"); }
  core::JsonValue linux_startup_facts() override { return {}; }
  core::Result<bool> autostart_enabled() override { return false; }
  boost::asio::awaitable<core::JsonValue> inspect_host_network(core::BlockingPool&) override {
    co_return core::JsonValue{};
  }
  core::Result<NotificationPermission> notification_permission() override {
    return core::fail("none");
  }
  core::Result<void> open_notification_settings() override { return core::fail("none"); }
};

class RequestExecution : public runtime::test::EngineHarness {
 protected:
  // Opens the engine (its core started when `start`) and shares it.
  void prepare(bool start) {
    runtime::Engine& engine = open();
    set_faults("{}");
    if (start) {
      auto started = run(runtime::start_engine(engine));
      ASSERT_TRUE(started) << started.error().chain_text();
    }
    shared_ = runtime::make_shared_engine(std::move(engine_));
  }

  ~RequestExecution() override {
    if (shared_) (void)run(stop(shared_));
  }

  static boost::asio::awaitable<core::Result<void>> stop(runtime::SharedEngine shared) {
    EngineGuard guard = co_await runtime::lock_engine(shared);
    co_return co_await runtime::stop_core(guard.engine());
  }

  static boost::asio::awaitable<void> protect(runtime::SharedEngine shared) {
    EngineGuard guard = co_await runtime::lock_engine(shared);
    core::Protection protection;
    protection.profile_id = "6f1f3a52-8f1c-4d7e-9a43-3c2b1d0e5a71";
    protection.node = "n";
    protection.route = "Claude";
    guard->settings.claude_protection = protection;
  }

  BackendReply execute(BackendRequest request, core::Language language = core::Language::chinese) {
    RequestInput input;
    input.engine = shared_;
    input.request = std::move(request);
    input.language = language;
    input.backend_revision = revision_;
    input.protection_on = protection_on_;
    BackendReply reply = run(execute_command(std::move(input), std::make_shared<NoPlatform>()));
    revision_ = reply.revision;
    return reply;
  }

  runtime::SharedEngine shared_;
  std::uint64_t revision_ = 0;
  // What the host believes of the Claude protection.
  bool protection_on_ = false;
};

TEST_F(RequestExecution, SettingsKindsAnswerWithTheirNoticeInTheDisplayLanguage) {
  prepare(false);
  BackendReply scale = execute(rq::SetTextScale{120});
  EXPECT_FALSE(scale.failed) << scale.message;
  EXPECT_EQ(scale.message, "字号已自动保存");
  EXPECT_EQ(scale.settings.text_scale, 120);
  EXPECT_EQ(execute(rq::SetTextScale{110}, core::Language::english).message, "Text size saved");

  BackendReply same = execute(rq::SetLanguage{0});
  EXPECT_FALSE(same.failed);
  EXPECT_EQ(same.message, "");

  BackendReply off = execute(rq::SetDnsOverride{false});
  EXPECT_EQ(off.message, "DNS 覆盖与 Fake-IP 已关闭，其他 DNS 字段沿用订阅");
  EXPECT_FALSE(off.settings.dns_override);
  EXPECT_FALSE(off.settings.fake_ip);

  BackendReply refused = execute(rq::SetFakeIp{true});
  EXPECT_TRUE(refused.failed);
  EXPECT_EQ(refused.message, "请先开启 DNS 覆盖，再启用 Fake-IP");
  EXPECT_FALSE(refused.settings.fake_ip);

  BackendReply on = execute(rq::SetDnsOverride{true});
  EXPECT_EQ(on.message, "DNS 覆盖已保存并应用；Fake-IP 保持关闭，可在网络设置中开启");
}

TEST_F(RequestExecution, StartOfARunningCoreOnlyAnswersAndTheReplyCarriesTheEngine) {
  prepare(true);
  BackendReply start = execute(rq::StartCore{});
  EXPECT_FALSE(start.failed) << start.message;
  EXPECT_EQ(start.message, "内核已启动");
  EXPECT_TRUE(start.running);
  EXPECT_TRUE(start.start_attempted);
  ASSERT_TRUE(start.snapshot);
  EXPECT_TRUE(start.snapshot->running);
  ASSERT_TRUE(start.profiles);
  // The installed geodata's line of the settings and status views.
  EXPECT_THAT(start.geodata_text, ::testing::StartsWith("数据版本："));
  EXPECT_THAT(start.geodata_text, ::testing::HasSubstr("\n本机上次更新："));

  // A refresh with the revision the host already has carries no profiles.
  BackendReply refresh = execute(rq::Refresh{});
  EXPECT_FALSE(refresh.failed) << refresh.message;
  EXPECT_EQ(refresh.message, "");
  EXPECT_FALSE(refresh.profiles);
  EXPECT_TRUE(refresh.snapshot);
}

TEST_F(RequestExecution, AnUpdateOfAMissingProfileStillResynchronises) {
  prepare(false);
  BackendReply reply = execute(rq::UpdateProfile{"gone"});
  EXPECT_TRUE(reply.failed);
  EXPECT_EQ(reply.message, "配置不存在");
  ASSERT_TRUE(reply.profiles);
  EXPECT_FALSE(reply.profiles->empty());
  EXPECT_TRUE(reply.snapshot);
}

TEST_F(RequestExecution, ProtectionRefusesNetworkKindsAndLetsSafeOnesThrough) {
  prepare(false);
  run(protect(shared_));
  BackendReply ipv6 = execute(rq::SetIpv6{false});
  EXPECT_TRUE(ipv6.failed);
  EXPECT_EQ(ipv6.message, "请先关闭 Claude 保护；保护期间锁定网络修改和更新");
  EXPECT_TRUE(ipv6.settings.ipv6);
  BackendReply cleared = execute(rq::ClearLogs{});
  EXPECT_FALSE(cleared.failed) << cleared.message;
  EXPECT_EQ(cleared.message, "日志已清空");
}

TEST_F(RequestExecution, ProtectionChangeIsWhatTheHostBelievedAgainstTheEngine) {
  prepare(false);
  EXPECT_FALSE(execute(rq::Refresh{}).protection_changed);
  // Another client switched the protection on: the host still believes it off.
  run(protect(shared_));
  EXPECT_TRUE(execute(rq::Refresh{}).protection_changed);
  protection_on_ = true;
  EXPECT_FALSE(execute(rq::Refresh{}).protection_changed);
}

}  // namespace
}  // namespace vantrell::desktop::test
