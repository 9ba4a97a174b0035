#include "desktop/host/ui_actions.hpp"

#include <array>
#include <limits>

namespace vantrell::desktop {

namespace {

using protocol::UiAction;

// An unsigned id kept when below `limit`, else `fallback`.
std::int64_t bounded(std::string_view text, std::uint64_t limit, std::int64_t fallback) {
  const auto n = protocol::parse_unsigned(text);
  return n && *n < limit ? static_cast<std::int64_t>(*n) : fallback;
}

RaiseEvent event_of(UiActionTarget target, UiAction code, std::string text = {},
                    std::optional<std::int64_t> number = std::nullopt, bool flag = false,
                    std::string value = {}) {
  return RaiseEvent{UiActionEvent{.target = target,
                                  .code = code,
                                  .text = std::move(text),
                                  .value = std::move(value),
                                  .number = number,
                                  .flag = flag}};
}

RaiseEvent view(UiAction code, std::string text = {}, std::optional<std::int64_t> number = {},
                bool flag = false) {
  return event_of(UiActionTarget::view, code, std::move(text), number, flag);
}
RaiseEvent rule(UiAction code, std::string text = {}, std::optional<std::int64_t> number = {},
                bool flag = false) {
  return event_of(UiActionTarget::rule, code, std::move(text), number, flag);
}
RaiseEvent claude(UiAction code, std::string text = {}, std::optional<std::int64_t> number = {},
                  bool flag = false) {
  return event_of(UiActionTarget::claude, code, std::move(text), number, flag);
}
RaiseEvent backend(BackendRequest r) {
  return RaiseEvent{BackendRequestEvent{std::move(r)}};
}

std::int64_t connection_column(std::string_view id) {
  static constexpr std::array<std::string_view, 7> kColumns{
      "rule", "chain", "upload-rate", "download-rate", "upload-total", "download-total", "start"};
  for (std::size_t i = 0; i < kColumns.size(); ++i) {
    if (id == kColumns[i]) return static_cast<std::int64_t>(i + 1);
  }
  return 0;
}

std::optional<std::int64_t> claude_block(std::string_view id) {
  static constexpr std::array<std::string_view, 5> kBlocks{
      "实时保护与异常拦截", "Claude 连接与选路", "出口与 IP 属性", "DNS 与 WebRTC", "浏览器与配置"};
  for (std::size_t i = 0; i < kBlocks.size(); ++i) {
    if (id == kBlocks[i]) return static_cast<std::int64_t>(i);
  }
  return std::nullopt;
}

std::int64_t text_scale(std::string_view id) {
  while (!id.empty() && id.back() == '%')
    id.remove_suffix(1);
  if (id.empty() || id.front() == '+' || id.front() == '-') return 100;
  const auto n = protocol::parse_unsigned(id);
  return n && *n <= std::numeric_limits<std::uint16_t>::max() ? static_cast<std::int64_t>(*n) : 100;
}

}  // namespace

bool action_passes_protection_lock(UiAction code, std::string_view id, bool locked) {
  if (!locked) return true;
  switch (protocol::ui_action_info(code).lock) {
    case protocol::ProtectionLock::locked:
      return false;
    case protocol::ProtectionLock::off_only:
      return id == "false";
    default:
      return true;
  }
}

ActionOutcome convert_user_action(UiAction code, const std::string& id, const std::string& value,
                                  const ActionContext& context, ActionFlags& flags) {
  const bool id_true = protocol::true_test(id);
  switch (code) {
    case UiAction::navigate_page:
      return view(code, {}, bounded(id, 10, 0));
    case UiAction::choose_routing_mode: {
      static constexpr std::array<std::string_view, 3> kModes{"rule", "global", "direct"};
      return backend(request::SetRoutingMode{std::string(kModes[bounded(id, 3, 0)])});
    }
    case UiAction::choose_proxy_mode:
      return backend(request::SetProxyMode{static_cast<std::uint8_t>(id == "0"   ? 1
                                                                     : id == "1" ? 2
                                                                                 : 0)});
    case UiAction::set_node_sort:
      return view(code, {}, bounded(id, 3, 2));
    case UiAction::test_group_latency:
      return RaiseEvent{TestGroupLatency{id}};
    case UiAction::set_group_node_view:
      return view(code, id, std::nullopt, protocol::true_test(value));
    case UiAction::select_proxy_node:
      return backend(request::SelectNode{id, value});
    case UiAction::test_node_latency:
      return backend(request::TestDelay{id});
    case UiAction::set_page_number:
      return view(code, {}, bounded(id, std::numeric_limits<std::uint64_t>::max(), 0));
    case UiAction::set_connection_sort:
      return view(code, {}, connection_column(id));
    case UiAction::request_close_connection:
      return backend(request::CloseConnection{id});
    case UiAction::request_close_all_connections:
      return backend(request::CloseAllConnections{});
    case UiAction::seasonal_choice:
      if (!id_true) flags.declined_choice = true;
      return view(code, {}, std::nullopt, id_true);
    case UiAction::open_data_folder:
      return backend(request::OpenProfilesFolder{});
    case UiAction::use_profile:
      return backend(request::ActivateProfile{id});
    case UiAction::update_profile:
      return backend(request::UpdateProfile{id});
    case UiAction::confirm_delete_profile:
      return CallDirect{DirectHandler::confirm_profile_deletion, id};
    case UiAction::close_subscription_draft:
      return view(code, {}, std::nullopt, true);
    case UiAction::select_rule_profile: {
      if (context.profiles) {
        for (const auto& profile : *context.profiles) {
          if (profile.id == id)
            return event_of(UiActionTarget::rule, code, profile.id, std::nullopt, false,
                            profile.name);
        }
      }
      return std::monostate{};  // names no profile: ignored
    }
    case UiAction::rule_position_choice: {
      const auto n = protocol::parse_unsigned(id);
      if (!n || *n >= 5) return std::monostate{};  // ignored
      return rule(code, {}, static_cast<std::int64_t>(*n), protocol::true_test(value));
    }
    case UiAction::set_rule_source_filter:
      return rule(code, {}, id == "1" ? 1 : id == "2" ? 2 : id == "3" ? 3 : 0);
    case UiAction::select_rule:
      // value "detail" opens the rule's detail instead of selecting it.
      return rule(code, id, std::nullopt, value == "detail");
    case UiAction::move_rule_to:
      return rule(code, {}, protocol::parse_signed(id).value_or(0));
    case UiAction::rule_event_16:
    case UiAction::set_rule_editor_text_view:
    case UiAction::set_rule_no_resolve:
    case UiAction::set_rule_enabled_field:
      return rule(code, {}, std::nullopt, id_true);
    case UiAction::apply_rule_shortcut:
      return event_of(UiActionTarget::rule, code, id, std::nullopt, false, value);
    case UiAction::clear_logs:
      return backend(request::ClearLogs{});
    case UiAction::request_log_export:
      return backend(request::ExportLogs{});
    case UiAction::set_log_level_filter: {
      const auto level = parse_log_level(id);
      return view(code, {}, level ? std::optional<std::int64_t>(*level) : std::nullopt);
    }
    case UiAction::start_network_tool:
      return view(code, value);
    case UiAction::set_network_tool_group: {
      const auto n = protocol::parse_signed(id);
      const bool fits = n && *n >= std::numeric_limits<std::int32_t>::min() &&
                        *n <= std::numeric_limits<std::int32_t>::max();
      return view(code, {}, fits ? *n : -1);
    }
    case UiAction::set_detection_filter:
      // value "all" opens the category view with this filter.
      return view(code, id, std::nullopt, value == "all");
    case UiAction::set_claude_protection:
      return claude(code, {}, std::nullopt, id_true);
    case UiAction::toggle_claude_report_block:
      return claude(code, {}, claude_block(id));
    case UiAction::set_claude_result_page:
      return claude(code, {}, bounded(id, std::numeric_limits<std::uint64_t>::max(), 0));
    case UiAction::collect_browser_samples:
      return claude(code, {}, id == "supplement" ? 0 : 2);
    case UiAction::set_flag_93:
      return view(code, {}, id == "0" ? 2 : id == "1" ? 1 : 0);
    case UiAction::select_appearance: {
      if (id.size() != 1 || id[0] < '0' || id[0] > '4') return std::monostate{};
      const auto choice = static_cast<std::uint8_t>(id[0] - '0');
      const bool allowed = choice < 3 || (choice == 3 && context.seasonal_gate_open) ||
                           (choice == 4 && context.seasonal_gate_open && context.theme_pack_stored);
      if (!allowed) return std::monostate{};
      return SubmitRequest{request::SetAppearance{choice}};
    }
    case UiAction::set_text_scale:
      return view(code, {}, text_scale(id));
    case UiAction::set_flag_96:
      return view(code, {}, 1);
    case UiAction::set_accent_color: {
      const auto n = protocol::parse_unsigned(id);
      if (!n || *n >= 6) return std::monostate{};
      flags.clear_open_popup = true;
      return backend(request::SetAccentColor{static_cast<std::uint8_t>(*n)});
    }
    case UiAction::set_tray_speed:
    case UiAction::show_fake_ip_exclusions:
    case UiAction::set_proxy_groups_paged:
    case UiAction::set_profiles_view:
      return view(code, {}, std::nullopt, id_true);
    case UiAction::set_language: {
      const auto preference = core::parse_language_preference(id);
      if (!preference) return std::monostate{};
      return backend(request::SetLanguage{static_cast<std::uint8_t>(*preference)});
    }
    case UiAction::set_dns_override:
      return backend(request::SetDnsOverride{id_true});
    case UiAction::set_fake_ip:
      return backend(request::SetFakeIp{id_true});
    case UiAction::set_ipv6:
      return backend(request::SetIpv6{id_true});
    case UiAction::set_udp:
      return backend(request::SetUdp{id_true});
    case UiAction::set_autostart:
      return backend(request::SetAutostart{id_true});
    case UiAction::set_include_prereleases:
      return backend(request::SetUpdatePrereleases{id_true});
    case UiAction::confirm_top_dialog:
      return CallDirect{DirectHandler::confirm_top_dialog, {}};
    case UiAction::cancel_top_dialog:
    case UiAction::cancel_top_dialog_alt:
      return CallDirect{DirectHandler::cancel_top_dialog, {}};
    case UiAction::clear_focus_request:
      return RaiseEvent{FocusRequest{std::nullopt, false}};
    case UiAction::focus_page_search:
      return RaiseEvent{FocusRequest{std::string("f"), true}};
    case UiAction::request_quit:
      return CallDirect{DirectHandler::confirm_quit, {}};
    case UiAction::confirm_subscription_prompt:
      flags.prompt_answered = true;
      return id_true ? ActionOutcome(view(code, {}, std::nullopt, true)) : std::monostate{};
    case UiAction::remove_theme_pack:
      return CallDirect{DirectHandler::remove_stored_theme_pack, {}};
    case UiAction::export_theme_agent_guide:
      return CallDirect{DirectHandler::write_theme_agent_guide, {}};
    default:
      break;
  }
  // Every other row: an event of its own name with the id text; rule and
  // Claude rows go to their pages.
  const auto number = static_cast<std::size_t>(code);
  if ((number >= 33 && number <= 59) || number == 135) return rule(code, id);
  if (number >= 81 && number <= 92) return claude(code, id);
  return view(code, id);
}

}  // namespace vantrell::desktop
