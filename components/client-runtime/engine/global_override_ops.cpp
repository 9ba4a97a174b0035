#include "client-runtime/engine/global_override_ops.hpp"

#include "client-core/async/thread_checks.hpp"
#include "client-core/config/global_override.hpp"
#include "client-core/config/settings_store.hpp"
#include "client-core/storage/data_dir.hpp"
#include "client-core/storage/file_lock.hpp"
#include "client-runtime/engine/config_commit.hpp"
#include "client-runtime/engine/core_start.hpp"
#include "client-runtime/engine/engine.hpp"
#include "client-runtime/engine/profile_ops.hpp"
#include "client-runtime/engine/remote.hpp"

namespace vantrell::runtime {

namespace asio = boost::asio;
namespace fs = std::filesystem;

namespace {

struct DocumentJob {
  fs::path data_dir;
  bool enabled = false;
  core::Result<core::OverrideDocument> operator()() const {
    return core::read_global_override_document(data_dir, enabled);
  }
};

struct LoadSettingsJob {
  fs::path data_dir;
  core::Result<core::Settings> operator()() const { return core::load_settings(data_dir); }
};

struct PrepareJob {
  core::Change change;
  fs::path data_dir;
  bool enabled = false;
  core::Result<core::GlobalOverride> operator()() const {
    core::expect_blocking_pool("preparing a global override");
    return core::prepare_global_override_save(change, data_dir, enabled);
  }
};

struct GenerateJob {
  std::string yaml;
  core::Settings settings;
  std::string profile_id;
  bool builtin = false;
  std::optional<core::GlobalOverride> global_override;
  core::Result<std::string> operator()() const {
    return generate_profile_config(yaml, settings, profile_id, builtin, global_override);
  }
};

struct TransitionLockJob {
  fs::path data_dir;
  core::Result<core::FileLock> operator()() const {
    return core::acquire_protection_transition_lock(data_dir);
  }
};

// The guard and the draft, shared by the check and the save.
asio::awaitable<core::Result<core::GlobalOverride>> guarded_draft(Engine& engine,
                                                                  const core::Change& change) {
  if (auto guard = co_await global_override_changed_error(engine); !guard)
    co_return std::unexpected(std::move(guard.error()));
  PrepareJob job{change, engine.data_dir, engine.settings.global_override_enabled};
  co_return co_await core::run_blocking(engine.pool, std::move(job));
}

}  // namespace

asio::awaitable<core::Result<core::OverrideDocument>> global_override_document(Engine& engine) {
  if (engine_is_remote(engine)) {
    core::control::Command command = core::control::command::GlobalOverrideDocument{};
    co_return co_await send_command_with_timeout<core::OverrideDocument>(*engine.remote,
                                                                         std::move(command));
  }
  DocumentJob job{engine.data_dir, engine.settings.global_override_enabled};
  co_return co_await core::run_blocking(engine.pool, std::move(job));
}

asio::awaitable<core::Result<void>> global_override_changed_error(Engine& engine) {
  if (auto locked = protection_lock_error(engine); !locked) co_return locked;
  LoadSettingsJob load{engine.data_dir};
  core::Result<core::Settings> saved = co_await core::run_blocking(engine.pool, std::move(load));
  if (!saved) co_return std::unexpected(std::move(saved.error()));
  if (auto locked = core::protection_lock_error(*saved); !locked) co_return locked;
  if (!(*saved == engine.settings)) co_return core::fail("设置已变更，请重新打开全局覆写");
  co_return core::Result<void>{};
}

asio::awaitable<core::Result<void>> check_global_override(Engine& engine, core::Change change) {
  if (engine_is_remote(engine)) {
    core::control::Command command = core::control::command::CheckGlobalOverride{std::move(change)};
    auto answered =
        co_await send_command_with_timeout<core::JsonValue>(*engine.remote, std::move(command));
    if (!answered) co_return std::unexpected(std::move(answered.error()));
    co_return core::Result<void>{};
  }
  core::Result<core::GlobalOverride> draft = co_await guarded_draft(engine, change);
  if (!draft) co_return std::unexpected(std::move(draft.error()));
  if (!engine.settings.active_profile) co_return core::fail("尚未选择订阅");
  const std::string id = *engine.settings.active_profile;
  core::Result<ProfileYaml> profile = co_await read_profile_yaml(engine, id);
  if (!profile) co_return std::unexpected(std::move(profile.error()));
  if (profile->builtin) co_return core::Result<void>{};
  GenerateJob job{std::move(profile->text), engine.settings, id, false, std::move(*draft)};
  core::Result<std::string> config = co_await core::run_blocking(engine.pool, std::move(job));
  if (!config) co_return std::unexpected(std::move(config.error()));
  co_return co_await validate_config(engine, core::runtime_dir(engine.data_dir), std::move(*config),
                                     true);
}

asio::awaitable<core::Result<void>> save_global_override(Engine& engine, core::Change change) {
  if (engine_is_remote(engine)) {
    core::control::Command command = core::control::command::SaveGlobalOverride{std::move(change)};
    co_return co_await forward_done(engine, std::move(command));
  }
  TransitionLockJob take{engine.data_dir};
  core::Result<core::FileLock> lock = co_await core::run_blocking(engine.pool, std::move(take));
  if (!lock) co_return std::unexpected(std::move(lock.error()));
  core::Result<core::GlobalOverride> draft = co_await guarded_draft(engine, change);
  if (!draft) co_return std::unexpected(std::move(draft.error()));
  core::Settings next = engine.settings;
  next.global_override_enabled = change.enabled;
  if (!engine.settings.active_profile) co_return core::fail("尚未选择订阅");
  const std::string id = *engine.settings.active_profile;
  core::Result<ProfileYaml> profile = co_await read_profile_yaml(engine, id);
  if (!profile) co_return std::unexpected(std::move(profile.error()));
  const bool builtin = profile->builtin;
  std::optional<core::GlobalOverride> in_force;
  if (change.enabled) in_force = std::move(*draft);
  GenerateJob job{std::move(profile->text), next, id, builtin, std::move(in_force)};
  core::Result<std::string> config = co_await core::run_blocking(engine.pool, std::move(job));
  if (!config) co_return std::unexpected(std::move(config.error()));

  std::vector<StagedFile> files;
  files.push_back({core::global_override_file(engine.data_dir), change.text});
  files.push_back({core::settings_file(engine.data_dir), core::write_settings_json(next)});
  auto transaction = co_await stage_configuration_files(engine, std::move(files));
  if (!transaction) co_return std::unexpected(std::move(transaction.error()));

  const bool through_core =
      !builtin && (next.global_override_enabled || engine.settings.global_override_enabled);
  core::Result<void> committed = through_core
                                     ? co_await write_core_config(engine, std::move(*transaction),
                                                                  std::move(*config), true, change)
                                     : co_await commit_files_only(engine, std::move(*transaction),
                                                                  "配置写入失败", "配置写入失败");
  if (!committed) co_return committed;
  engine.settings = std::move(next);
  bump_engine_revision(engine);
  co_return core::Result<void>{};
}

}  // namespace vantrell::runtime
