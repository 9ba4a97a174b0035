#pragma once

// Fake-IP exclusions: names that keep resolving to their real addresses while
// the DNS override runs the core in Fake-IP mode. A built-in list covers local
// names, mesh-VPN and remote-access services, STUN/TURN and time servers and
// connectivity checks; the user adds own entries (`fake_ip_exclusions`) and
// switches built-in ones off (`fake_ip_disabled_defaults`). Every comparison
// of exclusions ignores ASCII letter case and nothing else.
//
// The edits change a Settings value in memory; saving it is the caller's.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "client-core/error/error.hpp"

namespace vantrell::core {

struct Settings;

// "+." stands for the name and every name below it; "*" for exactly one label.
inline constexpr std::array<std::string_view, 41> BUILTIN_FAKE_IP_EXCLUSIONS{
    // local and special-use names
    "localhost", "+.localhost", "+.lan", "+.local", "+.home.arpa", "+.in-addr.arpa", "+.ip6.arpa",
    // mesh-VPN, remote-access and sync services
    "+.ts.net", "+.tailscale.com", "+.tailscale.io", "+.netbird.io", "+.netbird.cloud",
    "+.cloudflareclient.com", "+.cloudflareaccess.com", "+.cloudflare-gateway.com",
    "+.rustdesk.com", "+.syncthing.net",
    // STUN and TURN servers
    "+.stun.*.*", "+.stun.*.*.*", "+.stun.*.*.*.*", "+.turn.*.*", "+.turn.*.*.*", "+.turn.*.*.*.*",
    // time servers
    "+.pool.ntp.org", "ntp.ubuntu.com", "ntp.aliyun.com", "time.windows.com", "time.apple.com",
    "time.android.com", "time.google.com", "time.cloudflare.com",
    // connectivity and captive-portal checks
    "+.msftconnecttest.com", "+.msftncsi.com", "connectivitycheck.gstatic.com",
    "connectivitycheck.android.com", "captive.apple.com", "connectivity-check.ubuntu.com",
    "nmcheck.gnome.org", "cp.cloudflare.com", "cp4.cloudflare.com", "cp6.cloudflare.com"};

inline constexpr std::size_t kMaxFakeIpExclusions = 64;
inline constexpr std::size_t kMaxFakeIpExclusionChars = 253;

// One entry of the effective list.
struct FakeIpExclusion {
  std::string text;  // as stored
  bool is_custom = false;
  bool is_builtin = false;

  friend bool operator==(const FakeIpExclusion&, const FakeIpExclusion&) = default;
};

// The user's exclusions in stored order, then the built-in ones that are not
// switched off and not already listed as the user's.
std::vector<FakeIpExclusion> effective_fake_ip_exclusions(const Settings& settings);

// The built-in entry equal to `text` ignoring ASCII case, or an empty view.
std::string_view builtin_fake_ip_exclusion(std::string_view text);

// Adds the texts that are not present yet; all or nothing.
Result<void> add_fake_ip_exclusions(Settings& settings, const std::vector<std::string>& texts);
// Removes a listed exclusion; a built-in one is switched off as well.
Result<void> remove_fake_ip_exclusions(Settings& settings, std::string_view text);
// Switches every built-in exclusion on again.
Result<void> restore_fake_ip_defaults(Settings& settings);

// Checks the form of one exclusion. An empty text passes; callers skip it.
Result<void> validate_fake_ip_exclusion(std::string_view text);

// Splits typed input at commas and line feeds into the exclusions to add.
Result<std::vector<std::string>> parse_fake_ip_exclusion_input(std::string_view input);

// The fake-ip-filter rule line of one exclusion, matched with real-ip.
std::string fake_ip_exclusion_rule(std::string_view exclusion);

}  // namespace vantrell::core
