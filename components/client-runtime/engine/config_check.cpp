#include "client-runtime/engine/config_check.hpp"

#include "client-core/config/profile_index.hpp"
#include "client-core/storage/data_dir.hpp"
#include "client-core/storage/files.hpp"
#include "client-runtime/engine/core_start.hpp"
#include "client-runtime/engine/engine.hpp"

namespace vantrell::runtime {

namespace asio = boost::asio;

namespace {

// With copies of what it reads of the engine.
struct ProfileConfigJob {
  std::filesystem::path data_dir;
  core::Settings settings;
  std::string profile_id;
  bool builtin = false;
  core::Result<std::string> operator()() const {
    return profile_config_text(data_dir, settings, profile_id, builtin);
  }
};

}  // namespace

core::Result<std::string> profile_config_text(const std::filesystem::path& data_dir,
                                              const core::Settings& settings,
                                              std::string_view profile_id, bool builtin) {
  auto path = core::profile_file_path(data_dir, std::string(profile_id));
  if (!path) return std::unexpected(std::move(path.error()));
  auto yaml = core::read_file_up_to_10mib(*path);
  if (!yaml) return std::unexpected(std::move(yaml.error()));
  auto global_override =
      core::load_global_override(data_dir, settings.global_override_enabled, builtin);
  if (!global_override) return std::unexpected(std::move(global_override.error()));
  return generate_profile_config(*yaml, settings, profile_id, builtin, *global_override);
}

bool profile_is_builtin(const Engine& engine, std::string_view profile_id) {
  for (const core::Profile& profile : engine.profiles)
    if (profile.id == profile_id) return profile.builtin;
  return false;
}

asio::awaitable<core::Result<std::string>> effective_config_text(const Engine& engine) {
  const core::Settings& settings = engine.settings;
  if (!settings.active_profile) co_return core::fail("尚未选择订阅");
  ProfileConfigJob job{engine.data_dir, settings, *settings.active_profile,
                       profile_is_builtin(engine, *settings.active_profile)};
  co_return co_await core::run_blocking(engine.pool, std::move(job));
}

asio::awaitable<core::Result<void>> check_config(Engine& engine) {
  core::Result<std::string> text = co_await effective_config_text(engine);
  if (!text) co_return std::unexpected(std::move(text.error()));
  co_return co_await validate_config(engine, core::runtime_dir(engine.data_dir), std::move(*text),
                                     engine.settings.global_override_enabled);
}

}  // namespace vantrell::runtime
