#pragma once

// What the UI thread needs to apply host frames after start-up. It lives in
// a slot of the UI thread, installed just before the event loop runs and
// taken out right after it ends; frames that arrive while the slot is empty
// are dropped.

#include <QString>
#include <QTimer>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "client-core/yaml_exchange/yaml_reply.hpp"
#include "client-ui/window/main_window.hpp"
#include "desktop-protocol/messages/messages.hpp"
#include "desktop-ui/binding/snapshot_binding.hpp"
#include "desktop-ui/link/ui_channel.hpp"
#include "desktop-ui/prefs/colour_scheme.hpp"

namespace vantrell::ui {

// A copy action waiting for the host's answer in a later snapshot.
struct PendingCopy {
  QString id;
  std::int32_t serial = 0;         // low 32 bits of the action's serial
  std::int32_t bridge_number = 0;  // Bridge.copy_request_id when it was sent
};

// Shared by the action handler, the window filter and the context (UI
// thread only).
using ActionCounter = std::shared_ptr<std::uint64_t>;
using PendingCopyCell = std::shared_ptr<std::optional<PendingCopy>>;

// A reply of the YAML document exchange, or an error text in its place.
using YamlReplyResult = std::variant<core::yaml_exchange::Reply, std::string>;
// Receives (request serial, reply) for the YAML document view.
using YamlReplyHandler = std::function<void(std::int32_t serial, const YamlReplyResult&)>;

struct UiContext {
  UiSender sender;
  std::optional<std::filesystem::path> data_dir;
  std::shared_ptr<MainWindow> window;
  UiModels models;
  ActionCounter action_counter;
  PendingCopyCell pending_copy;
  std::unique_ptr<QTimer> trim_timer;
  std::optional<protocol::ViewState> kept_view_state;
  // The YAML document view's reply handling; replies are dropped without it.
  YamlReplyHandler yaml_reply;
  // The desktop's colour scheme from the portal, followed while the UI runs.
  std::unique_ptr<PortalColourScheme> colour_scheme;
};

// Stores the context in the UI thread's slot, dropping one already there.
void install_ui_context(std::unique_ptr<UiContext> context);
// Empties the slot and hands the context over (none when empty).
std::unique_ptr<UiContext> take_ui_context();

// Runs `use` with the installed context; false when none is installed or the
// slot is already in use further up the stack.
bool with_ui_context(const std::function<void(UiContext&)>& use);

}  // namespace vantrell::ui
