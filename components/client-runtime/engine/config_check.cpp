#include "client-runtime/engine/config_check.hpp"

#include "client-core/config/profile_index.hpp"
#include "client-core/storage/data_dir.hpp"
#include "client-core/storage/files.hpp"
#include "client-runtime/engine/core_start.hpp"
#include "client-runtime/engine/engine.hpp"

namespace vantrell::runtime {

namespace asio = boost::asio;

namespace {

struct EffectiveConfigJob {
  const Engine* engine;
  core::Result<std::string> operator()() const { return effective_config_text(*engine); }
};

}  // namespace

core::Result<std::string> effective_config_text(const Engine& engine) {
  const core::Settings& settings = engine.settings;
  if (!settings.active_profile) return core::fail("尚未选择订阅");
  const std::string& id = *settings.active_profile;
  auto path = core::profile_file_path(engine.data_dir, id);
  if (!path) return std::unexpected(std::move(path.error()));
  auto yaml = core::read_file_up_to_10mib(*path);
  if (!yaml) return std::unexpected(std::move(yaml.error()));
  bool builtin = false;
  for (const core::Profile& profile : engine.profiles)
    if (profile.id == id) builtin = profile.builtin;
  auto global_override =
      core::load_global_override(engine.data_dir, settings.global_override_enabled, builtin);
  if (!global_override) return std::unexpected(std::move(global_override.error()));
  return generate_profile_config(*yaml, settings, id, builtin, *global_override);
}

asio::awaitable<core::Result<void>> check_config(Engine& engine) {
  EffectiveConfigJob job{&engine};
  core::Result<std::string> text = co_await core::run_blocking(engine.pool, job);
  if (!text) co_return std::unexpected(std::move(text.error()));
  co_return co_await validate_config(engine, core::runtime_dir(engine.data_dir), std::move(*text),
                                     engine.settings.global_override_enabled);
}

}  // namespace vantrell::runtime
