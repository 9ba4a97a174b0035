#include "client-core/config/documents.hpp"

#include <cerrno>
#include <limits>

#include <fmt/format.h>

namespace vantrell::core {

std::string_view apply_stage_text(ApplyStage stage) {
  switch (stage) {
    case ApplyStage::reload:
      return "内核重载失败";
    case ApplyStage::health_check:
      return "重载后的内核健康检查失败";
    case ApplyStage::commit:
      return "配置写入失败";
  }
  return {};
}

std::string_view rollback_outcome_text(RollbackOutcome outcome) {
  switch (outcome) {
    case RollbackOutcome::restored:
      return "配置提交失败，已恢复旧配置与订阅信息";
    case RollbackOutcome::files_failed:
      return "配置文件恢复失败，请导出诊断并检查配置状态";
    case RollbackOutcome::runtime_failed:
      return "原运行配置恢复失败，请检查内核运行状态";
    case RollbackOutcome::files_and_runtime_failed:
      return "配置文件和原运行配置均恢复失败，请导出诊断";
  }
  return {};
}

std::string syntax_location_text(const SyntaxLocation& location) {
  return fmt::format("全局覆写 YAML 格式错误 · {}:{}", location.line, location.column);
}

std::string failure_details_text(const FailureDetails& details) {
  if (details.stage) return std::string(apply_stage_text(*details.stage));
  if (details.io) return details.io->summary;
  return "YAML 操作失败";
}

std::optional<IoFailure> io_failure_of(const Error& error) {
  for (const Error* e = &error; e; e = e->cause()) {
    const auto* code = e->payload<std::error_code>();
    if (!code) return std::nullopt;
    // payload() also looks further down the chain: the node that carries the
    // code is the one whose cause no longer finds the same payload.
    if (e->cause() && e->cause()->payload<std::error_code>() == code) continue;
    IoFailure failure{.kind = std::string(io_error_kind_name(*code)),
                      .os_code = std::nullopt,
                      .summary = e->message()};
    const bool os =
        code->category() == std::generic_category() || code->category() == std::system_category();
    if (os && code->value() >= 0 && code->value() <= std::numeric_limits<std::int32_t>::max()) {
      failure.os_code = static_cast<std::int32_t>(code->value());
    }
    return failure;
  }
  return std::nullopt;
}

}  // namespace vantrell::core
