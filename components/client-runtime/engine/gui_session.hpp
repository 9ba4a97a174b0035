#pragma once

// The GUI session: while the desktop program runs its window and tray, it
// holds an exclusive lock on gui-session.lock and describes itself in
// gui-session.json ({"pid", "nonce"}). Other processes on the same data
// directory learn from the lock whether a GUI session is alive, and ask it
// to leave by writing its nonce into gui-exit; the GUI polls for that
// request. The nonce ties requests and clean-up to one session: a request
// for an earlier session is ignored, and a session never deletes a record
// that a later one has written.
//
// Keeping two desktop programs apart is desktop.lock's job; the desktop
// program takes that first.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "client-core/error/error.hpp"
#include "client-core/session/gui_session_record.hpp"
#include "client-core/storage/file_descriptor.hpp"

namespace vantrell::runtime {

inline constexpr char kGuiSessionLock[] = "gui-session.lock";
inline constexpr char kGuiSessionRecord[] = "gui-session.json";
inline constexpr char kGuiExitRequest[] = "gui-exit";
inline constexpr std::size_t kGuiSessionMaxBytes = 4096;

// The running session: holds the lock for as long as it lives. Dropping it
// deletes gui-session.json and gui-exit when the record is still this
// session's, then releases the lock (gui-session.lock itself stays).
class GuiSession {
 public:
  GuiSession(std::filesystem::path data_dir, std::string nonce, core::FileDescriptor lock_file);
  GuiSession(GuiSession&& other) noexcept = default;
  GuiSession& operator=(GuiSession&& other) noexcept;
  GuiSession(const GuiSession&) = delete;
  GuiSession& operator=(const GuiSession&) = delete;
  ~GuiSession();

  const std::string& nonce() const { return nonce_; }

 private:
  void release();

  std::filesystem::path data_dir_;
  std::string nonce_;
  core::FileDescriptor lock_file_;
};

// Takes the lock ("lock acquisition failed because the operation would
// block" when another process holds it, "lock acquisition failed due to I/O
// error" over any other lock failure), records {pid, fresh nonce}, deletes a
// stale gui-exit and registers the session for take_gui_exit_request (the
// first registration in the process wins).
core::Result<GuiSession> acquire_gui_session(const std::filesystem::path& data_dir);

// Whether a GUI session is alive: its pid, or none. The lock is tried for a
// moment when nobody holds it. An unreadable record of a locked session is
// the error.
core::Result<std::optional<std::uint32_t>> gui_session_lock(const std::filesystem::path& data_dir);

// The session record: none when there is none; "桌面运行状态无效" when it is
// over 4096 bytes, its pid is at most 1 or its nonce is not 36 bytes; the
// parser's error when it is not the record.
core::Result<std::optional<core::gui_session::Record>> read_gui_session(
    const std::filesystem::path& data_dir);

// Asks the live GUI session, if any, to exit: its nonce into gui-exit.
core::Result<void> request_gui_exit(const std::filesystem::path& data_dir);

// Whether this process's session has been asked to exit; the request is
// consumed. False when no session was acquired in this process.
bool take_gui_exit_request();

// The same for a given session: gui-exit holding exactly `nonce`.
bool take_gui_exit_request(const std::filesystem::path& data_dir, std::string_view nonce);

}  // namespace vantrell::runtime
