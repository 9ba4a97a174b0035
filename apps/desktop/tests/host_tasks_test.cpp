// The host's smaller tasks, the timers and the window state file.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "client-core/storage/file_lock.hpp"
#include "desktop/application/host_tasks.hpp"
#include "desktop/application/window_state.hpp"
#include "harness.hpp"

namespace vantrell::desktop::test {
namespace {

template <class E>
const E& only(const std::vector<AppEvent>& events) {
  EXPECT_EQ(events.size(), 1u);
  return std::get<E>(events.at(0));
}

TEST(TestNotification, SaysMeowInTheDisplayLanguage) {
  TestHost host;
  host.run_to_end(test_notification(host.app.services, core::Language::chinese));
  host.run_to_end(test_notification(host.app.services, core::Language::english));
  EXPECT_EQ(host.platform->notifications, (std::vector<std::pair<std::string, std::string>>{
                                              {"Vantrell", "喵!"}, {"Vantrell", "Meow!"}}));
}

TEST(TestNotification, TellsARefusalFromAFailure) {
  TestHost host;
  host.platform->notification_error =
      core::Error(std::string(kNotificationRefused), "desktop refused");
  auto refused = host.run_to_end(test_notification(host.app.services, core::Language::chinese));
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<NotificationPermissionDenied>(refused[0]));

  host.platform->notification_error = core::Error("总线断开").context("系统通知失败");
  auto failed = host.run_to_end(test_notification(host.app.services, core::Language::chinese));
  EXPECT_EQ(only<TestNotificationFinished>(failed).error, "系统通知失败: 总线断开");

  host.platform->notification_error.reset();
  auto sent = host.run_to_end(test_notification(host.app.services, core::Language::chinese));
  EXPECT_FALSE(only<TestNotificationFinished>(sent).error);
}

TEST(CheckItem, AnItemAbortedBeforeItStartsReportsCancelledWithoutRunning) {
  TestHost host;
  AbortHandle abort;
  abort.abort();
  auto events =
      host.run_to_end(check_item_task(host.app.services, "netflix", 7897, abort.cell(), 4));
  const auto& finished = only<CheckItemFinished>(events);
  EXPECT_EQ(std::get<std::string>(finished.outcome), "检测已取消");
  EXPECT_EQ(finished.item_id, "netflix");
  EXPECT_EQ(finished.generation, 4u);
  EXPECT_EQ(host.detection->runs, 0);
}

TEST(CheckItem, AnAbortWhileTheCheckRunsReportsCancelled) {
  TestHost host;
  AbortHandle abort;
  auto out = host.collect(check_item_task(host.app.services, "netflix", 7897, abort.cell(), 1));
  ASSERT_EQ(host.detection->runs, 1);
  EXPECT_FALSE(out->ended) << "the check still runs";
  abort.abort();
  ASSERT_TRUE(host.pump_until([&] { return out->ended; }));
  EXPECT_EQ(std::get<std::string>(only<CheckItemFinished>(out->events).outcome), "检测已取消");
}

TEST(CheckItem, AResultOrTheOutermostErrorComesBack) {
  TestHost host;
  core::CheckResult result;
  result.status = "确认可用";
  host.detection->result = result;
  auto ok =
      host.run_to_end(check_item_task(host.app.services, "netflix", 7897, AbortHandle().cell(), 2));
  EXPECT_EQ(std::get<core::CheckResult>(only<CheckItemFinished>(ok).outcome).status, "确认可用");

  host.detection->result = std::unexpected(core::Error("连接被重置").context("检测超时"));
  auto failed =
      host.run_to_end(check_item_task(host.app.services, "netflix", 7897, AbortHandle().cell(), 2));
  EXPECT_EQ(std::get<std::string>(only<CheckItemFinished>(failed).outcome), "检测超时");
}

TEST(UpdateHelper, AJobThatEndsWithoutAResultAsksToRetry) {
  TestHost host;
  host.updates->helper_throws = true;
  auto crashed = host.run_to_end(prepare_update_helper_task(host.app.services, nullptr, {}));
  EXPECT_EQ(std::get<std::string>(only<UpdateHelperPrepared>(crashed).outcome),
            "安装助手无法启动，请重试");

  host.updates->helper_throws = false;
  host.updates->helper_error = core::Error("磁盘已满").context("无法准备安装助手");
  auto failed = host.run_to_end(prepare_update_helper_task(host.app.services, nullptr, {}));
  EXPECT_EQ(std::get<std::string>(only<UpdateHelperPrepared>(failed).outcome),
            "无法准备安装助手: 磁盘已满");

  host.updates->helper_error.reset();
  auto prepared = host.run_to_end(prepare_update_helper_task(host.app.services, nullptr, {}));
  EXPECT_TRUE(std::get<0>(only<UpdateHelperPrepared>(prepared).outcome));
}

TEST(WebPage, AFailureCarriesItsOutermostTextAndTheLabel) {
  TestHost host;
  host.platform->web_error = core::Error("no handler").context("网页地址无效");
  auto failed =
      host.run_to_end(open_web_page_task(host.app.services, "http://example.com", "无法打开官网"));
  const auto& opened = only<WebPageOpened>(failed);
  EXPECT_EQ(opened.error, "网页地址无效");
  EXPECT_EQ(opened.failure_label, "无法打开官网");

  host.platform->web_error.reset();
  host.platform->web_throws = true;
  auto crashed =
      host.run_to_end(open_web_page_task(host.app.services, "https://example.com", "无法打开官网"));
  EXPECT_EQ(only<WebPageOpened>(crashed).error, "launcher crashed");
}

struct WindowStateCase {
  std::string name;
  WindowState state;
  std::string json;
};

class WindowStateFile : public ::testing::TestWithParam<WindowStateCase> {};

TEST_P(WindowStateFile, IsOneCompactObjectInItsFixedOrder) {
  EXPECT_EQ(window_state_json(GetParam().state), GetParam().json);
}

INSTANTIATE_TEST_SUITE_P(
    States, WindowStateFile,
    ::testing::Values(
        WindowStateCase{"without_a_position", WindowState{950, 700, std::nullopt, false, true},
                        R"({"width":950,"height":700,"nodes_list":false,"profiles_list":true})"},
        WindowStateCase{"left_of_and_above_the_screen",
                        WindowState{1200, 800, std::pair{40, -12}, true, false},
                        R"({"width":1200,"height":800,"position":[40,-12],"nodes_list":true,)"
                        R"("profiles_list":false})"},
        WindowStateCase{"largest_sizes",
                        WindowState{65535, 65535, std::pair{-2147483647 - 1, 0}, false, false},
                        R"({"width":65535,"height":65535,"position":[-2147483648,0],)"
                        R"("nodes_list":false,"profiles_list":false})"}),
    [](const auto& info) { return info.param.name; });

TEST(WindowStateSave, WritesTheFileReadableByTheUserOnly) {
  TestHost host;
  testing::TempDir dir;
  const auto file = dir.path() / kWindowStateFile;
  auto store =
      std::make_shared<WindowStateStore>(file, WindowState{1024, 768, std::nullopt, true, false});
  auto saved = host.run_to_end(save_window_state_task(host.app.services, store));
  EXPECT_FALSE(only<WindowStateSaved>(saved).error);
  EXPECT_EQ(testing::read_text(file),
            R"({"width":1024,"height":768,"nodes_list":true,"profiles_list":false})");
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(WindowStateSave, AFailureKeepsThePreviousFileAndReportsTheWholeChain) {
  TestHost host;
  testing::TempDir dir;
  const auto file = dir.path() / kWindowStateFile;
  testing::write_text(file, "previous");
  // A directory in place of the file cannot be replaced by a rename.
  const auto blocked = dir.path() / "blocked" / kWindowStateFile;
  std::filesystem::create_directories(blocked);
  auto store = std::make_shared<WindowStateStore>(blocked);
  auto saved = host.run_to_end(save_window_state_task(host.app.services, store));
  const auto& error = only<WindowStateSaved>(saved).error;
  ASSERT_TRUE(error);
  EXPECT_NE(error->find("保存文件失败"), std::string::npos) << *error;
  EXPECT_NE(error->find(": "), std::string::npos) << "the cause follows";
  EXPECT_EQ(testing::read_text(file), "previous");
}

TEST(ExitTask, WithoutABackendItSavesTheWindowStateAndSucceeds) {
  TestHost host;
  testing::TempDir dir;
  const auto file = dir.path() / kWindowStateFile;
  auto store = std::make_shared<WindowStateStore>(file);
  auto events = host.run_to_end(
      exit_task(host.app.services, store, std::nullopt, core::Language::chinese, nullptr));
  EXPECT_FALSE(only<ExitFinished>(events).error);
  EXPECT_TRUE(std::filesystem::exists(file));
}

TEST(ExitTask, StopsALocalEngineAndFreesItsDataDirectory) {
  TestHost host;
  BackendFiles files;
  auto started = host.run_to_end(backend_start_task(
      files.options(host.pool, host.io.get_executor(), host.control_listener())));
  auto& ready = only<CoreReady>(started);
  ASSERT_TRUE(std::holds_alternative<SharedEngine>(ready.outcome))
      << std::get<std::string>(ready.outcome);
  SharedEngine engine = std::get<SharedEngine>(ready.outcome);
  auto store = std::make_shared<WindowStateStore>(files.data() / kWindowStateFile);
  auto events = host.run_to_end(
      exit_task(host.app.services, store, engine, core::Language::chinese, nullptr));
  EXPECT_FALSE(only<ExitFinished>(events).error);
  EXPECT_TRUE(std::filesystem::exists(files.data() / kWindowStateFile));
  EXPECT_FALSE(core::acquire_instance_lock(files.data())) << "the engine is still held";
  engine.reset();
  started.clear();
  EXPECT_TRUE(core::acquire_instance_lock(files.data()));
}

TEST(DeferredEvent, AnAbortedTimerRaisesNothingAndTheNewOneItsEvent) {
  TestHost host;
  auto [first, first_handle] = Task::abortable(
      deferred_event(host.app.services, kWindowStateSaveDelay, WindowStateSaveDue{1, 9}));
  host.start(std::move(first));
  host.clock->advance(200ms);
  host.settle();
  first_handle.abort();
  host.start(deferred_event(host.app.services, kWindowStateSaveDelay, WindowStateSaveDue{2, 9}));
  host.clock->advance(200ms);
  host.settle();
  EXPECT_TRUE(host.event_kinds.empty()) << "the first timer was aborted";
  host.clock->advance(150ms);
  host.settle();
  EXPECT_EQ(host.event_kinds.size(), 1u);
}

}  // namespace
}  // namespace vantrell::desktop::test
