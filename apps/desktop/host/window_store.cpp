#include "desktop/host/window_store.hpp"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <set>

#include "client-core/codec/json.hpp"
#include "client-core/storage/files.hpp"

namespace vantrell::desktop {

namespace {

std::optional<std::uint16_t> size_field(const core::JsonValue& value) {
  if (!value.is_unsigned() || value.as_unsigned() > std::numeric_limits<std::uint16_t>::max())
    return std::nullopt;
  return static_cast<std::uint16_t>(value.as_unsigned());
}

std::optional<std::int32_t> coordinate(const core::JsonValue& value) {
  std::int64_t v = 0;
  if (value.is_unsigned()) {
    if (value.as_unsigned() > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
      return std::nullopt;
    v = static_cast<std::int64_t>(value.as_unsigned());
  } else if (value.is_signed()) {
    v = value.as_signed();
    if (v < std::numeric_limits<std::int32_t>::min()) return std::nullopt;
  } else {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(v);
}

// The value reader keeps one member per key; the file must not name a key
// twice, so the object's own keys are checked on the text (which the reader
// has already found to be valid JSON).
bool keys_unique(std::string_view text) {
  std::set<std::string, std::less<>> keys;
  int depth = 0;
  bool expect_key = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      std::size_t end = i + 1;
      while (end < text.size() && text[end] != '"')
        end += text[end] == '\\' ? 2 : 1;
      if (depth == 1 && expect_key && !keys.emplace(text.substr(i + 1, end - i - 1)).second)
        return false;
      expect_key = false;
      i = end;
    } else if (c == '{' || c == '[') {
      ++depth;
      expect_key = c == '{' && depth == 1;
    } else if (c == '}' || c == ']') {
      --depth;
    } else if (c == ',' && depth == 1) {
      expect_key = true;
    }
  }
  return true;
}

bool position_allowed(std::int64_t x, std::int64_t y) {
  return std::llabs(x) <= kWindowPositionLimit && std::llabs(y) <= kWindowPositionLimit;
}

}  // namespace

std::optional<std::pair<std::uint16_t, std::uint16_t>> validate_window_size(float width,
                                                                            float height) {
  // std::round rounds halves away from zero.
  const double w = std::round(static_cast<double>(width));
  const double h = std::round(static_cast<double>(height));
  if (!std::isfinite(w) || !std::isfinite(h)) return std::nullopt;
  if (w > kMaximumWindowSide || h > kMaximumWindowSide || h < kMinimumWindowHeight ||
      w < kMinimumWindowWidth)
    return std::nullopt;
  return std::pair{static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h)};
}

std::optional<WindowState> parse_window_state(std::string_view text) {
  auto parsed = core::parse_json_value(text);
  if (!parsed || !parsed->is_object() || !keys_unique(text)) return std::nullopt;
  std::optional<std::uint16_t> width;
  std::optional<std::uint16_t> height;
  WindowState state;
  for (const auto& [key, value] : parsed->as_object()) {
    if (key == "width") {
      if (!(width = size_field(value))) return std::nullopt;
    } else if (key == "height") {
      if (!(height = size_field(value))) return std::nullopt;
    } else if (key == "position") {
      if (value.is_null()) continue;
      if (!value.is_array() || value.as_array().size() != 2) return std::nullopt;
      const auto x = coordinate(value.as_array()[0]);
      const auto y = coordinate(value.as_array()[1]);
      if (!x || !y) return std::nullopt;
      if (position_allowed(*x, *y)) state.position = std::pair{*x, *y};
    } else if (key == "nodes_list" || key == "profiles_list") {
      if (!value.is_bool()) return std::nullopt;
      (key == "nodes_list" ? state.nodes_list : state.profiles_list) = value.as_bool();
    }
  }
  if (!width || !height) return std::nullopt;
  const auto size = validate_window_size(*width, *height);
  if (!size) return std::nullopt;
  state.width = size->first;
  state.height = size->second;
  return state;
}

std::shared_ptr<WindowStateStore> new_window_state_store(std::filesystem::path path,
                                                         WindowState state) {
  if (!validate_window_size(state.width, state.height)) std::abort();  // valid initial window size
  if (state.position && !position_allowed(state.position->first, state.position->second))
    state.position.reset();
  auto store = std::make_shared<WindowStateStore>(std::move(path), state);
  store->saved = state;
  return store;
}

core::Result<std::shared_ptr<WindowStateStore>> load_window_state(
    const core::Result<std::filesystem::path>& data_dir) {
  if (!data_dir) return std::unexpected(data_dir.error());
  std::filesystem::path path = *data_dir / kWindowStateFile;
  WindowState state;
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (!ec && size <= kWindowStateFileLimit) {
    if (auto text = core::read_file_limited(path, kWindowStateFileLimit)) {
      if (auto read = parse_window_state(*text)) state = *read;
    }
  }
  return new_window_state_store(std::move(path), state);
}

std::pair<float, float> current_window_size(WindowStateStore& store) {
  const std::lock_guard guard(store.mutex);
  return {static_cast<float>(store.state.width), static_cast<float>(store.state.height)};
}

std::optional<std::pair<std::int32_t, std::int32_t>> current_window_position(
    WindowStateStore& store) {
  const std::lock_guard guard(store.mutex);
  return store.state.position;
}

bool window_state_dirty(WindowStateStore& store) {
  const std::lock_guard guard(store.mutex);
  return store.saved != store.state;
}

bool record_window_size(WindowStateStore& store, bool maximized, bool state_flag, float width,
                        float height) {
  if (maximized || state_flag) return false;
  const auto size = validate_window_size(width, height);
  if (!size) return false;
  const std::lock_guard guard(store.mutex);
  const bool changed = store.state.width != size->first || store.state.height != size->second;
  store.state.width = size->first;
  store.state.height = size->second;
  return changed;
}

bool record_view_into_store(WindowStateStore& store, protocol::ViewState& view, bool special) {
  const std::lock_guard guard(store.mutex);
  bool changed =
      view.prefs_flag_a != store.state.nodes_list || view.prefs_flag_b != store.state.profiles_list;
  store.state.nodes_list = view.prefs_flag_a;
  store.state.profiles_list = view.prefs_flag_b;
  if (!special && view.position && position_allowed(view.position->first, view.position->second)) {
    if (store.state.position != view.position) {
      store.state.position = view.position;
      changed = true;
    }
  }
  if (special) view.position = store.state.position;
  return changed;
}

}  // namespace vantrell::desktop
