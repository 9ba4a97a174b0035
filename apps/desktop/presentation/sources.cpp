#include "desktop/presentation/sources.hpp"

#include <fmt/format.h>

#include "client-core/i18n/catalogue.hpp"
#include "client-core/i18n/result_texts.hpp"
#include "desktop/application/application.hpp"

namespace vantrell::desktop {

NetworkOverview PresentationSources::network_overview(const Application& app,
                                                      core::Language /*language*/) const {
  return NetworkOverview{.checking = !app.overview.running.empty()};
}

std::span<const CatalogEntry> PresentationSources::check_catalog() const {
  return {};
}

std::string PresentationSources::detection_group_status(std::string_view /*group*/,
                                                        std::size_t done, std::size_t total,
                                                        core::Language /*language*/) const {
  return fmt::format("{}/{}", done, total);
}

std::string PresentationSources::check_verdict_text(const CatalogEntry& /*entry*/,
                                                    const core::CheckResult& result,
                                                    core::Language language) const {
  return core::parse_category_label(core::result_category(&result), result.status, language);
}

SeasonalAppearance PresentationSources::seasonal_appearance(
    const core::Settings& /*settings*/,
    const std::optional<std::filesystem::path>& /*data_dir*/) const {
  return {};
}

std::string PresentationSources::host_network_view(const core::JsonValue& /*report*/,
                                                   const core::Settings& /*settings*/,
                                                   core::Language /*language*/) const {
  return {};
}

const PresentationSources& default_presentation_sources() {
  static const PresentationSources sources;
  return sources;
}

const PresentationSources& presentation_sources(const Application& app) {
  return app.presentation_sources ? *app.presentation_sources : default_presentation_sources();
}

std::pair<std::string, bool> update_check_failure_text(std::string_view reason,
                                                       core::Language language) {
  return {core::localize_message(reason, language), false};
}

std::string install_progress_text(std::string_view message, core::Language language) {
  return core::localize_message(message, language);
}

std::string notification_failure_text(std::string_view detail, core::Language language) {
  return core::localize_message(detail, language);
}

}  // namespace vantrell::desktop
