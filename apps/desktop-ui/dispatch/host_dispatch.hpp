#pragma once

// Applying the host's frames after start-up, on the UI thread, one at a time.
//
// A `Snapshot` stamped below the number of actions the UI has sent is stale
// (the host made it before it saw the UI's latest action) and is ignored
// whole. Otherwise the copy feedback is rewritten from the UI's pending copy
// request, the language is switched when it changed, and the snapshot is
// bound into `AppState`, then the theme is applied and the window repainted.
// Window commands act on the main window. What cannot be applied is reported
// to the host as `UiError` and the UI goes on.

#include <QString>

#include <cstdint>
#include <expected>
#include <optional>
#include <span>

#include "desktop-protocol/messages/messages.hpp"
#include "desktop-ui/startup/ui_context.hpp"

namespace vantrell::ui {

void dispatch_host_frame(std::span<const std::uint8_t> payload);

// Applies one host message to the context (the part of dispatch after
// decoding).
void dispatch_host_message(UiContext& context, const protocol::HostMessage& message);

enum class SnapshotOutcome { not_applied, applied };

std::expected<SnapshotOutcome, QString> apply_snapshot(UiContext& context,
                                                       const protocol::ContractSnapshot& snapshot,
                                                       std::uint64_t revision);

// The copy-feedback fields (copied key, copied flag, copied serial) of a
// snapshot that is about to be bound, from the pending copy request, or from
// the values AppState holds when none is pending.
void rewrite_copy_feedback(protocol::ContractSnapshot& snapshot,
                           const std::optional<PendingCopy>& pending, bool current_copied,
                           std::int32_t current_copied_serial);

// The YAML document exchange's reply, or "YAML 响应无效" in place of JSON
// that is not exactly one reply; the host's error text passes unchanged.
YamlReplyResult parse_yaml_reply(const protocol::YamlResult& result);

// Shows the main window and brings it forward.
std::expected<void, QString> activate_main_window(MainWindow& window);

}  // namespace vantrell::ui
