#pragma once

// How the controller talks to the user: one notice line with follow-up
// lines, one pending confirmation, and the record of recent error notices
// that the diagnostics bundle reads.
//
// Which notice wins: while a sticky notice is visible only another sticky
// one replaces it, and while an error notice is visible only another error
// notice does. Every change counts one more `notice_generation`; the host
// restarts the 5-second expiry timer of a visible non-error notice whenever
// the generation moved during an event, and an expiry that names an older
// generation changes nothing.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "client-core/codec/json_value.hpp"
#include "client-core/i18n/language.hpp"
#include "desktop/application/application.hpp"

namespace vantrell::desktop {

// At most this many support event records are kept, the oldest dropped.
inline constexpr std::size_t kSupportEventLimit = 20;

// {error, level ("critical" or "recoverable"), time}.
core::JsonValue support_event_record(std::string_view message, bool critical);

// The clipboard notices: failed "无法写入系统剪贴板，请重试。", else the
// script-copied text.
std::string_view clipboard_notice(bool failed, core::Language language);

// Shows a notice, subject to the replacement rule above. An error notice
// (or a given structured message) is recorded first, even when the
// replacement rule then discards the notice.
void show_notice(Application& app, std::string text, bool error, bool sticky, std::uint8_t kind = 0,
                 std::optional<core::JsonValue> structured = std::nullopt);

// Shows the text as a new notice, or adds it as a follow-up line of the
// visible error notice (which keeps its text, flags and kind).
void add_notice_line(Application& app, std::string text, bool error);

// Hides the notice and stops its expiry timer.
void clear_notice(Application& app);

// Stores a new pending confirmation in place of any previous one.
Task ask_confirmation(Application& app, std::string title, std::string message,
                      std::string confirm_label, ConfirmAction action);

// Shows the unacknowledged installer failure again, as an error notice
// marked as such when it was actually shown.
void show_pending_installer_failure(Application& app);

// The expiry of the notice of `generation`: hides it unless a newer change
// came or it is an error notice.
void on_notice_expired(Application& app, std::uint64_t generation);

// After an event: when the notice generation moved from `generation_before`,
// stops the previous expiry timer and, for a visible non-error notice, starts
// a new one (kept in `notice_timer`) and returns it.
Task restart_notice_timer(Application& app, std::uint64_t generation_before);

}  // namespace vantrell::desktop
