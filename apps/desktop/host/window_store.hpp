#pragma once

// Reading `window-state.json` and keeping the store current from what the UI
// reports. The file is read once at start; every problem with it gives the
// default state silently, so a damaged file never stops the program. Writing
// is the store's save (application/window_state.hpp), always off the loop.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "client-core/error/error.hpp"
#include "desktop-protocol/messages/messages.hpp"
#include "desktop/application/window_state.hpp"

namespace vantrell::desktop {

// A file longer than this is not read.
inline constexpr std::uint64_t kWindowStateFileLimit = 1024;
// A position further out than this on either axis is not kept.
inline constexpr std::int64_t kWindowPositionLimit = 1'000'000;
inline constexpr float kMinimumWindowWidth = 800.0f;
inline constexpr float kMinimumWindowHeight = 450.0f;
inline constexpr float kMaximumWindowSide = 16384.0f;

// The size rounded (halves away from zero) when both values are finite and
// 800 <= width <= 16384, 450 <= height <= 16384.
std::optional<std::pair<std::uint16_t, std::uint16_t>> validate_window_size(float width,
                                                                            float height);

// The state the file's text describes, or none when it is invalid in any way
// (duplicate key, wrong type or range, missing size, invalid size).
std::optional<WindowState> parse_window_state(std::string_view text);

// A store with its state also taken as saved. An empty path: no data
// directory, nothing is ever written.
std::shared_ptr<WindowStateStore> new_window_state_store(std::filesystem::path path,
                                                         WindowState state);

// The store of `data_dir` (the file read if it is there and valid, else the
// default state), or the data directory's error when it is given one.
core::Result<std::shared_ptr<WindowStateStore>> load_window_state(
    const core::Result<std::filesystem::path>& data_dir);

std::pair<float, float> current_window_size(WindowStateStore& store);
std::optional<std::pair<std::int32_t, std::int32_t>> current_window_position(
    WindowStateStore& store);
bool window_state_dirty(WindowStateStore& store);

// Stores a reported size unless the window is maximized or in another special
// state, or the size is invalid. True when the stored size changed.
bool record_window_size(WindowStateStore& store, bool maximized, bool state_flag, float width,
                        float height);

// Takes the two layout flags and the normal window's position from a view
// state. `special` is true while the window is maximized, full screen or in
// the UI's further state: its position is then not remembered, and the view
// kept for the next launch gets the store's position instead. True when the
// stored state changed.
bool record_view_into_store(WindowStateStore& store, protocol::ViewState& view, bool special);

}  // namespace vantrell::desktop
