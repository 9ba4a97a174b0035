#pragma once

// Page and work states of the application record that other parts of the
// controller own (latency tests, detection, the network tool, the overview
// probes, the Claude check page, the rules page, the profile dialog and the
// update record). Only what the event frame, the request queue and the reply
// handling read and reset lives here; the handlers of those pages extend
// them.
//
// Running work is cancelled the same way everywhere: its generation grows
// (so a late result is recognised and dropped) and its abort handles are
// aborted and forgotten.

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "client-core/codec/json_value.hpp"
#include "client-core/detection/check_result.hpp"
#include "client-core/rules/profile_rules.hpp"
#include "desktop/application/reply.hpp"
#include "desktop/application/task.hpp"

namespace vantrell::desktop {

struct UpdatePackage;

struct LatencyTests {
  std::uint64_t generation = 0;
  std::map<std::string, AbortHandle, std::less<>> group_tests{};
  std::optional<AbortHandle> all_test{};
  bool all_test_running = false;
  std::optional<AbortHandle> node_recheck{};
};
void cancel_latency_tests(LatencyTests& tests);

struct DetectionState {
  std::uint64_t generation = 0;
  std::map<std::string, AbortHandle, std::less<>> running{};
  std::deque<std::string> queued{};
  std::map<std::string, core::CheckResult, std::less<>> results{};
  std::optional<std::string> category{};
  // -1: every status.
  std::int32_t status_filter = -1;
  std::optional<std::string> region_filter{};
  bool check_detail_open = false;
};
// Aborts the running items and forgets the queued ones.
void cancel_detection(DetectionState& detection);

struct NetworkTool {
  std::uint64_t generation = 0;
  std::optional<AbortHandle> task{};
  bool running = false;
  std::vector<std::string> lines{};
  std::vector<std::uint8_t> codes{};
};
// Stops a running probe and forgets its result lines.
void reset_network_tool(NetworkTool& tool);

struct OverviewProbes {
  std::uint64_t generation = 0;
  std::vector<AbortHandle> running{};
};
void cancel_overview_probes(OverviewProbes& probes);

// One block of the Claude page's report.
struct ReportBlock {
  std::string title{};
  std::vector<core::JsonValue> rows{};
  // The block of the live protection (the guard's records).
  bool live_protection = false;
};

struct ClaudeReport {
  std::string heading{};
  std::vector<ReportBlock> blocks{};
};

struct ClaudePage {
  std::uint64_t generation = 0;
  std::vector<AbortHandle> checks{};
  std::optional<AbortHandle> sampling{};
  std::vector<core::JsonValue> results{};
  std::optional<ClaudeReport> report{};
  std::uint64_t guard_count = 0;
  std::uint8_t guard_state = 0;
  // 2: no prompt shown.
  std::uint8_t prompt = 2;
};
// Stops every Claude check and the sampling and closes the prompt.
void cancel_claude_checks(ClaudePage& page);
// cancel_claude_checks, then the check results and the report are dropped.
void reset_claude_page(ClaudePage& page);

struct RulesPage {
  // The rules the page shows, as last loaded.
  std::shared_ptr<const RulesSnapshot> snapshot{};
  // The profile's stored rules, the baseline of the draft, and the draft.
  core::ProfileRules stored{};
  core::ProfileRules baseline{};
  core::ProfileRules draft{};
  std::optional<std::string> selected_key{};
  bool details_open = false;
  bool editor_open = false;
  bool move_prompt_open = false;
  std::optional<std::string> pending_profile_switch{};
  // Counts row rebuilds; the presentation rebuilds its rows when it moves.
  std::uint64_t rows_revision = 0;
};
bool draft_changed(const RulesPage& page);
// Unapplied edits: a changed draft or an open editor.
bool has_unapplied_edits(const RulesPage& page);
void rebuild_rows(RulesPage& page);

struct ProfileDialog {
  // Empty for a new profile.
  std::string id{};
  std::string name{};
  std::string source{};
  std::string error{};
};

// The host's update record: the parts the request queue and the reply
// handling read and reset.
struct UpdateState {
  std::string status_line{};
  // The version offered by the last check.
  std::optional<std::string> offer{};
  std::uint64_t check_generation = 0;
  bool checking = false;
  // Set with `checking`; while set no periodic check starts after a reply.
  bool check_started = false;
  std::uint64_t download_generation = 0;
  std::optional<AbortHandle> download{};
  std::optional<core::JsonValue> download_progress{};
  std::shared_ptr<const UpdatePackage> kept_package{};
  // An installation is being started.
  bool installing = false;
  // The installation helper runs.
  bool installer_running = false;
  std::optional<std::string> version_installing{};
  std::optional<std::string> failure_text{};
  std::optional<std::string> starting_text{};
  std::optional<std::string> info_text{};
};
// A download runs, the helper runs or an installation is being started.
bool update_busy(const UpdateState& update);
// Before protection is switched on: stops the check and a download, forgets
// the offer and the kept package; the installation stays.
void pause_update_for_protection(UpdateState& update);
// The pre-release switch changed: the same reset, with its own status line.
void update_channel_changed(UpdateState& update);

struct UpdateCheckSchedule {
  std::optional<std::uint32_t> interval_minutes{};
  std::optional<std::chrono::steady_clock::time_point> last_start{};
};
// Whether a periodic check is due for `interval_minutes` at `now`: the first
// call records the interval; a changed interval is recorded and restarts the
// period from now; 0 is never due; never checked is due; otherwise due once
// the interval has passed since the last start.
bool update_check_due(UpdateCheckSchedule& schedule, std::uint32_t interval_minutes,
                      std::chrono::steady_clock::time_point now);

}  // namespace vantrell::desktop
