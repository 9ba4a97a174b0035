#pragma once

// The engine's subscriptions: committing a subscription text as a new
// profile or as the new content of an existing one, making a profile the
// active one, deleting one, editing its name and source, reading its saved
// YAML and the guard that refuses an edit of a profile that changed since the
// client saw it. Every change of files goes through one configuration
// transaction and, where the running configuration depends on it, through
// the configuration commit (config_commit.hpp); the engine's profile list
// and settings change only after the commit.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "client-core/config/profiles.hpp"
#include "client-core/error/error.hpp"

namespace vantrell::runtime {

struct Engine;

inline constexpr char kUnnamedProfile[] = "未命名订阅";
inline constexpr char kProfileGone[] = "订阅不存在";

// A profile's saved YAML and whether it is the built-in one.
struct ProfileYaml {
  bool builtin = false;
  std::string text;
};

// "订阅不存在" for an id the engine's list lacks; "配置 ID 无效"; the read error
// or the 10 MiB message.
boost::asio::awaitable<core::Result<ProfileYaml>> read_profile_yaml(Engine& engine, std::string id);

// Commits `text` as the profile `id` (a new version-4 UUID when none): the
// profile file, profiles.json and settings.json in one transaction, the
// runtime configuration checked by the core and loaded into it when the
// profile is the active one. An empty (white-space) name becomes "未命名订阅".
// The first imported profile becomes active. On success the recorded
// subscription failure is cleared, the revision bumped and
// "[客户端] 配置已导入/更新" logged.
boost::asio::awaitable<core::Result<void>> import_profile(Engine& engine, std::string name,
                                                          std::string source,
                                                          std::optional<std::string> id,
                                                          std::string text,
                                                          std::optional<std::string> usage);

// Makes a listed profile the active one and reloads the running core with
// its configuration. "请先关闭 A÷检测中的 Claude 保护，再切换订阅", "配置不存在".
boost::asio::awaitable<core::Result<void>> activate_profile(Engine& engine, std::string id);

// Removes a profile, its file and its rule entries. Deleting the active one
// makes the first built-in profile active through the core ("默认配置缺失"
// without one); any other deletion commits the files only ("订阅删除失败，
// 已恢复旧文件" / "订阅删除失败，恢复旧文件失败"). "订阅不存在",
// "默认直连配置不能删除".
boost::asio::awaitable<core::Result<void>> delete_profile(Engine& engine, std::string id);

// The name and source of a listed, non-built-in profile, trimmed; an address
// source must parse ("订阅 URL 无效"), another scheme is refused ("订阅链接仅支持
// HTTP 或 HTTPS"). profiles.json is written (on the blocking pool) before the
// engine's list changes.
boost::asio::awaitable<core::Result<void>> edit_profile(Engine& engine, std::string id,
                                                        std::string name, std::string source);
// The engine's profile list with that edit made, or the refusal.
core::Result<std::vector<core::Profile>> edited_profiles(const Engine& engine,
                                                         const std::string& id,
                                                         std::string_view name,
                                                         std::string_view source);

// The listed profile `id` still has exactly this name and source: "订阅不存在",
// "订阅已修改，请刷新后重试".
core::Result<void> check_profile_unchanged(const Engine& engine, const std::string& id,
                                           const std::string& name, const std::string& source);

}  // namespace vantrell::runtime
