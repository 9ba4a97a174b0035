#include "desktop/host/startup_record.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <exception>

#include "client-core/codec/json.hpp"
#include "client-core/storage/file_descriptor.hpp"
#include "client-core/storage/files.hpp"

namespace vantrell::desktop {

namespace {

// The previous record's bytes when the file is recognisably a start-up
// record; none otherwise (nothing is copied then).
std::optional<std::string> previous_record(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  core::FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return std::nullopt;
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  auto bytes = core::read_fd_limited(fd.get(), kPreviousStartupRecordLimit + 1);
  if (!bytes || bytes->size() > kPreviousStartupRecordLimit) return std::nullopt;
  auto parsed = core::parse_json_value(*bytes);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const core::JsonValue* schema = parsed->find("schema");
  const core::JsonValue* kind = parsed->find("kind");
  if (!schema || !schema->is_unsigned() || schema->as_unsigned() != 1) return std::nullopt;
  if (!kind || !kind->is_string() || kind->as_string() != "desktop_startup") return std::nullopt;
  return std::move(*bytes);
}

}  // namespace

core::JsonValue host_state_object(const Application& app, const HostStateFacts& facts) {
  core::JsonValue::Object state;
  state.emplace("core_ready", facts.core_ready);
  state.emplace("core_running", app.core_running);
  state.emplace("exiting", app.quitting);
  state.emplace("tray_error",
                app.tray_error ? core::JsonValue(*app.tray_error) : core::JsonValue());
  state.emplace("tray_initialization", app.tray_startup_record);
  state.emplace("tray_state", app.tray            ? "created"
                              : app.tray_starting ? "initializing"
                              : app.tray_error    ? "failed"
                                                  : "not_started");
  state.emplace("window_opening", facts.window_opening);
  state.emplace("window_visible", app.window_shown);
  return state;
}

core::JsonValue startup_record_document(const StartupRecord& record,
                                        const StartupRecordWriter* writer) {
  core::JsonValue::Object document =
      record.facts.is_object() ? record.facts.as_object() : core::JsonValue::Object{};
  document.insert_or_assign("status", record.status);
  document.insert_or_assign("events",
                            core::JsonValue::Array(record.events.begin(), record.events.end()));
  document.insert_or_assign("discarded_events", record.discarded_events);
  core::JsonValue error;
  if (writer) {
    const std::lock_guard lock(const_cast<StartupRecordWriter*>(writer)->error_mutex);
    if (writer->persistence_error) error = *writer->persistence_error;
  }
  document.insert_or_assign("persistence_error", std::move(error));
  return document;
}

void persist_startup_record(const StartupRecord& record, StartupRecordWriter* writer) {
  if (!writer) return;
  core::JsonValue document = startup_record_document(record, writer);
  {
    const std::lock_guard lock(writer->document_mutex);
    writer->latest = std::move(document);
  }
  writer->wake.raise();
}

bool record_host_state(Application& app, const HostStateFacts& facts, std::string_view source) {
  core::JsonValue state = host_state_object(app, facts);
  if (app.startup_record.status == state) return false;
  app.startup_record.status = state;
  core::JsonValue::Object detail;
  detail.emplace("source", std::string(source));
  detail.emplace("state", std::move(state));
  record_startup_event(app.startup_record, "state_changed", std::move(detail));
  return true;
}

core::Result<void> write_startup_record_file(const std::filesystem::path& data_dir,
                                             const core::JsonValue& document, bool rotate) {
  const std::filesystem::path path = data_dir / kStartupRecordFile;
  if (rotate) {
    if (auto previous = previous_record(path)) {
      auto copied = core::write_file_atomic(data_dir / kPreviousStartupRecordFile, *previous);
      if (!copied) return copied;
    }
  }
  auto text = core::encode_json_pretty(document);
  if (!text) return core::fail("无法生成启动记录");
  return core::write_file_atomic(path, *text);
}

boost::asio::awaitable<void> run_startup_record_worker(std::filesystem::path data_dir,
                                                       std::shared_ptr<StartupRecordWriter> writer,
                                                       core::BlockingPool* pool) {
  bool rotate = true;
  for (;;) {
    core::JsonValue copy;
    {
      const std::lock_guard lock(writer->document_mutex);
      copy = writer->latest;
    }
    auto job = [&data_dir, &copy, rotate]() -> std::optional<core::Result<void>> {
      try {
        return write_startup_record_file(data_dir, copy, rotate);
      } catch (const std::exception&) {
        return std::nullopt;
      }
    };
    const std::optional<core::Result<void>> written = co_await core::run_blocking(*pool, job);
    {
      const std::lock_guard lock(writer->error_mutex);
      if (!written)
        writer->persistence_error = "startup_record_worker_failed";
      else if (!*written)
        writer->persistence_error = "startup_record_write_failed";
      else
        writer->persistence_error.reset();
    }
    rotate = false;
    co_await writer->wake.wait();
  }
}

}  // namespace vantrell::desktop
