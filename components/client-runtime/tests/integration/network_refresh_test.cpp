// The network refresh and the configuration check against a running
// stand-in core: the live state written into the reloaded configuration,
// the selections sent again in name order, the DNS cache and connections,
// the host network check with TUN on, and the failures a user sees.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "client-core/controller/operations.hpp"
#include "client-runtime/engine/config_check.hpp"
#include "client-runtime/engine/network_modes.hpp"
#include "client-runtime/engine/network_refresh.hpp"
#include "client-runtime/engine/status_poll.hpp"
#include "running_core.hpp"

namespace vantrell::runtime::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// The engine's network modes, with the host network check recorded.
class RecordingModes final : public EngineNetworkModes {
 public:
  std::vector<bool> host_checks;  // the IPv6 flag of each
  std::optional<std::string> host_problem;

  boost::asio::awaitable<core::Result<void>> probe_host_dns(Engine&, core::JsonValue,
                                                            bool force_ipv6) override {
    host_checks.push_back(force_ipv6);
    if (host_problem) co_return core::fail(*host_problem);
    co_return core::Result<void>{};
  }
};

class NetworkRefresh : public RunningCore {
 protected:
  Engine& start_recorded() {
    EngineOptions o = options();
    o.network = modes_;
    return start(std::move(o));
  }
  std::vector<std::string> since(std::size_t mark) const {
    std::vector<std::string> all = requests();
    return {all.begin() + static_cast<std::ptrdiff_t>(mark), all.end()};
  }

  std::shared_ptr<RecordingModes> modes_ = std::make_shared<RecordingModes>();
};

TEST_F(NetworkRefresh, ReloadsWithTheLiveStateAndSelectsAgain) {
  Engine& engine = start_recorded();
  ASSERT_TRUE(run(core::controller::select_proxy(engine.controller, "Hong Kong", "hk-2")));
  ASSERT_TRUE(run(engine.network->apply_mode_value(engine, "global")));
  set_faults(
      R"({"churn":{"count":3,"lifetime_ms":600000,"upload_rate":1000000,"download_rate":1000}})");
  ASSERT_TRUE(run(poll_core_status(engine, Scope::home, false)));
  ASSERT_TRUE(engine.traffic_sample.has_value());
  std::string before_text = testing::read_text(runtime() / "config.yaml");
  ASSERT_TRUE(header_route(engine));

  std::size_t mark = requests().size();
  core::Result<void> refreshed = run(refresh_core_network(engine));
  ASSERT_TRUE(refreshed) << refreshed.error().chain_text();

  // Selections go out in the order of the group names.
  EXPECT_THAT(since(mark), ElementsAre("GET /configs", "GET /proxies", "PUT /configs?force=false",
                                       "PUT /proxies/GLOBAL", "PUT /proxies/Hong%20Kong",
                                       "PUT /proxies/Proxy", "POST /cache/dns/flush",
                                       "DELETE /connections", "GET /version", "GET /configs"));
  EXPECT_EQ(body_of("PUT /proxies/Hong%20Kong"), R"({"name":"hk-2"})");
  core::JsonValue reload = core::parse_json_value(body_of("PUT /configs?force=false")).value();
  const std::string& payload = reload.find("payload")->as_string();
  EXPECT_THAT(payload, HasSubstr("mode: global"));
  EXPECT_THAT(payload, HasSubstr("default-selected: hk-2"));
  EXPECT_THAT(payload, HasSubstr("default-selected: Hong Kong"));
  // The url-test group is left alone.
  EXPECT_THAT(payload.substr(payload.find("name: Auto")), Not(HasSubstr("default-selected")));

  // The file stays as it was; the caches of the engine are cleared.
  EXPECT_EQ(testing::read_text(runtime() / "config.yaml"), before_text);
  EXPECT_FALSE(engine.traffic_sample.has_value());
  EXPECT_FALSE(engine.header_route.value.has_value());
  EXPECT_THAT(modes_->host_checks, IsEmpty());  // TUN is off
  EXPECT_THAT(log(), Contains("[客户端] 正在手动刷新内核出站与 DNS"));
  EXPECT_THAT(log(), Contains("[客户端] 手动网络刷新完成；目标服务是否可用仍需检查"));

  // The next poll starts the rates afresh.
  core::Result<Snapshot> next = run(poll_core_status(engine, Scope::home, false));
  ASSERT_TRUE(next);
  EXPECT_EQ(next->upload_rate, 0u);
}

TEST_F(NetworkRefresh, ChecksTheHostNetworkWhenTunIsOn) {
  Engine& engine = start_recorded();
  ASSERT_TRUE(run(engine.network->switch_tun(engine, true)));
  ASSERT_TRUE(run(refresh_core_network(engine)));
  // The TUN switch's own check, then the refresh's.
  EXPECT_THAT(modes_->host_checks, ElementsAre(false, false));
  core::JsonValue reload = core::parse_json_value(body_of("PUT /configs?force=false")).value();
  EXPECT_THAT(reload.find("payload")->as_string(), HasSubstr("enable: true"));

  modes_->host_problem = "TUN 已开启，但默认路由绕过 TUN";
  core::Result<void> bypassed = run(refresh_core_network(engine));
  ASSERT_FALSE(bypassed);
  EXPECT_EQ(bypassed.error().message(), "网络刷新未完成，部分步骤可能已经生效，请检查状态");
  EXPECT_EQ(bypassed.error().cause()->message(), "TUN 已开启，但默认路由绕过 TUN");
}

TEST_F(NetworkRefresh, AFailedStepIsLoggedAndReported) {
  Engine& engine = start_recorded();
  set_faults(R"({"reload_status":400})");
  core::Result<void> refused = run(refresh_core_network(engine));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().chain_text(),
            "网络刷新未完成，部分步骤可能已经生效，请检查状态: mihomo API 返回 400 Bad Request");
  EXPECT_THAT(log(), Contains("[客户端] 操作失败：手动网络刷新未完成：mihomo API 返回 400 Bad "
                              "Request"));

  ASSERT_TRUE(run(stop_engine(engine)));
  EXPECT_EQ(run(refresh_core_network(engine)).error().message(), "当前用户内核未运行");
}

struct PatchRow {
  std::string name;
  std::string text;
  std::string error;     // empty: the reload goes through
  std::string contains;  // in the reloaded text
};
void PrintTo(const PatchRow& r, std::ostream* os) {
  *os << r.name;
}

class LiveStatePatch : public NetworkRefresh, public ::testing::WithParamInterface<PatchRow> {};

TEST_P(LiveStatePatch, WritesTheLiveStateOrRefuses) {
  Engine& engine = start_recorded();
  const PatchRow& row = GetParam();
  std::size_t mark = requests().size();
  core::Result<void> outcome = run(reload_with_live_state(engine.controller, row.text));
  if (row.error.empty()) {
    ASSERT_TRUE(outcome) << outcome.error().chain_text();
    core::JsonValue reload = core::parse_json_value(body_of("PUT /configs?force=false")).value();
    EXPECT_THAT(reload.find("payload")->as_string(), HasSubstr(row.contains));
  } else {
    ASSERT_FALSE(outcome);
    EXPECT_THAT(outcome.error().message(), HasSubstr(row.error));
    EXPECT_THAT(since(mark), ElementsAre("GET /configs", "GET /proxies"));
  }
}

std::string runtime_text_with(const std::string& tun) {
  return std::string(kNestedProfile) + "mixed-port: 0\n" + tun;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, LiveStatePatch,
    ::testing::Values(
        PatchRow{"no_tun", kNestedProfile, "", "tun:\n  enable: false"},
        PatchRow{"null_tun", runtime_text_with("tun: null\n"), "", "tun:\n  enable: false"},
        PatchRow{"text_tun", runtime_text_with("tun: on\n"), "运行配置 TUN 格式无效", ""},
        PatchRow{"not_a_mapping", "- a\n- b\n", "运行配置必须是 YAML 对象", ""},
        PatchRow{"not_yaml", "mode: [rule\n", "line", ""}),
    [](const auto& info) { return info.param.name; });

TEST_F(NetworkRefresh, TheConfigurationCheckAppliesNothing) {
  Engine& engine = start_recorded();
  const std::filesystem::path file = runtime() / "config.yaml";
  std::string text = testing::read_text(file);
  auto written = std::filesystem::last_write_time(file);
  std::size_t mark = requests().size();
  ASSERT_TRUE(run(check_config(engine)));
  EXPECT_EQ(testing::read_text(file), text);
  EXPECT_EQ(std::filesystem::last_write_time(file), written);
  EXPECT_THAT(since(mark), IsEmpty());

  set_faults(R"({"validation":{"exit_code":1,"stdout":"proxy group Proxy: broken"}})");
  core::Result<void> refused = run(check_config(engine));
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().chain_text(), HasSubstr("proxy group Proxy: broken"));

  engine.settings.active_profile.reset();
  EXPECT_EQ(run(check_config(engine)).error().message(), "尚未选择订阅");
}

}  // namespace
}  // namespace vantrell::runtime::test
