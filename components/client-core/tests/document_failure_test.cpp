#include "client-core/config/document_failure.hpp"

#include <gtest/gtest.h>

#include <cerrno>

#include "client-core/config/global_override.hpp"
#include "client-core/config/runtime_config.hpp"
#include "client-core/config/source_mask.hpp"

namespace vantrell::core {
namespace {

TEST(DocumentFailure, SyntaxErrorOfTheOverrideShowsItsPlace) {
  auto parsed = parse_global_override("prepend-rules:\n  - a\n  b: [\n");
  ASSERT_FALSE(parsed);
  const DocumentFailure failure = document_failure(DocumentStage::override_check, parsed.error());
  ASSERT_TRUE(failure.location);
  const std::string expected = "覆写校验失败\n全局覆写 YAML 格式错误 · " +
                               std::to_string(failure.location->line) + ":" +
                               std::to_string(failure.location->column);
  EXPECT_EQ(document_failure_message(failure, Language::chinese), expected);

  const Error at_3_7 = Error("全局覆写 YAML 格式错误 · 3:7").with_payload(SyntaxLocation{3, 7});
  EXPECT_EQ(document_failure_message(document_failure(DocumentStage::override_check, at_3_7),
                                     Language::english),
            "Override validation failed\nInvalid global override YAML · 3:7");
}

TEST(DocumentFailure, AProfileThatCannotBeMaskedGivesLineAndColumn) {
  auto masked = mask_credentials("a: 1\nb: [x\nc: 2\n", "", {});
  ASSERT_FALSE(masked);
  const DocumentFailure failure = document_failure(DocumentStage::original_read, masked.error());
  EXPECT_EQ(failure.known, "无法安全遮盖此 YAML 源码");
  ASSERT_TRUE(failure.location);
  EXPECT_GE(failure.location->line, 2u);
  EXPECT_TRUE(document_failure_message(failure, Language::chinese)
                  .starts_with("无法读取原始 YAML\nYAML 配置格式错误 · "));
  const DocumentFailureEvent event = document_failure_event(failure);
  EXPECT_EQ(event.details.as_object().at("code").as_string(), "yaml_original_read_failed");
  EXPECT_TRUE(event.details.as_object().contains("location"));
}

TEST(DocumentFailure, RollbackOutcomeComesFirst) {
  const Error restored = apply_failure(0, 0, Error("内核拒绝配置"));
  const DocumentFailure failure = document_failure(DocumentStage::override_apply, restored);
  EXPECT_EQ(failure.rollback, RollbackOutcome::restored);
  EXPECT_FALSE(recovery_failed(failure));
  EXPECT_EQ(document_failure_message(failure, Language::chinese),
            "无法应用全局覆写\n内核重载失败 · 配置提交失败，已恢复旧配置与订阅信息");
  EXPECT_EQ(document_failure_message(failure, Language::english),
            "Could not apply the global override\nCore reload failed · Could not commit the "
            "configuration. The previous configuration and subscription data were restored.");
  // Without a known apply step only the outcome.
  const Error plain = Error(std::string(rollback_outcome_text(RollbackOutcome::restored)))
                          .with_payload(RollbackOutcome::restored);
  EXPECT_EQ(document_failure_message(document_failure(DocumentStage::override_apply, plain),
                                     Language::chinese),
            "无法应用全局覆写\n配置提交失败，已恢复旧配置与订阅信息");
}

TEST(DocumentFailure, FailedRollbackIsCritical) {
  const Error files = apply_failure(1, 2, Error::from_errno(ENOSPC));
  const DocumentFailure failure = document_failure(DocumentStage::override_apply, files);
  EXPECT_TRUE(recovery_failed(failure));
  const DocumentFailureEvent event = document_failure_event(failure);
  EXPECT_TRUE(event.critical);
  const auto& details = event.details.as_object();
  EXPECT_EQ(details.at("recovery").as_string(), "files_failed");
  EXPECT_EQ(details.at("failed_stage").as_string(), "commit");
  EXPECT_EQ(details.at("io_kind").as_string(), "StorageFull");
  EXPECT_EQ(details.at("os_code"), JsonValue(static_cast<std::int64_t>(ENOSPC)));
  EXPECT_EQ(event.message,
            "无法应用全局覆写\n配置写入失败 · 配置文件恢复失败，请导出诊断并检查配置状态");
}

TEST(DocumentFailure, KnownMessagesAndTheHint) {
  const DocumentFailure stale =
      document_failure(DocumentStage::source_navigation, Error("源码已变化，请重新打开"));
  EXPECT_EQ(stale.known, "源码已变化，请重新打开");
  EXPECT_EQ(document_failure_message(stale, Language::chinese),
            "无法定位 YAML 内容\n源码已变化，请重新打开");
  EXPECT_EQ(document_failure_message(stale, Language::english),
            "Could not navigate the YAML document\nThe source changed. Reopen the document and "
            "try again");
  // Only the top message counts.
  const DocumentFailure wrapped =
      document_failure(DocumentStage::runtime_view, Error("订阅不存在").context("无法查看"));
  EXPECT_FALSE(wrapped.known);
  const DocumentFailure unknown = document_failure(DocumentStage::external_open, Error("boom"));
  EXPECT_EQ(document_failure_message(unknown, Language::chinese),
            "无法启动外部编辑器\n具体原因见编辑器内的提示。");
  EXPECT_EQ(document_failure_message(unknown, Language::english),
            "Could not launch the external editor\nSee the message in the YAML view for details.");
  EXPECT_FALSE(document_failure_event(unknown).critical);
  EXPECT_EQ(document_failure_event(unknown).details.as_object().size(), 1u);
}

TEST(DocumentFailure, IoFailureSummaryAndDetails) {
  const Error io = Error::from_errno(EACCES).context("无法打开已保存的 YAML");
  const DocumentFailure failure = document_failure(DocumentStage::original_read, io);
  ASSERT_TRUE(failure.details);
  ASSERT_TRUE(failure.details->io);
  EXPECT_FALSE(failure.details->stage);
  EXPECT_EQ(failure.details->io->kind, "PermissionDenied");
  EXPECT_EQ(failure.details->io->os_code, EACCES);
  EXPECT_EQ(document_failure_message(failure, Language::chinese),
            "无法读取原始 YAML\n" + failure.details->io->summary);
  EXPECT_FALSE(failure_details(Error("plain")));
  // Details carried over the control protocol are found again.
  const FailureDetails carried{ApplyStage::health_check, std::nullopt};
  EXPECT_EQ(failure_details(Error("x").with_payload(carried)), carried);
}

TEST(DocumentStages, CodesAndLabels) {
  EXPECT_EQ(document_stage_code(DocumentStage::external_cleanup), "yaml_external_cleanup_failed");
  EXPECT_EQ(document_stage_label(DocumentStage::runtime_view, Language::english),
            "Could not view the runtime YAML");
  EXPECT_EQ(rollback_outcome_message(RollbackOutcome::files_and_runtime_failed, Language::chinese),
            "配置文件和原运行配置均恢复失败，请导出诊断");
}

TEST(DocumentOutcome, Notices) {
  using namespace yaml_exchange;
  EXPECT_EQ(document_outcome_notice(reply::Valid{}, Language::chinese), "校验通过");
  EXPECT_EQ(document_outcome_notice(reply::Saved{"r"}, Language::english), "Applied");
  EXPECT_EQ(document_outcome_notice(reply::ExternalSaved{"r", true}, Language::chinese), "已应用");
  EXPECT_EQ(document_outcome_notice(reply::ExternalSaved{"r", false}, Language::english),
            "Applied. The external editing session is still open.");
  EXPECT_EQ(document_outcome_notice(reply::ExternalSaved{"r", false}, Language::chinese),
            "已应用，外部编辑仍打开");
  EXPECT_FALSE(document_outcome_notice(reply::ExternalUnchanged{}, Language::chinese));
}

}  // namespace
}  // namespace vantrell::core
