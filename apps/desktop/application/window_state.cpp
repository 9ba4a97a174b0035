#include "desktop/application/window_state.hpp"

#include <fmt/format.h>

#include "client-core/storage/files.hpp"

namespace vantrell::desktop {

namespace {

std::string_view json_bool(bool value) {
  return value ? "true" : "false";
}

}  // namespace

std::string window_state_json(const WindowState& state) {
  std::string out = fmt::format(R"({{"width":{},"height":{})", state.width, state.height);
  if (state.position)
    out += fmt::format(R"(,"position":[{},{}])", state.position->first, state.position->second);
  out += fmt::format(R"(,"nodes_list":{},"profiles_list":{}}})", json_bool(state.nodes_list),
                     json_bool(state.profiles_list));
  return out;
}

core::Result<void> write_window_state_file(const std::filesystem::path& path,
                                           const WindowState& state) {
  return core::write_file_atomic(path, window_state_json(state));
}

boost::asio::awaitable<core::Result<void>> save_window_state(
    std::shared_ptr<WindowStateStore> store, core::BlockingPool& pool) {
  if (store->file.empty()) co_return core::Result<void>{};
  co_await store->lock.lock();
  struct Unlock {
    core::AsyncLock& lock;
    ~Unlock() { lock.unlock(); }
  } unlock{store->lock};
  for (;;) {
    WindowState copy;
    {
      const std::lock_guard guard(store->mutex);
      if (store->saved == store->state) co_return core::Result<void>{};
      copy = store->state;
    }
    auto job = [path = store->file, copy] { return write_window_state_file(path, copy); };
    core::Result<void> written = co_await core::run_blocking(pool, std::move(job));
    if (!written) co_return written;
    const std::lock_guard guard(store->mutex);
    store->saved = copy;
  }
}

}  // namespace vantrell::desktop
