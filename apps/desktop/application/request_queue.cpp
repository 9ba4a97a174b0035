#include "desktop/application/request_queue.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "desktop/application/dispatch.hpp"
#include "desktop/application/notices.hpp"

namespace vantrell::desktop {

namespace {

boost::asio::awaitable<BackendReply> execute_command(std::shared_ptr<RequestExecutor> executor,
                                                     RequestInput input) {
  co_return co_await executor->execute(std::move(input));
}

AppEvent reply_event(BackendReply reply) {
  return BackendReplyEvent{std::make_unique<BackendReply>(std::move(reply))};
}

bool is_automatic_group(const Application& app, const std::string& name) {
  if (!app.status) return false;
  const auto group = app.status->groups.find(name);
  return group != app.status->groups.end() &&
         (group->second.type == "Fallback" || group->second.type == "URLTest");
}

// Refused under the protection lock with a word: only the routing mode and
// the node choice say why.
Task refuse_locked(Application& app, const BackendRequest& request) {
  if (std::holds_alternative<request::SetRoutingMode>(request)) {
    show_notice(app,
                std::string(core::localized(
                    app.language, "Claude 保护已锁定当前运行模式，请先关闭保护再切换模式",
                    "Claude protection has locked the routing mode; disable protection before "
                    "changing it")),
                false, false);
  } else if (std::holds_alternative<request::SelectNode>(request)) {
    show_notice(app,
                std::string(core::localized(
                    app.language, "Claude 保护已锁定当前节点，请先关闭保护再切换节点",
                    "Claude protection has locked the current node; disable protection before "
                    "changing it")),
                false, false);
  }
  return Task::none();
}

bool may_show_at_once(const Application& app) {
  return (app.backend.has_value() || app.request_running) &&
         app.queued_requests.size() < kQueuedRequestLimit;
}

Task start_request(Application& app, BackendRequest request, Scope scope) {
  if (is_core_affecting(request)) reset_core_views(app);
  if (is_network_changing(request)) set_core_changing(app.host_network, true);
  app.request_running = true;
  app.action_running = !std::holds_alternative<request::Refresh>(request);
  if (const auto* protection = std::get_if<request::SetProtection>(&request))
    app.protection_switch = protection->enabled ? 1 : 0;

  RequestInput input;
  input.engine = *app.backend;
  input.backend_revision = app.backend_revision;
  if (app.page == kRulesPage) {
    input.rules_profile = app.rules_page.snapshot
                              ? std::optional<std::string>(app.rules_page.snapshot->profile_id)
                              : app.settings.active_profile;
  }
  input.active_profile = app.settings.active_profile;
  input.protection_on = app.settings.claude_protection.has_value();
  input.rules_edits_unapplied = has_unapplied_edits(app.rules_page);
  input.request = std::move(request);
  input.window_shown = app.window_shown;
  input.language = app.language;
  input.scope = scope;
  return Task::from_future(execute_command(app.services.requests, std::move(input)), reply_event);
}

}  // namespace

bool protection_locked(const Application& app) {
  return app.settings.claude_protection.has_value() || app.protection_switch != kNoProtectionSwitch;
}

Task on_backend_request(Application& app, BackendRequest request) {
  if (const auto* deletion = std::get_if<request::DeleteProfile>(&request))
    return confirm_profile_deletion(app, deletion->profile_id);
  if (const auto* test = std::get_if<request::TestDelay>(&request);
      test && is_automatic_group(app, test->name))
    return dispatch_app_event(app, TestGroupLatency{test->name});
  if (!std::holds_alternative<request::UpdateProfile>(request)) app.group_rows_cache.clear();
  if (const auto* test = std::get_if<request::TestDelay>(&request)) {
    if (const auto delay = app.node_delays.find(test->name); delay != app.node_delays.end())
      app.node_delays.erase(delay);
  }
  if (std::holds_alternative<request::ActivateProfile>(request)) app.node_delays.clear();
  return submit_backend_request(app, std::move(request));
}

Task submit_backend_request(Application& app, BackendRequest request) {
  if (std::holds_alternative<request::Refresh>(request) && app.window_shown &&
      app.page == kRulesPage && !app.rules_page.snapshot && app.settings.active_profile) {
    request = request::LoadRules{*app.settings.active_profile};
  }
  const Scope scope = scope_for_page(app.page, app.window_shown);
  return enqueue_backend_request(app, std::move(request), scope);
}

Task enqueue_backend_request(Application& app, BackendRequest request, Scope scope) {
  if (protection_locked(app) && !allowed_while_protected(request))
    return refuse_locked(app, request);
  if (const auto* protection = std::get_if<request::SetProtection>(&request);
      protection && protection->enabled)
    pause_update_for_protection(app.update);
  // While an update installation is starting or running only the status
  // is still read.
  if ((app.update.installing || app.update.installer_running) &&
      !std::holds_alternative<request::Refresh>(request))
    return Task::none();
  if (app.quitting) {
    if (std::holds_alternative<request::Refresh>(request)) app.refresh_wanted = true;
    return Task::none();
  }
  if (is_replaceable_appearance(request)) {
    std::erase_if(app.queued_requests, [&](const BackendRequest& waiting) {
      return waiting.index() == request.index();
    });
    if (may_show_at_once(app)) {
      apply_appearance_request(request, app.settings);
      reapply_waiting_appearance(app);
    }
  }
  if (app.request_running) {
    if (std::holds_alternative<request::Refresh>(request)) {
      app.refresh_wanted = true;
    } else if (app.queued_requests.size() < kQueuedRequestLimit) {
      app.queued_requests.push_back(std::move(request));
    }
    return Task::none();
  }
  if (!app.backend) return Task::none();
  return start_request(app, std::move(request), scope);
}

void reapply_waiting_appearance(Application& app) {
  for (const BackendRequest& waiting : app.queued_requests) {
    if (is_replaceable_appearance(waiting)) apply_appearance_request(waiting, app.settings);
  }
  recompute_effective_dark(app);
}

Task check_update_if_due(Application& app) {
  const auto now = app.services.now();
  const bool due =
      update_check_due(app.update_check_schedule, app.settings.update_check_interval_minutes, now);
  if (!due || app.action_running || !app.queued_requests.empty()) return Task::none();
  app.update_check_schedule.last_start = now;
  return app.services.updates->start_update_check(app);
}

Task confirm_profile_deletion(Application& app, const std::string& profile_id) {
  if (app.action_running || app.quitting) return Task::none();
  const auto profile = std::ranges::find_if(app.profiles, [&](const core::Profile& entry) {
    return entry.id == profile_id && !entry.builtin;
  });
  if (profile == app.profiles.end()) return Task::none();
  const bool active = app.settings.active_profile == profile_id;
  const core::Language language = app.language;
  std::string message =
      active ? fmt::format(fmt::runtime(core::localized(
                               language,
                               "将删除“{}”及其缓存配置和自定义规则。此订阅正在使用，将先切换到"
                               "默认直连；新连接将不再通过此订阅。",
                               "Delete “{}” and its cached configuration and custom rules. This "
                               "subscription is active; it will switch to the default direct "
                               "connection first. New connections will no longer use it.")),
                           profile->name)
             : fmt::format(fmt::runtime(core::localized(
                               language, "将删除“{}”及其缓存配置和自定义规则。此操作无法撤销。",
                               "Delete “{}” and its cached configuration and custom rules. This "
                               "action cannot be undone.")),
                           profile->name);
  return ask_confirmation(
      app, std::string(core::localized(language, "删除订阅？", "Delete subscription?")),
      std::move(message), std::string(core::localized(language, "删除订阅", "Delete subscription")),
      ConfirmAction{.kind = kConfirmDeleteProfile, .payload = profile_id});
}

}  // namespace vantrell::desktop
