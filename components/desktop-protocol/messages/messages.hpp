#pragma once

// The messages of the desktop pipe: `HostMessage` (desktop program to UI
// process, on the UI's standard input) and `UiMessage` (UI process to desktop
// program, on its standard output), one message per frame.
//
// Every record below is declared by one field table (type, name, default) in
// wire order; the table drives the struct, the codec and the equality. A union
// is a std::variant whose alternatives are in wire order, so the variant index
// is the index on the wire.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>

#include "desktop-protocol/actions/ui_action.hpp"
#include "desktop-protocol/codec/protocol_error.hpp"
#include "desktop-protocol/codec/wire.hpp"
#include "desktop-protocol/contract/contract.hpp"

namespace vantrell::protocol {

// Both sides compare both constants; a mismatch of either is a mismatch.
inline constexpr std::uint32_t DESKTOP_PROTOCOL_VERSION = 27;
inline constexpr char APP_VERSION[] = "0.7.5";

using FloatPair = std::pair<float, float>;
using IntPair = std::pair<std::int32_t, std::int32_t>;
using LayoutNumbers = std::array<float, 13>;

#define VANTRELL_MESSAGE_MEMBER(type, name, default_value) type name = default_value;
#define VANTRELL_MESSAGE_VISIT(type, name, default_value) f(self.name)&&

// Declares a record from its field table FIELDS(X), X(type, name, default).
#define VANTRELL_MESSAGE_RECORD(Type, FIELDS)                                       \
  struct Type {                                                                     \
    FIELDS(VANTRELL_MESSAGE_MEMBER)                                                 \
    template <class Self, class F>                                                  \
    static bool visit_fields([[maybe_unused]] Self& self, [[maybe_unused]] F&& f) { \
      return FIELDS(VANTRELL_MESSAGE_VISIT) true;                                   \
    }                                                                               \
    friend bool operator==(const Type&, const Type&) = default;                     \
  };

#define VANTRELL_NO_FIELDS(X)

// Window size and state as the UI reports them.
#define VANTRELL_WINDOW_METRICS_FIELDS(X)                                     \
  X(float, width, 0.0f) /* logical size */                                    \
  X(float, height, 0.0f)                                                      \
  X(std::optional<FloatPair>, position, std::nullopt)                         \
  X(bool, maximized, false)  /* maximized or full screen */                   \
  X(bool, state_flag, false) /* a further window state (the UI: minimized) */ \
  X(bool, dark, false)       /* the dark colour scheme is in effect */
VANTRELL_MESSAGE_RECORD(WindowMetrics, VANTRELL_WINDOW_METRICS_FIELDS)

// The UI's view state, captured with every action and on closing; the desktop
// program keeps it and returns it in `Init`.
#define VANTRELL_VIEW_STATE_FIELDS(X)                                           \
  X(std::int32_t, layout_first, 0) /* the UI's page */                          \
  X(LayoutNumbers, layout, {})     /* the UI's thirteen scroll offsets */       \
  X(std::optional<std::int32_t>, page_detail, std::nullopt)                     \
  X(std::optional<IntPair>, position, std::nullopt) /* outer window position */ \
  X(bool, maximized, false)                                                     \
  X(bool, fullscreen, false)                                                    \
  X(bool, view_flag, false)    /* a view flag of the main window */             \
  X(bool, prefs_flag_a, false) /* first window preference */                    \
  X(bool, prefs_flag_b, false) /* second window preference */
VANTRELL_MESSAGE_RECORD(ViewState, VANTRELL_VIEW_STATE_FIELDS)

// ---- results nested in window commands and UI messages ----------------------

namespace yaml_result {
#define VANTRELL_YAML_OK_FIELDS(X) X(std::string, text, {})
VANTRELL_MESSAGE_RECORD(Ok, VANTRELL_YAML_OK_FIELDS)
#define VANTRELL_YAML_FAILED_FIELDS(X) X(std::string, message, {})
VANTRELL_MESSAGE_RECORD(Failed, VANTRELL_YAML_FAILED_FIELDS)
}  // namespace yaml_result
using YamlResult = std::variant<yaml_result::Ok, yaml_result::Failed>;

namespace file_choice {
#define VANTRELL_FILE_CHOSEN_FIELDS(X) X(std::optional<std::string>, path, std::nullopt)
VANTRELL_MESSAGE_RECORD(Chosen, VANTRELL_FILE_CHOSEN_FIELDS)
#define VANTRELL_FILE_FAILED_FIELDS(X) X(std::string, message, {})
VANTRELL_MESSAGE_RECORD(Failed, VANTRELL_FILE_FAILED_FIELDS)
}  // namespace file_choice
using FileChoice = std::variant<file_choice::Chosen, file_choice::Failed>;

// ---- window commands (inside host message `Window`) -------------------------

namespace window_command {
// 0: show and raise the running window.
VANTRELL_MESSAGE_RECORD(Present, VANTRELL_NO_FIELDS)
// 1: the UI process closes; the last frame written to it.
VANTRELL_MESSAGE_RECORD(Close, VANTRELL_NO_FIELDS)
// 2: never sent by the desktop program; the UI minimizes or restores.
#define VANTRELL_SET_MINIMIZED_FIELDS(X) X(bool, minimized, false)
VANTRELL_MESSAGE_RECORD(SetMinimized, VANTRELL_SET_MINIMIZED_FIELDS)
// 3
#define VANTRELL_SET_MAXIMIZED_FIELDS(X) X(bool, maximized, false)
VANTRELL_MESSAGE_RECORD(SetMaximized, VANTRELL_SET_MAXIMIZED_FIELDS)
// 4: never sent by the desktop program; the UI treats it like `Present`.
VANTRELL_MESSAGE_RECORD(Activate, VANTRELL_NO_FIELDS)
// 5
#define VANTRELL_RESIZE_FIELDS(X) \
  X(float, width, 0.0f)           \
  X(float, height, 0.0f)
VANTRELL_MESSAGE_RECORD(Resize, VANTRELL_RESIZE_FIELDS)
// 6: minimum width and height; absent means no minimum.
#define VANTRELL_SET_MINIMUM_SIZE_FIELDS(X) X(std::optional<FloatPair>, minimum, std::nullopt)
VANTRELL_MESSAGE_RECORD(SetMinimumSize, VANTRELL_SET_MINIMUM_SIZE_FIELDS)
// 7: the UI moves the keyboard focus to the element with this id.
#define VANTRELL_FOCUS_ELEMENT_FIELDS(X) X(std::string, element_id, {})
VANTRELL_MESSAGE_RECORD(FocusElement, VANTRELL_FOCUS_ELEMENT_FIELDS)
// 8: never sent by the desktop program; the UI answers `FileChosen` with a
// failure.
#define VANTRELL_PICK_FILE_FIELDS(X) \
  X(std::uint64_t, request, 0)       \
  X(std::uint8_t, kind, 0)
VANTRELL_MESSAGE_RECORD(PickFile, VANTRELL_PICK_FILE_FIELDS)
// 9: the answer to a `YamlAction` with the same revision.
#define VANTRELL_YAML_REPLY_FIELDS(X) \
  X(std::int32_t, revision, 0)        \
  X(YamlResult, result, {})
VANTRELL_MESSAGE_RECORD(YamlReply, VANTRELL_YAML_REPLY_FIELDS)
}  // namespace window_command

using WindowCommand =
    std::variant<window_command::Present, window_command::Close, window_command::SetMinimized,
                 window_command::SetMaximized, window_command::Activate, window_command::Resize,
                 window_command::SetMinimumSize, window_command::FocusElement,
                 window_command::PickFile, window_command::YamlReply>;

// ---- host messages ----------------------------------------------------------

namespace host_message {
// 0: the first frame after a UI launch.
#define VANTRELL_INIT_FIELDS(X)                                     \
  X(std::uint32_t, protocol, DESKTOP_PROTOCOL_VERSION)              \
  X(std::string, version, APP_VERSION)                              \
  X(std::string, language, {}) /* "zh-CN" or "en" */                \
  X(std::uint64_t, ui_instance, 0)                                  \
  X(float, window_width, 0.0f)                                      \
  X(float, window_height, 0.0f)                                     \
  X(bool, launch_flag, true) /* the UI shows its window at start */ \
  X(std::optional<ViewState>, view, std::nullopt)                   \
  X(ContractSnapshot, snapshot, {})                                 \
  X(bool, restore_view, false)
VANTRELL_MESSAGE_RECORD(Init, VANTRELL_INIT_FIELDS)
// 1: a new presentation.
#define VANTRELL_SNAPSHOT_UPDATE_FIELDS(X) \
  X(ContractSnapshot, snapshot, {})        \
  X(bool, restore_view, false)             \
  X(std::uint64_t, acknowledged_serial, 0) /* last handled `UserAction` serial */
VANTRELL_MESSAGE_RECORD(SnapshotUpdate, VANTRELL_SNAPSHOT_UPDATE_FIELDS)
// 2
#define VANTRELL_WINDOW_FIELDS(X) X(WindowCommand, command, {})
VANTRELL_MESSAGE_RECORD(Window, VANTRELL_WINDOW_FIELDS)
}  // namespace host_message

using HostMessage =
    std::variant<host_message::Init, host_message::SnapshotUpdate, host_message::Window>;

// ---- UI messages ------------------------------------------------------------

namespace ui_message {
// 0: sent once, first.
#define VANTRELL_HELLO_FIELDS(X)                       \
  X(std::uint32_t, protocol, DESKTOP_PROTOCOL_VERSION) \
  X(std::string, version, APP_VERSION)                 \
  X(protocol::WindowMetrics, metrics, {})              \
  X(bool, flag, false)
VANTRELL_MESSAGE_RECORD(Hello, VANTRELL_HELLO_FIELDS)
// 1: one user action.
#define VANTRELL_USER_ACTION_FIELDS(X)       \
  X(std::uint64_t, serial, 0)                \
  X(UiAction, code, UiAction::navigate_page) \
  X(std::string, id, {})                     \
  X(std::string, value, {})                  \
  X(ViewState, view, {})
VANTRELL_MESSAGE_RECORD(UserAction, VANTRELL_USER_ACTION_FIELDS)
// 2
#define VANTRELL_WINDOW_METRICS_MESSAGE_FIELDS(X) \
  X(protocol::WindowMetrics, metrics, {})         \
  X(ViewState, view, {})
VANTRELL_MESSAGE_RECORD(WindowMetrics, VANTRELL_WINDOW_METRICS_MESSAGE_FIELDS)
// 3
VANTRELL_MESSAGE_RECORD(WindowTick, VANTRELL_NO_FIELDS)
// 4
VANTRELL_MESSAGE_RECORD(WindowFocused, VANTRELL_NO_FIELDS)
// 5
#define VANTRELL_WINDOW_CLOSED_FIELDS(X) X(ViewState, view, {})
VANTRELL_MESSAGE_RECORD(WindowClosed, VANTRELL_WINDOW_CLOSED_FIELDS)
// 6
#define VANTRELL_FILE_CHOSEN_MESSAGE_FIELDS(X) \
  X(std::uint64_t, request, 0)                 \
  X(FileChoice, result, {})
VANTRELL_MESSAGE_RECORD(FileChosen, VANTRELL_FILE_CHOSEN_MESSAGE_FIELDS)
// 7: a YAML document request (a JSON text), absent when the view was closed.
#define VANTRELL_YAML_ACTION_FIELDS(X) \
  X(std::int32_t, revision, 0)         \
  X(std::optional<std::string>, request, std::nullopt)
VANTRELL_MESSAGE_RECORD(YamlAction, VANTRELL_YAML_ACTION_FIELDS)
// 8
#define VANTRELL_UI_ERROR_FIELDS(X) X(std::string, message, {})
VANTRELL_MESSAGE_RECORD(UiError, VANTRELL_UI_ERROR_FIELDS)
}  // namespace ui_message

using UiMessage =
    std::variant<ui_message::Hello, ui_message::UserAction, ui_message::WindowMetrics,
                 ui_message::WindowTick, ui_message::WindowFocused, ui_message::WindowClosed,
                 ui_message::FileChosen, ui_message::YamlAction, ui_message::UiError>;

// ---- the four codec entry points --------------------------------------------
//
// Encoders return the payload (without the frame's length prefix) or the
// value's encoding error; a payload longer than DESKTOP_FRAME_LIMIT is refused
// with frame_too_large. Decoders refuse a payload longer than the limit, decode
// one message from its front and refuse bytes left after it (trailing_data);
// nothing partly decoded is returned.

ProtocolResult<Bytes> encode_host_message(const HostMessage& message);
ProtocolResult<HostMessage> decode_host_message(std::span<const std::uint8_t> payload);

ProtocolResult<Bytes> encode_ui_message(const UiMessage& message);
ProtocolResult<UiMessage> decode_ui_message(std::span<const std::uint8_t> payload);

}  // namespace vantrell::protocol
