#include "desktop/presentation/settings_page.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

#include "client-core/config/fake_ip_exclusions.hpp"
#include "client-core/geodata/geo_files.hpp"
#include "client-core/i18n/catalogue.hpp"
#include "client-core/text/unicode.hpp"
#include "desktop/application/application.hpp"
#include "desktop/application/labels.hpp"
#include "desktop/presentation/property.hpp"
#include "desktop/presentation/sources.hpp"
#include "desktop/presentation/texts.hpp"

namespace vantrell::desktop {

namespace {

constexpr std::uint8_t kSettingsPage = 9;

std::string_view language_setting_text(core::LanguagePreference preference) {
  switch (preference) {
    case core::LanguagePreference::zh_cn:
      return "zh-CN";
    case core::LanguagePreference::en:
      return "en";
    case core::LanguagePreference::system:
      break;
  }
  return "system";
}

// Dark 0, light 1, follow the system 2; without a theme mode the stored dark
// flag decides between dark and light.
std::int32_t theme_mode_index(const core::Settings& settings) {
  std::int32_t mode = settings.dark ? 2 : 1;
  if (settings.theme_mode) {
    switch (*settings.theme_mode) {
      case core::ThemeMode::system:
        mode = 0;
        break;
      case core::ThemeMode::light:
        mode = 1;
        break;
      case core::ThemeMode::dark:
        mode = 2;
        break;
    }
  }
  return 2 - mode;
}

std::vector<protocol::TextPair> exclusion_rows(const Pass& pass) {
  const Application& app = pass.app;
  if (!app.window_shown || app.page != kSettingsPage || !app.exclusions_open) return {};
  std::vector<protocol::TextPair> rows;
  for (const core::FakeIpExclusion& entry : core::effective_fake_ip_exclusions(app.settings)) {
    const std::string_view origin = entry.is_custom && entry.is_builtin
                                        ? pass.text("用户自定义、DNS 覆盖", "Custom, DNS override")
                                    : entry.is_custom ? pass.text("用户自定义", "Custom")
                                                      : pass.text("DNS 覆盖", "DNS override");
    rows.push_back(protocol::TextPair{.first = protocol::SharedString(entry.text),
                                      .second = protocol::SharedString(origin)});
  }
  return rows;
}

// "{} · 直连 ({})" when the download goes direct behind the route, "{} · {}"
// through another target, the route's name alone without one.
std::string download_route_label(const UpdateDownloadProgress& progress, core::Language language) {
  const std::string via = core::localize_message(progress.route_name, language);
  if (!progress.route_target) return via;
  const std::string& target = *progress.route_target;
  if (target == "DIRECT" || target.starts_with("DIRECT → ")) {
    return core::uses_chinese(language) ? fmt::format("{} · 直连 ({})", via, target)
                                        : fmt::format("{} · Direct ({})", via, target);
  }
  return fmt::format("{} · {}", via, target);
}

std::string download_text(const UpdateState& update, core::Language language) {
  const bool chinese = core::uses_chinese(language);
  const UpdateDownloadProgress none{};
  const UpdateDownloadProgress& progress =
      update.download_progress ? *update.download_progress : none;
  if (progress.route_name.empty())
    return std::string(core::localized(language, "正在准备下载…", "Preparing download…"));
  const std::string route = download_route_label(progress, language);
  if (progress.downloaded == 0) {
    return chinese ? fmt::format("正在连接下载 · {}", route)
                   : fmt::format("Connecting to download · {}", route);
  }
  return fmt::format(
      fmt::runtime(chinese ? "下载 {}/{} · {}/s · {}" : "Download {}/{} · {}/s · {}"),
      format_size(progress.downloaded), format_size(progress.total), format_size(progress.speed),
      route);
}

float download_fraction(const UpdateState& update) {
  if (!update.download || !update.download_progress || update.download_progress->total == 0)
    return 0.0F;
  const double fraction = static_cast<double>(update.download_progress->downloaded) /
                          static_cast<double>(update.download_progress->total);
  return static_cast<float>(std::min(fraction, 1.0));
}

}  // namespace

void present_global_override(Pass& pass) {
  VANTRELL_PUT(pass.state, global_override_enabled, pass.app.settings.global_override_enabled);
}

void present_appearance(Pass& pass) {
  const Application& app = pass.app;
  const core::Settings& settings = app.settings;
  protocol::ContractState& state = pass.state;
  const SeasonalAppearance seasonal = pass.sources.seasonal_appearance(settings, app.data_dir);
  VANTRELL_PUT(state, accent_color_index, static_cast<std::int32_t>(settings.accent_color));
  VANTRELL_PUT(state, seasonal_appearance_active, seasonal.applies_now);
  VANTRELL_PUT(state, seasonal_period_reached, seasonal.gate_open);
  VANTRELL_PUT(state, theme_pack_revision, seasonal.gate_open ? app.theme_pack_revision : 0);
  VANTRELL_PUT(state, theme_pack_enabled, !settings.theme_pack_disabled);
  VANTRELL_PUT(state, seasonal_greeting_hidden,
               settings.hide_seasonal_greeting || app.greeting_dismissed);
  VANTRELL_PUT(state, appearance_style_index, static_cast<std::int32_t>(settings.appearance_style));
  VANTRELL_PUT(state, theme_mode_index, theme_mode_index(settings));
  VANTRELL_PUT(state, text_scale_percent, static_cast<std::int32_t>(settings.text_scale));
  VANTRELL_PUT(state, dark_appearance, app.effective_dark);
}

bool mixed_port_unsaved(std::string_view typed, std::uint16_t setting) {
  std::string_view text = core::text::trim_white_space(typed);
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; }))
    return true;
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || value > 65535) return true;
  return value != setting;
}

void present_settings_flags(Pass& pass) {
  const Application& app = pass.app;
  const core::Settings& settings = app.settings;
  protocol::ContractState& state = pass.state;
  VANTRELL_PUT(state, autostart_enabled_flag, app.autostart_enabled);
  VANTRELL_PUT(state, tray_speed, settings.tray_speed);
  VANTRELL_PUT(state, language_setting, language_setting_text(settings.language));
  VANTRELL_PUT(state, update_prereleases, settings.update_prereleases);
  VANTRELL_PUT(state, dns_override, settings.dns_override);
  VANTRELL_PUT(state, fake_ip_active, settings.fake_ip && settings.dns_override);
  VANTRELL_PUT(state, fake_ip_exclusions_open, app.exclusions_open);
  VANTRELL_PUT(state, disabled_default_exclusion_count,
               to_int32(settings.fake_ip_disabled_defaults.size()));
  VANTRELL_PUT(state, ipv6, settings.ipv6);
  VANTRELL_PUT(state, udp, settings.udp);
  VANTRELL_PUT(state, claude_protection_on, settings.claude_protection.has_value());
  VANTRELL_PUT(state, mixed_port_unsaved, mixed_port_unsaved(app.port_input, settings.mixed_port));
  VANTRELL_PUT(state, fake_ip_exclusion_rows, exclusion_rows(pass));
}

std::string update_status_text(const Application& app, core::Language language) {
  const UpdateState& update = app.update;
  for (const auto* message : {&update.failure_text, &update.starting_text, &update.info_text}) {
    if (!*message) continue;
    std::string text = update_failure_text(**message, language);
    if (!text.empty()) return text;
    break;
  }
  if (update.download) return download_text(update, language);
  return core::localize_message(update.status_line, language);
}

void present_settings_inputs(Pass& pass) {
  const Application& app = pass.app;
  const UpdateState& update = app.update;
  protocol::ContractState& state = pass.state;
  VANTRELL_PUT(state, mixed_port_input, app.port_input);
  VANTRELL_PUT(state, window_width_input, app.window_width_input);
  VANTRELL_PUT(state, window_height_input, app.window_height_input);
  VANTRELL_PUT(state, latency_interval_input, app.latency_interval_input);
  VANTRELL_PUT(state, subscription_interval_input, app.subscription_interval_input);
  VANTRELL_PUT(state, update_interval_input, app.update_interval_input);
  VANTRELL_PUT(state, exclusion_input, app.exclusion_input);
  VANTRELL_PUT(state, exclusion_input_message,
               host_notice_text(app.exclusion_error, true, pass.language));
  VANTRELL_PUT(
      state, geodata_status_text,
      core::geodata_status_text(app.geodata_text, pass.language == core::Language::english));
  VANTRELL_PUT(state, node_sort_index, static_cast<std::int32_t>(app.node_sort));
  VANTRELL_PUT(state, update_flag, update.checking);
  VANTRELL_PUT(state, update_offer_present, update.offer.has_value());
  VANTRELL_PUT(state, update_offer_detail, update.offer.has_value() && update.offer_installable);
  VANTRELL_PUT(state, update_state_flag, update_busy(update));
  VANTRELL_PUT(state, update_downloading, update.download.has_value() && !update.installer_running);
  VANTRELL_PUT(state, update_download_fraction, download_fraction(update));
  VANTRELL_PUT(state, update_status_text, update_status_text(app, pass.language));
}

void present_accent_dialog(Pass& pass) {
  VANTRELL_PUT(pass.state, dialog_title, label_accent_color(pass.language));
  VANTRELL_PUT(pass.state, dialog_confirm_label, label_done(pass.language));
  VANTRELL_PUT(pass.state, dialog_confirm_enabled, !pass.app.quitting);
}

}  // namespace vantrell::desktop
