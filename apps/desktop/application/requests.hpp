#pragma once

// What the desktop host asks of the engine: one `BackendRequest` per engine
// operation (43 variants; the variant index numbers them), the status scope
// sent with each, and the variant sets that decide how the queue treats a
// request.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "client-core/config/settings.hpp"
#include "client-core/rules/profile_rules.hpp"

namespace vantrell::desktop {

namespace request {

struct Refresh {};
struct StartCore {};
struct SetMixedPort {
  std::uint16_t port = 0;
};
struct SaveRules {
  std::string profile_id{};
  core::ProfileRules draft{};
  core::ProfileRules baseline{};
};
struct LoadRules {
  std::string profile_id{};
};
// 0 follow the system, 1 light, 2 dark.
struct SetThemeMode {
  std::uint8_t mode = 0;
};
// Appearance choice 0 to 4 (apply_appearance_choice).
struct SetAppearance {
  std::uint8_t choice = 0;
};
struct HideSeasonalGreeting {};
// Accent index 0 to 5.
struct SetAccentColor {
  std::uint8_t accent = 0;
};
// Percent.
struct SetTextScale {
  std::uint16_t percent = 100;
};
struct SetTraySpeed {
  bool on = false;
};
// The stored language preference byte: 0 system, 1 Chinese, 2 English.
struct SetLanguage {
  std::uint8_t preference = 0;
};
struct SetUpdatePrereleases {
  bool on = false;
};
struct SetDnsOverride {
  bool on = false;
};
struct SetFakeIp {
  bool on = false;
};
struct AddFakeIpExclusions {
  std::vector<std::string> domains{};
};
struct RemoveFakeIpExclusion {
  std::string domain{};
};
struct RestoreFakeIpExclusions {};
struct SetIpv6 {
  bool on = false;
};
struct SetUdp {
  bool on = false;
};
struct SetProtection {
  bool enabled = false;
};
struct SetAutostart {
  bool on = false;
};
struct SetDelayInterval {
  std::uint32_t minutes = 0;
};
struct SetSubscriptionInterval {
  std::uint32_t minutes = 0;
};
struct SetUpdateCheckInterval {
  std::uint32_t minutes = 0;
};
// 0 lowest latency first, 1 highest first, 2 by name.
struct SetNodeSort {
  std::uint8_t sort = 0;
};
struct SetProxyGroupsPaginated {
  bool on = false;
};
struct SetProfilesPaginated {
  bool on = false;
};
struct ImportSubscription {
  std::string name{};
  std::string source{};
};
struct SaveProfile {
  std::string id{};
  std::string name{};
  std::string source{};
};
struct LoadTrayNodes {};
struct ActivateProfile {
  std::string profile_id{};
};
struct UpdateProfile {
  std::string profile_id{};
};
struct DeleteProfile {
  std::string profile_id{};
};
struct OpenProfilesFolder {};
// "rule", "global" or "direct".
struct SetRoutingMode {
  std::string mode{};
};
// 1 system proxy, 2 TUN, 0 off.
struct SetProxyMode {
  std::uint8_t mode = 0;
};
struct SelectNode {
  std::string group{};
  std::string node{};
};
struct TestDelay {
  std::string name{};
};
struct CloseConnection {
  std::string id{};
};
struct CloseAllConnections {};
struct ClearLogs {};
struct ExportLogs {};

}  // namespace request

using BackendRequest = std::variant<
    request::Refresh, request::StartCore, request::SetMixedPort, request::SaveRules,
    request::LoadRules, request::SetThemeMode, request::SetAppearance,
    request::HideSeasonalGreeting, request::SetAccentColor, request::SetTextScale,
    request::SetTraySpeed, request::SetLanguage, request::SetUpdatePrereleases,
    request::SetDnsOverride, request::SetFakeIp, request::AddFakeIpExclusions,
    request::RemoveFakeIpExclusion, request::RestoreFakeIpExclusions, request::SetIpv6,
    request::SetUdp, request::SetProtection, request::SetAutostart, request::SetDelayInterval,
    request::SetSubscriptionInterval, request::SetUpdateCheckInterval, request::SetNodeSort,
    request::SetProxyGroupsPaginated, request::SetProfilesPaginated, request::ImportSubscription,
    request::SaveProfile, request::LoadTrayNodes, request::ActivateProfile, request::UpdateProfile,
    request::DeleteProfile, request::OpenProfilesFolder, request::SetRoutingMode,
    request::SetProxyMode, request::SelectNode, request::TestDelay, request::CloseConnection,
    request::CloseAllConnections, request::ClearLogs, request::ExportLogs>;

static_assert(std::variant_size_v<BackendRequest> == 43);

// The variant's name ("Refresh", "SetTextScale", ...).
std::string_view request_name(const BackendRequest& request);

// Passes while the Claude protection lock holds (SetProtection only when it
// turns protection off; SetRoutingMode and SelectNode are refused with a
// notice by the queue, everything else is dropped).
bool allowed_while_protected(const BackendRequest& request);
// SetThemeMode, SetAppearance, SetAccentColor, SetTextScale: a newer one
// replaces a waiting one of the same variant.
bool is_replaceable_appearance(const BackendRequest& request);
// Resets the views derived from the core before it starts.
bool is_core_affecting(const BackendRequest& request);
// Marks the host-network facts as stale.
bool is_network_changing(const BackendRequest& request);

// The status detail scope sent with every request, numbered 0 to 6.
enum class Scope : std::uint8_t { Home, Proxies, Connections, Rules, Logs, Claude, Other };

// The scope of the page shown (0 home ... 9 settings); `Other` while the
// window is hidden.
Scope scope_for_page(std::uint8_t page, bool window_shown);

// Pages of the main window, in sidebar order.
inline constexpr std::uint8_t kRulesPage = 4;
inline constexpr std::uint8_t kProxiesPage = 1;
inline constexpr std::uint8_t kClaudePage = 8;

// Applies an appearance choice 0-4 to `settings`: theme_pack_disabled :=
// (choice != 4); 0 automatic style and theme mode "system"; 1 original style,
// light; 2 original style, dark; 3 the seasonal style only; 4 nothing else.
void apply_appearance_choice(std::uint8_t choice, core::Settings& settings);

// Writes a replaceable appearance change into `settings`; other requests
// change nothing.
void apply_appearance_request(const BackendRequest& request, core::Settings& settings);

}  // namespace vantrell::desktop
