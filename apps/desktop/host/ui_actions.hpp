#pragma once

// One user action of the UI turned into what the controller understands: an
// `AppEvent`, a backend request submitted directly, a direct handler of the
// host, or nothing. The conversion keeps no state; it reads the look-ups it
// needs from `ActionContext` and reports the three host flags it writes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "client-core/config/profiles.hpp"
#include "desktop-protocol/actions/ui_action.hpp"
#include "desktop/application/events.hpp"
#include "desktop/presentation/log_lines.hpp"

namespace vantrell::desktop {

// Handlers that look at the host state first.
enum class DirectHandler : std::uint8_t {
  confirm_top_dialog,
  cancel_top_dialog,
  confirm_profile_deletion,
  confirm_quit,
  remove_stored_theme_pack,
  write_theme_agent_guide,
};

struct RaiseEvent {
  AppEvent event;
};
struct SubmitRequest {
  BackendRequest request;
};
struct CallDirect {
  DirectHandler handler = DirectHandler::confirm_top_dialog;
  std::string id{};
};
using ActionOutcome = std::variant<std::monostate, RaiseEvent, SubmitRequest, CallDirect>;

// What the conversion looks up in the host state.
struct ActionContext {
  const std::vector<core::Profile>* profiles = nullptr;
  // Appearance choices 3 and 4 are offered only while the seasonal gate is
  // open (4 also needs a stored theme pack).
  bool seasonal_gate_open = false;
  bool theme_pack_stored = false;
};

// The host flags a conversion writes.
struct ActionFlags {
  std::optional<bool> declined_choice{};
  bool clear_open_popup = false;
  bool prompt_answered = false;
};

// While the protection lock holds: false for a locked code, and for code 84
// unless its id is exactly "false".
bool action_passes_protection_lock(protocol::UiAction code, std::string_view id, bool locked);

// parse_log_level: "TRACE" 0 ... "ERROR" 4 ignoring ASCII case, "warning" 3,
// "fatal" and "panic" 4 (one reading with the log page's filter).

ActionOutcome convert_user_action(protocol::UiAction code, const std::string& id,
                                  const std::string& value, const ActionContext& context,
                                  ActionFlags& flags);

}  // namespace vantrell::desktop
