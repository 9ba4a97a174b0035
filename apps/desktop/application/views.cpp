#include "desktop/application/views.hpp"

#include <algorithm>

#include "client-core/rules/rule_list.hpp"

namespace vantrell::desktop {

namespace {

void abort_and_forget(std::optional<AbortHandle>& handle) {
  if (handle) handle->abort();
  handle.reset();
}

void abort_all(std::vector<AbortHandle>& handles) {
  for (const AbortHandle& handle : handles)
    handle.abort();
  handles.clear();
}

void reset_update(UpdateState& update, std::string status_line) {
  abort_and_forget(update.download);
  update.download_progress.reset();
  ++update.check_generation;
  update.checking = false;
  update.check_started = false;
  update.offer.reset();
  update.offer_installable = false;
  update.kept_package.reset();
  update.failure_text.reset();
  update.info_text.reset();
  update.status_line = std::move(status_line);
}

}  // namespace

void cancel_latency_tests(LatencyTests& tests) {
  ++tests.generation;
  for (auto& [group, handle] : tests.group_tests)
    handle.abort();
  tests.group_tests.clear();
  abort_and_forget(tests.all_test);
  tests.all_test_running = false;
  abort_and_forget(tests.node_recheck);
}

void cancel_detection(DetectionState& detection) {
  ++detection.generation;
  for (auto& [item, handle] : detection.running)
    handle.abort();
  detection.running.clear();
  detection.queued.clear();
}

void reset_network_tool(NetworkTool& tool) {
  ++tool.generation;
  abort_and_forget(tool.task);
  tool.running = false;
  tool.lines.clear();
  tool.codes.clear();
}

void cancel_overview_probes(OverviewProbes& probes) {
  ++probes.generation;
  abort_all(probes.running);
}

void cancel_claude_checks(ClaudePage& page) {
  ++page.generation;
  abort_all(page.checks);
  abort_and_forget(page.sampling);
  page.prompt = 2;
}

void reset_claude_page(ClaudePage& page) {
  cancel_claude_checks(page);
  page.results.clear();
  page.report.reset();
}

bool draft_changed(const RulesPage& page) {
  return page.draft != page.baseline;
}

bool has_unapplied_edits(const RulesPage& page) {
  return draft_changed(page) || page.editor.has_value();
}

void rebuild_rows(RulesPage& page) {
  ++page.rows_revision;
  if (!page.snapshot) return;
  const core::RuleDocument& document = page.snapshot->document;
  const core::RuleDocumentSource source{.profile_id = document.profile_id,
                                        .rows = document.original,
                                        .policies = document.policies,
                                        .builtin = document.builtin,
                                        .present = document.included};
  core::RuleList list = core::build_rule_document(source, page.draft);
  page.rows = std::move(list.rows);
  page.warnings = std::move(list.notices);
  if (page.selected_key &&
      std::ranges::find(page.rows, *page.selected_key, &core::RuleRow::id) == page.rows.end()) {
    page.selected_key.reset();
    page.details_open = false;
  }
}

void unload_rules_snapshot(RulesPage& page) {
  page.snapshot.reset();
  page.rows.clear();
  page.warnings.clear();
  page.details_open = false;
}

bool update_busy(const UpdateState& update) {
  return update.download.has_value() || update.installer_running || update.installing;
}

void pause_update_for_protection(UpdateState& update) {
  reset_update(update, "Claude 保护期间暂停客户端更新");
}

void update_channel_changed(UpdateState& update) {
  reset_update(update, "更新通道已更改，请检查更新");
}

bool update_check_due(UpdateCheckSchedule& schedule, std::uint32_t interval_minutes,
                      std::chrono::steady_clock::time_point now) {
  if (!schedule.interval_minutes) {
    schedule.interval_minutes = interval_minutes;
  } else if (*schedule.interval_minutes != interval_minutes) {
    schedule.interval_minutes = interval_minutes;
    schedule.last_start = now;
  }
  if (interval_minutes == 0) return false;
  if (!schedule.last_start) return true;
  return now - *schedule.last_start >= std::chrono::minutes(interval_minutes);
}

}  // namespace vantrell::desktop
