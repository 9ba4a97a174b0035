#pragma once

// Display texts of availability check results: category labels, translated
// status texts, the filter display forms, and the latency, exit and detail
// texts of one result. Results are composed in Chinese by the checks; these
// helpers choose or translate their texts for the display language.

#include <optional>
#include <string>
#include <string_view>

#include "client-core/detection/check_result.hpp"
#include "client-core/i18n/language.hpp"

namespace vantrell::core {

// The label of a category ("确认可用" / "Available" for 0 and unknown values).
std::string_view category_label(ResultCategory category, Language language);

// Whether `text` is the category's Chinese label (for category 2 also "网页可达").
bool is_category_label(ResultCategory category, std::string_view text);

// The status text of a result as shown: Chinese unchanged; in English the
// category's label or the label of a known status text, else unchanged.
std::string parse_category_label(ResultCategory category, std::string_view status,
                                 Language language);

// 7 without a result, 6 for a failed one, else the result's own category.
ResultCategory result_category(const CheckResult* result);

// Display forms of categories and filters; always Chinese.
std::string_view category_display(ResultCategory category);
std::string_view category_filter_display(std::uint8_t filter);
std::string category_choice_display(std::optional<std::string_view> name);

struct RegionFilter {
  enum class Kind : std::uint8_t { all_identified, unidentified, code };
  Kind kind = Kind::all_identified;
  std::string code;  // for Kind::code
};
std::string region_filter_display(const RegionFilter& filter);

// The five probe status texts ("超时", "无法连接", "请求失败", "未返回地址",
// "检测任务中断") as labels; any other text unchanged.
std::string localize_probe_status(std::string_view text, Language language);

// "未提供" of an unmeasured result as the label `text_not_provided`.
std::string region_text(std::string_view region, bool unmeasured, Language language);

// "{ms} ms", the no-measurement label, or "".
std::string latency_text(const CheckResult& result, Language language);

// The same-domain exit line of an item that names a same-domain probe; none
// for other items.
std::optional<std::string> same_domain_exit_text(const CheckItem& item, const CheckResult* result,
                                                 Language language);

std::string exit_cell_text(const CheckItem& item, const CheckResult* result, Language language);

// A result's Chinese detail in English where its form is known; unchanged
// otherwise (and always for Chinese).
std::string localize_check_detail(std::string_view item_id, const CheckResult& result,
                                  std::string_view detail, Language language);

std::string check_detail_text(const CheckItem& item, const CheckResult& result, Language language);

// The canonical region key of a measured result's region text.
std::optional<std::string> result_region_key(const CheckResult* result);

// "{label}\n{text}", or the label alone.
std::string join_label_line(std::string_view label, std::optional<std::string_view> text);

}  // namespace vantrell::core
