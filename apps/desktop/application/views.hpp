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

  // The page shows the check list of a category or result filter (true) or
  // the category overview (false).
  bool category_open = false;
  // A detection was started in this run.
  bool started = false;
  // The catalogue index whose detail is open (with `check_detail_open`).
  std::size_t detail_index = 0;
};
// Aborts the running items and forgets the queued ones.
void cancel_detection(DetectionState& detection);

struct NetworkTool {
  std::uint64_t generation = 0;
  std::optional<AbortHandle> task{};
  bool running = false;
  std::vector<std::string> lines{};
  std::vector<std::uint8_t> codes{};

  // The chosen tool (0 to 11) and its target as typed; a reset keeps both.
  std::int32_t index = 0;
  std::string target{};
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
  // When the enable-protection prompt started its reading wait.
  std::optional<std::chrono::steady_clock::time_point> confirm_opened_at{};
};
// Stops every Claude check and the sampling and closes the prompt.
void cancel_claude_checks(ClaudePage& page);
// cancel_claude_checks, then the check results and the report are dropped.
void reset_claude_page(ClaudePage& page);

// The rule editor of the rules page, present while it is open. Texts are as
// typed.
struct RuleEditor {
  // The rule line, `enabled` and position the editor opened with (the line
  // as editor_rule_text gives it): the editor has changes when they differ.
  std::string initial_text{};
  bool initial_enabled = true;
  std::string initial_position{};
  // The raw rule line (raw text view).
  std::string raw{};
  // Rule type, content and policy (form view).
  std::string kind{};
  std::string payload{};
  std::string policy{};
  // 1-based target position.
  std::string position{};
  // The error shown inside the editor (a stored message); empty when none.
  std::string error{};
  std::optional<std::string> editing_id{};
  // The raw text view is shown.
  bool raw_mode = false;
  bool no_resolve = false;
  bool enabled = true;
};

// A switch of the shown profile that waits for the user's answer.
struct PendingProfileSwitch {
  std::string profile_id{};
  std::string profile_name{};
};

struct RulesPage {
  // The rules the page shows, as last loaded.
  std::shared_ptr<const RulesSnapshot> snapshot{};
  // The profile's stored rules, the baseline of the draft, and the draft.
  core::ProfileRules stored{};
  core::ProfileRules baseline{};
  core::ProfileRules draft{};
  std::optional<std::string> selected_key{};
  bool details_open = false;
  std::optional<RuleEditor> editor{};
  bool move_prompt_open = false;
  std::optional<PendingProfileSwitch> pending_profile_switch{};
  // Counts row rebuilds.
  std::uint64_t rows_revision = 0;

  // The rows as shown, in order, and the warnings built with them (stored
  // messages); rebuilt by rebuild_rows.
  std::vector<core::RuleRow> rows{};
  std::vector<std::string> warnings{};
  // 0 all rows, 1 custom rules, 2 shortcut rules, 3 subscription rules.
  std::uint8_t source_filter = 0;
  // The text of the move-to-position prompt.
  std::string move_position_text{};
};
bool draft_changed(const RulesPage& page);
// Unapplied edits: a changed draft or an open editor.
bool has_unapplied_edits(const RulesPage& page);
// With a loaded snapshot, the rows and warnings of the snapshot's rules under
// the draft; a selection whose row is gone is dropped with its detail panel.
void rebuild_rows(RulesPage& page);
// Releases the loaded rules with their rows, warnings and open detail; the
// draft stays. Called when nobody is looking at the rules and nothing typed
// would be lost.
void unload_rules_snapshot(RulesPage& page);

struct ProfileDialog {
  std::string id{};
  // As edited.
  std::string name{};
  std::string source{};
  // As the dialog opened with them.
  std::string initial_name{};
  std::string initial_source{};
  // The dialog's error line; empty when none.
  std::string error{};
};

// The progress of an update download: the route it takes (the route's name
// and, for a route through the core, the target it reaches) and the bytes.
struct UpdateDownloadProgress {
  std::string route_name{};
  std::optional<std::string> route_target{};
  std::uint64_t downloaded = 0;
  std::uint64_t total = 0;
  // Bytes a second.
  std::uint64_t speed = 0;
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
  std::optional<UpdateDownloadProgress> download_progress{};
  std::shared_ptr<const UpdatePackage> kept_package{};
  // An installation is being started.
  bool installing = false;
  // The installation helper runs.
  bool installer_running = false;
  std::optional<std::string> version_installing{};
  std::optional<std::string> failure_text{};
  std::optional<std::string> starting_text{};
  std::optional<std::string> info_text{};
  // The offer comes with a package this installation can install.
  bool offer_installable = false;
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
