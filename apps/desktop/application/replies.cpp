#include "desktop/application/replies.hpp"

#include <algorithm>

#include "client-core/rules/custom_rules.hpp"
#include "client-core/text/unicode.hpp"
#include "desktop-protocol/actions/ui_action.hpp"
#include "desktop/application/notices.hpp"
#include "desktop/application/request_queue.hpp"

namespace vantrell::desktop {

namespace {

std::uint8_t proxy_mode_hint(const BackendReply& reply) {
  if (reply.snapshot) {
    if (reply.snapshot->tun) return 2;
    return reply.snapshot->system_proxy ? 1 : 0;
  }
  return reply.running || reply.failed ? kProxyModeUnknown : 0;
}

// A failure record of the new status that the host has not shown yet.
std::optional<std::string> new_failure_message(const Application& app, const BackendReply& reply) {
  if (!reply.snapshot || !reply.snapshot->failure) return std::nullopt;
  const FailureRecord& failure = *reply.snapshot->failure;
  if (app.status && app.status->failure && *app.status->failure == failure) return std::nullopt;
  return failure.message;
}

void take_rules(Application& app, const BackendReply& reply) {
  if (!reply.rules) return;
  if (app.page != kRulesPage) return;
  RulesPage& page = app.rules_page;
  if (!reply.replace_rules_draft && has_unapplied_edits(page)) {
    if (page.snapshot && page.snapshot->profile_id == reply.rules->profile_id) {
      page.snapshot = reply.rules;
      rebuild_rows(page);
    }
    return;
  }
  const core::ProfileRules stored =
      core::rules_for_profile(reply.settings, reply.rules->profile_id, reply.rules->builtin);
  page.snapshot = reply.rules;
  page.stored = stored;
  page.baseline = stored;
  page.draft = stored;
  page.selected_key.reset();
  page.details_open = false;
  page.editor.reset();
  page.move_prompt_open = false;
  page.pending_profile_switch.reset();
  rebuild_rows(page);
}

void refresh_inputs(Application& app, const core::Settings& next) {
  constexpr std::uint64_t kU16 = 0xFFFF;
  constexpr std::uint64_t kU32 = 0xFFFF'FFFF;
  const core::Settings& current = app.settings;
  refresh_input(app.port_input, current.mixed_port, next.mixed_port, kU16);
  refresh_input(app.latency_interval_input, current.delay_interval_minutes,
                next.delay_interval_minutes, kU32);
  refresh_input(app.subscription_interval_input, current.subscription_update_interval_minutes,
                next.subscription_update_interval_minutes, kU32);
  refresh_input(app.update_interval_input, current.update_check_interval_minutes,
                next.update_check_interval_minutes, kU32);
}

void take_settings(Application& app, core::Settings settings) {
  const bool language_changed = settings.language != app.settings.language;
  const bool channel_changed = settings.update_prereleases != app.settings.update_prereleases;
  app.settings = std::move(settings);
  if (language_changed) app.language = core::resolve_language(app.settings.language);
  if (channel_changed) {
    update_channel_changed(app.update);
    if (app.pending_confirmation &&
        app.pending_confirmation->action.kind == kConfirmPrereleaseInstall)
      app.pending_confirmation.reset();
  }
}

void take_node_sort(Application& app) {
  const bool sort_waiting = std::ranges::any_of(app.queued_requests, [](const auto& waiting) {
    return std::holds_alternative<request::SetNodeSort>(waiting);
  });
  const auto stored = static_cast<std::uint8_t>(app.settings.node_sort);
  if (sort_waiting || stored == app.node_sort) return;
  app.node_sort = stored;
  app.group_rows_cache.clear();
  app.group_node_offsets.clear();
}

void take_profiles(Application& app, std::vector<core::Profile> profiles) {
  app.profiles = std::move(profiles);
  const auto& snapshot = app.rules_page.snapshot;
  if (!snapshot) return;
  const bool listed = std::ranges::any_of(
      app.profiles, [&](const core::Profile& p) { return p.id == snapshot->profile_id; });
  if (listed) return;
  if (!has_unapplied_edits(app.rules_page)) {
    app.rules_page = RulesPage{};
  } else {
    show_notice(app, std::string(kRulesProfileDeletedText), true, false);
  }
}

void core_stopped(Application& app) {
  cancel_latency_tests(app.latency);
  app.node_delays.clear();
  app.group_rows_cache.clear();
  app.expanded_groups.clear();
  app.group_node_offsets.clear();
  cancel_detection(app.detection);
  reset_claude_page(app.claude_page);
}

void remove_protection_group(const Application& app, StatusSnapshot& snapshot) {
  const std::string& own_group = app.settings.claude_protection->route;
  snapshot.groups.erase(own_group);
  snapshot.proxies.erase(own_group);
  for (auto& [name, group] : snapshot.groups)
    std::erase(group.members, own_group);
}

void take_guard_records(Application& app, const StatusSnapshot& snapshot, Scope scope) {
  ClaudePage& page = app.claude_page;
  const auto drop_live_blocks = [&page] {
    if (page.report)
      std::erase_if(page.report->blocks, [](const ReportBlock& b) { return b.live_protection; });
  };
  if (!snapshot.guard) {
    if (scope == Scope::Claude) drop_live_blocks();
    return;
  }
  page.guard_count = snapshot.guard->count;
  page.guard_state = snapshot.guard->state;
  drop_live_blocks();
  if (!page.report) page.report = ClaudeReport{.heading = std::string(kGuardReportHeading)};
  page.report->blocks.push_back(ReportBlock{.title = std::string(kGuardBlockTitle),
                                            .rows = snapshot.guard->records,
                                            .live_protection = true});
}

void take_proxies(Application& app, const StatusSnapshot& snapshot) {
  const bool proxies_shown = app.window_shown && app.page == kProxiesPage;
  if (proxies_shown && app.reveal_active_group) {
    const auto active = snapshot.active_group ? snapshot.groups.find(*snapshot.active_group)
                                              : snapshot.groups.end();
    if (active != snapshot.groups.end() && !active->second.members.empty()) {
      app.expanded_groups.insert(active->first);
      app.group_node_offsets.erase(active->first);
      app.reveal_active_group = false;
    } else if (snapshot.mode == "direct") {
      app.reveal_active_group = false;
    }
  }
  app.group_rows_cache.clear();
  std::erase_if(app.expanded_groups,
                [&](const std::string& name) { return !snapshot.groups.contains(name); });
  std::erase_if(app.group_node_offsets,
                [&](const auto& entry) { return !snapshot.groups.contains(entry.first); });
  std::set<std::string_view> nodes;
  for (const auto& [name, group] : snapshot.groups) {
    nodes.insert(name);
    nodes.insert(group.members.begin(), group.members.end());
  }
  std::erase_if(app.node_delays, [&](const auto& entry) { return !nodes.contains(entry.first); });
}

void carry_over(const Application& app, StatusSnapshot& snapshot, Scope scope) {
  if (!snapshot.running || !app.status) return;
  const StatusSnapshot& held = *app.status;
  if (app.window_shown) {
    if (app.page == kProxiesPage && scope != Scope::Proxies) {
      snapshot.groups = held.groups;
      snapshot.proxies = held.proxies;
      snapshot.active_group = held.active_group;
    }
    if (app.page == kRulesPage && scope != Scope::Rules) snapshot.rules = held.rules;
  }
  if (scope != Scope::Home && scope != Scope::Connections) {
    snapshot.connections = held.connections;
    snapshot.sample_time_ms.reset();
  }
}

void take_status(Application& app, std::optional<StatusSnapshot> next, Scope scope) {
  if (!next) {
    if (app.settings.claude_protection) {
      if (!app.status) app.status.emplace();
      app.status->protection =
          ProtectionStatus{.text = std::string(kProtectionUnconfirmedText), .state = 2};
    }
    return;
  }
  StatusSnapshot& snapshot = *next;
  if (app.settings.claude_protection) remove_protection_group(app, snapshot);
  take_guard_records(app, snapshot, scope);
  if (app.status && app.status->sample_time_ms && snapshot.sample_time_ms) {
    connection_rates(snapshot.connections, app.status->connections,
                     *snapshot.sample_time_ms - *app.status->sample_time_ms);
  }
  if (scope == Scope::Proxies && snapshot.running) take_proxies(app, snapshot);
  carry_over(app, snapshot, scope);
  app.status = std::move(snapshot);
  app.connection_order_cache.reset();
  trim_status(*app.status, scope_for_page(app.page, app.window_shown));
}

void tell_outcome(Application& app, const BackendReply& reply, bool start_error_changed,
                  std::optional<std::string> failure_message) {
  if (start_error_changed) {
    show_notice(app, app.start_error.value_or(std::string()), true, true);
    if (reply.failed) return;
  } else if (reply.failed) {
    show_notice(app, reply.message, true, false);
    return;
  }
  if (reply.closes_profile_dialog) app.profile_dialog.reset();
  if (failure_message) {
    show_notice(app, std::move(*failure_message), true, false);
  } else if (!reply.message.empty()) {
    if (app.notice_once)
      add_notice_line(app, reply.message, false);
    else
      show_notice(app, reply.message, false, false);
  }
}

Task next_request(Application& app) {
  if (!app.queued_requests.empty()) {
    BackendRequest next = std::move(app.queued_requests.front());
    app.queued_requests.pop_front();
    return submit_backend_request(app, std::move(next));
  }
  if (app.refresh_wanted) {
    app.refresh_wanted = false;
    return submit_backend_request(app, request::Refresh{});
  }
  return Task::none();
}

}  // namespace

void refresh_input(std::string& input, std::uint64_t current, std::uint64_t next,
                   std::uint64_t max) {
  const auto typed = protocol::parse_unsigned(core::text::trim_white_space(input));
  if (!typed || *typed > max || *typed != current) return;
  input = std::to_string(next);
}

Task on_backend_reply(Application& app, BackendReply reply) {
  app.protection_switch = kNoProtectionSwitch;

  if (reply.network_changed) forget_host_network(app.host_network);
  set_core_changing(app.host_network, false);
  set_proxy_mode_hint(app.host_network, proxy_mode_hint(reply));

  std::optional<std::string> failure_message = new_failure_message(app, reply);

  if (!reply.geodata_text.empty() && !app.geodata_text.empty() &&
      reply.geodata_text != app.geodata_text)
    reset_core_views(app);
  if (reply.views_stale || (reply.profiles && *reply.profiles != app.profiles))
    reset_core_views(app);

  const bool revision_changed = reply.revision != app.backend_revision;
  app.backend_revision = reply.revision;
  app.backend_remote = reply.remote;
  if (revision_changed) {
    app.node_delays.clear();
    app.group_rows_cache.clear();
    cancel_latency_tests(app.latency);
  } else if (reply.network_changed) {
    cancel_latency_tests(app.latency);
  }

  if (reply.closes_profile_dialog && reply.failed && app.profile_dialog)
    app.profile_dialog->error = reply.message;
  if (reply.clears_import_draft && !reply.failed) {
    app.draft_open = false;
    app.draft_name.clear();
    app.draft_source.clear();
  }

  app.request_running = false;
  app.action_running = false;
  app.autostart_enabled = reply.autostart_enabled;

  take_rules(app, reply);
  refresh_inputs(app, reply.settings);
  take_settings(app, std::move(reply.settings));
  reapply_waiting_appearance(app);
  take_node_sort(app);
  recompute_effective_dark(app);

  if (reply.tray_nodes && app.tray) app.tray->set_node_menu(std::move(*reply.tray_nodes));
  if (reply.profiles) take_profiles(app, std::move(*reply.profiles));
  app.geodata_text = std::move(reply.geodata_text);

  if (app.core_running && !reply.running) core_stopped(app);

  bool start_error_changed = false;
  if (!reply.running) {
    if (reply.start_attempted || app.core_running) {
      app.start_error = reply.failed ? reply.message : std::string(kCoreExitedText);
      start_error_changed = true;
    }
  } else {
    if (app.start_error && app.notice_sticky) {
      clear_notice(app);
      show_pending_installer_failure(app);
    }
    app.start_error.reset();
  }
  app.core_running = reply.running;

  take_status(app, std::move(reply.snapshot), reply.scope);

  if (app.tray) {
    app.tray->update_menu(app.status, app.language, false);
    app.tray->set_speed(app.settings.tray_speed ? app.status : std::nullopt);
  }

  tell_outcome(app, reply, start_error_changed, std::move(failure_message));

  std::vector<Task> follow_ups;
  if (!app.update.check_started) follow_ups.push_back(check_update_if_due(app));
  follow_ups.push_back(next_request(app));
  if (reply.network_changed && app.settings.claude_protection && app.page == kClaudePage &&
      !app.notice_error)
    follow_ups.push_back(app.services.claude->start_claude_check(app));
  return Task::merge(std::move(follow_ups));
}

}  // namespace vantrell::desktop
