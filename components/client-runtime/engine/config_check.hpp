#pragma once

// The runtime configuration the saved settings give for the active profile,
// and its check by the core without applying anything.

#include <filesystem>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "client-core/config/settings.hpp"
#include "client-core/error/error.hpp"

namespace vantrell::runtime {

struct Engine;

// The runtime configuration of the profile `profile_id` of `data_dir` (its
// YAML read with the 10 MiB limit, its rules in `settings`, the global
// override unless `builtin`). Blocking: run it on the blocking pool.
core::Result<std::string> profile_config_text(const std::filesystem::path& data_dir,
                                              const core::Settings& settings,
                                              std::string_view profile_id, bool builtin);

// Whether the engine's profile list marks `profile_id` as the built-in one.
bool profile_is_builtin(const Engine& engine, std::string_view profile_id);

// profile_config_text of the active profile, on the blocking pool;
// "尚未选择订阅" without one.
boost::asio::awaitable<core::Result<std::string>> effective_config_text(const Engine& engine);

// effective_config_text checked by the core as a candidate file; nothing is
// applied or written.
boost::asio::awaitable<core::Result<void>> check_config(Engine& engine);

}  // namespace vantrell::runtime
