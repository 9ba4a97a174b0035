#pragma once

// The core's runtime configuration (`runtime/config.yaml`), built from the
// active profile's subscription, the settings, the profile's rules and the
// global override. The builder keeps the subscription's proxies, groups,
// providers and other settings, forces everything the client controls (ports,
// controller, mode, logging, geodata, TUN, sniffing, DNS, UDP), and removes
// the keys that would open the core to other programs. It reads no file and
// keeps no state.
//
// The document is an ordered mapping: a key set again keeps its place, a new
// key is appended, a removed key is replaced by the last one. The keys taken
// out and put back ("tun", "dns", and "rules" and "rule-providers" when the
// shortcut or override steps rebuild them) therefore end up at the end.
//
// Also here: `ApplyFailure`, the error the engine raises when applying a
// generated configuration failed, with the stage that failed and what the
// rollback achieved.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "client-core/config/documents.hpp"
#include "client-core/config/global_override.hpp"
#include "client-core/error/error.hpp"
#include "client-core/rules/profile_rules.hpp"
#include "client-core/yaml/yaml_value.hpp"

namespace vantrell::core {

struct Settings;

// The name of the loopback listener that lets downloads bypass every proxy.
inline constexpr std::string_view kDirectDownloadListener = "vnl-download-direct";

// The TUN stack written into the configuration: the system stack for TCP and
// gVisor for UDP. The core knows only "system", "gvisor" and "mixed" and
// refuses a whole configuration that names any other stack.
inline constexpr std::string_view kTunStack = "mixed";

// The routing mode ("mode") and TUN switch ("tun" → "enable") a running core
// reports, which a configuration change must not alter.
struct RunningState {
  std::string mode;
  bool tun = false;

  friend bool operator==(const RunningState&, const RunningState&) = default;
};

// What a built configuration says of mode and TUN when no running state is
// written into it: the settings' routing mode, TUN off.
RunningState built_running_state(const Settings& settings);

// The whole runtime configuration as YAML text. `profile_rules` is the
// settings' rule set of the active profile, when it has one; `builtin` marks
// the built-in profile (no shortcut rules, no override); `global_override` is
// the loaded override, when it is enabled; `running`, when given, is written
// over the mode and TUN switch (as a later rewrite of the text would, without
// parsing and emitting it again). The first failing step ends the build with
// its message.
Result<std::string> build_runtime_config(std::string_view subscription_text,
                                         const Settings& settings,
                                         const std::optional<ProfileRules>& profile_rules,
                                         bool builtin,
                                         const std::optional<GlobalOverride>& global_override,
                                         const std::optional<RunningState>& running = std::nullopt);

// build_runtime_config without profile rules, not built-in, without override.
Result<std::string> generate_runtime_config(std::string_view subscription_text,
                                            const Settings& settings);

// Removes the keys a subscription may not set ("external-ui", the other
// controller endpoints, "tunnels", "authentication", ...) and keeps "ntp"
// from writing the system clock.
void drop_unsupported_keys(YamlMapping& document);
// The same, then removes "listeners".
void drop_unsupported_keys_and_listeners(YamlMapping& document);

// Writes the UDP switch into every proxy ("udp"), group ("disable-udp") and
// proxy provider (its "override" and "override-expr").
Result<void> apply_udp_setting(YamlMapping& document, bool udp);

// A failed configuration apply. Its error carries this record as payload,
// under a context whose message is the rollback outcome's text and whose
// payload is the outcome.
struct ApplyFailure {
  std::optional<ApplyStage> stage;  // none for a failure that is only an I/O error
  std::optional<IoFailure> io;      // the system I/O error behind it, if any
  RollbackOutcome rollback = RollbackOutcome::restored;

  friend bool operator==(const ApplyFailure&, const ApplyFailure&) = default;
};

// The error of a failed apply: `outcome` 0 to 3 (larger values count as
// nothing restored), `stage` 0, 1, 2 for reload, health check and commit
// (any other value: no stage), `cause` the failure itself, kept as cause.
Error apply_failure(std::uint8_t outcome, std::uint8_t stage, const Error& cause);

// 1 when the files could not be restored, plus 2 when the previous runtime
// configuration could not be restored.
std::uint8_t rollback_outcome_value(bool files_restored, bool runtime_restored);

// "内核重载失败", "重载后的内核健康检查失败", "配置写入失败", or without a
// stage the I/O failure's text, else "YAML 操作失败".
std::string apply_error_text(const ApplyFailure& failure);

}  // namespace vantrell::core
