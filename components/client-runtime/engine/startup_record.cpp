#include "client-runtime/engine/startup_record.hpp"

#include <cerrno>
#include <system_error>

#include "client-core/controller/api_error.hpp"
#include "client-core/error/io_kind.hpp"
#include "client-core/runtime/route_entry.hpp"
#include "client-core/storage/files.hpp"
#include "client-runtime/engine/engine.hpp"
#include "client-runtime/engine/time_limit.hpp"

#ifndef VANTRELL_VERSION
#error "VANTRELL_VERSION must be defined by the build"
#endif

namespace vantrell::runtime {

namespace {

std::uint64_t whole_ms(StartupRecord::Clock::duration d) {
  if (d.count() < 0) return 0;
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

StartupCleanup cleanup_of(const core::Result<void>& stop) {
  if (stop) return StartupCleanup{std::nullopt, "succeeded"};
  return StartupCleanup{error_cause(stop.error()), "failed"};
}

}  // namespace

core::Error network_stage_error(core::Error cause, std::string stage, std::string message) {
  return std::move(cause).context(std::move(message)).with_payload(NetworkStage{std::move(stage)});
}

std::string now_rfc3339() {
  return core::rfc3339_utc(std::chrono::system_clock::now());
}

StartupRecord new_startup_record(const core::Settings& settings, bool restore_network) {
  StartupRecord record;
  record.started_at = now_rfc3339();
  record.start = StartupRecord::Clock::now();
  record.stage_start = record.start;
  record.restore_network = restore_network;
  record.claude_protection = settings.claude_protection.has_value();
  record.saved_proxy_mode = settings.proxy_mode;
  return record;
}

void finish_stage(StartupRecord& record) {
  auto now = StartupRecord::Clock::now();
  record.stages.push_back(StageEntry{whole_ms(now - record.stage_start), record.current_stage,
                                     whole_ms(record.stage_start - record.start)});
}

void record_stage(StartupRecord& record, std::string stage) {
  finish_stage(record);
  record.current_stage = std::move(stage);
  record.stage_start = StartupRecord::Clock::now();
}

void record_controller_check(StartupRecord& record, std::string check_stage,
                             const core::Error* error) {
  ++record.controller_checks;
  if (error)
    record.last_failed_controller_check =
        ControllerCheckFailure{error_cause(*error), std::move(check_stage)};
}

void record_process_exit(StartupRecord& record, const WaitStatus& status) {
  // From the raw status word: a normal exit has the low seven bits 0 and its
  // code in bits 8-15; a signal is the low seven bits when 1 to 126.
  ProcessExit exit;
  int low = status.raw & 0x7F;
  if (low == 0) exit.code = (status.raw >> 8) & 0xFF;
  if (low >= 1 && low <= 126) exit.signal = low;
  record.process_exit = exit;
}

void record_cleanup(StartupRecord& record, const core::Result<void>& stop) {
  record.cleanup = cleanup_of(stop);
}

StartupCause error_cause(const core::Error& error) {
  StartupCause cause;
  if (const auto* io = error.payload<std::error_code>()) {
    bool os = io->category() == std::generic_category() || io->category() == std::system_category();
    cause.io_kind = std::string(core::io_error_kind_name(*io));
    if (os) cause.os_code = io->value();
  }
  if (const auto* status = error.payload<core::controller::ControllerStatusError>())
    cause.http_status = status->status;
  cause.explicit_timeout = is_time_limit_expiry(error) || cause.io_kind == "TimedOut";
  if (const auto* stage = error.payload<NetworkStage>()) cause.network_stage = stage->stage;
  // Every node, not only the first that carries a transport kind: a retried
  // read keeps the first attempt's kind on top of the retry's.
  for (const core::Error* e = &error; e && !cause.explicit_timeout; e = e->cause()) {
    const auto* kind = core::controller::transport_failure(*e);
    if (kind && *kind == core::controller::TransportFailure::timeout) cause.explicit_timeout = true;
  }
  return cause;
}

core::JsonValue error_cause_json(const core::Error& error) {
  auto value = core::to_json_value(error_cause(error));
  return value ? std::move(*value) : core::JsonValue();
}

StartupFile startup_file(const StartupRecord& record, const core::Result<void>& result,
                         const std::vector<std::string>& program_args) {
  StartupFile file;
  file.background_requested = has_argument(program_args, "--background");
  file.update_restart = has_argument(program_args, "--update-result");
  if (!result) {
    file.cause = error_cause(result.error());
    file.failed_stage = record.current_stage;
  }
  file.claude_protection = record.claude_protection;
  file.cleanup = record.cleanup;
  file.controller_checks = record.controller_checks;
  file.elapsed_ms = whole_ms(StartupRecord::Clock::now() - record.start);
  file.last_failed_controller_check = record.last_failed_controller_check;
  file.process_exit = record.process_exit;
  file.restore_network = record.restore_network;
  file.saved_proxy_mode = record.saved_proxy_mode;
  file.stages = record.stages;
  file.started_at = record.started_at;
  file.state = result ? "succeeded" : "failed";
  file.version = VANTRELL_VERSION;
  return file;
}

std::string startup_file_json(const StartupFile& file) {
  // Through a JsonValue, whose objects hold their members by name, so that
  // every object of the record is written in ascending byte order.
  auto value = core::to_json_value(file);
  if (!value) return "{}";
  auto text = core::encode_json(*value);
  return text ? std::move(*text) : std::string("{}");
}

core::Result<StartupFile> read_startup_file(std::string_view text) {
  auto file = core::decode_json<StartupFile>(text);
  if (!file) return core::fail(file.error().text());
  return std::move(*file);
}

core::Result<void> write_startup_files(const std::filesystem::path& data_dir,
                                       const std::string& json, bool failed) {
  core::Result<void> failure_write;
  if (failed) failure_write = core::write_file_atomic(data_dir / kStartupFailureFile, json);
  core::Result<void> main_write = core::write_file_atomic(data_dir / kStartupRecordFile, json);
  if (!failure_write) return failure_write;
  return main_write;
}

namespace {

struct WriteStartupFiles {
  std::filesystem::path data_dir;
  std::string json;
  bool failed;
  core::Result<void> operator()() const { return write_startup_files(data_dir, json, failed); }
};

}  // namespace

boost::asio::awaitable<void> record_core_startup(Engine& engine, StartupRecord& record,
                                                 const core::Result<void>& result) {
  finish_stage(record);
  StartupFile file = startup_file(record, result, engine.program_args);
  WriteStartupFiles job{engine.data_dir, startup_file_json(file), !result.has_value()};
  core::Result<void> written = co_await core::run_blocking(engine.pool, std::move(job));
  if (!written) client_line(engine, "无法保存内核启动诊断记录");
}

}  // namespace vantrell::runtime
