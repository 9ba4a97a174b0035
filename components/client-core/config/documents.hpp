#pragma once

// The records around the YAML documents that clients edit and apply: the
// global override document a client is shown (`OverrideDocument`) and the
// change it sends back (`Change`), and the records that describe a failed
// configuration apply: which step failed (`ApplyStage`), the I/O failure
// behind it (`IoFailure`), both together (`FailureDetails`) and what the
// rollback after it achieved (`RollbackOutcome`).
//
// Every field is always written; an unset optional field is written as null.
// Unknown keys are skipped on reading.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

#include "client-core/codec/json.hpp"
#include "client-core/error/error.hpp"
#include "client-core/error/io_kind.hpp"

namespace vantrell::core {

// The text of `merge.yaml` with the state a client must send back to save it.
// JSON name "Document".
struct OverrideDocument {
  std::string text;      // empty when the file does not exist
  bool enabled = false;  // `global_override_enabled` when the document was read
  std::string revision;  // sha256_hex(text)

  friend bool operator==(const OverrideDocument&, const OverrideDocument&) = default;
};

// A proposed override: the new text and enabled state, and the revision and
// enabled state its writer last read.
struct Change {
  std::string text;
  bool enabled = false;
  std::string revision;
  bool expected_enabled = false;

  friend bool operator==(const Change&, const Change&) = default;
};

// The step of a configuration apply that failed.
enum class ApplyStage : std::uint8_t { reload, health_check, commit };
using FailedStage = ApplyStage;

// What restoring the previous state after a failed apply achieved.
enum class RollbackOutcome : std::uint8_t {
  restored = 0,
  files_failed = 1,
  runtime_failed = 2,
  files_and_runtime_failed = 3,
};
using RestoreOutcome = RollbackOutcome;

// A system I/O failure: the name of its kind ("NotFound", "PermissionDenied",
// ...), the OS error number when there is one, and its text.
struct IoFailure {
  std::string kind;
  std::optional<std::int32_t> os_code;
  std::string summary;

  friend bool operator==(const IoFailure&, const IoFailure&) = default;
};

struct FailureDetails {
  std::optional<ApplyStage> stage;
  std::optional<IoFailure> io;

  friend bool operator==(const FailureDetails&, const FailureDetails&) = default;
};

// Where a YAML document has a syntax error. Also the payload of the error of
// a global override that does not read as YAML, so that the error keeps its
// kind when it crosses the control protocol.
struct SyntaxLocation {
  std::uint64_t line = 0;
  std::uint64_t column = 0;

  friend bool operator==(const SyntaxLocation&, const SyntaxLocation&) = default;
};

// What went wrong in a YAML operation, as a control reply carries it: the
// outcome of the restore after a failed apply, or the place of a syntax
// error. Written as a one-member object ({"recovery":"restored"},
// {"syntax":{"line":3,"column":7}}).
using YamlError = std::variant<RollbackOutcome, SyntaxLocation>;

// "全局覆写 YAML 格式错误 · " + line + ":" + column.
std::string syntax_location_text(const SyntaxLocation& location);

// The message of the details: the stage's text, else the summary of the I/O
// failure, else "YAML 操作失败".
std::string failure_details_text(const FailureDetails& details);

// "内核重载失败", "重载后的内核健康检查失败", "配置写入失败".
std::string_view apply_stage_text(ApplyStage stage);

// The Chinese message of an outcome, its text form wherever it stands as the
// message of an error ("配置提交失败，已恢复旧配置与订阅信息", ...).
std::string_view rollback_outcome_text(RollbackOutcome outcome);

// The first system I/O error in the chain of `error` (an error made from an
// errno value or a std::error_code): its kind name, OS error number and the
// text of the error that carries it. None when the chain holds none.
std::optional<IoFailure> io_failure_of(const Error& error);

}  // namespace vantrell::core

namespace vantrell::core::codec {

template <>
struct RecordDescription<OverrideDocument> {
  static constexpr std::string_view name = "Document";
  static constexpr auto fields = std::make_tuple(field<&OverrideDocument::text>("text"),
                                                 field<&OverrideDocument::enabled>("enabled"),
                                                 field<&OverrideDocument::revision>("revision"));
};

template <>
struct RecordDescription<Change> {
  static constexpr std::string_view name = "Change";
  static constexpr auto fields = std::make_tuple(
      field<&Change::text>("text"), field<&Change::enabled>("enabled"),
      field<&Change::revision>("revision"), field<&Change::expected_enabled>("expected_enabled"));
};

template <>
struct EnumDescription<ApplyStage> {
  static constexpr std::string_view name = "FailedStage";
  static constexpr std::array<std::string_view, 3> spellings{"reload", "health_check", "commit"};
};

template <>
struct EnumDescription<RollbackOutcome> {
  static constexpr std::string_view name = "RestoreOutcome";
  static constexpr std::array<std::string_view, 4> spellings{
      "restored", "files_failed", "runtime_failed", "files_and_runtime_failed"};
};

template <>
struct RecordDescription<IoFailure> {
  static constexpr std::string_view name = "IoFailure";
  static constexpr auto fields =
      std::make_tuple(field<&IoFailure::kind>("kind"), field<&IoFailure::os_code>("os_code"),
                      field<&IoFailure::summary>("summary"));
};

template <>
struct RecordDescription<FailureDetails> {
  static constexpr std::string_view name = "FailureDetails";
  static constexpr auto fields =
      std::make_tuple(field<&FailureDetails::stage>("stage"), field<&FailureDetails::io>("io"));
};

template <>
struct RecordDescription<SyntaxLocation> {
  static constexpr std::string_view name = "SyntaxLocation";
  static constexpr auto fields =
      std::make_tuple(field<&SyntaxLocation::line, CountKind>("line"),
                      field<&SyntaxLocation::column, CountKind>("column"));
};

template <>
struct UnionDescription<YamlError> {
  static constexpr std::string_view name = "YamlError";
  static constexpr UnionForm form = UnionForm::external;
  static constexpr auto variants = std::make_tuple(newtype_variant<RollbackOutcome>("recovery"),
                                                   newtype_variant<SyntaxLocation>("syntax"));
};

}  // namespace vantrell::core::codec
