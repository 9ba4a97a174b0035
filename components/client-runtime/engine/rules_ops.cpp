#include "client-runtime/engine/rules_ops.hpp"

#include <vector>

#include "client-core/config/settings_store.hpp"
#include "client-core/rules/custom_rules.hpp"
#include "client-runtime/engine/config_check.hpp"
#include "client-runtime/engine/config_commit.hpp"
#include "client-runtime/engine/engine.hpp"
#include "client-runtime/engine/profile_ops.hpp"
#include "client-runtime/engine/remote.hpp"

namespace vantrell::runtime {

namespace asio = boost::asio;

namespace {

bool listed(const Engine& engine, const std::string& id) {
  for (const core::Profile& profile : engine.profiles)
    if (profile.id == id) return true;
  return false;
}

}  // namespace

asio::awaitable<core::Result<void>> save_rules(Engine& engine, std::string id,
                                               core::ProfileRules rules,
                                               std::optional<std::string> expected) {
  if (engine_is_remote(engine)) {
    core::control::Command command =
        core::control::command::SaveRules{std::move(id), std::move(rules), std::move(expected)};
    co_return co_await forward_done(engine, std::move(command));
  }
  if (auto locked = protection_lock_error(engine); !locked) co_return locked;
  if (expected) {
    const core::ProfileRules current =
        core::rules_for_profile(engine.settings, id, profile_is_builtin(engine, id));
    core::Result<std::string> revision = core::profile_rules_revision(current);
    if (!revision) co_return std::unexpected(std::move(revision.error()));
    if (*revision != *expected) co_return core::fail(kRulesChanged);
  }
  if (!listed(engine, id)) co_return core::fail(kProfileGone);
  if (auto valid = core::validate_profile_rules(rules); !valid) co_return valid;
  core::Settings next = engine.settings;
  next.rule_profiles.insert_or_assign(id, std::move(rules));
  if (auto valid = core::validate_settings(next); !valid) co_return valid;
  const bool reload = engine.settings.active_profile == id;
  core::Result<void> committed =
      co_await commit_settings_with_profile(engine, std::move(next), id, reload);
  if (committed) client_line(engine, "规则已校验并保存；原始订阅文件保留");
  co_return committed;
}

asio::awaitable<core::Result<void>> apply_rule_overrides(Engine& engine,
                                                         core::RuleOverrides overrides) {
  if (engine_is_remote(engine)) {
    core::control::Command command = core::control::command::RuleOverrides{overrides};
    co_return co_await forward_done(engine, std::move(command));
  }
  if (protection_set(engine.settings)) co_return core::fail("请先关闭 Claude 保护，再修改快捷规则");
  core::Settings next = engine.settings;
  next.rule_overrides = overrides;
  if (auto valid = core::validate_settings(next); !valid) co_return valid;
  if (!next.active_profile) co_return core::fail("请先选择订阅配置");
  const std::string id = *next.active_profile;
  core::Result<void> committed =
      co_await commit_settings_with_profile(engine, std::move(next), id, true);
  if (committed) client_line(engine, "订阅附加规则已保存并应用");
  co_return committed;
}

}  // namespace vantrell::runtime
