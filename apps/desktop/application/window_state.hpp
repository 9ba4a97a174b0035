#pragma once

// `window-state.json`: the main window's size, position and the UI's two
// list-or-grid choices, so that the next start opens the window as the user
// left it. The file is one compact JSON object with its members in a fixed
// order and no final line break, written atomically on the blocking pool.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "client-core/async/async_lock.hpp"
#include "client-core/async/blocking_pool.hpp"
#include "client-core/error/error.hpp"

namespace vantrell::desktop {

inline constexpr char kWindowStateFile[] = "window-state.json";

struct WindowState {
  std::uint16_t width = 950;
  std::uint16_t height = 700;
  std::optional<std::pair<std::int32_t, std::int32_t>> position{};
  bool nodes_list = false;
  bool profiles_list = false;

  friend bool operator==(const WindowState&, const WindowState&) = default;
};

// {"width":W,"height":H[,"position":[X,Y]],"nodes_list":B,"profiles_list":B}
std::string window_state_json(const WindowState& state);

// Writes the record to `path` with write_file_atomic. Blocking.
core::Result<void> write_window_state_file(const std::filesystem::path& path,
                                           const WindowState& state);

// The host's window-state record. `state` is this run's state and `saved`
// what the file holds as far as this run knows (none: unknown, so the first
// save writes); both are guarded by `mutex`, which is never held across a
// wait. `lock` serialises the saves. An empty `file` means there is no data
// directory: saves then succeed without writing.
struct WindowStateStore {
  explicit WindowStateStore(std::filesystem::path file, WindowState state = {})
      : file(std::move(file)), state(state) {}
  core::AsyncLock lock;
  std::filesystem::path file{};
  std::mutex mutex;
  WindowState state{};
  std::optional<WindowState> saved{};
};

// Takes the store's lock and writes copies of the state on the pool until
// the file holds the latest state (a change made during a write is written
// by the next pass); nothing is written when nothing changed.
boost::asio::awaitable<core::Result<void>> save_window_state(
    std::shared_ptr<WindowStateStore> store, core::BlockingPool& pool);

}  // namespace vantrell::desktop
