// The core start-up record: its JSON form, the cause objects made from
// errors, and the two files.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "client-core/controller/api_error.hpp"
#include "client-core/storage/files.hpp"
#include "client-runtime/engine/startup_record.hpp"
#include "client-runtime/engine/time_limit.hpp"
#include "stand_in.hpp"

namespace vantrell::runtime {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

core::Error connection_refused() {
  return core::Error::from_errno(ECONNREFUSED)
      .context("无法连接 mihomo 控制端口：Connection refused")
      .with_payload(core::controller::TransportFailure::connect)
      .context("无法连接 mihomo 控制接口");
}

struct CauseCase {
  const char* name;
  core::Error error;
  const char* json;
};

class CauseTest : public ::testing::TestWithParam<CauseCase> {};

TEST_P(CauseTest, DescribesTheErrorByKindOnly) {
  EXPECT_EQ(core::encode_json(error_cause_json(GetParam().error)).value(), GetParam().json);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, CauseTest,
    ::testing::Values(
        CauseCase{
            "refused", connection_refused(),
            R"({"explicit_timeout":false,"http_status":null,"io_kind":"ConnectionRefused","os_code":111})"},
        CauseCase{"time_limit", deadline_elapsed_error(),
                  R"({"explicit_timeout":true,"http_status":null,"io_kind":null,"os_code":null})"},
        CauseCase{
            "io_timeout", core::Error::from_errno(ETIMEDOUT).context("x"),
            R"({"explicit_timeout":true,"http_status":null,"io_kind":"TimedOut","os_code":110})"},
        CauseCase{"http_status", core::controller::api_response_error(401).context("无法读取"),
                  R"({"explicit_timeout":false,"http_status":401,"io_kind":null,"os_code":null})"},
        // A retried read keeps the first attempt's kind on top; the time-out
        // of the retry below still counts.
        CauseCase{"retry_timeout",
                  core::Error("控制查询重试超时")
                      .with_payload(core::controller::TransportFailure::timeout)
                      .context("无法连接")
                      .with_payload(core::controller::TransportFailure::connect),
                  R"({"explicit_timeout":true,"http_status":null,"io_kind":null,"os_code":null})"},
        CauseCase{
            "network_stage",
            network_stage_error(core::Error::from_errno(EACCES), "apply_proxy_mode",
                                "应用代理模式失败"),
            R"({"explicit_timeout":false,"http_status":null,"io_kind":"PermissionDenied","network_stage":"apply_proxy_mode","os_code":13})"},
        CauseCase{
            "plain", core::Error("内核已启动"),
            R"({"explicit_timeout":false,"http_status":null,"io_kind":null,"os_code":null})"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StartupRecord, ProcessExitFromTheRawStatus) {
  StartupRecord record = new_startup_record(core::Settings{}, false);
  record_process_exit(record, WaitStatus::from_raw(1 << 8));  // exit 1
  EXPECT_EQ(record.process_exit, (ProcessExit{1, std::nullopt}));
  record_process_exit(record, WaitStatus::from_raw(SIGKILL));
  EXPECT_EQ(record.process_exit, (ProcessExit{std::nullopt, 9}));
  record_process_exit(record, WaitStatus::from_raw(SIGSEGV | 0x80));  // with a core dump
  EXPECT_EQ(record.process_exit, (ProcessExit{std::nullopt, 11}));
}

TEST(StartupRecord, SucceededStartHasNullFailureMembers) {
  core::Settings settings;
  settings.proxy_mode = core::ProxyMode::system;
  StartupRecord record = new_startup_record(settings, true);
  record_stage(record, "inspect_host_network");
  record_controller_check(record, "configs", nullptr);
  finish_stage(record);
  StartupFile file = startup_file(record, {}, {"--background"});

  ASSERT_EQ(file.stages.size(), 2u);
  EXPECT_EQ(file.stages[0].stage, "prepare");
  EXPECT_EQ(file.stages[0].start_ms, 0u);
  EXPECT_EQ(file.stages[1].stage, "inspect_host_network");

  core::JsonValue value = core::parse_json_value(startup_file_json(file)).value();
  EXPECT_EQ(value.find("state")->as_string(), "succeeded");
  for (const char* key :
       {"failed_stage", "cause", "cleanup", "process_exit", "last_failed_controller_check"})
    EXPECT_TRUE(value.find(key)->is_null()) << key;
  EXPECT_EQ(value.find("controller_checks")->as_unsigned(), 1u);
  EXPECT_EQ(value.find("saved_proxy_mode")->as_string(), "system");
  EXPECT_TRUE(value.find("background_requested")->as_bool());
  EXPECT_FALSE(value.find("update_restart")->as_bool());
  EXPECT_TRUE(value.find("restore_network")->as_bool());
  EXPECT_EQ(value.find("schema")->as_unsigned(), 1u);
  EXPECT_EQ(value.find("version")->as_string(), "0.7.5");
  EXPECT_THAT(value.find("started_at")->as_string(), HasSubstr("+00:00"));
}

TEST(StartupRecord, FailedStartNamesItsStageAndKeysAreSorted) {
  StartupRecord record = new_startup_record(core::Settings{}, false);
  record_stage(record, "check_controller");
  record_controller_check(record, "version", nullptr);
  core::Error refused = connection_refused();
  record_controller_check(record, "direct_listener", &refused);
  record_cleanup(record, core::Result<void>{});
  finish_stage(record);
  std::string json =
      startup_file_json(startup_file(record, core::fail("内核未通过启动健康检查，请查看日志"), {}));

  // Every object lists its members in ascending byte order; the stop that
  // worked is {"status":"succeeded"} without a cause.
  EXPECT_THAT(json, StartsWith(R"({"background_requested":false,"cause":{"explicit_timeout":false,)"
                               R"("http_status":null,"io_kind":null,"os_code":null},)"
                               R"("claude_protection":false,"cleanup":{"status":"succeeded"},)"
                               R"("controller_checks":2,"elapsed_ms":)"));
  EXPECT_THAT(json, HasSubstr(R"("failed_stage":"check_controller","last_failed_controller_check":)"
                              R"({"cause":{"explicit_timeout":false,"http_status":null,)"
                              R"("io_kind":"ConnectionRefused","os_code":111},)"
                              R"("stage":"direct_listener"},"process_exit":null,)"
                              R"("restore_network":false,"saved_proxy_mode":"off","schema":1,)"
                              R"("stages":[{"elapsed_ms":)"));
  EXPECT_THAT(json, HasSubstr(R"("state":"failed","update_restart":false,"version":"0.7.5"})"));
  EXPECT_EQ(json.find(' '), std::string::npos);

  StartupFile back = read_startup_file(json).value();
  EXPECT_EQ(back.cleanup, (StartupCleanup{std::nullopt, "succeeded"}));
}

TEST(StartupRecord, FailedCleanupCarriesItsCause) {
  StartupRecord record = new_startup_record(core::Settings{}, false);
  record_cleanup(record, core::Result<void>(std::unexpected(core::Error::from_errno(EPERM))));
  StartupFile file = startup_file(record, core::fail("x"), {"--update-result"});
  EXPECT_THAT(startup_file_json(file),
              HasSubstr(R"("cleanup":{"cause":{"explicit_timeout":false,"http_status":null,)"
                        R"("io_kind":"PermissionDenied","os_code":1},"status":"failed"})"));
  EXPECT_TRUE(file.update_restart);
  EXPECT_EQ(file.failed_stage, "prepare");
}

TEST(StartupFiles, FailedStartWritesBothFilesAlike) {
  testing::TempDir dir;
  ASSERT_TRUE(write_startup_files(dir.path(), R"({"a":1})", true));
  EXPECT_EQ(testing::read_text(dir.path() / kStartupRecordFile), R"({"a":1})");
  EXPECT_EQ(testing::read_text(dir.path() / kStartupFailureFile), R"({"a":1})");

  // A later success leaves the last failure where it is.
  ASSERT_TRUE(write_startup_files(dir.path(), R"({"a":2})", false));
  EXPECT_EQ(testing::read_text(dir.path() / kStartupRecordFile), R"({"a":2})");
  EXPECT_EQ(testing::read_text(dir.path() / kStartupFailureFile), R"({"a":1})");
}

TEST(StartupFiles, MainFileIsWrittenWhenTheFailureFileCannotBe) {
  testing::TempDir dir;
  std::filesystem::create_directory(dir.path() / kStartupFailureFile);
  core::Result<void> written = write_startup_files(dir.path(), "{}", true);
  EXPECT_FALSE(written);
  EXPECT_EQ(testing::read_text(dir.path() / kStartupRecordFile), "{}");
}

}  // namespace
}  // namespace vantrell::runtime
