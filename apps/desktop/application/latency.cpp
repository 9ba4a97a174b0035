#include "desktop/application/latency.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "desktop/application/latency_tasks.hpp"
#include "desktop/application/notices.hpp"
#include "desktop/application/request_queue.hpp"

namespace vantrell::desktop {

namespace {

using protocol::UiAction;

bool protection_on(const Application& app) {
  return app.settings.claude_protection.has_value();
}

// Starts the re-check of every node unless one runs, the host quits, Claude
// protection is on or no backend is held.
Task start_node_recheck(Application& app) {
  LatencyTests& latency = app.latency;
  if (latency.node_recheck || app.quitting || protection_on(app) || !app.backend)
    return Task::none();
  auto [task, handle] = Task::abortable(node_recheck(*app.backend, latency.generation));
  latency.node_recheck = std::move(handle);
  return std::move(task);
}

// The unreachable notice; its follow-ups (the re-check's outcome) replace its
// text while it is shown. The notice carries what the presentation needs to
// show it in English.
void notify_group_unreachable(Application& app, const std::optional<std::string>& group,
                              std::size_t count) {
  const bool protection = protection_on(app);
  const std::uint64_t before = app.notice_generation;
  show_notice(app,
              fmt::format("{}：{} 个节点不可达。{}", group.value_or("本次定时测速"), count,
                          protection ? "请检查 Claude 保护线路。"
                                     : "请更换节点；更新失败后会自动尝试直连。"),
              true, false);
  if (app.notice_generation == before) return;
  app.notice_once = true;
  core::JsonValue::Object action;
  action.emplace("group", group ? core::JsonValue(*group) : core::JsonValue());
  action.emplace("count", core::JsonValue(static_cast<std::uint64_t>(count)));
  action.emplace("protection", core::JsonValue(protection));
  app.notice_action = core::JsonValue(std::move(action));
}

// Only while the unreachable notice is still shown and takes follow-ups.
void update_followup_notice(Application& app, std::string text) {
  if (!app.notice_visible || !app.notice_once) return;
  const std::uint8_t kind = app.notice_kind;
  show_notice(app, std::move(text), true, app.notice_sticky, kind);
  app.notice_once = true;
}

NodeDelay node_delay(std::uint32_t delay) {
  if (delay == 0) return NodeDelay{};
  return NodeDelay{.delay_ms = delay};
}

void toggle_group(Application& app, const std::string& group) {
  app.reveal_active_group = false;
  if (!app.expanded_groups.erase(group)) app.expanded_groups.insert(group);
}

void page_group(Application& app, const std::string& group, bool forward) {
  app.reveal_active_group = false;
  std::uint64_t& offset = app.group_node_offsets[group];
  constexpr std::uint64_t kLargest = std::numeric_limits<std::uint64_t>::max();
  if (forward)
    offset = offset > kLargest - kGroupNodePage ? kLargest : offset + kGroupNodePage;
  else
    offset = offset < kGroupNodePage ? 0 : offset - kGroupNodePage;
}

Task test_group(Application& app, const std::string& group) {
  LatencyTests& latency = app.latency;
  if (!app.core_running || app.action_running || latency.all_test_running ||
      latency.group_tests.size() >= kGroupTestLimit || !app.backend)
    return Task::none();
  if (latency.group_tests.contains(group)) return Task::none();
  AbortHandle handle;
  latency.group_tests.insert_or_assign(group, handle);
  return group_delay_test(group, *app.backend, handle.cell(), latency.generation);
}

Task on_group_finished(Application& app, GroupDelayTestFinished finished) {
  LatencyTests& latency = app.latency;
  const auto running = latency.group_tests.find(finished.group);
  if (finished.generation != latency.generation || running == latency.group_tests.end())
    return Task::none();
  latency.group_tests.erase(running);
  const bool english = app.language == core::Language::english;
  if (auto* error = std::get_if<std::string>(&finished.outcome)) {
    show_notice(app,
                fmt::format(fmt::runtime(english ? "{} speed test failed: {}" : "{} 测速失败：{}"),
                            finished.group, *error),
                true, false);
    return submit_backend_request(app, request::Refresh{});
  }
  const auto& results = std::get<core::controller::DelayMap>(finished.outcome);
  const std::size_t total = results.size();
  const std::size_t reachable = count_reachable(results);
  if (reachable == 0 && total > 0) {
    notify_group_unreachable(app, finished.group, total);
  } else {
    show_notice(
        app,
        fmt::format(fmt::runtime(english ? "{}: {}/{} nodes reachable" : "{}：{}/{} 个节点可达"),
                    finished.group, reachable, total),
        false, false);
  }
  for (const auto& [node, delay] : results)
    app.node_delays.insert_or_assign(node, node_delay(delay));
  app.group_rows_cache.clear();
  if (reachable == 0 && !protection_on(app) && app.settings.proxy_mode != core::ProxyMode::off)
    return start_node_recheck(app);
  return submit_backend_request(app, request::Refresh{});
}

Task on_recheck_finished(Application& app, NodeRecheckFinished finished) {
  LatencyTests& latency = app.latency;
  if (finished.generation != latency.generation || !latency.node_recheck) return Task::none();
  latency.node_recheck.reset();
  if (finished.failed)
    update_followup_notice(app, "节点复测失败：" + finished.text.value_or(""));
  else if (finished.text)
    update_followup_notice(app, std::move(*finished.text));
  return submit_backend_request(app, request::Refresh{});
}

Task on_scheduled_due(Application& app) {
  LatencyTests& latency = app.latency;
  if (!app.core_running || app.action_running || latency.all_test_running || app.backend_remote ||
      protection_on(app) || !latency.group_tests.empty() || app.quitting || !app.backend)
    return Task::none();
  latency.all_test_running = true;
  AbortHandle handle;
  latency.all_test = handle;
  return all_delay_test(*app.backend, handle.cell(), latency.generation);
}

bool any_reachable(const std::map<std::string, NodeDelay, std::less<>>& delays) {
  return std::ranges::any_of(delays,
                             [](const auto& entry) { return entry.second.delay_ms.has_value(); });
}

Task on_all_finished(Application& app, AllDelayTestFinished finished) {
  LatencyTests& latency = app.latency;
  if (finished.generation != latency.generation || !latency.all_test) return Task::none();
  latency.all_test.reset();
  latency.all_test_running = false;
  // A failed run, a cancelled one included, keeps the delays known so far.
  if (auto* results = std::get_if<core::controller::DelayMap>(&finished.outcome)) {
    const bool none_reachable = !results->empty() && count_reachable(*results) == 0;
    // A run that stays without reachable nodes reports once.
    if (none_reachable && (app.node_delays.empty() || any_reachable(app.node_delays)))
      notify_group_unreachable(app, std::nullopt, results->size());
    app.node_delays.clear();
    for (const auto& [node, delay] : *results)
      app.node_delays.emplace(node, node_delay(delay));
    app.group_rows_cache.clear();
    if (none_reachable && !protection_on(app) && app.settings.proxy_mode != core::ProxyMode::off)
      return start_node_recheck(app);
  }
  if (app.page == kProxiesPage) return submit_backend_request(app, request::Refresh{});
  return Task::none();
}

std::optional<Task> handle_group_action(Application& app, const UiActionEvent& action) {
  if (action.target != UiActionTarget::view) return std::nullopt;
  switch (action.code) {
    case UiAction::toggle_proxy_group:
      toggle_group(app, action.text);
      return Task::none();
    case UiAction::set_group_node_view:
      page_group(app, action.text, action.flag);
      return Task::none();
    default:
      return std::nullopt;
  }
}

}  // namespace

std::size_t count_reachable(const core::controller::DelayMap& results) {
  return static_cast<std::size_t>(
      std::ranges::count_if(results, [](const auto& entry) { return entry.second > 0; }));
}

Task scheduled_delay_test_if_due(Application& app) {
  const std::uint32_t minutes = app.settings.delay_interval_minutes;
  if (minutes == 0) return Task::none();
  const auto now = app.services.now();
  if (now - app.delay_test_last_due < std::chrono::minutes(minutes)) return Task::none();
  app.delay_test_last_due = now;
  return on_scheduled_due(app);
}

std::optional<Task> handle_latency_event(Application& app, AppEvent& event) {
  if (const auto* test = std::get_if<TestGroupLatency>(&event)) return test_group(app, test->group);
  if (auto* finished = std::get_if<GroupDelayTestFinished>(&event))
    return on_group_finished(app, std::move(*finished));
  if (auto* finished = std::get_if<NodeRecheckFinished>(&event))
    return on_recheck_finished(app, std::move(*finished));
  if (std::holds_alternative<ScheduledDelayTestDue>(event)) return on_scheduled_due(app);
  if (auto* finished = std::get_if<AllDelayTestFinished>(&event))
    return on_all_finished(app, std::move(*finished));
  if (const auto* action = std::get_if<UiActionEvent>(&event))
    return handle_group_action(app, *action);
  return std::nullopt;
}

}  // namespace vantrell::desktop
