// Changes of the configuration reaching the running stand-in core: imports
// from a file and from an HTTPS address, updates, activation and deletion,
// rules, the global override and settings, each committed with the core's
// check and reload, and every failure leaving the old files and the old
// running configuration whole: a core that refuses the reload, a file
// operation failing at every step, a process dying at every step. Also the
// one-download-at-a-time rule, cancellation, the 10 MiB limit and the
// scheduled update on a clock the test moves.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <set>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "client-core/config/global_override.hpp"
#include "client-core/config/profile_index.hpp"
#include "client-core/controller/client.hpp"
#include "client-core/controller/operations.hpp"
#include "client-core/rules/custom_rules.hpp"
#include "client-core/storage/hash.hpp"
#include "client-core/storage/profile_transaction.hpp"
#include "client-core/yaml/yaml_reader.hpp"
#include "client-runtime/engine/config_commit.hpp"
#include "client-runtime/engine/core_start.hpp"
#include "client-runtime/engine/global_override_ops.hpp"
#include "client-runtime/engine/profile_ops.hpp"
#include "client-runtime/engine/routing_mode.hpp"
#include "client-runtime/engine/rules_ops.hpp"
#include "client-runtime/engine/settings_apply.hpp"
#include "client-runtime/engine/shared_engine.hpp"
#include "client-runtime/engine/subscription_fetch.hpp"
#include "client-runtime/engine/subscription_schedule.hpp"
#include "engine_harness.hpp"
#include "hooked_files.hpp"
#include "https_fixture.hpp"
#include "manual_clock.hpp"

namespace vantrell::runtime::test {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using ::testing::HasSubstr;

std::string profile_text(const std::string& group) {
  return "proxies: []\n"
         "proxy-groups:\n"
         "  - name: " +
         group +
         "\n"
         "    type: select\n"
         "    proxies: [DIRECT, REJECT]\n"
         "rules:\n"
         "  - MATCH," +
         group + "\n";
}

// The configuration files an operation may change, and what the core runs.
struct Picture {
  std::map<std::string, std::optional<std::string>> files;
  friend bool operator==(const Picture&, const Picture&) = default;
};

void PrintTo(const Picture& p, std::ostream* os) {
  for (const auto& [name, content] : p.files)
    *os << "\n" << name << ": " << (content ? content->substr(0, 300) : "(none)");
}

class ConfigCommit : public EngineHarness {
 public:
  using EngineHarness::run;

  EngineOptions options_with_roots() {
    EngineOptions o = options();
    o.subscription_download.roots =
        core::http::TrustedRoots{false, vantrell::testing::TestPki::instance().ca_pem()};
    o.subscription_download.system_proxy = [](std::string_view) {
      return core::Result<std::optional<std::string>>(std::nullopt);
    };
    return o;
  }

  Engine& open_shared() {
    Engine& engine = open(options_with_roots());
    client_log_ = engine.client_log;
    return engine;
  }

  // The client log, read through a copy that outlives the harness's view.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const auto& line : core::log_lines(client_log_))
      out.push_back(*line);
    return out;
  }
  bool has_line(const std::string& line) const {
    const auto all = lines();
    return std::find(all.begin(), all.end(), line) != all.end();
  }
  bool has_line_starting(const std::string& prefix) const {
    for (const std::string& line : lines())
      if (line.starts_with(prefix)) return true;
    return false;
  }

  // The engine behind the lock that the fetch and the schedule take.
  const SharedEngine& shared() {
    if (!shared_) {
      raw_ = engine_.get();
      shared_ = make_shared_engine(std::move(engine_));
    }
    return shared_;
  }

  // The engine itself, for the operations that run with the lock held by
  // their caller (here: nothing else runs at the same time).
  Engine& locked_engine() {
    shared();
    return *raw_;
  }

  core::Result<void> fetch(FetchRequest request,
                           std::optional<core::WatchedFlagReceiver> cancel = std::nullopt) {
    return run(fetch_subscription_source(shared(), std::move(request), std::move(cancel)));
  }

  fs::path write_source(const std::string& name, const std::string& text) {
    const fs::path path = dir_.path() / name;
    testing::write_text(path, text);
    return path;
  }

  std::optional<std::string> file(const fs::path& path) const {
    if (!fs::exists(path)) return std::nullopt;
    return testing::read_text(path);
  }

  Picture picture(const Engine& engine) const {
    Picture p;
    p.files["settings.json"] = file(data() / "settings.json");
    p.files["profiles.json"] = file(data() / "profiles.json");
    p.files["runtime/config.yaml"] = file(runtime() / "config.yaml");
    for (const auto& entry : fs::directory_iterator(data() / "profiles"))
      p.files["profiles/" + entry.path().filename().string()] = file(entry.path());
    (void)engine;
    return p;
  }

  // The names of the running core's proxy groups.
  std::set<std::string> running_groups(Engine& engine) {
    auto proxies =
        run(core::controller::controller_get<core::JsonValue>(engine.controller, "proxies"));
    std::set<std::string> names;
    if (!proxies) return names;
    for (const auto& [name, value] : proxies->find("proxies")->as_object())
      if (value.find("all")) names.insert(name);
    return names;
  }

  core::ClientLog client_log_;
  SharedEngine shared_;
  Engine* raw_ = nullptr;
};

TEST_F(ConfigCommit, ImportActivateAndDeleteReachTheRunningCore) {
  Engine& engine = open_shared();
  ASSERT_TRUE(run(start_core_with_record(engine))) << ::testing::PrintToString(lines());
  const std::string builtin = *engine.settings.active_profile;
  const fs::path source = write_source("first.yaml", profile_text("First"));

  Engine& e = locked_engine();
  ASSERT_TRUE(fetch({"  ", source.string(), std::nullopt, false}));
  ASSERT_EQ(e.profiles.size(), 2u);
  const core::Profile imported = e.profiles.back();
  EXPECT_EQ(imported.name, kUnnamedProfile);
  EXPECT_EQ(imported.source, source.string());
  // Not the active profile: checked by the core, not loaded into it.
  EXPECT_EQ(*e.settings.active_profile, builtin);
  EXPECT_FALSE(running_groups(e).contains("First"));
  EXPECT_EQ(testing::read_text(core::profile_file_path(data(), imported.id).value()),
            profile_text("First"));
  EXPECT_TRUE(has_line("[客户端] 配置已导入/更新"));

  ASSERT_TRUE(run(activate_profile(e, imported.id))) << ::testing::PrintToString(lines());
  EXPECT_EQ(*e.settings.active_profile, imported.id);
  EXPECT_TRUE(running_groups(e).contains("First"));
  EXPECT_THAT(testing::read_text(runtime() / "config.yaml"), HasSubstr("First"));
  EXPECT_EQ(core::load_settings(data()).value(), e.settings);

  // Deleting another profile touches only the files.
  const fs::path other = write_source("second.yaml", profile_text("Second"));
  ASSERT_TRUE(fetch({"Second", other.string(), std::nullopt, false}));
  const std::string second = e.profiles.back().id;
  ASSERT_TRUE(run(delete_profile(e, second)));
  EXPECT_FALSE(fs::exists(core::profile_file_path(data(), second).value()));
  EXPECT_TRUE(running_groups(e).contains("First"));

  // Deleting the active one falls back to the built-in profile in the core.
  ASSERT_TRUE(run(delete_profile(e, imported.id)));
  EXPECT_EQ(*e.settings.active_profile, builtin);
  EXPECT_FALSE(running_groups(e).contains("First"));
  EXPECT_EQ(core::load_profiles_index(data(), false).value(), e.profiles);
  EXPECT_EQ(run(delete_profile(e, builtin)).error().message(), "默认直连配置不能删除");
}

TEST_F(ConfigCommit, ACoreThatRefusesTheReloadGetsItsOldConfigurationBack) {
  Engine& engine = open_shared();
  const fs::path source = write_source("p.yaml", profile_text("Kept"));
  Engine& e = locked_engine();
  ASSERT_TRUE(fetch({"P", source.string(), std::nullopt, false}));
  ASSERT_TRUE(run(activate_profile(e, e.profiles.back().id)));
  ASSERT_TRUE(run(start_core_with_record(e))) << ::testing::PrintToString(lines());
  (void)engine;
  const core::Settings settings = e.settings;
  const auto profiles = e.profiles;
  const Picture before = picture(e);

  set_faults(R"({"reload_refused_containing":"Refused"})");
  write_source("p.yaml", profile_text("Refused"));
  core::Result<void> updated = fetch({"P", source.string(), profiles.back().id, true});
  ASSERT_FALSE(updated);
  EXPECT_EQ(updated.error().message(), "配置提交失败，已恢复旧配置与订阅信息");
  EXPECT_EQ(picture(e), before);
  EXPECT_EQ(e.settings, settings);
  EXPECT_EQ(e.profiles, profiles);
  EXPECT_TRUE(running_groups(e).contains("Kept"));
  EXPECT_FALSE(fs::exists(data() / core::profile_transaction::kJournalFileName));
}

// Every file operation of an import's and an activation's commit fails in
// turn: the files and the core stay as they were, and once no step fails the
// new set is whole. Then the same with a process that dies at the step: the
// next start's recovery finds the old set or the new one.
TEST_F(ConfigCommit, AFailureAtEveryStepLeavesTheOldOrTheNewSetWhole) {
  open_shared();
  Engine& e = locked_engine();
  ASSERT_TRUE(run(start_core_with_record(e))) << ::testing::PrintToString(lines());
  const fs::path source = write_source("n.yaml", profile_text("Next"));
  ASSERT_TRUE(fetch({"N", source.string(), std::nullopt, false}));
  const std::string id = e.profiles.back().id;
  write_source("n.yaml", profile_text("Newer"));

  enum class Operation { update, activate };
  for (Operation operation : {Operation::update, Operation::activate}) {
    for (bool crash : {false, true}) {
      for (std::size_t n = 1;; ++n) {
        SCOPED_TRACE(::testing::Message() << "operation " << static_cast<int>(operation)
                                          << " crash " << crash << " step " << n);
        const Picture before = picture(e);
        const core::Settings settings = e.settings;
        const std::set<std::string> groups = running_groups(e);
        auto files = crash ? core::test_support::HookedFiles::crashing_at(n)
                           : core::test_support::HookedFiles::failing_once_at(n);
        e.transaction_files = &files;
        core::Result<void> done =
            operation == Operation::update
                ? fetch({"N", source.string(), id, true})
                : run(activate_profile(
                      e, *e.settings.active_profile == id ? e.profiles.front().id : id));
        e.transaction_files = &core::system_transaction_files();
        if (done) {
          // A step after the commit point may fail (the clean-up of the
          // backups): the new set stands and the engine holds it.
          EXPECT_EQ(core::load_settings(data()).value(), e.settings);
          if (!files.refused()) break;
          continue;
        }
        ASSERT_TRUE(files.refused()) << done.error().chain_text();
        if (crash) ASSERT_TRUE(core::recover_profile_transaction(data()));
        EXPECT_EQ(picture(e), before);
        EXPECT_EQ(e.settings, settings);
        EXPECT_EQ(running_groups(e), groups);
        ASSERT_LT(n, 200u);
      }
    }
  }
}

TEST_F(ConfigCommit, AddressImportsUpdatesTheLimitAndOneDownloadAtATime) {
  testing::HttpsFixture server;
  server.on("/sub", testing::text_reply(profile_text("Remote")));
  server.on("/big", testing::text_reply(std::string(10 * 1024 * 1024 + 1, '#')));
  open_shared();
  Engine& e = locked_engine();

  ASSERT_TRUE(fetch({"Remote", server.url("/sub"), std::nullopt, false}))
      << ::testing::PrintToString(lines());
  const core::Profile imported = e.profiles.back();
  EXPECT_EQ(imported.source, server.url("/sub"));
  EXPECT_EQ(server.requests().front().header("User-Agent"),
            std::string(core::kSubscriptionUserAgent));

  // 10 MiB and one byte: refused, nothing written.
  const Picture before = picture(e);
  core::Result<void> big = fetch({"Big", server.url("/big"), std::nullopt, false});
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().message(), "订阅下载失败");
  EXPECT_THAT(big.error().chain_text(), HasSubstr("订阅超过 10 MiB 限制"));
  EXPECT_EQ(picture(e), before);

  // A stale name is refused before anything is downloaded.
  const std::size_t requests = server.request_count();
  EXPECT_EQ(fetch({"Old name", server.url("/sub"), imported.id, true}).error().message(),
            "订阅已修改，请刷新后重试");
  EXPECT_EQ(server.request_count(), requests);

  // While one download holds the slot, a second is refused at once; the
  // first ends when its requester goes away.
  testing::ScriptedReply held = testing::text_reply(profile_text("Held"));
  held.head_gate = 1;
  server.on("/held", held);
  auto cancel = core::new_watched_flag();
  std::optional<core::Result<void>> first;
  std::optional<core::Result<void>> second;
  auto script = [](ConfigCommit* t, testing::HttpsFixture* s, core::WatchedFlagSender* sender,
                   std::optional<core::Result<void>>* out) -> asio::awaitable<bool> {
    bool parked = co_await testing::settle([s] { return s->request_count() > 0 && s->parked(); });
    if (!parked) co_return false;
    FetchRequest other{"Other", s->url("/sub"), std::nullopt, false};
    *out = co_await fetch_subscription_source(t->shared(), std::move(other), std::nullopt);
    sender->raise();
    co_return true;
  };
  server.on("/sub", testing::text_reply(profile_text("Remote")));
  const std::size_t before_held = server.request_count();
  first = testing::run_task(
      io_, fetch_subscription_source(shared(), {"Held", server.url("/held")}, cancel.receiver),
      script(this, &server, &cancel.sender, &second));
  (void)before_held;
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->error().message(), kSubscriptionBusy);
  ASSERT_FALSE(*first);
  EXPECT_EQ(first->error().message(), "订阅下载失败");
  EXPECT_THAT(first->error().chain_text(), HasSubstr("请求已断开，更新已取消"));
  // The slot is free again.
  EXPECT_TRUE(fetch({"Again", server.url("/sub"), std::nullopt, false}));
}

// What may happen between an import and the activation of its profile, and
// whether the activation must have the core check its configuration again.
struct Between {
  const char* name;
  void (*change)(class ImportThenActivate& test, Engine& engine, const std::string& id);
  bool checked_again;
};

// An activation right after an import takes the text the core accepted for
// the import; anything its build reads that changed in between makes it build
// and check again. The core's check refuses everything once the import is
// done, so a second check shows as a refused activation.
class ImportThenActivate : public ConfigCommit, public ::testing::WithParamInterface<Between> {
 public:
  void patch_core(const char* key, core::JsonValue value) {
    core::JsonValue::Object body;
    body.emplace(key, std::move(value));
    ASSERT_TRUE(run(core::controller::patch_configs(locked_engine().controller,
                                                    core::JsonValue(std::move(body)))));
  }
};

const Between kBetween[] = {
    {"nothing", [](ImportThenActivate&, Engine&, const std::string&) {}, false},
    {"settings_the_build_reads",
     [](ImportThenActivate&, Engine& e, const std::string&) { e.settings.ipv6 = !e.settings.ipv6; },
     true},
    {"profile_file_rewritten",
     [](ImportThenActivate&, Engine& e, const std::string& id) {
       testing::write_text(core::profile_file_path(e.data_dir, id).value(), profile_text("Edited"));
     },
     true},
    {"core_switched_to_global",
     [](ImportThenActivate& t, Engine&, const std::string&) {
       t.patch_core("mode", core::JsonValue("global"));
     },
     true},
    {"another_import",
     [](ImportThenActivate& t, Engine&, const std::string&) {
       const fs::path other = t.write_source("other.yaml", profile_text("Other"));
       ASSERT_TRUE(t.fetch({"Other", other.string(), std::nullopt, false}));
     },
     true},
};

TEST_P(ImportThenActivate, TakesTheCheckedTextOnlyWhenNothingItReadsChanged) {
  open_shared();
  Engine& e = locked_engine();
  ASSERT_TRUE(run(start_core_with_record(e))) << ::testing::PrintToString(lines());
  const std::string builtin = *e.settings.active_profile;
  const fs::path source = write_source("first.yaml", profile_text("First"));
  ASSERT_TRUE(fetch({"First", source.string(), std::nullopt, false}));
  const std::string id = e.profiles[1].id;
  GetParam().change(*this, e, id);
  set_faults(R"({"validation": {"exit_code": 1, "stderr": "refused by the test"}})");
  const Picture before = picture(e);
  const std::set<std::string> groups = running_groups(e);

  core::Result<void> activated = run(activate_profile(e, id));
  if (GetParam().checked_again) {
    ASSERT_FALSE(activated);
    EXPECT_THAT(activated.error().message(), HasSubstr("mihomo 配置校验失败"));
    EXPECT_EQ(picture(e), before);
    EXPECT_EQ(running_groups(e), groups);
    return;
  }
  ASSERT_TRUE(activated) << activated.error().chain_text();
  EXPECT_EQ(*e.settings.active_profile, id);
  EXPECT_TRUE(running_groups(e).contains("First"));
  EXPECT_THAT(testing::read_text(runtime() / "config.yaml"), HasSubstr("First"));
  // Every commit drops it, a refused one too: then the text is checked again.
  EXPECT_FALSE(run(activate_profile(e, builtin)));
  EXPECT_FALSE(run(activate_profile(e, id)));
  EXPECT_EQ(*e.settings.active_profile, id);
}

INSTANTIATE_TEST_SUITE_P(Changes, ImportThenActivate, ::testing::ValuesIn(kBetween),
                         [](const auto& info) { return std::string(info.param.name); });

// The mode and the TUN switch of the running core reach the text that is
// checked, written to runtime/config.yaml and loaded, whatever the settings
// say; a refused reload then puts the previous text back with them too.
TEST_F(ConfigCommit, TheCoreKeepsItsModeAndTunThroughCommits) {
  open_shared();
  Engine& e = locked_engine();
  ASSERT_TRUE(run(start_core_with_record(e))) << ::testing::PrintToString(lines());
  core::JsonValue::Object tun;
  tun.emplace("enable", core::JsonValue(true));
  core::JsonValue::Object body;
  body.emplace("mode", core::JsonValue("global"));
  body.emplace("tun", core::JsonValue(std::move(tun)));
  ASSERT_TRUE(run(core::controller::patch_configs(e.controller, core::JsonValue(std::move(body)))));
  ASSERT_EQ(e.settings.run_mode, "rule");

  auto running_state = [&] {
    auto configs =
        run(core::controller::controller_get<core::JsonValue>(e.controller, "configs")).value();
    return std::pair{configs.find("mode")->as_string(), tun_enable_flag(configs)};
  };
  auto file_state = [&] {
    auto document = core::parse_yaml(testing::read_text(runtime() / "config.yaml")).value();
    const core::YamlMapping& top = document.as_mapping();
    return std::pair{top.find("mode")->as_string(),
                     top.find("tun")->as_mapping().find("enable")->as_bool()};
  };
  const std::pair<std::string, bool> global_tun{"global", true};

  const fs::path source = write_source("first.yaml", profile_text("First"));
  ASSERT_TRUE(fetch({"First", source.string(), std::nullopt, false}));
  const std::string id = e.profiles.back().id;
  ASSERT_TRUE(run(activate_profile(e, id))) << ::testing::PrintToString(lines());
  EXPECT_TRUE(running_groups(e).contains("First"));
  EXPECT_EQ(running_state(), global_tun);
  EXPECT_EQ(file_state(), global_tun);

  // The same profile updated: the previous text is the one just loaded.
  const Picture before = picture(e);
  set_faults(R"({"reload_refused_containing":"Refused"})");
  write_source("first.yaml", profile_text("Refused"));
  core::Result<void> updated = fetch({"First", source.string(), id, true});
  ASSERT_FALSE(updated);
  EXPECT_EQ(updated.error().message(), "配置提交失败，已恢复旧配置与订阅信息");
  EXPECT_EQ(picture(e), before);
  EXPECT_TRUE(running_groups(e).contains("First"));
  EXPECT_EQ(running_state(), global_tun);

  // Now the core runs in another mode than the text it loaded says.
  core::JsonValue::Object direct;
  direct.emplace("mode", core::JsonValue("direct"));
  ASSERT_TRUE(
      run(core::controller::patch_configs(e.controller, core::JsonValue(std::move(direct)))));
  core::Result<void> again = fetch({"First", source.string(), id, true});
  ASSERT_FALSE(again);
  EXPECT_EQ(running_state(), (std::pair<std::string, bool>{"direct", true}));
  EXPECT_TRUE(running_groups(e).contains("First"));

  write_source("first.yaml", profile_text("Second"));
  ASSERT_TRUE(fetch({"First", source.string(), id, true})) << ::testing::PrintToString(lines());
  EXPECT_TRUE(running_groups(e).contains("Second"));
  EXPECT_EQ(file_state(), (std::pair<std::string, bool>{"direct", true}));
  EXPECT_EQ(running_state(), (std::pair<std::string, bool>{"direct", true}));
}

TEST_F(ConfigCommit, RulesFromTwoWritersWithOneRevision) {
  open_shared();
  Engine& e = locked_engine();
  const fs::path source = write_source("r.yaml", profile_text("Rules"));
  ASSERT_TRUE(fetch({"R", source.string(), std::nullopt, false}));
  const std::string id = e.profiles.back().id;
  ASSERT_TRUE(run(activate_profile(e, id)));
  ASSERT_TRUE(run(start_core_with_record(e)));
  const std::string subscription = testing::read_text(core::profile_file_path(data(), id).value());
  const std::string revision =
      core::profile_rules_revision(core::rules_for_profile(e.settings, id, false)).value();

  core::ProfileRules first;
  first.custom.push_back({"6f1c7a52-9b1e-4c55-8a34-0d2f5e7b9a11", "DOMAIN,a.example,DIRECT", true});
  first.order.push_back("c:6f1c7a52-9b1e-4c55-8a34-0d2f5e7b9a11");
  ASSERT_TRUE(run(save_rules(e, id, first, revision))) << ::testing::PrintToString(lines());
  EXPECT_THAT(testing::read_text(runtime() / "config.yaml"), HasSubstr("DOMAIN,a.example,DIRECT"));

  core::ProfileRules second;
  second.enabled[0] = true;
  core::Result<void> late = run(save_rules(e, id, second, revision));
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().message(), kRulesChanged);
  EXPECT_EQ(e.settings.rule_profiles.at(id), first);
  EXPECT_EQ(core::load_settings(data()).value().rule_profiles.at(id), first);
  EXPECT_EQ(testing::read_text(core::profile_file_path(data(), id).value()), subscription);
  EXPECT_TRUE(has_line("[客户端] 规则已校验并保存；原始订阅文件保留"));

  // Shortcut rules of the settings, applied to the active profile.
  core::RuleOverrides overrides;
  overrides.enabled[1] = true;
  ASSERT_TRUE(run(apply_rule_overrides(e, overrides)));
  EXPECT_EQ(core::load_settings(data()).value().rule_overrides, overrides);
}

TEST_F(ConfigCommit, TheGlobalOverrideIsSavedCheckedAndRefusedWithItsPosition) {
  open_shared();
  Engine& e = locked_engine();
  const fs::path source = write_source("g.yaml", profile_text("G"));
  ASSERT_TRUE(fetch({"G", source.string(), std::nullopt, false}));
  ASSERT_TRUE(run(activate_profile(e, e.profiles.back().id)));
  ASSERT_TRUE(run(start_core_with_record(e)));

  core::OverrideDocument document = run(global_override_document(e)).value();
  EXPECT_EQ(document.text, "");
  EXPECT_EQ(document.revision, core::sha256_hex(""));
  const std::string text = "prepend-rules:\n  - DOMAIN,override.example,DIRECT\n";
  core::Change change{text, true, document.revision, document.enabled};
  ASSERT_TRUE(run(check_global_override(e, change)));
  ASSERT_TRUE(run(save_global_override(e, change))) << ::testing::PrintToString(lines());
  EXPECT_EQ(testing::read_text(data() / "merge.yaml"), text);
  EXPECT_TRUE(e.settings.global_override_enabled);
  EXPECT_THAT(testing::read_text(runtime() / "config.yaml"), HasSubstr("override.example"));

  // The same starting revision again: the other client's save is kept.
  core::Change stale{"append-rules: []\n", true, document.revision, false};
  EXPECT_EQ(run(save_global_override(e, stale)).error().message(),
            "全局覆写已被另一客户端修改，请刷新后重试");
  EXPECT_EQ(testing::read_text(data() / "merge.yaml"), text);

  document = run(global_override_document(e)).value();
  core::Change broken{"prepend-rules: [\n", true, document.revision, true};
  core::Result<void> refused = run(check_global_override(e, broken));
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().message(),
              ::testing::MatchesRegex("全局覆写 YAML 格式错误 · [0-9]+:[0-9]+"));

  // settings.json changed behind the engine's back.
  core::Settings edited = e.settings;
  edited.tray_speed = !edited.tray_speed;
  ASSERT_TRUE(core::save_settings(data(), edited));
  EXPECT_EQ(run(save_global_override(e, {text, false, document.revision, true})).error().message(),
            "设置已变更，请重新打开全局覆写");
}

TEST_F(ConfigCommit, SettingsThatNeedARestartAndSettingsThatDoNot) {
  open_shared();
  Engine& e = locked_engine();
  const fs::path source = write_source("s.yaml", profile_text("S"));
  ASSERT_TRUE(fetch({"S", source.string(), std::nullopt, false}));
  ASSERT_TRUE(run(activate_profile(e, e.profiles.back().id)));
  ASSERT_TRUE(run(start_core_with_record(e)));
  const auto pid = core_pid(e);

  core::Settings plain = e.settings;
  const std::uint16_t direct = plain.direct_download_port;
  plain.tray_speed = !plain.tray_speed;
  plain.direct_download_port = direct + 1;  // never taken from the caller
  ASSERT_TRUE(run(apply_settings(e, plain)));
  EXPECT_EQ(core_pid(e), pid);
  EXPECT_EQ(e.settings.direct_download_port, direct);

  core::Settings regenerate = e.settings;
  regenerate.udp = !regenerate.udp;
  ASSERT_TRUE(run(apply_settings(e, regenerate))) << ::testing::PrintToString(lines());
  EXPECT_EQ(core_pid(e), pid);
  EXPECT_EQ(core::load_settings(data()).value().udp, regenerate.udp);

  // A mixed port another program listens on: refused before the core stops.
  auto taken = listen_on_loopback(testing::free_port()).value();
  core::Settings busy = e.settings;
  busy.mixed_port = taken.local_port().value();
  EXPECT_THAT(run(apply_settings(e, busy)).error().message(), HasSubstr("已被占用，设置未改变"));
  EXPECT_EQ(core_pid(e), pid);

  const std::uint16_t port = testing::free_port();
  ASSERT_TRUE(run(change_mixed_port(e, port))) << ::testing::PrintToString(lines());
  EXPECT_TRUE(core_running(e));
  EXPECT_NE(core_pid(e), pid);
  EXPECT_EQ(core::load_settings(data()).value().mixed_port, port);
  EXPECT_TRUE(testing::accepts_connections(port));

  core::Settings locked = e.settings;
  locked.global_override_enabled = !locked.global_override_enabled;
  EXPECT_EQ(run(apply_settings(e, locked)).error().message(), "请使用全局覆写编辑器");
}

// The schedule on a clock the test moves: nothing is due before the
// interval, a due subscription is downloaded and committed, and a failing
// one is tried once per interval.
TEST_F(ConfigCommit, AScheduledUpdateFiresOnAVirtualClock) {
  testing::HttpsFixture server;
  server.on("/sub", testing::text_reply(profile_text("Before")));
  open_shared();
  Engine& e = locked_engine();
  ASSERT_TRUE(fetch({"Timed", server.url("/sub"), std::nullopt, false}));
  const core::Profile profile = e.profiles.back();
  core::Settings settings = e.settings;
  settings.subscription_update_interval_minutes = 60;
  ASSERT_TRUE(run(apply_settings(e, settings)));
  server.on("/sub", testing::text_reply(profile_text("After")));

  std::uint64_t now = profile.updated + 59 * 60;
  ChangeSignal tick;
  std::uint64_t seen = 0;
  auto stop = core::new_watched_flag();
  ScheduleClock clock;
  clock.wall_seconds = [&now] { return std::optional<std::uint64_t>(now); };
  clock.next_tick = [&tick, &seen]() -> asio::awaitable<void> {
    return [](ChangeSignal signal, std::uint64_t* last) -> asio::awaitable<void> {
      *last = co_await signal.wait_change(*last);
    }(tick, &seen);
  };
  std::weak_ptr<EngineCell> weak = shared();
  asio::co_spawn(io_, scheduled_subscription_update(weak, stop.receiver, clock), asio::detached);

  auto file_holds = [&](const std::string& group) {
    return testing::read_text(core::profile_file_path(data(), profile.id).value()).find(group) !=
           std::string::npos;
  };
  auto cycle = [&] {
    const std::size_t requests = server.request_count();
    tick.raise();
    // A cycle that downloads ends with a request; one that does not ends at once.
    io_.restart();
    for (int i = 0; i < 50; ++i)
      io_.run_for(std::chrono::milliseconds(10));
    return server.request_count() - requests;
  };
  EXPECT_EQ(cycle(), 0u);  // 59 minutes: not due
  now += 60;
  ASSERT_TRUE(testing::wait_for([&] {
    tick.raise();
    io_.restart();
    io_.run_for(std::chrono::milliseconds(20));
    return file_holds("After");
  }));
  EXPECT_TRUE(has_line("[客户端] 配置已导入/更新"));

  // A server that now fails: tried once, not again within the interval.
  server.on("/sub", testing::text_reply("not found", 404));
  now += 3600;
  const std::size_t before = server.request_count();
  ASSERT_TRUE(testing::wait_for([&] {
    tick.raise();
    io_.restart();
    io_.run_for(std::chrono::milliseconds(20));
    return server.request_count() > before;
  }));
  ASSERT_TRUE(testing::wait_for([&] {
    io_.restart();
    io_.run_for(std::chrono::milliseconds(20));
    return has_line_starting("[客户端] 订阅定时下载失败，已保留原配置与运行状态：");
  }));
  const std::size_t after_failure = server.request_count();
  now += 1800;
  cycle();
  EXPECT_EQ(server.request_count(), after_failure);
  EXPECT_TRUE(file_holds("After"));
  stop.sender.raise();
  io_.restart();
  io_.run_for(std::chrono::milliseconds(50));
}

}  // namespace
}  // namespace vantrell::runtime::test
