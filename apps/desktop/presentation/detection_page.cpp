#include "desktop/presentation/detection_page.hpp"

#include <fmt/format.h>

#include <array>
#include <map>

#include "client-core/claude/regions.hpp"
#include "client-core/detection/country_names.hpp"
#include "client-core/i18n/result_texts.hpp"
#include "client-core/text/unicode.hpp"
#include "desktop/application/application.hpp"
#include "desktop/application/labels.hpp"
#include "desktop/presentation/pager.hpp"
#include "desktop/presentation/property.hpp"
#include "desktop/presentation/row_builders.hpp"
#include "desktop/presentation/search.hpp"
#include "desktop/presentation/sources.hpp"
#include "desktop/presentation/texts.hpp"

namespace vantrell::desktop {

namespace {

constexpr std::size_t kCategories = 8;
constexpr std::string_view kUnidentifiedRegion = "未识别地区";

struct GroupStats {
  std::string_view name;
  std::size_t total = 0;
  std::size_t done = 0;
  std::array<std::size_t, kCategories> counts{};
};

struct DetectionStats {
  std::size_t total = 0;
  std::size_t done = 0;
  std::array<std::size_t, kCategories> counts{};
  std::vector<GroupStats> groups;
};

DetectionStats detection_statistics(const Application& app, std::span<const CatalogEntry> catalog) {
  DetectionStats stats{.total = catalog.size(), .done = 0, .counts = {}, .groups = {}};
  for (const CatalogEntry& entry : catalog) {
    const core::CheckResult* result = entry_result(app, entry);
    const std::size_t category = std::min<std::size_t>(check_category(result), kCategories - 1);
    auto group = std::ranges::find(stats.groups, std::string_view(entry.group), &GroupStats::name);
    if (group == stats.groups.end())
      group = stats.groups.insert(group, GroupStats{.name = entry.group});
    ++group->total;
    ++group->counts[category];
    ++stats.counts[category];
    if (result != nullptr) {
      ++group->done;
      ++stats.done;
    }
  }
  return stats;
}

// The identified regions of all results, by region code, with their Chinese
// names.
std::map<std::string, std::string> identified_regions(const Application& app) {
  std::map<std::string, std::string> regions;
  for (const auto& [id, result] : app.detection.results) {
    if (auto key = core::result_region_key(&result)) {
      const auto name = core::country_name_zh(*key);
      regions.emplace(*key, name ? std::string(*name) : *key);
    }
  }
  return regions;
}

core::RegionFilter region_filter(const DetectionState& detection) {
  if (!detection.region_filter) return {};
  if (*detection.region_filter == kUnidentifiedRegion)
    return {.kind = core::RegionFilter::Kind::unidentified, .code = {}};
  return {.kind = core::RegionFilter::Kind::code, .code = *detection.region_filter};
}

bool region_admitted(const core::RegionFilter& filter, const core::CheckResult* result) {
  const auto key = core::result_region_key(result);
  switch (filter.kind) {
    case core::RegionFilter::Kind::all_identified:
      return true;
    case core::RegionFilter::Kind::unidentified:
      return !key;
    case core::RegionFilter::Kind::code:
      return key && core::text::equals_ignore_ascii_case(*key, filter.code);
  }
  return true;
}

// The catalogue indices that pass the group, result and region filters and
// the search, in catalogue order.
std::vector<std::size_t> catalog_filter(const Pass& pass, std::span<const CatalogEntry> catalog) {
  const DetectionState& detection = pass.app.detection;
  const core::RegionFilter region = region_filter(detection);
  std::vector<std::size_t> indices;
  for (std::size_t i = 0; i < catalog.size(); ++i) {
    const CatalogEntry& entry = catalog[i];
    const core::CheckResult* result = entry_result(pass.app, entry);
    const core::ResultCategory category = check_category(result);
    if (detection.category && entry.group != *detection.category) continue;
    if (detection.status_filter >= 0 && category != detection.status_filter) continue;
    if (!region_admitted(region, result)) continue;
    if (!pass.query.empty() && !text_matches(entry.name, pass.query) &&
        !text_matches(result_status_text(result, category, pass.language), pass.query) &&
        !(result != nullptr &&
          text_matches(result_region_label(*result, pass.language), pass.query)))
      continue;
    indices.push_back(i);
  }
  return indices;
}

struct ExitLocation {
  std::string address;
  std::optional<std::string> detail;
};

// A location text split into the text without a leading flag and the country
// code the flag (or the country name) stands for; Hong Kong, Macao and Taiwan
// count as CN.
ExitLocation exit_location_split(std::string_view location, core::Language language) {
  const std::string_view rest = strip_leading_flag(location);
  std::optional<std::string> code = leading_flag_code(location);
  if (!code) code = core::find_region(rest);
  if (code && (*code == "HK" || *code == "MO" || *code == "TW")) code = "CN";
  ExitLocation split{.address = std::string(rest), .detail = std::move(code)};
  if (!core::uses_chinese(language)) {
    if (const auto key = core::find_region(rest)) {
      if (const auto english = core::region_english_name(*key)) split.address = *english;
    }
  }
  return split;
}

void present_exit_summary(Pass& pass, std::span<const CatalogEntry> catalog, std::size_t regions) {
  const core::CheckResult* first = catalog.empty() ? nullptr : entry_result(pass.app, catalog[0]);
  ExitLocation location;
  if (first != nullptr) {
    location = exit_location_split(first->state == core::CheckState::failed ? "" : first->region,
                                   pass.language);
    const std::string address = first->exit_address.to_string();
    VANTRELL_PUT(
        pass.state, detection_exit_text,
        pass.chinese()
            ? fmt::format("Cloudflare 探针出口：{} · 各平台识别到 {} 个地区", address, regions)
            : fmt::format("Cloudflare probe exit: {} · {} regions identified", address, regions));
  } else {
    VANTRELL_PUT(pass.state, detection_exit_text,
                 pass.text("完成检测后显示出口与各类平台结果",
                           "Run the check to see the exit and service results"));
  }
  VANTRELL_PUT(pass.state, detection_exit_address, location.address);
  VANTRELL_PUT(pass.state, detection_exit_detail_present, location.detail.has_value());
  VANTRELL_PUT(pass.state, detection_exit_detail, location.detail.value_or(std::string()));
}

void present_filters(Pass& pass, const DetectionStats& stats,
                     const std::map<std::string, std::string>& regions) {
  const DetectionState& detection = pass.app.detection;
  protocol::ContractState& state = pass.state;
  VANTRELL_PUT(state, detection_category_label,
               core::category_choice_display(
                   detection.category ? std::optional<std::string_view>(*detection.category)
                                      : std::nullopt));
  VANTRELL_PUT(
      state, detection_result_filter_label,
      core::category_filter_display(detection.status_filter < 0
                                        ? core::kAllResultsFilter
                                        : static_cast<std::uint8_t>(detection.status_filter)));
  VANTRELL_PUT(state, detection_region_label,
               core::region_filter_display(region_filter(detection)));

  std::vector<protocol::SharedString> categories{protocol::SharedString("全部分类")};
  for (const GroupStats& group : stats.groups)
    categories.emplace_back(group.name);
  std::vector<protocol::SharedString> results{protocol::SharedString("全部结果")};
  std::vector<protocol::TextPair> counts;
  for (std::uint8_t category = 0; category < kCategories; ++category) {
    const std::string_view chinese = core::category_display(category);
    results.emplace_back(chinese);
    counts.push_back(protocol::TextPair{
        .first = protocol::SharedString(chinese),
        .second = protocol::SharedString(fmt::format(
            "{} {}", core::category_label(category, pass.language), stats.counts[category]))});
  }
  std::vector<protocol::SharedString> region_choices{protocol::SharedString("全部识别地区"),
                                                     protocol::SharedString(kUnidentifiedRegion)};
  for (const auto& [code, name] : regions)
    region_choices.emplace_back(name);
  VANTRELL_PUT(state, detection_category_choices, std::move(categories));
  VANTRELL_PUT(state, detection_result_filter_choices, std::move(results));
  VANTRELL_PUT(state, detection_region_choices, std::move(region_choices));
  VANTRELL_PUT(state, detection_category_counts, std::move(counts));
}

}  // namespace

void present_detection_page(Pass& pass) {
  const Application& app = pass.app;
  const DetectionState& detection = app.detection;
  const std::span<const CatalogEntry> catalog = pass.sources.check_catalog();
  const DetectionStats stats = detection_statistics(app, catalog);
  const std::map<std::string, std::string> regions = identified_regions(app);
  protocol::ContractState& state = pass.state;

  VANTRELL_PUT(state, detection_progress_text,
               pass.chinese() ? fmt::format("完成 {} / {}", stats.done, stats.total)
                              : fmt::format("Completed {} / {}", stats.done, stats.total));
  VANTRELL_PUT(state, detection_progress,
               stats.total == 0 ? 0.0F
                                : static_cast<float>(static_cast<double>(stats.done) /
                                                     static_cast<double>(stats.total)));
  VANTRELL_PUT(state, detection_running, !detection.running.empty() || !detection.queued.empty());
  VANTRELL_PUT(state, detection_started, detection.started);
  VANTRELL_PUT(state, detection_categories_view, !detection.category_open);
  present_filters(pass, stats, regions);
  present_exit_summary(pass, catalog, regions.size());

  std::vector<protocol::EntryRow> group_rows;
  for (const GroupStats& group : stats.groups) {
    const protocol::SharedString name(group.name);
    group_rows.push_back(
        protocol::EntryRow{.key = name,
                           .label = name,
                           .value = protocol::SharedString(std::to_string(group.total)),
                           .detail = protocol::SharedString(pass.sources.detection_group_status(
                               group.name, group.done, group.total, pass.language)),
                           .tone = group.counts[4] == 0 && group.counts[6] == 0 ? 1 : 2});
  }
  protocol::replace_model_if_changed(pass.models.detection_category_rows, std::move(group_rows));

  const std::vector<std::size_t> listed = catalog_filter(pass, catalog);
  const std::uint64_t start =
      page_window(app.list_page, pass.language, state, listed.size(), kChecksPerPage);
  std::vector<protocol::CheckRow> rows;
  for (std::uint64_t i = start; i < listed.size() && i < start + kChecksPerPage; ++i) {
    const CatalogEntry& entry = catalog[listed[i]];
    rows.push_back(check_row(entry, entry_result(app, entry), pass.language));
  }
  protocol::replace_model_if_changed(pass.models.detection_check_rows, std::move(rows));
}

void present_check_dialog(Pass& pass) {
  const Application& app = pass.app;
  const std::span<const CatalogEntry> catalog = pass.sources.check_catalog();
  const std::size_t index = app.detection.detail_index;
  const CatalogEntry* entry = index < catalog.size() ? &catalog[index] : nullptr;
  const core::CheckResult* result = entry != nullptr ? entry_result(app, *entry) : nullptr;
  protocol::ContractState& state = pass.state;
  VANTRELL_PUT(state, dialog_title, entry != nullptr ? std::string_view(entry->name) : "");
  std::string value;
  std::string body;
  if (result != nullptr) {
    const core::ResultCategory category = check_category(result);
    value = result_status_text(result, category, pass.language);
    const ExitLocation location = exit_location_split(
        result->state == core::CheckState::failed ? "" : result->region, pass.language);
    VANTRELL_PUT(state, dialog_value_extra_present, location.detail.has_value());
    VANTRELL_PUT(state, dialog_value_extra, location.detail.value_or(std::string()));
    const std::string_view category_text =
        core::category_label(result->unmeasured ? 5 : category, pass.language);
    const std::string detail =
        core::check_detail_text(core::CheckItem{.id = entry->id, .same_domain_probe = std::nullopt},
                                *result, pass.language);
    const std::string verdict = pass.sources.check_verdict_text(*entry, *result, pass.language);
    body = detail.empty() ? fmt::format("{}\n\n{}", category_text, verdict)
                          : fmt::format("{}\n{}\n\n{}", category_text, detail, verdict);
  } else {
    body = std::string(label_check_not_completed(pass.language));
  }
  VANTRELL_PUT(state, dialog_copy_text, value.empty() ? body : fmt::format("{}\n{}", value, body));
  VANTRELL_PUT(state, dialog_value, std::move(value));
  VANTRELL_PUT(state, dialog_body, std::move(body));
}

void present_sample_dialog(Pass& pass) {
  VANTRELL_PUT(pass.state, dialog_title, label_additional_sample(pass.language));
  VANTRELL_PUT(pass.state, dialog_body, label_browser_check_hint(pass.language));
}

void present_protection_dialog(Pass& pass) {
  const Application& app = pass.app;
  VANTRELL_PUT(pass.state, dialog_title, label_enable_protection_question(pass.language));
  VANTRELL_PUT(pass.state, dialog_body, label_protection_explanation(pass.language));
  const std::uint64_t left =
      protection_confirm_seconds_left(app.claude_page.confirm_opened_at, pass.now);
  if (left > 0) {
    VANTRELL_PUT(pass.state, dialog_confirm_label, read_countdown_text(pass.language, left));
    VANTRELL_PUT(pass.state, dialog_confirm_enabled, false);
    return;
  }
  VANTRELL_PUT(pass.state, dialog_confirm_label, label_enable_and_check_again(pass.language));
  VANTRELL_PUT(pass.state, dialog_confirm_enabled,
               !app.action_running && app.claude_page.checks.empty() && !app.claude_page.sampling);
}

}  // namespace vantrell::desktop
