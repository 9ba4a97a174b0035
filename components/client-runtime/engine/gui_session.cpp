#include "client-runtime/engine/gui_session.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <system_error>
#include <utility>

#include "client-core/codec/json.hpp"
#include "client-core/storage/file_lock.hpp"
#include "client-core/storage/files.hpp"
#include "client-core/storage/uuid.hpp"

namespace vantrell::runtime {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kInvalidRecord = "桌面运行状态无效";

struct SessionSlot {
  std::mutex mutex;
  std::optional<std::pair<fs::path, std::string>> session;
};

SessionSlot& session_slot() {
  static SessionSlot slot;
  return slot;
}

void register_session(const fs::path& data_dir, const std::string& nonce) {
  SessionSlot& slot = session_slot();
  std::lock_guard lock(slot.mutex);
  if (!slot.session) slot.session.emplace(data_dir, nonce);
}

// Reads at most `limit` + 1 bytes of a file.
core::Result<std::string> read_small_file(const fs::path& path, std::size_t limit) {
  const core::FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!file.valid()) return std::unexpected(core::Error::from_errno(errno));
  return core::read_fd_up_to(file.get(), limit + 1);
}

}  // namespace

GuiSession::GuiSession(fs::path data_dir, std::string nonce, core::FileDescriptor lock_file)
    : data_dir_(std::move(data_dir)), nonce_(std::move(nonce)), lock_file_(std::move(lock_file)) {}

GuiSession& GuiSession::operator=(GuiSession&& other) noexcept {
  if (this != &other) {
    release();
    data_dir_ = std::move(other.data_dir_);
    nonce_ = std::move(other.nonce_);
    lock_file_ = std::move(other.lock_file_);
  }
  return *this;
}

GuiSession::~GuiSession() {
  release();
}

void GuiSession::release() {
  if (!lock_file_.valid()) return;
  auto record = read_gui_session(data_dir_);
  if (record && *record && (*record)->nonce == nonce_) {
    std::error_code ignored;
    fs::remove(data_dir_ / kGuiSessionRecord, ignored);
    fs::remove(data_dir_ / kGuiExitRequest, ignored);
  }
  lock_file_.reset();
}

core::Result<GuiSession> acquire_gui_session(const fs::path& data_dir) {
  const fs::path lock_path = data_dir / kGuiSessionLock;
  core::FileDescriptor file(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
  if (!file.valid()) return std::unexpected(core::Error::from_errno(errno));
  if (const int err = core::try_lock_exclusive(file.get()); err != 0) {
    if (err == EWOULDBLOCK)
      return core::fail("lock acquisition failed because the operation would block");
    return std::unexpected(
        core::Error::from_errno(err).context("lock acquisition failed due to I/O error"));
  }

  std::string nonce = core::new_uuid_v4().to_string();
  core::gui_session::Record record{static_cast<std::uint32_t>(::getpid()), nonce};
  auto text = core::encode_json(record);
  if (!text) return core::fail(text.error().text());
  if (auto written = core::write_file_atomic(data_dir / kGuiSessionRecord, *text); !written)
    return std::unexpected(std::move(written.error()));
  std::error_code ignored;
  fs::remove(data_dir / kGuiExitRequest, ignored);
  register_session(data_dir, nonce);
  return GuiSession(data_dir, std::move(nonce), std::move(file));
}

core::Result<std::optional<std::uint32_t>> gui_session_lock(const fs::path& data_dir) {
  const fs::path lock_path = data_dir / kGuiSessionLock;
  struct stat info {};
  if (::stat(lock_path.c_str(), &info) != 0) return std::optional<std::uint32_t>{};
  int refused = 0;
  {
    const core::FileDescriptor file(::open(lock_path.c_str(), O_RDWR | O_CLOEXEC));
    if (!file.valid()) return std::unexpected(core::Error::from_errno(errno));
    refused = core::try_lock_exclusive(file.get());
  }  // closing the file releases the probe's lock when it was granted
  if (refused == 0) return std::optional<std::uint32_t>{};
  auto record = read_gui_session(data_dir);
  if (!record) return std::unexpected(std::move(record.error()));
  if (!*record) return std::optional<std::uint32_t>{};
  return std::optional<std::uint32_t>((*record)->pid);
}

core::Result<std::optional<core::gui_session::Record>> read_gui_session(const fs::path& data_dir) {
  const fs::path path = data_dir / kGuiSessionRecord;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::optional<core::gui_session::Record>{};
  auto bytes = read_small_file(path, kGuiSessionMaxBytes);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  if (bytes->size() > kGuiSessionMaxBytes) return core::fail(std::string(kInvalidRecord));
  auto record = core::decode_json<core::gui_session::Record>(*bytes);
  if (!record)
    return std::unexpected(core::Error(record.error().text()).with_payload(record.error()));
  if (record->pid <= 1 || record->nonce.size() != 36)
    return core::fail(std::string(kInvalidRecord));
  return std::optional<core::gui_session::Record>(std::move(*record));
}

core::Result<void> request_gui_exit(const fs::path& data_dir) {
  auto active = gui_session_lock(data_dir);
  if (!active) return std::unexpected(std::move(active.error()));
  if (!*active) return {};
  auto record = read_gui_session(data_dir);
  if (!record) return std::unexpected(std::move(record.error()));
  if (!*record) return {};
  return core::write_file_atomic(data_dir / kGuiExitRequest, (*record)->nonce);
}

bool take_gui_exit_request(const fs::path& data_dir, std::string_view nonce) {
  auto bytes = read_small_file(data_dir / kGuiExitRequest, kGuiSessionMaxBytes);
  if (!bytes || *bytes != nonce) return false;
  std::error_code ignored;
  fs::remove(data_dir / kGuiExitRequest, ignored);
  return true;
}

bool take_gui_exit_request() {
  std::optional<std::pair<fs::path, std::string>> session;
  {
    SessionSlot& slot = session_slot();
    std::lock_guard lock(slot.mutex);
    session = slot.session;
  }
  if (!session) return false;
  return take_gui_exit_request(session->first, session->second);
}

}  // namespace vantrell::runtime
