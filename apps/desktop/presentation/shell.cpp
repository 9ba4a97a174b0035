#include "desktop/presentation/shell.hpp"

#include <fmt/format.h>

#include "client-core/i18n/catalogue.hpp"
#include "desktop/application/application.hpp"
#include "desktop/presentation/property.hpp"
#include "desktop/presentation/row_builders.hpp"
#include "desktop/presentation/sources.hpp"
#include "desktop/presentation/texts.hpp"

namespace vantrell::desktop {

namespace {

// 0 off, 1 system proxy, 2 TUN, as the index the record shows: system proxy
// 0, TUN 1, off 2.
std::int32_t proxy_mode_index(const StatusSnapshot* status) {
  constexpr std::int32_t kIndexOfKind[] = {2, 0, 1};
  const int kind = status == nullptr ? 0 : status->tun ? 2 : status->system_proxy ? 1 : 0;
  return kIndexOfKind[kind];
}

std::int32_t routing_mode_index(const StatusSnapshot* status) {
  if (status == nullptr) return 0;
  if (status->mode == "global") return 1;
  if (status->mode == "direct") return 2;
  return 0;
}

std::string active_profile_name(const Pass& pass) {
  const Application& app = pass.app;
  if (!app.profiles.empty() && app.settings.active_profile) {
    for (const core::Profile& profile : app.profiles) {
      if (profile.id == *app.settings.active_profile)
        return profile_display_name(profile, pass.language);
    }
  }
  return std::string(pass.text("未选择订阅", "No subscription selected"));
}

}  // namespace

void present_shell(Pass& pass) {
  const Application& app = pass.app;
  protocol::ContractState& state = pass.state;
  VANTRELL_PUT(state, app_version, kAppVersion);
  VANTRELL_PUT(state, copy_failed, app.copy_result && !app.copy_result->ok);
  VANTRELL_PUT(state, copy_serial, app.copy_result ? app.copy_result->serial : 0);
  VANTRELL_PUT(state, current_page, static_cast<std::int32_t>(app.page));
  VANTRELL_PUT(state, backend_ready, app.backend.has_value());
  VANTRELL_PUT(state, core_running, app.core_running);
  VANTRELL_PUT(state, host_network_text, host_network_text(app, pass.language));
}

std::pair<std::string, std::int32_t> protection_notice(const Application& app) {
  if (app.protection_switch != kNoProtectionSwitch) return {"正在切换保护，等待接管验证完成", 2};
  if (!app.settings.claude_protection) return {"", 0};
  if (!app.core_running) return {"内核未运行，Claude 保护尚未生效", 3};
  if (!app.status || app.status->protection.state == 0)
    return {"正在确认保护连接与实时拦截状态", 2};
  return {app.status->protection.text, app.status->protection.state};
}

void present_protection_notice(Pass& pass) {
  const auto [text, tone] = protection_notice(pass.app);
  VANTRELL_PUT(pass.state, protection_switching, pass.app.protection_switch != kNoProtectionSwitch);
  VANTRELL_PUT(pass.state, protection_notice_tone, tone);
  VANTRELL_PUT(pass.state, protection_notice_text, core::localize_message(text, pass.language));
}

void present_host_flags(Pass& pass) {
  const Application& app = pass.app;
  protocol::ContractState& state = pass.state;
  VANTRELL_PUT(state, backend_busy, app.action_running);
  VANTRELL_PUT(state, geodata_updating, app.geodata_running);
  VANTRELL_PUT(state, quitting, app.quitting);
  VANTRELL_PUT(state, core_stopped_idle,
               !app.core_running && app.protection_switch == kNoProtectionSwitch &&
                   !app.request_running && !app.action_running && !app.quitting &&
                   !update_busy(app.update));
  VANTRELL_PUT(state, diagnostics_running, app.diagnostics_running);
  VANTRELL_PUT(state, host_activity_flag,
               app.test_notification_running || app.permission_check_running ||
                   !app.permission_check_started);
}

void present_notices(Pass& pass) {
  const Application& app = pass.app;
  protocol::ContractState& state = pass.state;
  float age = 0.0F;
  if (app.notice_visible && app.notice_shown_at) {
    const std::chrono::duration<double> elapsed = pass.now - *app.notice_shown_at;
    age = static_cast<float>(std::max(0.0, elapsed.count()));
  }
  VANTRELL_PUT(state, notice_is_error, app.notice_error);
  VANTRELL_PUT(state, notice_is_persistent, app.notice_sticky);
  VANTRELL_PUT(state, notice_is_latency_test,
               app.notice_visible && notice_latency_result(app).has_value());
  VANTRELL_PUT(state, notice_serial, static_cast<std::int32_t>(app.notice_generation));
  VANTRELL_PUT(state, notice_age_seconds, age);
  VANTRELL_PUT(state, notice_text, current_notice_text(app, pass.language));
}

void present_header(Pass& pass) {
  const Application& app = pass.app;
  protocol::ContractState& state = pass.state;
  const StatusSnapshot* status = app.status ? &*app.status : nullptr;
  VANTRELL_PUT(state, search_text, app.page_search_text);
  VANTRELL_PUT(state, active_profile_name, active_profile_name(pass));
  VANTRELL_PUT(state, active_node_name,
               status != nullptr && status->active_node ? std::string_view(*status->active_node)
                                                        : std::string_view());
  VANTRELL_PUT(state, routing_mode_index, routing_mode_index(status));
  VANTRELL_PUT(state, proxy_mode_index, proxy_mode_index(status));
  const StatusSnapshot none{};
  const StatusSnapshot& s = status != nullptr ? *status : none;
  VANTRELL_PUT(state, download_rate_text, fmt::format("{}/s", format_size(s.download_rate)));
  VANTRELL_PUT(state, upload_rate_text, fmt::format("{}/s", format_size(s.upload_rate)));
  VANTRELL_PUT(state, connection_count_text, fmt::format("{}", s.connection_count));
  VANTRELL_PUT(state, upload_total_text, format_size(s.upload_total));
  VANTRELL_PUT(state, download_total_text, format_size(s.download_total));
}

void present_overview(Pass& pass) {
  NetworkOverview overview = pass.sources.network_overview(pass.app, pass.language);
  protocol::ContractState& state = pass.state;
  VANTRELL_PUT(state, overview_rows, to_overview_rows(overview.facts));
  VANTRELL_PUT(state, overview_site_rows, to_overview_rows(overview.sites));
  VANTRELL_PUT(state, overview_summary_text, std::move(overview.summary));
  VANTRELL_PUT(state, exit_address_hidden, pass.app.exit_ip_toggle);
  VANTRELL_PUT(state, overview_checking, overview.checking);
}

bool prompt_pending(const Application& app) {
  return app.pending_confirmation.has_value();
}

void present_prompt_dialog(Pass& pass) {
  const Application& app = pass.app;
  const Confirmation& prompt = *app.pending_confirmation;
  protocol::ContractState& state = pass.state;
  VANTRELL_PUT(state, dialog_title, prompt.title);
  VANTRELL_PUT(state, dialog_body, prompt.message);
  const std::uint64_t left = prompt_seconds_left(prompt.deadline, pass.now);
  if (left > 0) {
    VANTRELL_PUT(state, dialog_confirm_label,
                 pass.chinese() ? fmt::format("{}（{} 秒）", prompt.confirm_label, left)
                                : fmt::format("{} ({}s)", prompt.confirm_label, left));
    VANTRELL_PUT(state, dialog_confirm_enabled, false);
  } else {
    VANTRELL_PUT(state, dialog_confirm_label, prompt.confirm_label);
    VANTRELL_PUT(state, dialog_confirm_enabled, !app.action_running && !app.quitting);
  }
  VANTRELL_PUT(state, dialog_danger, prompt.action.kind < 37);
}

}  // namespace vantrell::desktop
