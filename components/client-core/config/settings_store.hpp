#pragma once

// Reading and writing settings.json, and what may be stored in it. Every
// Settings that is loaded or saved is normalised and then validated; a file
// that fails is refused and left untouched, never repaired silently. Only a
// missing file is answered with new settings, which are saved at once.
//
// The two protection locks live here too: while a Claude protection is active
// network changes and updates are refused, and a settings change may touch
// only the display fields.
//
// Stateless: every load reads the file again. No locking: the file is always
// replaced atomically, and instance.lock gives one engine the data directory.

#include <cstdint>
#include <filesystem>
#include <utility>

#include "client-core/config/settings.hpp"
#include "client-core/error/error.hpp"
#include "client-core/storage/files.hpp"

namespace vantrell::core {

inline constexpr std::size_t kMaxDisabledFakeIpDefaults = 41;
inline constexpr std::uint16_t kMinTextScale = 80;
inline constexpr std::uint16_t kMaxTextScale = 150;
inline constexpr std::uint32_t kMaxDelayIntervalMinutes = 1440;
inline constexpr std::uint32_t kMaxUpdateCheckIntervalMinutes = 10080;
inline constexpr std::uint32_t kMaxSubscriptionUpdateIntervalMinutes = 10080;

// Far above any real settings file; a larger one is refused with the size
// message instead of being read into memory.
inline constexpr std::uint64_t kSettingsFileLimit = kSixteenMiB;

// The data directory joined with "settings.json".
std::filesystem::path settings_file(const std::filesystem::path& data_dir);

// Reads, normalises and validates settings.json. Errors: "无法读取设置文件："
// + path (cause: the system error, "not found" included, or the size
// message); "设置文件格式错误：" + path (cause: the reader's error); the first
// validation error unchanged. A file without "secret" gets one, and the
// settings are then written back at once so that the secret stays stable.
Result<Settings> load_settings(const std::filesystem::path& data_dir);

// load_settings(); when only the file (or the data directory) is missing, new
// settings are saved and returned. Every other failure is returned unchanged
// and the file is left alone.
Result<Settings> load_settings_or_defaults(const std::filesystem::path& data_dir);

// Writes a normalised copy after validating it; the caller's record is not
// changed. A validation error writes nothing.
Result<void> save_settings(const std::filesystem::path& data_dir, const Settings& settings);

// Switches Fake-IP off without DNS override, cleans both Fake-IP lists
// (trimmed, empty and case-insensitive repeats dropped) and spells removed
// built-in exclusions as the built-in list does.
void normalize_settings(Settings& settings);

// The first broken rule, checked in a fixed order.
Result<void> validate_settings(const Settings& settings);

// (mixed port, direct download port); the download port is 0 while a
// protection is active.
std::pair<std::uint16_t, std::uint16_t> effective_ports(const Settings& settings);

// Fake-IP is in effect only with the DNS override on.
bool fake_ip_effective(const Settings& settings);

// Refuses network changes and updates while a protection is active.
Result<void> protection_lock_error(const Settings& settings);

// While a protection is active, refuses a change from `current` to `next`
// that touches anything but the display fields.
Result<void> protection_change_lock_error(const Settings& current, const Settings& next);

}  // namespace vantrell::core
