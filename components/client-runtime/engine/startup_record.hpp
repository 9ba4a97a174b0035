#pragma once

// The core start-up record: how the last start of the core went, for the
// diagnostics bundle only. Every start by a local engine fills one record
// stage by stage and writes it as `core-startup.json` in the data directory;
// a failed start also writes it as `core-startup.failure.json`, which so
// keeps the last failure. The record holds no error texts, addresses or
// secrets: only stage names, counts, codes and kinds.
//
// The file is one compact JSON object whose objects list their members in
// ascending byte order of the names; absent values are null, except
// "network_stage", which is left out when absent.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "client-core/codec/json.hpp"
#include "client-core/config/settings.hpp"
#include "client-core/error/error.hpp"
#include "client-runtime/process/child_process.hpp"

namespace vantrell::runtime {

struct Engine;

inline constexpr char kStartupRecordFile[] = "core-startup.json";
inline constexpr char kStartupFailureFile[] = "core-startup.failure.json";

// A network-mode restore step that failed after the core was up; carried
// under the step's message in the error chain.
struct NetworkStage {
  std::string stage;
  friend bool operator==(const NetworkStage&, const NetworkStage&) = default;
};

// The error of a failed network-mode restore step: `message` on top of
// `cause`, marked with the step name.
core::Error network_stage_error(core::Error cause, std::string stage, std::string message);

// An error described by kinds and codes only.
struct StartupCause {
  bool explicit_timeout = false;
  std::optional<std::uint16_t> http_status;
  std::optional<std::string> io_kind;
  std::optional<std::string> network_stage;  // left out when absent
  std::optional<std::int32_t> os_code;
  friend bool operator==(const StartupCause&, const StartupCause&) = default;
};

struct StageEntry {
  std::uint64_t elapsed_ms = 0;
  std::string stage;
  std::uint64_t start_ms = 0;
  friend bool operator==(const StageEntry&, const StageEntry&) = default;
};

struct ControllerCheckFailure {
  StartupCause cause;
  std::string stage;  // "version", "configs", "runtime_configuration", "direct_listener"
  friend bool operator==(const ControllerCheckFailure&, const ControllerCheckFailure&) = default;
};

struct ProcessExit {
  std::optional<std::int32_t> code;
  std::optional<std::int32_t> signal;
  friend bool operator==(const ProcessExit&, const ProcessExit&) = default;
};

struct StartupCleanup {
  std::optional<StartupCause> cause;  // left out when the stop succeeded
  std::string status;                 // "succeeded" or "failed"
  friend bool operator==(const StartupCleanup&, const StartupCleanup&) = default;
};

// The record as written.
struct StartupFile {
  bool background_requested = false;
  std::optional<StartupCause> cause;
  bool claude_protection = false;
  std::optional<StartupCleanup> cleanup;
  std::uint32_t controller_checks = 0;
  std::uint64_t elapsed_ms = 0;
  std::optional<std::string> failed_stage;
  std::optional<ControllerCheckFailure> last_failed_controller_check;
  std::optional<ProcessExit> process_exit;
  bool restore_network = false;
  core::ProxyMode saved_proxy_mode = core::ProxyMode::off;
  std::uint32_t schema = 1;
  std::vector<StageEntry> stages;
  std::string started_at;
  std::string state;  // "succeeded" or "failed"
  bool update_restart = false;
  std::string version;
  friend bool operator==(const StartupFile&, const StartupFile&) = default;
};

// The record while a start runs: owned by that one start.
struct StartupRecord {
  using Clock = std::chrono::steady_clock;

  std::string started_at;  // RFC 3339, UTC
  Clock::time_point start;
  std::vector<StageEntry> stages;  // closed stages, in order
  std::string current_stage = "prepare";
  Clock::time_point stage_start;
  std::uint32_t controller_checks = 0;
  std::optional<ControllerCheckFailure> last_failed_controller_check;
  std::optional<ProcessExit> process_exit;
  std::optional<StartupCleanup> cleanup;
  bool restore_network = false;
  bool claude_protection = false;
  core::ProxyMode saved_proxy_mode = core::ProxyMode::off;
};

// A record begun now in the stage "prepare".
StartupRecord new_startup_record(const core::Settings& settings, bool restore_network);
// Closes the current stage and begins `stage`.
void record_stage(StartupRecord& record, std::string stage);
// Appends the current stage's entry (measured now); the stage stays current.
void finish_stage(StartupRecord& record);
// One readiness attempt; a failed one replaces the last failed check.
void record_controller_check(StartupRecord& record, std::string check_stage,
                             const core::Error* error);
void record_process_exit(StartupRecord& record, const WaitStatus& status);
// The outcome of stopping the core after a failed start.
void record_cleanup(StartupRecord& record, const core::Result<void>& stop);

StartupCause error_cause(const core::Error& error);
core::JsonValue error_cause_json(const core::Error& error);

// The record of a finished start; `program_args` are the program's own
// arguments.
StartupFile startup_file(const StartupRecord& record, const core::Result<void>& result,
                         const std::vector<std::string>& program_args);
// Compact JSON, members in ascending byte order.
std::string startup_file_json(const StartupFile& file);
core::Result<StartupFile> read_startup_file(std::string_view text);

// Writes `core-startup.failure.json` when `failed`, then always
// `core-startup.json`; the failure file's error if that write failed, else
// the main file's. Blocking.
core::Result<void> write_startup_files(const std::filesystem::path& data_dir,
                                       const std::string& json, bool failed);

// Closes the current stage, builds the record and writes it on the blocking
// pool. A write that fails only leaves "[客户端] 无法保存内核启动诊断记录" in
// the client log; the start's result is never changed.
boost::asio::awaitable<void> record_core_startup(Engine& engine, StartupRecord& record,
                                                 const core::Result<void>& result);

// The current time in RFC 3339 form, UTC.
std::string now_rfc3339();

}  // namespace vantrell::runtime

namespace vantrell::core::codec {

template <>
struct RecordDescription<runtime::StartupCause> {
  using T = runtime::StartupCause;
  static constexpr std::string_view name = "StartupCause";
  static constexpr auto fields =
      std::make_tuple(field<&T::explicit_timeout>("explicit_timeout"),
                      field<&T::http_status>("http_status"), field<&T::io_kind>("io_kind"),
                      field<&T::network_stage>("network_stage").omit_when(is_unset<std::string>),
                      field<&T::os_code>("os_code"));
};

template <>
struct RecordDescription<runtime::StageEntry> {
  using T = runtime::StageEntry;
  static constexpr std::string_view name = "StageEntry";
  static constexpr auto fields =
      std::make_tuple(field<&T::elapsed_ms>("elapsed_ms"), field<&T::stage>("stage"),
                      field<&T::start_ms>("start_ms"));
};

template <>
struct RecordDescription<runtime::ControllerCheckFailure> {
  using T = runtime::ControllerCheckFailure;
  static constexpr std::string_view name = "ControllerCheckFailure";
  static constexpr auto fields =
      std::make_tuple(field<&T::cause>("cause"), field<&T::stage>("stage"));
};

template <>
struct RecordDescription<runtime::ProcessExit> {
  using T = runtime::ProcessExit;
  static constexpr std::string_view name = "ProcessExit";
  static constexpr auto fields =
      std::make_tuple(field<&T::code>("code"), field<&T::signal>("signal"));
};

template <>
struct RecordDescription<runtime::StartupCleanup> {
  using T = runtime::StartupCleanup;
  static constexpr std::string_view name = "StartupCleanup";
  static constexpr auto fields =
      std::make_tuple(field<&T::cause>("cause").omit_when(is_unset<runtime::StartupCause>),
                      field<&T::status>("status"));
};

template <>
struct RecordDescription<runtime::StartupFile> {
  using T = runtime::StartupFile;
  static constexpr std::string_view name = "StartupFile";
  static constexpr auto fields = std::make_tuple(
      field<&T::background_requested>("background_requested"), field<&T::cause>("cause"),
      field<&T::claude_protection>("claude_protection"), field<&T::cleanup>("cleanup"),
      field<&T::controller_checks>("controller_checks"), field<&T::elapsed_ms>("elapsed_ms"),
      field<&T::failed_stage>("failed_stage"),
      field<&T::last_failed_controller_check>("last_failed_controller_check"),
      field<&T::process_exit>("process_exit"), field<&T::restore_network>("restore_network"),
      field<&T::saved_proxy_mode>("saved_proxy_mode"), field<&T::schema>("schema"),
      field<&T::stages>("stages"), field<&T::started_at>("started_at"), field<&T::state>("state"),
      field<&T::update_restart>("update_restart"), field<&T::version>("version"));
};

}  // namespace vantrell::core::codec
