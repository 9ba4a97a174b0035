#include "client-runtime/engine/profile_ops.hpp"

#include <chrono>
#include <vector>

#include "client-core/config/profile_index.hpp"
#include "client-core/config/settings_store.hpp"
#include "client-core/http/curl_url.hpp"
#include "client-core/storage/uuid.hpp"
#include "client-core/text/unicode.hpp"
#include "client-runtime/engine/config_commit.hpp"
#include "client-runtime/engine/engine.hpp"
#include "client-runtime/engine/remote.hpp"

namespace vantrell::runtime {

namespace asio = boost::asio;
namespace fs = std::filesystem;

namespace {

const core::Profile* find_profile(const Engine& engine, std::string_view id) {
  for (const core::Profile& profile : engine.profiles)
    if (profile.id == id) return &profile;
  return nullptr;
}

bool blank(std::string_view text) {
  return core::text::trim_white_space(text).empty();
}

core::Result<std::uint64_t> now_seconds() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  if (since.count() < 0) return core::fail("系统时间早于 1970 年，无法记录订阅更新时间");
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

fs::path profiles_index_file(const Engine& engine) {
  return engine.data_dir / core::kProfilesIndexFileName;
}

}  // namespace

asio::awaitable<core::Result<ProfileYaml>> read_profile_yaml(Engine& engine, std::string id) {
  const core::Profile* profile = find_profile(engine, id);
  if (!profile) co_return core::fail(kProfileGone);
  const bool builtin = profile->builtin;
  core::Result<std::string> text = co_await read_profile_file(engine, std::move(id));
  if (!text) co_return std::unexpected(std::move(text.error()));
  co_return ProfileYaml{builtin, std::move(*text)};
}

asio::awaitable<core::Result<void>> import_profile(Engine& engine, std::string name,
                                                   std::string source,
                                                   std::optional<std::string> id, std::string text,
                                                   std::optional<std::string> usage) {
  if (auto locked = protection_lock_error(engine); !locked) co_return locked;
  const std::string profile_id = id ? *id : core::new_uuid_v4().to_string();
  core::Result<fs::path> path = core::profile_file_path(engine.data_dir, profile_id);
  if (!path) co_return std::unexpected(std::move(path.error()));
  const bool reload = engine.settings.active_profile == profile_id;
  core::Result<std::uint64_t> updated = now_seconds();
  if (!updated) {
    // A text the builder refuses is reported first, as its build comes first.
    core::Result<GeneratedConfig> config =
        co_await profile_config_for_commit(engine, text, engine.settings, profile_id, reload);
    if (!config) co_return std::unexpected(std::move(config.error()));
    co_return std::unexpected(std::move(updated.error()));
  }

  core::Profile record;
  record.id = profile_id;
  record.name = blank(name) ? std::string(kUnnamedProfile) : std::move(name);
  record.source = std::move(source);
  record.updated = *updated;
  record.usage = std::move(usage);
  record.builtin = false;
  std::vector<core::Profile> profiles = engine.profiles;
  bool replaced = false;
  for (core::Profile& entry : profiles) {
    if (entry.id == profile_id) {
      entry = record;
      replaced = true;
      break;
    }
  }
  if (!replaced) profiles.push_back(record);
  core::Settings next = engine.settings;
  if (!next.active_profile) next.active_profile = profile_id;

  std::vector<StagedFile> files;
  files.push_back({*path, text});
  files.push_back({profiles_index_file(engine), core::write_profiles_json(profiles)});
  files.push_back({core::settings_file(engine.data_dir), core::write_settings_json(next)});
  core::Result<void> committed = co_await commit_files_with_profile_config(
      engine, std::move(files), std::move(text), engine.settings, profile_id, reload);
  if (!committed) co_return committed;

  engine.profiles = std::move(profiles);
  engine.settings = std::move(next);
  engine.subscription_failure.reset();
  bump_engine_revision(engine);
  client_line(engine, "配置已导入/更新");
  co_return core::Result<void>{};
}

asio::awaitable<core::Result<void>> activate_profile(Engine& engine, std::string id) {
  if (engine_is_remote(engine)) {
    core::control::Command command = core::control::command::Activate{std::move(id)};
    co_return co_await forward_done(engine, std::move(command));
  }
  if (protection_set(engine.settings))
    co_return core::fail("请先关闭 A÷检测中的 Claude 保护，再切换订阅");
  if (!find_profile(engine, id)) co_return core::fail("配置不存在");
  core::Settings next = engine.settings;
  next.active_profile = id;
  co_return co_await commit_settings_with_profile(engine, std::move(next), id, true);
}

asio::awaitable<core::Result<void>> delete_profile(Engine& engine, std::string id) {
  if (engine_is_remote(engine)) {
    core::control::Command command = core::control::command::DeleteProfile{std::move(id)};
    co_return co_await forward_done(engine, std::move(command));
  }
  if (auto locked = protection_lock_error(engine); !locked) co_return locked;
  const core::Profile* profile = find_profile(engine, id);
  if (!profile) co_return core::fail(kProfileGone);
  if (profile->builtin) co_return core::fail("默认直连配置不能删除");
  core::Result<fs::path> path = core::profile_file_path(engine.data_dir, id);
  if (!path) co_return std::unexpected(std::move(path.error()));
  const bool active = engine.settings.active_profile == id;

  std::vector<core::Profile> profiles;
  for (const core::Profile& entry : engine.profiles)
    if (entry.id != id) profiles.push_back(entry);
  core::Settings next = engine.settings;
  next.rule_profiles.erase(id);
  next.application_rules.erase(id);

  std::optional<std::string> config;
  if (active) {
    const core::Profile* fallback = nullptr;
    for (const core::Profile& entry : engine.profiles) {
      if (entry.builtin) {
        fallback = &entry;
        break;
      }
    }
    if (!fallback) co_return core::fail("默认配置缺失");
    const std::string fallback_id = fallback->id;
    core::Result<std::string> text = co_await read_profile_file(engine, fallback_id);
    if (!text) co_return std::unexpected(std::move(text.error()));
    next.active_profile = fallback_id;
    core::Result<std::string> built =
        co_await build_profile_config(engine, std::move(*text), next, fallback_id);
    if (!built) co_return std::unexpected(std::move(built.error()));
    config = std::move(*built);
  }

  std::vector<StagedFile> files;
  files.push_back({*path, std::nullopt});
  files.push_back({profiles_index_file(engine), core::write_profiles_json(profiles)});
  files.push_back({core::settings_file(engine.data_dir), core::write_settings_json(next)});
  core::Result<void> committed;
  if (config) {
    committed =
        co_await commit_files_with_config(engine, std::move(files), std::move(*config), true);
  } else {
    auto transaction = co_await stage_configuration_files(engine, std::move(files));
    if (!transaction) co_return std::unexpected(std::move(transaction.error()));
    committed =
        co_await commit_files_only(engine, std::move(*transaction), "订阅删除失败，已恢复旧文件",
                                   "订阅删除失败，恢复旧文件失败");
  }
  if (!committed) co_return committed;
  engine.settings = std::move(next);
  engine.profiles = std::move(profiles);
  co_return core::Result<void>{};
}

namespace {

struct SaveIndexJob {
  fs::path data_dir;
  std::vector<core::Profile> profiles;
  core::Result<void> operator()() const { return core::save_profiles_index(data_dir, profiles); }
};

}  // namespace

asio::awaitable<core::Result<void>> edit_profile(Engine& engine, std::string id, std::string name,
                                                 std::string source) {
  if (engine_is_remote(engine)) {
    core::control::Command command =
        core::control::command::EditProfile{std::move(id), std::move(name), std::move(source)};
    co_return co_await forward_done(engine, std::move(command));
  }
  core::Result<std::vector<core::Profile>> edited = edited_profiles(engine, id, name, source);
  if (!edited) co_return std::unexpected(std::move(edited.error()));
  SaveIndexJob job{engine.data_dir, *edited};
  core::Result<void> saved = co_await core::run_blocking(engine.pool, std::move(job));
  if (!saved) co_return saved;
  engine.profiles = std::move(*edited);
  co_return saved;
}

core::Result<std::vector<core::Profile>> edited_profiles(const Engine& engine,
                                                         const std::string& id,
                                                         std::string_view name,
                                                         std::string_view source) {
  if (auto locked = protection_lock_error(engine); !locked)
    return std::unexpected(std::move(locked.error()));
  const std::string trimmed_name(core::text::trim_white_space(name));
  const std::string trimmed_source(core::text::trim_white_space(source));
  std::vector<core::Profile> profiles = engine.profiles;
  core::Profile* entry = nullptr;
  for (core::Profile& candidate : profiles)
    if (candidate.id == id) entry = &candidate;
  if (!entry) return core::fail("订阅已不存在");
  if (entry->builtin) return core::fail("默认直连配置不能编辑");
  if (trimmed_name.empty() || (trimmed_source.empty() && !entry->source.empty()))
    return core::fail("配置名称与来源不能为空");
  if (trimmed_source.starts_with("http://") || trimmed_source.starts_with("https://")) {
    if (!core::http::parse_url(trimmed_source))
      return std::unexpected(core::Error("invalid URL").context("订阅 URL 无效"));
  } else if (trimmed_source.find("://") != std::string::npos) {
    return core::fail("订阅链接仅支持 HTTP 或 HTTPS");
  }
  entry->name = trimmed_name;
  entry->source = trimmed_source;
  return profiles;
}

core::Result<void> check_profile_unchanged(const Engine& engine, const std::string& id,
                                           const std::string& name, const std::string& source) {
  const core::Profile* profile = find_profile(engine, id);
  if (!profile) return core::fail(kProfileGone);
  if (profile->name != name || profile->source != source)
    return core::fail("订阅已修改，请刷新后重试");
  return {};
}

}  // namespace vantrell::runtime
