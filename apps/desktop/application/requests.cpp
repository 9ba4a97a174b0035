#include "desktop/application/requests.hpp"

#include <array>
#include <bitset>

namespace vantrell::desktop {

namespace {

constexpr std::array<std::string_view, 43> kRequestNames{
    "Refresh",
    "StartCore",
    "SetMixedPort",
    "SaveRules",
    "LoadRules",
    "SetThemeMode",
    "SetAppearance",
    "HideSeasonalGreeting",
    "SetAccentColor",
    "SetTextScale",
    "SetTraySpeed",
    "SetLanguage",
    "SetUpdatePrereleases",
    "SetDnsOverride",
    "SetFakeIp",
    "AddFakeIpExclusions",
    "RemoveFakeIpExclusion",
    "RestoreFakeIpExclusions",
    "SetIpv6",
    "SetUdp",
    "SetProtection",
    "SetAutostart",
    "SetDelayInterval",
    "SetSubscriptionInterval",
    "SetUpdateCheckInterval",
    "SetNodeSort",
    "SetProxyGroupsPaginated",
    "SetProfilesPaginated",
    "ImportSubscription",
    "SaveProfile",
    "LoadTrayNodes",
    "ActivateProfile",
    "UpdateProfile",
    "DeleteProfile",
    "OpenProfilesFolder",
    "SetRoutingMode",
    "SetProxyMode",
    "SelectNode",
    "TestDelay",
    "CloseConnection",
    "CloseAllConnections",
    "ClearLogs",
    "ExportLogs",
};

using Mask = std::bitset<43>;

constexpr Mask mask_of(std::initializer_list<std::size_t> indices) {
  Mask mask;
  for (std::size_t index : indices)
    mask.set(index);
  return mask;
}

const Mask kAllowedWhileProtected =
    mask_of({0, 1, 4, 5, 6, 7, 8, 9, 10, 11, 25, 26, 27, 30, 34, 38, 41, 42});
const Mask kReplaceableAppearance = mask_of({5, 6, 8, 9});
const Mask kCoreAffecting = mask_of({1, 2, 3, 13, 14, 15, 16, 17, 18, 19, 20, 31, 33, 35, 36, 37});
const Mask kNetworkChanging = mask_of({1, 18, 20, 36});

core::ThemeMode theme_mode_of(std::uint8_t mode) {
  switch (mode) {
    case 0:
      return core::ThemeMode::system;
    case 1:
      return core::ThemeMode::light;
    default:
      return core::ThemeMode::dark;
  }
}

}  // namespace

std::string_view request_name(const BackendRequest& request) {
  return kRequestNames[request.index()];
}

bool allowed_while_protected(const BackendRequest& request) {
  if (const auto* protection = std::get_if<request::SetProtection>(&request))
    return !protection->enabled;
  return kAllowedWhileProtected.test(request.index());
}

bool is_replaceable_appearance(const BackendRequest& request) {
  return kReplaceableAppearance.test(request.index());
}

bool is_core_affecting(const BackendRequest& request) {
  return kCoreAffecting.test(request.index());
}

bool is_network_changing(const BackendRequest& request) {
  return kNetworkChanging.test(request.index());
}

Scope scope_for_page(std::uint8_t page, bool window_shown) {
  if (!window_shown) return Scope::Other;
  switch (page) {
    case 0:
      return Scope::Home;
    case 1:
      return Scope::Proxies;
    case 3:
      return Scope::Connections;
    case 4:
      return Scope::Rules;
    case 5:
      return Scope::Logs;
    case 8:
      return Scope::Claude;
    default:
      return Scope::Other;
  }
}

void apply_appearance_choice(std::uint8_t choice, core::Settings& settings) {
  settings.theme_pack_disabled = choice != 4;
  switch (choice) {
    case 0:
      settings.appearance_style = core::Style::automatic;
      settings.theme_mode = core::ThemeMode::system;
      break;
    case 1:
      settings.appearance_style = core::Style::original;
      settings.theme_mode = core::ThemeMode::light;
      break;
    case 2:
      settings.appearance_style = core::Style::original;
      settings.theme_mode = core::ThemeMode::dark;
      break;
    case 3:
      settings.appearance_style = core::Style::christmas;
      break;
    default:
      break;
  }
}

void apply_appearance_request(const BackendRequest& request, core::Settings& settings) {
  if (const auto* theme = std::get_if<request::SetThemeMode>(&request)) {
    settings.theme_mode = theme_mode_of(theme->mode);
  } else if (const auto* appearance = std::get_if<request::SetAppearance>(&request)) {
    apply_appearance_choice(appearance->choice, settings);
  } else if (const auto* accent = std::get_if<request::SetAccentColor>(&request)) {
    // Indices past the palette keep the current colour: the record has six.
    if (accent->accent <= static_cast<std::uint8_t>(core::AccentColor::slate))
      settings.accent_color = static_cast<core::AccentColor>(accent->accent);
  } else if (const auto* scale = std::get_if<request::SetTextScale>(&request)) {
    settings.text_scale = scale->percent;
  }
}

}  // namespace vantrell::desktop
