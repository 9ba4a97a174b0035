#include "client-core/config/settings_store.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

#include "client-core/claude/protection_record.hpp"
#include "client-core/config/fake_ip_exclusions.hpp"
#include "client-core/rules/application_rules.hpp"
#include "client-core/rules/custom_rules.hpp"
#include "client-core/storage/uuid.hpp"
#include "client-core/text/unicode.hpp"

namespace vantrell::core {

namespace {

constexpr std::string_view kProtectionLocked = "请先关闭 Claude 保护；保护期间锁定网络修改和更新";

std::string unreadable_message(const std::filesystem::path& path) {
  return "无法读取设置文件：" + path.string();
}

// Keeps the first of the entries that are equal after trimming and full
// lower-casing, drops blank ones, and stores the trimmed texts.
void clean_exclusion_list(std::vector<std::string>& list) {
  std::vector<std::string> kept;
  std::vector<std::string> seen;
  for (const std::string& entry : list) {
    const std::string_view trimmed = text::trim_white_space(entry);
    if (trimmed.empty()) continue;
    std::string folded = text::to_lower_full(trimmed);
    if (std::find(seen.begin(), seen.end(), folded) != seen.end()) continue;
    seen.push_back(std::move(folded));
    kept.emplace_back(trimmed);
  }
  list = std::move(kept);
}

Result<void> validate_profile_keys(const Settings& settings) {
  for (const auto& [id, rules] : settings.rule_profiles) {
    if (auto parsed = parse_uuid(id); !parsed) {
      return std::unexpected(std::move(parsed.error()).context("规则所属的订阅 ID 无效"));
    }
    if (auto checked = validate_profile_rules(rules); !checked) return checked;
  }
  for (const auto& [id, rules] : settings.application_rules) {
    if (auto parsed = parse_uuid(id); !parsed) {
      return std::unexpected(std::move(parsed.error()).context("应用规则所属的订阅 ID 无效"));
    }
    if (auto checked = validate_application_rules(rules); !checked) return checked;
  }
  return {};
}

}  // namespace

std::filesystem::path settings_file(const std::filesystem::path& data_dir) {
  return data_dir / "settings.json";
}

Result<Settings> load_settings(const std::filesystem::path& data_dir) {
  const std::filesystem::path path = settings_file(data_dir);
  auto bytes = read_file_limited(path, kSettingsFileLimit);
  if (!bytes) {
    // The innermost error is the system error (or the size message); the
    // read's own wording would only repeat the path.
    return std::unexpected(root_cause(bytes.error()).context(unreadable_message(path)));
  }
  auto stored = read_settings_json_for_store(*bytes);
  if (!stored) {
    return std::unexpected(
        Error(stored.error().text()).context("设置文件格式错误：" + path.string()));
  }
  Settings settings = std::move(stored->settings);
  normalize_settings(settings);
  if (auto valid = validate_settings(settings); !valid) return std::unexpected(valid.error());
  if (stored->secret_generated) {
    // The secret was drawn by this read; keep it, or the next load would draw
    // another and disagree with everything built from this one.
    if (auto saved = write_file_atomic(path, write_settings_json(settings)); !saved) {
      return std::unexpected(std::move(saved.error()));
    }
  }
  return settings;
}

Result<Settings> load_settings_or_defaults(const std::filesystem::path& data_dir) {
  auto loaded = load_settings(data_dir);
  if (loaded) return loaded;
  const Error& error = loaded.error();
  const bool missing =
      error.message() == unreadable_message(settings_file(data_dir)) && is_not_found(error);
  if (!missing) return loaded;
  Settings settings = new_settings();
  if (auto saved = save_settings(data_dir, settings); !saved) {
    return std::unexpected(std::move(saved.error()));
  }
  return settings;
}

Result<void> save_settings(const std::filesystem::path& data_dir, const Settings& settings) {
  Settings copy = settings;
  normalize_settings(copy);
  if (auto valid = validate_settings(copy); !valid) return valid;
  return write_file_atomic(settings_file(data_dir), write_settings_json(copy));
}

void normalize_settings(Settings& settings) {
  if (!settings.dns_override) settings.fake_ip = false;
  clean_exclusion_list(settings.fake_ip_exclusions);
  clean_exclusion_list(settings.fake_ip_disabled_defaults);
  for (std::string& entry : settings.fake_ip_disabled_defaults) {
    if (std::string_view builtin = builtin_fake_ip_exclusion(entry); !builtin.empty()) {
      entry = std::string(builtin);
    }
  }
}

Result<void> validate_settings(const Settings& s) {
  if (s.fake_ip_exclusions.size() > kMaxFakeIpExclusions) {
    return fail(fmt::format("Fake-IP 排除项最多 {} 个", kMaxFakeIpExclusions));
  }
  for (const std::string& exclusion : s.fake_ip_exclusions) {
    if (auto valid = validate_fake_ip_exclusion(exclusion); !valid) return valid;
  }
  if (s.fake_ip_disabled_defaults.size() > kMaxDisabledFakeIpDefaults ||
      !std::all_of(
          s.fake_ip_disabled_defaults.begin(), s.fake_ip_disabled_defaults.end(),
          [](const std::string& entry) { return !builtin_fake_ip_exclusion(entry).empty(); })) {
    return fail("只能移除 DNS 覆盖内置的 Fake-IP 排除项");
  }
  if (s.text_scale < kMinTextScale || s.text_scale > kMaxTextScale) {
    return fail("字号比例应为 80–150%");
  }
  if (s.run_mode != "rule" && s.run_mode != "global" && s.run_mode != "direct") {
    return fail("运行模式无效");
  }
  if (s.delay_interval_minutes > kMaxDelayIntervalMinutes) {
    return fail("定时测速间隔应为 0–1440 分钟，0 表示关闭");
  }
  if (s.update_check_interval_minutes > kMaxUpdateCheckIntervalMinutes) {
    return fail("更新检查间隔应为 0–10080 分钟，0 表示关闭");
  }
  if (s.subscription_update_interval_minutes > kMaxSubscriptionUpdateIntervalMinutes) {
    return fail("订阅更新间隔应为 0–10080 分钟，0 表示关闭");
  }
  if (s.controller_port == 0 || s.mixed_port == 0 || s.controller_port == s.mixed_port) {
    return fail("控制端口与代理端口必须非零且不能相同");
  }
  if (s.secret.empty()) return fail("控制接口密钥不能为空");
  if (auto valid = validate_profile_keys(s); !valid) return valid;
  if (s.claude_protection) {
    if (auto valid = validate_protection_record(*s.claude_protection); !valid) return valid;
    if (s.active_profile != s.claude_protection->profile_id) {
      return fail("Claude 保护的订阅与当前订阅不一致");
    }
  }
  return {};
}

std::pair<std::uint16_t, std::uint16_t> effective_ports(const Settings& settings) {
  const std::uint16_t download = settings.claude_protection ? 0 : settings.direct_download_port;
  return {settings.mixed_port, download};
}

bool fake_ip_effective(const Settings& settings) {
  return settings.fake_ip && settings.dns_override;
}

Result<void> protection_lock_error(const Settings& settings) {
  if (settings.claude_protection) return fail(std::string(kProtectionLocked));
  return {};
}

Result<void> protection_change_lock_error(const Settings& current, const Settings& next) {
  if (!current.claude_protection) return {};
  // Only the display fields may change while a protection is active.
  Settings locked = next;
  locked.dark = current.dark;
  locked.theme_mode = current.theme_mode;
  locked.appearance_style = current.appearance_style;
  locked.theme_pack_disabled = current.theme_pack_disabled;
  locked.hide_seasonal_greeting = current.hide_seasonal_greeting;
  locked.language = current.language;
  locked.accent_color = current.accent_color;
  locked.text_scale = current.text_scale;
  locked.tray_speed = current.tray_speed;
  locked.node_sort = current.node_sort;
  locked.proxy_groups_paginated = current.proxy_groups_paginated;
  locked.profiles_paginated = current.profiles_paginated;
  locked.tui_node_sort = current.tui_node_sort;
  if (locked == current) return {};
  return fail(std::string(kProtectionLocked));
}

}  // namespace vantrell::core
