#pragma once

// What the presentation needs of subsystems that are not part of this build:
// the home page's network overview, the check catalogue, the seasonal
// appearance gate and the host network view (`PresentationSources`, which the
// tests replace), and a few texts those subsystems compose. Until they arrive
// each gives its empty or default value, so the page shows its empty state:
// no overview rows, no checks, no seasonal appearance, no host network text;
// the texts fall back to the message catalogue.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client-core/codec/json_value.hpp"
#include "client-core/config/settings.hpp"
#include "client-core/detection/check_result.hpp"
#include "client-core/i18n/language.hpp"

namespace vantrell::desktop {

struct Application;

// One item of the home page's network overview: six texts, two numbers and
// an 8-bit value, in the builder's order.
struct OverviewItem {
  std::string text_1{};
  std::string text_2{};
  std::string text_3{};
  std::string text_4{};
  std::string text_5{};
  std::string text_6{};
  std::int32_t number_1 = 0;
  std::int32_t number_2 = 0;
  std::uint8_t value = 0;
};

struct NetworkOverview {
  // Network facts, then the reachability of the sites.
  std::vector<OverviewItem> facts{};
  std::vector<OverviewItem> sites{};
  std::string summary{};
  // An overview check is under way.
  bool checking = false;
};

// One check of the built-in check catalogue.
struct CatalogEntry {
  std::string id{};
  std::string name{};
  // The category (group) the check belongs to.
  std::string group{};
};

struct SeasonalAppearance {
  // The seasonal appearance applies now.
  bool applies_now = false;
  // The seasonal date gate has passed.
  bool gate_open = false;
};

class PresentationSources {
 public:
  virtual ~PresentationSources() = default;

  // The overview of the home page: from the core's running flag, whether the
  // exit address is hidden, whether an overview check runs and the probe
  // results held by the application. Default: no rows, no summary.
  virtual NetworkOverview network_overview(const Application& app, core::Language language) const;

  // The check catalogue, in catalogue order. Default: empty.
  virtual std::span<const CatalogEntry> check_catalog() const;

  // The group status line of the detection page's category row. Default:
  // "{done}/{total}".
  virtual std::string detection_group_status(std::string_view group, std::size_t done,
                                             std::size_t total, core::Language language) const;

  // The verdict line of a check's details. Default: the result's own status
  // text in `language`.
  virtual std::string check_verdict_text(const CatalogEntry& entry, const core::CheckResult& result,
                                         core::Language language) const;

  // Default: not open.
  virtual SeasonalAppearance seasonal_appearance(
      const core::Settings& settings, const std::optional<std::filesystem::path>& data_dir) const;

  // The host network facts (with the IPv6 coverage line) of an inspection
  // report. Default: empty.
  virtual std::string host_network_view(const core::JsonValue& report,
                                        const core::Settings& settings,
                                        core::Language language) const;
};

// The sources of this build (every default above).
const PresentationSources& default_presentation_sources();

// The sources the application holds, else this build's.
const PresentationSources& presentation_sources(const Application& app);

// ---- texts of the update and platform subsystems ----

// The reason of a failed update check in `language`, and whether it is a
// complete message (no prefix to add). Default: the catalogue's form, not
// complete.
std::pair<std::string, bool> update_check_failure_text(std::string_view reason,
                                                       core::Language language);

// An installer's message in `language`. Default: the catalogue's form.
std::string install_progress_text(std::string_view message, core::Language language);

// The detail of a failed desktop notification in `language`. Default: the
// catalogue's form.
std::string notification_failure_text(std::string_view detail, core::Language language);

}  // namespace vantrell::desktop
