#pragma once

// How the YAML document view reports its actions: a failed action becomes a
// `DocumentFailure` (the action that failed and what the error carries: the
// place of a YAML syntax error, the failed apply step with its I/O failure,
// the outcome of the rollback, or one of the known messages), from which come
// the two-line message the user sees and the diagnostic event kept for
// support; a successful action yields a short notice.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "client-core/codec/json_value.hpp"
#include "client-core/config/documents.hpp"
#include "client-core/error/error.hpp"
#include "client-core/i18n/language.hpp"
#include "client-core/yaml_exchange/yaml_reply.hpp"

namespace vantrell::core {

// The action of the document view that failed.
enum class DocumentStage : std::uint8_t {
  override_open,      // "yaml_override_open_failed"
  original_read,      // "yaml_original_read_failed"
  runtime_view,       // "yaml_runtime_view_failed"
  source_navigation,  // "yaml_source_navigation_failed"
  override_check,     // "yaml_override_check_failed"
  override_apply,     // "yaml_override_apply_failed"
  external_open,      // "yaml_external_open_failed"
  external_read,      // "yaml_external_read_failed"
  external_cleanup,   // "yaml_external_cleanup_failed"
};

std::string_view document_stage_code(DocumentStage stage);
// "无法打开全局覆写" / "Could not open the global override", ...
std::string_view document_stage_label(DocumentStage stage, Language language);

// The user's text of a rollback outcome in `language`.
std::string_view rollback_outcome_message(RollbackOutcome outcome, Language language);

struct DocumentFailure {
  std::optional<SyntaxLocation> location;
  std::optional<FailureDetails> details;
  std::optional<std::string> known;  // the error's message, when it is a known one
  std::optional<RollbackOutcome> rollback;
  DocumentStage stage = DocumentStage::override_open;

  friend bool operator==(const DocumentFailure&, const DocumentFailure&) = default;
};

// The I/O part of an error: the stage and I/O failure of a failed apply
// (`ApplyFailure`) in its chain, or the details a control reply carried, else
// the first system I/O error of the chain without a stage; none otherwise.
std::optional<FailureDetails> failure_details(const Error& error);

// The failure of `stage` from `error`: the top message kept when it is one
// of the known messages; the place of a YAML syntax error, the rollback
// outcome and the details found in the chain.
DocumentFailure document_failure(DocumentStage stage, const Error& error);

// The stage's label, a line feed, and the first of: the rollback outcome
// (after the apply step's text and " · " when that is known), the syntax
// error's place, the known message, the I/O failure's summary, the hint to
// look at the view. Never fails.
std::string document_failure_message(const DocumentFailure& failure, Language language);

// A rollback happened and did not restore everything.
bool recovery_failed(const DocumentFailure& failure);

// What the support record of a failure holds: the Chinese message, whether
// it is critical (recovery_failed), and the details object ("code",
// "recovery", "location", "failed_stage", "io_kind", "os_code", each only
// when present). The application controller turns it into its support event.
struct DocumentFailureEvent {
  std::string message;
  bool critical = false;
  JsonValue details;
};

DocumentFailureEvent document_failure_event(const DocumentFailure& failure);

// The notice after a successful action: "校验通过" for `valid`, "已应用" for
// `saved` and a closed external session, "已应用，外部编辑仍打开" for an
// external save whose session is still open; none for any other reply.
std::optional<std::string_view> document_outcome_notice(const yaml_exchange::Reply& reply,
                                                        Language language);

}  // namespace vantrell::core
