#pragma once

// The result of one backend request: the outcome together with a fresh
// picture of the backend (settings, profiles, the status of the requested
// scope and flags). Produced by the request execution, consumed by the
// "backend_reply" arm.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client-core/config/profiles.hpp"
#include "client-core/config/settings.hpp"
#include "client-core/rules/profile_rules.hpp"
#include "desktop/application/requests.hpp"
#include "desktop/application/status.hpp"

namespace vantrell::desktop {

// The tray's node menu: the selectable groups with their nodes.
struct TrayNodeGroup {
  std::string name{};
  std::vector<std::string> nodes{};
  std::optional<std::string> selected{};
  // The Claude protection holds the group's node.
  bool locked = false;

  friend bool operator==(const TrayNodeGroup&, const TrayNodeGroup&) = default;
};

struct TrayNodeMenu {
  std::vector<TrayNodeGroup> groups{};

  friend bool operator==(const TrayNodeMenu&, const TrayNodeMenu&) = default;
};

// The rules of the profile shown on the rules page, as the backend read them.
struct RulesSnapshot {
  std::string profile_id{};
  bool builtin = false;
  core::RuleDocument document{};
  // The profile's rules cannot be edited now.
  bool locked = false;
};

struct BackendReply {
  bool failed = false;
  // The error text when failed, else the success text (may be empty).
  std::string message{};
  core::Settings settings{};
  std::string geodata_text{};
  std::optional<std::vector<core::Profile>> profiles{};
  std::optional<StatusSnapshot> snapshot{};
  std::optional<TrayNodeMenu> tray_nodes{};
  std::uint64_t revision = 0;
  std::shared_ptr<const RulesSnapshot> rules{};
  bool remote = false;
  bool closes_profile_dialog = false;
  bool clears_import_draft = false;
  bool views_stale = false;
  bool start_attempted = false;
  bool replace_rules_draft = false;
  bool running = false;
  bool autostart_enabled = false;
  bool network_changed = false;
  // The request switched the Claude protection, or the engine's protection
  // state differs from what the host believed.
  bool protection_changed = false;
  Scope scope = Scope::Other;
};

}  // namespace vantrell::desktop
