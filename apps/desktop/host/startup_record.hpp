#pragma once

// Keeping the start-up record on disk: `desktop-startup.json` is rewritten
// after every change by one background worker (the host loop only replaces
// the document to write), and the previous run's record is kept once as
// `desktop-startup.previous.json`. The record itself lives in the
// application state (application.hpp).

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "client-core/async/blocking_pool.hpp"
#include "client-core/codec/json_value.hpp"
#include "client-core/error/error.hpp"
#include "desktop/application/application.hpp"

namespace vantrell::desktop {

inline constexpr char kStartupRecordFile[] = "desktop-startup.json";
inline constexpr char kPreviousStartupRecordFile[] = "desktop-startup.previous.json";
// A previous record longer than this is not copied.
inline constexpr std::uint64_t kPreviousStartupRecordLimit = 262144;

// Shared between the host loop and the worker; each part under its lock,
// held only to copy or replace a value.
struct StartupRecordWriter {
  std::mutex document_mutex;
  core::JsonValue latest{};
  std::mutex error_mutex;
  // "startup_record_write_failed" or "startup_record_worker_failed".
  std::optional<std::string> persistence_error{};
  WakeSignal wake;
};

// The facts that are the host's rather than the application's.
struct HostStateFacts {
  bool core_ready = false;
  bool window_opening = false;
};

// {"core_ready", "core_running", "exiting", "tray_error", "tray_initialization",
//  "tray_state", "window_opening", "window_visible"}.
core::JsonValue host_state_object(const Application& app, const HostStateFacts& facts);

// The whole document: the facts plus "status", "events", "discarded_events"
// and "persistence_error".
core::JsonValue startup_record_document(const StartupRecord& record,
                                        const StartupRecordWriter* writer);

// Hands the current document to the worker (nothing without a writer).
void persist_startup_record(const StartupRecord& record, StartupRecordWriter* writer);

// Records "state_changed" {source, state} when the host state object differs
// from the last one recorded; true when it did.
bool record_host_state(Application& app, const HostStateFacts& facts, std::string_view source);

// The blocking write: the previous run's record copied first when `rotate`
// and the file there is recognisably one (regular file, at most 262144
// bytes, schema 1, kind "desktop_startup"), then the document with two-space
// indentation.
core::Result<void> write_startup_record_file(const std::filesystem::path& data_dir,
                                             const core::JsonValue& document, bool rotate);

// Writes the latest document after every wake-up, one write at a time; the
// first write rotates. Runs until the program ends.
boost::asio::awaitable<void> run_startup_record_worker(std::filesystem::path data_dir,
                                                       std::shared_ptr<StartupRecordWriter> writer,
                                                       core::BlockingPool* pool);

}  // namespace vantrell::desktop
