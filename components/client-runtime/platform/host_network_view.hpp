#pragma once

// The host network facts (host_network.hpp) judged against what the program
// itself does: the warning codes and IPv6 coverage expectation the
// presentation shows, its one bilingual status line, the engine's message
// when TUN is on but a sampled route still leaves through a physical
// interface, and whether the generated configuration gives the TUN
// interface an IPv6 address. Pure functions of JSON values.

#include <optional>
#include <string>

#include "client-core/codec/json_value.hpp"
#include "client-core/config/settings.hpp"
#include "client-core/i18n/language.hpp"

namespace vantrell::runtime {

// IPv6 wanted and the facts' ipv6_uplink not "unavailable".
bool ipv6_coverage_expected(const core::JsonValue& facts, bool wanted);

// The facts with "warnings" and "coverage_expectations". `mode` is the
// program's proxy mode as the desktop host knows it (none: undetermined);
// without settings the IPv6 expectation is undetermined.
core::JsonValue ipv6_coverage_view(core::JsonValue facts, std::optional<core::ProxyMode> mode,
                                   const core::Settings* settings);
core::JsonValue host_network_warnings(core::JsonValue facts, std::optional<core::ProxyMode> mode,
                                      std::optional<bool> ipv6_expected);

// One status line for the main window, or none.
std::optional<std::string> host_network_view(const core::JsonValue& facts, core::Language language);

// "root · PID 1234" or "UID 1000 · PID 1234"; none without integer uid and pid.
std::optional<std::string> tun_holder_text(const core::JsonValue& holder);

// The engine's message when TUN is on but a sampled route leaves through a
// physical interface ("TUN 已开启，但…"); none when the routes fit.
std::optional<std::string> tun_bypass_message(const core::JsonValue& facts,
                                              const core::JsonValue& config, bool force_ipv6);

enum class TunInet6AddressState { unconfigured, configured, other };
TunInet6AddressState tun_inet6_address_state(const core::JsonValue& config);

}  // namespace vantrell::runtime
