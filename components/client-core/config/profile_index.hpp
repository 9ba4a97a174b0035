#pragma once

// The profile index `profiles.json` and the profile files
// `profiles/<id>.yaml` of the data directory.
//
// Loading reads every entry; an entry written before the `builtin` marker
// existed is upgraded: the built-in rule settles it, and an entry that still
// holds the text the built-in profile was once installed with is recognised
// by that text. With the upgrade flag the index is written back at once, so
// every later load finds the marker.
//
// Profile files are written only through the configuration transaction; the
// index is also saved on its own. Nothing is cached: every call reads the
// file again.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "client-core/config/profiles.hpp"
#include "client-core/error/error.hpp"

namespace vantrell::core {

inline constexpr std::string_view kProfilesIndexFileName = "profiles.json";
inline constexpr std::string_view kProfilesDirectoryName = "profiles";

// The source an upgraded built-in entry gets.
inline constexpr std::string_view kBuiltinProfileSource = "default.yaml";

// The exact text earlier versions installed as the built-in profile's file
// (20 lines, 431 bytes).
inline constexpr std::string_view kLegacyDefaultProfileText =
    "# Installed default configuration. No external rule providers or subscriptions.\n"
    "proxies: []\n"
    "proxy-groups:\n"
    "  - name: 默认策略\n"
    "    type: select\n"
    "    proxies:\n"
    "      - DIRECT\n"
    "      - REJECT\n"
    "rules:\n"
    "  - MATCH,DIRECT\n"
    "dns:\n"
    "  enable: true\n"
    "  enhanced-mode: fake-ip\n"
    "  nameserver:\n"
    "    - https://dns.alidns.com/dns-query\n"
    "    - https://cloudflare-dns.com/dns-query\n"
    "profile:\n"
    "  store-selected: true\n"
    "  store-fake-ip: true\n"
    "geo-auto-update: false\n";

// Whether `id` reads as a UUID in one of its four text forms.
bool is_valid_profile_id(std::string_view id);

// The data directory joined with "profiles" and the id followed by ".yaml";
// the id is used exactly as given. An invalid id: "配置 ID 无效" with the UUID
// reader's error as cause. Nothing is created.
Result<std::filesystem::path> profile_file_path(const std::filesystem::path& data_dir,
                                                std::string_view id);

// Reads `profiles.json`; a missing file is an empty index (nothing is
// written). Errors: "无法读取订阅索引：" + path (system error as cause),
// "订阅索引格式错误：" + path (the JSON reader's error as cause). With
// `upgrade`, an index in which any entry lacks the `builtin` key is written
// back with the settled values; a failed write fails the load.
Result<std::vector<Profile>> load_profiles_index(const std::filesystem::path& data_dir,
                                                 bool upgrade);

// Writes `profiles.json` in its pretty form with write_file_atomic.
Result<void> save_profiles_index(const std::filesystem::path& data_dir,
                                 const std::vector<Profile>& profiles);

}  // namespace vantrell::core
