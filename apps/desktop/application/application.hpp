#pragma once

// `Application`: the desktop host's application state. One record, created
// once at start-up and touched only by the host loop; it takes no lock.
// Tasks never see it: they receive copies and shared handles when they start
// and report back through events (see README.md).

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "client-core/codec/json_value.hpp"
#include "client-core/config/profiles.hpp"
#include "client-core/config/settings.hpp"
#include "client-core/i18n/language.hpp"
#include "desktop-protocol/contract/contract.hpp"
#include "desktop/application/backend_start.hpp"
#include "desktop/application/events.hpp"
#include "desktop/application/requests.hpp"
#include "desktop/application/services.hpp"
#include "desktop/application/status.hpp"
#include "desktop/application/views.hpp"
#include "desktop/application/window_state.hpp"

namespace vantrell::desktop {

class PresentationSources;

// No protection switch in flight.
inline constexpr std::uint8_t kNoProtectionSwitch = 2;
// The proxy mode hint before any reply told it.
inline constexpr std::uint8_t kProxyModeUnknown = 255;

// Facts of the last host-network inspection.
struct HostNetwork {
  std::optional<std::chrono::steady_clock::time_point> last_inspection{};
  std::optional<core::JsonValue> cached{};
  std::uint64_t revision = 0;
  bool inspection_running = false;
  // The core's network set-up is changing: inspections wait.
  bool core_changing = false;
  // 0 off, 1 system proxy, 2 TUN, 255 unknown.
  std::uint8_t proxy_mode_hint = kProxyModeUnknown;
};

// Drops the cached result, forgets the time of the last inspection and
// counts a new revision (an inspection still running is then ignored).
void forget_host_network(HostNetwork& network);
// On a change of the flag: stores it and forgets the inspection.
void set_core_changing(HostNetwork& network, bool changing);
// On a change of the hint: stores it and forgets the inspection.
void set_proxy_mode_hint(HostNetwork& network, std::uint8_t hint);

// What accepting a confirmation does: a kind byte (the asking handler's)
// and its payload.
struct ConfirmAction {
  std::uint8_t kind = 0;
  std::string payload{};

  friend bool operator==(const ConfirmAction&, const ConfirmAction&) = default;
};

struct Confirmation {
  std::string title{};
  std::string message{};
  std::optional<std::uint32_t> value{};
  ConfirmAction action{};
  std::string confirm_label{};
  // The earliest instant the confirmation may be accepted; none: at once.
  std::optional<std::chrono::steady_clock::time_point> deadline{};

  friend bool operator==(const Confirmation&, const Confirmation&) = default;
};

// The desktop start-up record: base facts and the latest events.
struct StartupRecord {
  // A JSON object; its members serialise in ascending key order.
  core::JsonValue facts = core::JsonValue::Object{};
  // The latest host state object; null until the first is recorded.
  core::JsonValue status{};
  // For each event's "elapsed_ms".
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  std::deque<core::JsonValue> events{};
  std::uint64_t discarded_events = 0;
  // The kind of the last event the host handled ("tick", "core_ready", ...).
  std::string last_event_kind{};
};

// Keeps at most this many events, dropping the oldest. Each event is
// {"at": RFC 3339 time, "detail": details, "elapsed_ms": since the record was
// made, "event": name}.
inline constexpr std::size_t kStartupEventLimit = 96;
void record_startup_event(StartupRecord& record, std::string_view event, core::JsonValue details);

// The outcome of the last clipboard copy the host made for a UI action.
struct CopyResult {
  std::int32_t serial = 0;
  bool ok = false;
};

// Column 255: the connections table is unsorted.
inline constexpr std::uint8_t kConnectionsUnsorted = 255;

struct ConnectionSort {
  bool descending = false;
  // 0 "name", 1 "rule", 2 "chain", 3 "upload-rate", 4 "download-rate",
  // 5 "upload-total", 6 "download-total", 7 "start"; 255 unsorted.
  std::uint8_t column = kConnectionsUnsorted;
};

// The destination looked up for a connection without a destination address.
struct ConnectionLookup {
  std::string connection_id{};
  // The host name that was looked up.
  std::string host{};
  // What the lookup found; empty for a failure.
  std::string address{};
};

// Every log level is shown.
inline constexpr std::uint8_t kAllLogLevels = 255;

// The proxies-page node lists the presentation keeps: per group, the indices
// into the group's members that the group lists (filtered and sorted).
using GroupNodeCache = std::map<std::string, std::vector<std::uint32_t>, std::less<>>;

struct NodeDelay {
  std::optional<std::uint32_t> delay_ms{};
  std::string error{};
};

struct Application {
  explicit Application(Services services);

  Services services{};

  // Settings and language.
  core::Settings settings{};
  core::Language language = core::Language::chinese;
  bool system_dark = false;
  bool effective_dark = true;
  std::uint8_t protection_switch = kNoProtectionSwitch;

  // Backend link and status.
  std::optional<SharedEngine> backend{};
  // How the backend is started (again, when the user retries a failed
  // start); none: it cannot be.
  std::optional<BackendOptions> backend_options{};
  bool backend_remote = false;
  std::uint64_t backend_revision = 0;
  std::optional<std::string> start_error{};
  bool request_running = false;
  bool action_running = false;
  bool refresh_wanted = false;
  std::deque<BackendRequest> queued_requests{};
  std::optional<StatusSnapshot> status{};
  bool core_running = false;
  bool autostart_enabled = false;
  std::string geodata_text{};
  std::vector<core::Profile> profiles{};
  HostNetwork host_network{};

  // Window and life cycle.
  bool window_shown = false;
  // Serial of wanted-size targets; checks of an older target are stale.
  std::uint64_t window_size_serial = 0;
  // A wanted size is being applied to the window.
  bool window_resize_pending = false;
  // Serial of the debounced window-state saves, with the running timer.
  std::uint64_t window_save_serial = 0;
  std::optional<AbortHandle> window_save_timer{};
  // The window geometry store behind `window-state.json`; none: nothing is
  // remembered.
  std::shared_ptr<WindowStateStore> window_state{};
  std::uint8_t page = 0;
  bool quitting = false;
  // The tray thread is still starting; its start-up until it reports.
  bool tray_starting = false;
  std::shared_ptr<TrayStartupPort> tray_startup{};
  std::shared_ptr<TrayPort> tray{};
  // Why the tray is unavailable (its start-up failed).
  std::optional<std::string> tray_error{};
  // The tray start-up diagnostics as last taken, for the start-up record.
  core::JsonValue tray_startup_record = core::JsonValue::Object{};
  // A window close arrived while the tray was still starting: it is replayed
  // once the tray is up.
  bool close_deferred = false;
  WindowId close_deferred_window = 0;
  // A UI launch was asked for and has not reported yet.
  bool window_opening = false;
  // Counts ticks modulo 5 while the window is hidden.
  std::uint8_t hidden_ticks = 0;
  StartupRecord startup_record{};

  // Notices and dialogs.
  std::string notice_text{};
  std::vector<std::string> notice_followups{};
  bool notice_visible = false;
  bool notice_error = false;
  bool notice_sticky = false;
  bool notice_once = false;
  bool notice_installer_failure = false;
  std::uint8_t notice_kind = 0;
  std::optional<core::JsonValue> notice_action{};
  std::optional<std::chrono::steady_clock::time_point> notice_shown_at{};
  std::uint64_t notice_generation = 0;
  std::optional<AbortHandle> notice_timer{};
  std::deque<core::JsonValue> support_events{};
  std::optional<Confirmation> pending_confirmation{};
  std::optional<ProfileDialog> profile_dialog{};
  bool draft_open = false;
  std::string draft_name{};
  std::string draft_source{};
  // A file chooser is open (or a chosen theme pack is being imported), what
  // for (FilePurpose), and the profile whose dialog asked for it.
  bool file_dialog_open = false;
  std::uint8_t file_dialog_purpose = 0;
  std::optional<std::string> file_dialog_profile{};

  // Inputs being typed.
  std::string port_input{};
  std::string latency_interval_input{};
  std::string subscription_interval_input{};
  std::string update_interval_input{};

  // Page states.
  RulesPage rules_page{};
  std::set<std::string, std::less<>> expanded_groups{};
  std::map<std::string, std::uint64_t, std::less<>> group_node_offsets{};
  bool reveal_active_group = false;
  // The presentation's cache of the proxies page's node lists; emptied
  // whenever the data behind it (groups, delays, search, sort) changes.
  GroupNodeCache group_rows_cache{};
  // The node sort the proxies page shows (0 latency first, 1 latency last,
  // 2 by name).
  std::uint8_t node_sort = 2;
  std::map<std::string, NodeDelay, std::less<>> node_delays{};
  LatencyTests latency{};
  // The presentation's row order of the connections table (indices into the
  // status's connections, filtered and sorted); dropped whenever it may be
  // stale.
  std::optional<std::vector<std::size_t>> connection_order_cache{};
  NetworkTool network_tool{};
  DetectionState detection{};
  OverviewProbes overview{};
  ClaudePage claude_page{};
  UpdateState update{};
  UpdateCheckSchedule update_check_schedule{};
  // An installer failure the user has not acknowledged yet.
  std::optional<std::string> installer_failure_pending{};
  std::optional<std::filesystem::path> data_dir{};

  // ---- Read by the presentation ----
  // The state of handlers that are not in this build yet: the lists' search,
  // paging and sorting, the detail dialogs, the settings page's inputs and
  // sub-page, and the host's flags for work it runs. Until their handlers
  // set them they keep these defaults.
  std::string page_search_text{};
  // The index of the first row the user asked to see; the presentation
  // clamps it.
  std::uint64_t list_page = 0;
  ConnectionSort connection_sort{};
  std::optional<std::string> selected_connection{};
  std::optional<ConnectionLookup> connection_lookup{};
  // 255 every level, else the one level shown (0 TRACE to 4 ERROR).
  std::uint8_t log_level_filter = kAllLogLevels;
  // The log line whose details are open.
  std::optional<std::string> log_detail_key{};
  // Groups shown in the alternate node view.
  std::set<std::string, std::less<>> alternate_view_groups{};
  // The home page masks the exit address.
  bool exit_ip_toggle = false;
  bool exclusions_open = false;
  std::string exclusion_input{};
  // A stored message; empty when none.
  std::string exclusion_error{};
  std::string window_width_input{};
  std::string window_height_input{};
  bool accent_picker_open = false;
  // An element of the window to take the keyboard focus; the host moves it
  // right after the event, before the next snapshot.
  std::optional<std::string> focus_request{};
  bool geodata_running = false;
  bool diagnostics_running = false;
  bool test_notification_running = false;
  bool permission_check_running = false;
  bool permission_check_started = false;
  // The user should be asked to allow notifications when the window is quiet.
  bool permission_prompt_wanted = false;
  // When the scheduled delay test last came due; the schedule counts from
  // the creation of the state.
  std::chrono::steady_clock::time_point delay_test_last_due{};
  // Counts theme pack imports of this run (1 up to the largest value, then 1
  // again); 0 before the first.
  std::int32_t theme_pack_revision = 0;
  // The seasonal greeting was answered in this run.
  bool greeting_dismissed = false;
  std::optional<CopyResult> copy_result{};
  // What the presentation takes from subsystems outside this build; none:
  // this build's defaults (presentation/sources.hpp).
  std::shared_ptr<const PresentationSources> presentation_sources{};

  // The presentation record, computed from everything above, and the page
  // lists the host shares with it after each UI launch.
  protocol::ContractState contract;
  protocol::SharedModels shared_models = protocol::new_shared_models();
};

// Dark mode as shown: theme mode system follows `system_dark`, light is
// light, dark is dark; without a theme mode the stored `dark` flag.
bool effective_dark_of(const core::Settings& settings, bool system_dark);
void recompute_effective_dark(Application& app);

// Resets every view derived from the core: the network tool, the latency
// tests, the node delays and the group rows, the detection with its results
// and filters, the overview probes and the Claude check page.
void reset_core_views(Application& app);

// Recomputes the presentation record `contract` and the page lists
// `shared_models` from the state (presentation/presentation.hpp).
void update_presentation(Application& app);

}  // namespace vantrell::desktop
