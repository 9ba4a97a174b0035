#include "client-core/config/document_failure.hpp"

#include <array>

#include <fmt/format.h>

#include "client-core/config/runtime_config.hpp"
#include "client-core/i18n/catalogue.hpp"
#include "client-core/yaml/yaml_events.hpp"

namespace vantrell::core {

namespace {

struct StageRow {
  std::string_view code;
  std::string_view chinese;
  std::string_view english;
};

constexpr std::array<StageRow, 9> kStages{{
    {"yaml_override_open_failed", "无法打开全局覆写", "Could not open the global override"},
    {"yaml_original_read_failed", "无法读取原始 YAML", "Could not read the original YAML"},
    {"yaml_runtime_view_failed", "无法查看运行 YAML", "Could not view the runtime YAML"},
    {"yaml_source_navigation_failed", "无法定位 YAML 内容", "Could not navigate the YAML document"},
    {"yaml_override_check_failed", "覆写校验失败", "Override validation failed"},
    {"yaml_override_apply_failed", "无法应用全局覆写", "Could not apply the global override"},
    {"yaml_external_open_failed", "无法启动外部编辑器", "Could not launch the external editor"},
    {"yaml_external_read_failed", "无法同步外部修改", "Could not sync external edits"},
    {"yaml_external_cleanup_failed", "已应用覆写，但无法清理外部编辑器临时文件",
     "The override was applied, but the external editor's temporary file could not be removed."},
}};

constexpr std::array<std::string_view, 4> kRollbackEnglish{
    "Could not commit the configuration. The previous configuration and subscription data were "
    "restored.",
    "Could not restore the configuration files. Export diagnostics and check the configuration "
    "state.",
    "Could not restore the previous runtime configuration. Check the core status.",
    "Could not restore the configuration files or the previous runtime configuration. Export "
    "diagnostics.",
};

constexpr std::array<std::string_view, 11> kKnownMessages{
    "订阅不存在",
    "行号必须大于零",
    "行号超出源码范围",
    "Claude 保护正在切换",
    "无法安全遮盖此 YAML 源码",
    "源码已变化，请重新打开",
    "无法按已保存设置生成运行 YAML",
    "设置已变更，请重新打开全局覆写",
    "全局覆写已被另一客户端修改，请刷新后重试",
    "内核拒绝全局覆写，请检查规则和规则集配置",
    "请先关闭 Claude 保护；保护期间锁定网络修改和更新",
};

const StageRow& row(DocumentStage stage) {
  const auto index = static_cast<std::size_t>(stage);
  return kStages[index < kStages.size() ? index : 0];
}

// The source views read profiles and runtime configurations, not the
// global override: their syntax errors are named for what was read.
bool about_global_override(DocumentStage stage) {
  return stage != DocumentStage::original_read && stage != DocumentStage::runtime_view &&
         stage != DocumentStage::source_navigation;
}

std::optional<SyntaxLocation> syntax_location_in(const Error& error) {
  if (const auto* location = error.payload<SyntaxLocation>()) return *location;
  if (const auto* read = error.payload<YamlReadError>(); read && read->has_position())
    return SyntaxLocation{read->mark.line, read->mark.column};
  return std::nullopt;
}

}  // namespace

std::string_view document_stage_code(DocumentStage stage) {
  return row(stage).code;
}

std::string_view document_stage_label(DocumentStage stage, Language language) {
  return language == Language::english ? row(stage).english : row(stage).chinese;
}

std::string_view rollback_outcome_message(RollbackOutcome outcome, Language language) {
  if (language == Language::chinese) return rollback_outcome_text(outcome);
  const auto index = static_cast<std::size_t>(outcome);
  return kRollbackEnglish[index < kRollbackEnglish.size() ? index : kRollbackEnglish.size() - 1];
}

std::optional<FailureDetails> failure_details(const Error& error) {
  if (const auto* failure = error.payload<ApplyFailure>())
    return FailureDetails{failure->stage, failure->io};
  if (const auto* carried = error.payload<FailureDetails>()) return *carried;
  if (auto io = io_failure_of(error)) return FailureDetails{std::nullopt, std::move(*io)};
  return std::nullopt;
}

DocumentFailure document_failure(DocumentStage stage, const Error& error) {
  DocumentFailure failure;
  failure.stage = stage;
  const std::string& message = error.message();
  for (std::string_view known : kKnownMessages) {
    if (message == known) {
      failure.known = message;
      break;
    }
  }
  failure.location = syntax_location_in(error);
  if (const auto* outcome = error.payload<RollbackOutcome>()) failure.rollback = *outcome;
  failure.details = failure_details(error);
  return failure;
}

std::string document_failure_message(const DocumentFailure& failure, Language language) {
  std::string out(document_stage_label(failure.stage, language));
  out += '\n';
  const std::optional<ApplyStage> applied =
      failure.details ? failure.details->stage : std::optional<ApplyStage>();
  if (failure.rollback) {
    if (applied) {
      out += localize_message(apply_stage_text(*applied), language);
      out += " · ";
    }
    out += rollback_outcome_message(*failure.rollback, language);
  } else if (failure.location) {
    const std::string_view label =
        about_global_override(failure.stage) ? "全局覆写 YAML 格式错误" : "YAML 配置格式错误";
    out += fmt::format("{} · {}:{}", localize_message(label, language), failure.location->line,
                       failure.location->column);
  } else if (failure.known) {
    out += localize_message(*failure.known, language);
  } else if (failure.details && failure.details->io) {
    out += failure.details->io->summary;
  } else {
    out += language == Language::english ? "See the message in the YAML view for details."
                                         : "具体原因见编辑器内的提示。";
  }
  return out;
}

bool recovery_failed(const DocumentFailure& failure) {
  return failure.rollback && *failure.rollback != RollbackOutcome::restored;
}

DocumentFailureEvent document_failure_event(const DocumentFailure& failure) {
  JsonValue::Object details;
  details.emplace("code", JsonValue(document_stage_code(failure.stage)));
  if (failure.rollback) {
    details.emplace(
        "recovery",
        JsonValue(codec::EnumDescription<RollbackOutcome>::spellings[static_cast<std::size_t>(
            *failure.rollback)]));
  }
  if (failure.location) {
    JsonValue::Object location;
    location.emplace("line", JsonValue(static_cast<std::uint64_t>(failure.location->line)));
    location.emplace("column", JsonValue(static_cast<std::uint64_t>(failure.location->column)));
    details.emplace("location", JsonValue(std::move(location)));
  }
  if (failure.details && failure.details->stage) {
    details.emplace(
        "failed_stage",
        JsonValue(codec::EnumDescription<ApplyStage>::spellings[static_cast<std::size_t>(
            *failure.details->stage)]));
  }
  if (failure.details && failure.details->io) {
    details.emplace("io_kind", JsonValue(failure.details->io->kind));
    if (failure.details->io->os_code)
      details.emplace("os_code",
                      JsonValue(static_cast<std::int64_t>(*failure.details->io->os_code)));
  }
  return DocumentFailureEvent{document_failure_message(failure, Language::chinese),
                              recovery_failed(failure), JsonValue(std::move(details))};
}

std::optional<std::string_view> document_outcome_notice(const yaml_exchange::Reply& reply,
                                                        Language language) {
  const bool english = language == Language::english;
  if (std::holds_alternative<yaml_exchange::reply::Valid>(reply))
    return english ? "Validation passed" : "校验通过";
  if (std::holds_alternative<yaml_exchange::reply::Saved>(reply))
    return english ? "Applied" : "已应用";
  if (const auto* saved = std::get_if<yaml_exchange::reply::ExternalSaved>(&reply)) {
    if (saved->closed) return english ? "Applied" : "已应用";
    return english ? "Applied. The external editing session is still open."
                   : "已应用，外部编辑仍打开";
  }
  return std::nullopt;
}

}  // namespace vantrell::core
