#pragma once

// `Settings`, the one record of every persisted user setting, stored as
// `settings.json` in the data directory; `StoredLanguage`, the start-up view
// that reads only the language; and `Defaults`, the record of the built-in
// default values.
//
// Reading never validates: the settings store normalises and validates after
// decoding. A missing key takes the value of a new Settings, built once per
// read, so a text without "secret" receives a freshly generated secret; see
// read_settings_json_for_store() for how the store keeps that secret stable.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "client-core/codec/json.hpp"
#include "client-core/config/protection.hpp"
#include "client-core/rules/application_rules.hpp"
#include "client-core/rules/profile_rules.hpp"

namespace vantrell::core {

enum class ThemeMode { system, light, dark };
// Seasonal appearance style.
enum class Style { automatic, original, christmas };
// "system" follows the locale.
enum class LanguagePreference { system, zh_cn, en };
enum class AccentColor { teal, blue, purple, rose, amber, slate };
enum class NodeSort { latency_ascending, latency_descending, name };

// Maps keep their keys in ascending byte order.
using ProfileRulesMap = std::map<std::string, ProfileRules, std::less<>>;
using ApplicationRulesMap = std::map<std::string, std::vector<ApplicationRule>, std::less<>>;

// The member initialisers are the values of a new Settings, except `secret`,
// which only new_settings() draws. Nested records are held by value: a copy is
// independent of its original, and equality compares contents.
struct Settings {
  std::uint16_t controller_port = 9090;
  std::uint16_t mixed_port = 7897;
  std::uint16_t direct_download_port = 0;
  std::string secret;  // bearer secret of the core's controller
  bool dark = true;
  std::optional<ThemeMode> theme_mode;
  Style appearance_style = Style::automatic;  // not written when automatic
  bool theme_pack_disabled = false;           // not written when false
  bool hide_seasonal_greeting = false;        // not written when false
  LanguagePreference language = LanguagePreference::system;
  AccentColor accent_color = AccentColor::teal;
  std::uint16_t text_scale = 100;  // percent
  bool tray_speed = false;
  bool update_prereleases = false;
  std::uint32_t update_check_interval_minutes = 360;  // 0: off
  bool dns_override = true;
  bool fake_ip = true;
  std::vector<std::string> fake_ip_exclusions;
  std::vector<std::string> fake_ip_disabled_defaults;
  bool ipv6 = true;
  bool udp = true;
  std::optional<Protection> claude_protection;
  std::uint32_t delay_interval_minutes = 5;                  // 0: off
  std::uint32_t subscription_update_interval_minutes = 360;  // 0: off
  std::optional<std::string> active_profile;
  std::string run_mode = "rule";
  ProxyMode proxy_mode = ProxyMode::off;
  NodeSort node_sort = NodeSort::name;
  bool proxy_groups_paginated = false;
  bool profiles_paginated = false;
  NodeSort tui_node_sort = NodeSort::latency_ascending;
  RuleOverrides rule_overrides;
  bool global_override_enabled = false;  // not written when false
  ProfileRulesMap rule_profiles;
  ApplicationRulesMap application_rules;

  friend bool operator==(const Settings&, const Settings&) = default;
};

// The start-up view of settings.json: only `language` is read (default
// "system"); every other key is skipped, so the language can be read from a
// file that the full reader refuses.
struct StoredLanguage {
  LanguagePreference language = LanguagePreference::system;
};

// The record of the built-in default values; all three keys are required.
struct Defaults {
  std::uint16_t controller_port = 0;
  std::uint16_t mixed_port = 0;
  bool dark = false;
};

// The built-in defaults text (99 bytes). Its "delay_interval_minutes" is not
// a key of Defaults and has no effect.
inline constexpr std::string_view kBundledSettingsDefaults =
    "{\n  \"controller_port\": 9090,\n  \"mixed_port\": 7897,\n  \"dark\": true,\n"
    "  \"delay_interval_minutes\": 5\n}\n";

// A complete new Settings: ports and `dark` from the built-in defaults text,
// every other field as in the member initialisers, and a fresh random
// version-4 UUID as the secret (drawn anew on every call). Stops the program
// with "bundled settings defaults must be valid JSON" if the built-in text did
// not read, which cannot happen with the text above.
Settings bundled_settings_defaults();
inline Settings new_settings() {
  return bundled_settings_defaults();
}

// A fresh controller secret: a random version-4 UUID, 36 characters, lower case.
std::string generate_secret();

// The pretty form of settings.json (two-space indentation, no final line feed).
std::string write_settings_json(const Settings& settings);

// Reads settings.json text; missing keys take the values of a new Settings.
std::expected<Settings, CodecError> read_settings_json(std::string_view text);

// What the settings store reads from settings.json.
struct StoredSettings {
  Settings settings;
  // The text has no "secret", so settings.secret was generated by this read.
  // The store must then write the settings back (after normalising and
  // validating them) with write_file_atomic before it hands them out:
  // otherwise every load would draw another secret, and a configuration
  // built from one load would disagree with a controller client built from
  // the next.
  bool secret_generated = false;
};

// read_settings_json(), telling whether the secret was generated.
std::expected<StoredSettings, CodecError> read_settings_json_for_store(std::string_view text);

// The StoredLanguage view of settings.json text.
std::expected<LanguagePreference, CodecError> read_stored_language_json(std::string_view text);

}  // namespace vantrell::core

namespace vantrell::core::codec {

template <>
struct EnumDescription<ThemeMode> {
  static constexpr std::string_view name = "ThemeMode";
  static constexpr std::array<std::string_view, 3> spellings{"system", "light", "dark"};
};

template <>
struct EnumDescription<Style> {
  static constexpr std::string_view name = "Style";
  static constexpr std::array<std::string_view, 3> spellings{"automatic", "original", "christmas"};
};

template <>
struct EnumDescription<LanguagePreference> {
  static constexpr std::string_view name = "LanguagePreference";
  static constexpr std::array<std::string_view, 3> spellings{"system", "zh-CN", "en"};
};

template <>
struct EnumDescription<AccentColor> {
  static constexpr std::string_view name = "AccentColor";
  static constexpr std::array<std::string_view, 6> spellings{"teal", "blue",  "purple",
                                                             "rose", "amber", "slate"};
};

template <>
struct EnumDescription<NodeSort> {
  static constexpr std::string_view name = "NodeSort";
  static constexpr std::array<std::string_view, 3> spellings{"latency_ascending",
                                                             "latency_descending", "name"};
};

constexpr bool is_automatic_style(const Style& s) {
  return s == Style::automatic;
}

template <>
struct RecordDescription<Settings> {
  using S = Settings;
  static constexpr std::string_view name = "Settings";
  static constexpr auto fields = std::make_tuple(
      field<&S::controller_port>("controller_port"), field<&S::mixed_port>("mixed_port"),
      field<&S::direct_download_port>("direct_download_port"), field<&S::secret>("secret"),
      field<&S::dark>("dark"), field<&S::theme_mode>("theme_mode"),
      field<&S::appearance_style>("appearance_style").omit_when(is_automatic_style),
      field<&S::theme_pack_disabled>("theme_pack_disabled").omit_when(is_false),
      field<&S::hide_seasonal_greeting>("hide_seasonal_greeting").omit_when(is_false),
      field<&S::language>("language"), field<&S::accent_color>("accent_color"),
      field<&S::text_scale>("text_scale"), field<&S::tray_speed>("tray_speed"),
      field<&S::update_prereleases>("update_prereleases"),
      field<&S::update_check_interval_minutes>("update_check_interval_minutes"),
      field<&S::dns_override>("dns_override"), field<&S::fake_ip>("fake_ip"),
      field<&S::fake_ip_exclusions>("fake_ip_exclusions"),
      field<&S::fake_ip_disabled_defaults>("fake_ip_disabled_defaults"), field<&S::ipv6>("ipv6"),
      field<&S::udp>("udp"), field<&S::claude_protection>("claude_protection"),
      field<&S::delay_interval_minutes>("delay_interval_minutes"),
      field<&S::subscription_update_interval_minutes>("subscription_update_interval_minutes"),
      field<&S::active_profile>("active_profile"), field<&S::run_mode>("run_mode"),
      field<&S::proxy_mode>("proxy_mode"), field<&S::node_sort>("node_sort"),
      field<&S::proxy_groups_paginated>("proxy_groups_paginated"),
      field<&S::profiles_paginated>("profiles_paginated"),
      field<&S::tui_node_sort>("tui_node_sort"), field<&S::rule_overrides>("rule_overrides"),
      field<&S::global_override_enabled>("global_override_enabled").omit_when(is_false),
      field<&S::rule_profiles>("rule_profiles"), field<&S::application_rules>("application_rules"));
  // Every missing key takes its value from one new Settings per read.
  static Settings default_record() { return bundled_settings_defaults(); }
};

template <>
struct RecordDescription<StoredLanguage> {
  static constexpr std::string_view name = "StoredLanguage";
  static constexpr auto fields =
      std::make_tuple(field<&StoredLanguage::language>("language").defaulted());
};

template <>
struct RecordDescription<Defaults> {
  static constexpr std::string_view name = "Defaults";
  static constexpr auto fields =
      std::make_tuple(field<&Defaults::controller_port>("controller_port"),
                      field<&Defaults::mixed_port>("mixed_port"), field<&Defaults::dark>("dark"));
};

}  // namespace vantrell::core::codec

namespace vantrell::core {

// The codec's entry points for Settings, the largest record, are instantiated
// once, in settings.cpp; every other file that reads or writes Settings links
// those instead of generating the whole record's reader and writer again.
VANTRELL_JSON_EXTERN(Settings);

}  // namespace vantrell::core
