// The desktop host's modules without a process: the action conversion, the
// window-state file and store, the start-up record file, the instance lock.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>

#include "client-core/codec/json.hpp"
#include "desktop/host/startup_record.hpp"
#include "desktop/host/ui_actions.hpp"
#include "desktop/host/window_store.hpp"
#include "desktop/startup/desktop_main.hpp"
#include "run_task.hpp"
#include "stand_in.hpp"

namespace vantrell::desktop {
namespace {

using protocol::UiAction;
using vantrell::testing::read_text;
using vantrell::testing::TempDir;
using vantrell::testing::write_text;

// ---- action conversion ------------------------------------------------------

ActionOutcome convert(UiAction code, const std::string& id, const std::string& value = {},
                      ActionFlags* flags_out = nullptr) {
  ActionFlags flags;
  auto outcome = convert_user_action(code, id, value, ActionContext{}, flags);
  if (flags_out) *flags_out = flags;
  return outcome;
}

const UiActionEvent* view_event(const ActionOutcome& outcome) {
  const auto* raise = std::get_if<RaiseEvent>(&outcome);
  return raise ? std::get_if<UiActionEvent>(&raise->event) : nullptr;
}

const BackendRequest* raised_request(const ActionOutcome& outcome) {
  const auto* raise = std::get_if<RaiseEvent>(&outcome);
  if (!raise) return nullptr;
  const auto* carrier = std::get_if<BackendRequestEvent>(&raise->event);
  return carrier ? &carrier->request : nullptr;
}

struct NumberCase {
  const char* name;
  UiAction code;
  std::string id;
  std::optional<std::int64_t> number;
};

class ActionNumbers : public ::testing::TestWithParam<NumberCase> {};

TEST_P(ActionNumbers, ParseTheirIdByTheirRow) {
  const NumberCase& c = GetParam();
  const ActionOutcome outcome = convert(c.code, c.id);
  const UiActionEvent* event = view_event(outcome);
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(event->number, c.number);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ActionNumbers,
    ::testing::Values(
        NumberCase{"page_ten_is_home", UiAction::navigate_page, "10", 0},
        NumberCase{"page_with_plus", UiAction::navigate_page, "+3", 3},
        NumberCase{"page_with_space", UiAction::navigate_page, " 3", 0},
        NumberCase{"page_nine", UiAction::navigate_page, "9", 9},
        NumberCase{"sort_out_of_range", UiAction::set_node_sort, "3", 2},
        NumberCase{"connection_column", UiAction::set_connection_sort, "start", 7},
        NumberCase{"connection_unknown", UiAction::set_connection_sort, "Rule", 0},
        NumberCase{"scale_one_percent", UiAction::set_text_scale, "120%", 120},
        NumberCase{"scale_two_percent", UiAction::set_text_scale, "90%%", 90},
        NumberCase{"scale_no_digits", UiAction::set_text_scale, "%", 100},
        NumberCase{"scale_over_16_bits", UiAction::set_text_scale, "65536", 100},
        NumberCase{"log_warning", UiAction::set_log_level_filter, "Warning", 3},
        NumberCase{"log_fatal", UiAction::set_log_level_filter, "Fatal", 4},
        NumberCase{"log_verbose", UiAction::set_log_level_filter, "verbose", std::nullopt},
        NumberCase{"tool_group_negative", UiAction::set_network_tool_group, "-2", -2},
        NumberCase{"tool_group_overflow", UiAction::set_network_tool_group, "2147483648", -1},
        NumberCase{"flag_93_zero", UiAction::set_flag_93, "0", 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ActionRequests, RoutingAndProxyModesFallBackAsTheRowsSay) {
  const auto mode = [](const std::string& id) {
    return std::get<request::SetRoutingMode>(
               *raised_request(convert(UiAction::choose_routing_mode, id)))
        .mode;
  };
  EXPECT_EQ(mode("1"), "global");
  EXPECT_EQ(mode("3"), "rule");
  EXPECT_EQ(mode("x"), "rule");
  const auto proxy = [](const std::string& id) {
    return std::get<request::SetProxyMode>(
               *raised_request(convert(UiAction::choose_proxy_mode, id)))
        .mode;
  };
  EXPECT_EQ(proxy("0"), 1);
  EXPECT_EQ(proxy("1"), 2);
  EXPECT_EQ(proxy("00"), 0);

  const auto node = std::get<request::SelectNode>(
      *raised_request(convert(UiAction::select_proxy_node, "出口", "香港 01")));
  EXPECT_EQ(node.group, "出口");
  EXPECT_EQ(node.node, "香港 01");
}

TEST(ActionRequests, InvalidChoicesRaiseNothing) {
  ActionFlags flags;
  EXPECT_TRUE(
      std::holds_alternative<std::monostate>(convert(UiAction::set_accent_color, "6", {}, &flags)));
  EXPECT_FALSE(flags.clear_open_popup);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(convert(UiAction::set_language, "fr")));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(convert(UiAction::select_appearance, "3")))
      << "the seasonal choice needs the gate";
  EXPECT_TRUE(std::holds_alternative<std::monostate>(convert(UiAction::select_appearance, "12")));
  EXPECT_TRUE(std::holds_alternative<SubmitRequest>(convert(UiAction::select_appearance, "2")));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(convert(UiAction::select_rule_profile, "p1")))
      << "a profile nobody has is ignored";

  EXPECT_TRUE(raised_request(convert(UiAction::set_accent_color, "5", {}, &flags)));
  EXPECT_TRUE(flags.clear_open_popup);
}

TEST(ActionRequests, RuleRowsReadValueExactly) {
  const ActionOutcome opened = convert(UiAction::select_rule, "r1", "detail");
  const UiActionEvent* detail = view_event(opened);
  ASSERT_NE(detail, nullptr);
  EXPECT_EQ(detail->target, UiActionTarget::rule);
  EXPECT_TRUE(detail->flag);
  const ActionOutcome selected = convert(UiAction::select_rule, "r1", "Detail");
  EXPECT_FALSE(view_event(selected)->flag);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(convert(UiAction::rule_position_choice, "5")));

  ActionFlags flags;
  convert(UiAction::seasonal_choice, "TRUE", {}, &flags);
  EXPECT_EQ(flags.declined_choice, true) << "only the exact text true accepts";
}

TEST(ProtectionLock, DropsLockedCodesAndLetsOnlyOffThrough) {
  EXPECT_FALSE(action_passes_protection_lock(UiAction::select_proxy_node, "", true));
  EXPECT_TRUE(action_passes_protection_lock(UiAction::select_proxy_node, "", false));
  EXPECT_TRUE(action_passes_protection_lock(UiAction::navigate_page, "1", true));
  EXPECT_TRUE(action_passes_protection_lock(UiAction::set_claude_protection, "false", true));
  EXPECT_FALSE(action_passes_protection_lock(UiAction::set_claude_protection, "true", true));
  EXPECT_TRUE(action_passes_protection_lock(UiAction::set_claude_protection, "TRUE", false));
  std::size_t locked = 0;
  for (const auto& info : protocol::kUiActionTable)
    locked += action_passes_protection_lock(info.code, "", true) ? 0 : 1;
  EXPECT_EQ(locked, 65u) << "64 locked codes and code 84 with another id";
}

// ---- window state -------------------------------------------------------------

struct FileCase {
  const char* name;
  std::string text;
  std::optional<WindowState> state;  // none: the default state
};

class WindowStateFileRead : public ::testing::TestWithParam<FileCase> {};

TEST_P(WindowStateFileRead, ReadsOrFallsBackToTheDefault) {
  const FileCase& c = GetParam();
  TempDir dir;
  write_text(dir.path() / "window-state.json", c.text);
  auto store = load_window_state(dir.path());
  ASSERT_TRUE(store);
  const std::lock_guard guard((*store)->mutex);
  EXPECT_EQ((*store)->state, c.state.value_or(WindowState{}));
  EXPECT_EQ((*store)->saved, (*store)->state) << "what was read counts as saved";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowStateFileRead,
    ::testing::Values(
        FileCase{"narrow_window", R"({"width":799,"height":700,"nodes_list":true})", std::nullopt},
        FileCase{"far_position",
                 R"({"width":950,"height":700,"position":[1000001,0],"profiles_list":true})",
                 WindowState{950, 700, std::nullopt, false, true}},
        FileCase{"null_position", R"({"width":950,"height":700,"position":null})", WindowState{}},
        FileCase{"fraction", R"({"width":950.0,"height":700})", std::nullopt},
        FileCase{"largest", R"({"width":16384,"height":450})", WindowState{16384, 450}},
        FileCase{"too_wide", R"({"width":16385,"height":450})", std::nullopt},
        FileCase{"unknown_key", R"({"maximized":true,"width":1000,"height":600})",
                 WindowState{1000, 600}},
        FileCase{"duplicate_key", R"({"width":1000,"width":1000,"height":600})", std::nullopt},
        FileCase{"trailing_text", R"({"width":1000,"height":600} x)", std::nullopt},
        FileCase{"position_kept", R"({"width":1000,"height":600,"position":[-20,30]})",
                 WindowState{1000, 600, std::pair{-20, 30}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WindowStateFileSize, ReadsUpTo1024Bytes) {
  TempDir dir;
  std::string text = R"({"width":1000,"height":600})";
  const auto padded = [&](std::size_t size) { return text + std::string(size - text.size(), ' '); };
  write_text(dir.path() / "window-state.json", padded(1024));
  EXPECT_EQ(current_window_size(**load_window_state(dir.path())), (std::pair{1000.0f, 600.0f}));
  write_text(dir.path() / "window-state.json", padded(1025));
  EXPECT_EQ(current_window_size(**load_window_state(dir.path())), (std::pair{950.0f, 700.0f}));
}

TEST(WindowStateStoreRecords, SpecialWindowsKeepTheNormalPosition) {
  auto store = new_window_state_store({}, WindowState{1000, 600, std::pair{10, 20}});
  protocol::ViewState maximized;
  maximized.maximized = true;
  maximized.position = protocol::IntPair{0, 0};
  EXPECT_FALSE(record_view_into_store(*store, maximized, true));
  EXPECT_EQ(maximized.position, (protocol::IntPair{10, 20})) << "the view keeps the store's place";
  EXPECT_FALSE(record_window_size(*store, true, false, 1900, 1000));
  EXPECT_FALSE(window_state_dirty(*store));

  protocol::ViewState moved;
  moved.position = protocol::IntPair{10, 25};
  EXPECT_TRUE(record_view_into_store(*store, moved, false));
  EXPECT_TRUE(record_window_size(*store, false, false, 1199.5f, 700.4f));
  EXPECT_EQ(current_window_size(*store), (std::pair{1200.0f, 700.0f}));
  EXPECT_TRUE(window_state_dirty(*store));
}

TEST(WindowStateStoreSaves, WritesOnlyWhatChangedAndStaysDirtyAfterAFailure) {
  TempDir dir;
  boost::asio::io_context io;
  core::BlockingPool pool;
  const auto file = dir.path() / "window-state.json";
  auto store = new_window_state_store(file, WindowState{});
  ASSERT_TRUE(vantrell::testing::run_task(io, save_window_state(store, pool)));
  EXPECT_FALSE(std::filesystem::exists(file)) << "nothing changed, nothing written";

  protocol::ViewState view;
  view.prefs_flag_a = true;
  record_view_into_store(*store, view, false);
  ASSERT_TRUE(vantrell::testing::run_task(io, save_window_state(store, pool)));
  EXPECT_EQ(read_text(file),
            R"({"width":950,"height":700,"nodes_list":true,"profiles_list":false})");

  // A directory where the file should be: the write fails and the store
  // stays dirty for the next flush.
  std::filesystem::remove(file);
  std::filesystem::create_directories(file / "blocked");
  view.prefs_flag_b = true;
  record_view_into_store(*store, view, false);
  EXPECT_FALSE(vantrell::testing::run_task(io, save_window_state(store, pool)));
  EXPECT_TRUE(window_state_dirty(*store));
}

// ---- start-up record ----------------------------------------------------------

TEST(StartupRecordEvents, KeepsTheLatest96) {
  StartupRecord record;
  for (int i = 0; i < 97; ++i)
    record_startup_event(record, "state_changed", core::JsonValue(i));
  ASSERT_EQ(record.events.size(), 96u);
  EXPECT_EQ(record.discarded_events, 1u);
  EXPECT_EQ(*record.events.front().find("detail"), core::JsonValue(1));
  EXPECT_NE(record.events.front().find("at"), nullptr);
  EXPECT_NE(record.events.front().find("elapsed_ms"), nullptr);
}

struct RotationCase {
  const char* name;
  std::string previous;
  bool copied;
};

class StartupRecordRotation : public ::testing::TestWithParam<RotationCase> {};

TEST_P(StartupRecordRotation, CopiesOnlyARecognisableRecord) {
  const RotationCase& c = GetParam();
  TempDir dir;
  write_text(dir.path() / kStartupRecordFile, c.previous);
  core::JsonValue::Object document;
  document.emplace("schema", 1);
  document.emplace("kind", "desktop_startup");
  ASSERT_TRUE(write_startup_record_file(dir.path(), document, true));
  const auto previous = dir.path() / kPreviousStartupRecordFile;
  EXPECT_EQ(std::filesystem::exists(previous), c.copied);
  if (c.copied) EXPECT_EQ(read_text(previous), c.previous) << "byte for byte";
  EXPECT_EQ(read_text(dir.path() / kStartupRecordFile),
            "{\n  \"kind\": \"desktop_startup\",\n  \"schema\": 1\n}");
}

std::string record_of_size(std::size_t size) {
  std::string text = R"({"kind":"desktop_startup","schema":1})";
  return text.insert(1, std::string(size - text.size(), ' '));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartupRecordRotation,
    ::testing::Values(RotationCase{"record", R"({"schema": 1, "kind": "desktop_startup"})", true},
                      RotationCase{"other_schema", R"({"schema":2,"kind":"desktop_startup"})",
                                   false},
                      RotationCase{"other_kind", R"({"schema":1,"kind":"core_startup"})", false},
                      RotationCase{"not_json", "schema 1", false},
                      RotationCase{"largest", record_of_size(262144), true},
                      RotationCase{"too_large", record_of_size(262145), false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StartupRecordRotationLink, ASymbolicLinkIsNotCopied) {
  TempDir dir;
  write_text(dir.path() / "elsewhere.json", R"({"schema":1,"kind":"desktop_startup"})");
  std::filesystem::create_symlink(dir.path() / "elsewhere.json", dir.path() / kStartupRecordFile);
  ASSERT_TRUE(write_startup_record_file(dir.path(), core::JsonValue::Object{}, true));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / kPreviousStartupRecordFile));
}

// ---- start-up -----------------------------------------------------------------

TEST(StartupFlags, OnlyWholeArgumentsCount) {
  const std::vector<std::string> args{"vantrell", "--background=1", "--Update-Result", "--x"};
  EXPECT_FALSE(has_flag(args, "--background"));
  EXPECT_FALSE(has_flag(args, "--update-result"));
  EXPECT_TRUE(has_flag({"vantrell", "--x", "--update-result"}, "--update-result"));
}

TEST(InstanceLock, AnUpdateRestartRetriesForThirtySecondsThenGivesUp) {
  TempDir dir;
  const auto path = dir.path() / "desktop.lock";
  const int holder = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);

  auto clock = std::chrono::steady_clock::time_point{};
  int sleeps = 0;
  const auto now = [&] { return clock; };
  const auto sleep = [&](std::chrono::milliseconds step) {
    ++sleeps;
    clock += step;
  };
  EXPECT_FALSE(lock_desktop_instance(fd, false, now, sleep));
  EXPECT_EQ(sleeps, 0) << "without the flag one attempt";
  EXPECT_FALSE(lock_desktop_instance(fd, true, now, sleep));
  EXPECT_EQ(sleeps, 300) << "every 100 ms until 30 s have passed";

  // Released during the wait: taken at the next attempt.
  sleeps = 0;
  const auto release_on_third = [&](std::chrono::milliseconds step) {
    if (++sleeps == 3) ::close(holder);
    clock += step;
  };
  EXPECT_TRUE(lock_desktop_instance(fd, true, now, release_on_third));
  EXPECT_EQ(sleeps, 3);
  ::close(fd);
}

}  // namespace
}  // namespace vantrell::desktop
