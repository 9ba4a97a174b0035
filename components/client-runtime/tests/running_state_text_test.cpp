// The running core's mode and TUN switch in a runtime configuration: written
// by the build itself, the text must be byte for byte the text that the
// commit's rewrite (patch_mode_and_tun) makes of the plain build, so that a
// commit may take the built text as it is; and a build with the settings' own
// state must be the plain build, which an activation right after an import
// takes in place of building and checking again.

#include <gtest/gtest.h>

#include <string>

#include "client-core/config/runtime_config.hpp"
#include "client-core/config/settings.hpp"
#include "client-runtime/engine/config_commit.hpp"
#include "client-runtime/engine/core_start.hpp"

namespace vantrell::runtime {
namespace {

struct Subscription {
  const char* name;
  const char* yaml;
};

constexpr Subscription kSubscriptions[] = {
    {"no_tun",
     "proxies:\n"
     "  - {name: a, type: ss, server: 192.0.2.1, port: 8388, cipher: aes-128-gcm, password: p}\n"
     "proxy-groups:\n"
     "  - {name: G, type: select, proxies: [a, DIRECT]}\n"
     "rules:\n"
     "  - MATCH,G\n"},
    {"own_tun_and_mode",
     "mode: direct\n"
     "tun:\n"
     "  enable: true\n"
     "  device: utun9\n"
     "  dns-hijack: [1.1.1.1, '::1']\n"
     "proxies: []\n"
     "rules:\n"
     "  - 'MATCH,DIRECT'\n"
     "  - \"DOMAIN,a: b,DIRECT\"\n"},
    {"odd_scalars",
     "proxies:\n"
     "  - {name: 'yes', type: http, server: '::1', port: 1, udp: true, x: 1.50, y: 0x10, z: ~}\n"
     "  - {name: \"multi\\nline\", type: http, server: 192.0.2.2, port: 2}\n"
     "rules:\n"
     "  - MATCH,DIRECT\n"},
};

constexpr core::RunningState kStates[] = {
    {"rule", false}, {"global", true}, {"direct", false}, {"global", false}};

core::Settings settings() {
  core::Settings s;
  s.secret = "s3cret";
  return s;
}

std::string built(const Subscription& subscription,
                  const std::optional<core::RunningState>& state) {
  auto text =
      generate_profile_config(subscription.yaml, settings(), "p", false, std::nullopt, state);
  EXPECT_TRUE(text) << text.error().chain_text();
  return text ? *text : std::string();
}

class RunningStateText : public ::testing::TestWithParam<Subscription> {};

TEST_P(RunningStateText, TheBuildWritesWhatTheRewriteWouldWrite) {
  const std::string plain = built(GetParam(), std::nullopt);
  for (const core::RunningState& state : kStates) {
    SCOPED_TRACE(state.mode + (state.tun ? " tun" : ""));
    auto rewritten = patch_mode_and_tun(plain, state.mode, state.tun);
    ASSERT_TRUE(rewritten) << rewritten.error().chain_text();
    EXPECT_EQ(built(GetParam(), state), *rewritten);
  }
  EXPECT_EQ(built(GetParam(), core::built_running_state(settings())), plain);
}

INSTANTIATE_TEST_SUITE_P(Subscriptions, RunningStateText, ::testing::ValuesIn(kSubscriptions),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PatchModeAndTun, AddsAMissingTunAndRefusesWhatCannotHoldTheKeys) {
  auto added = patch_mode_and_tun("a: 1\n", "global", true);
  ASSERT_TRUE(added);
  EXPECT_EQ(*added, "a: 1\nmode: global\ntun:\n  enable: true\n");
  auto kept = patch_mode_and_tun("tun:\n  stack: mixed\nmode: rule\n", "direct", false);
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept, "tun:\n  stack: mixed\n  enable: false\nmode: direct\n");
  for (const char* text : {"- a\n", "tun: [1]\n", "tun: on\n"}) {
    auto refused = patch_mode_and_tun(text, "rule", false);
    ASSERT_FALSE(refused) << text;
    EXPECT_EQ(refused.error().message(), "运行配置无法写入模式与 TUN 状态");
  }
  EXPECT_FALSE(patch_mode_and_tun("a: [\n", "rule", false));
}

}  // namespace
}  // namespace vantrell::runtime
