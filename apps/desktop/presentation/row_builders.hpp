#pragma once

// The row builders of the page lists: one item of the application state
// becomes one row record. Profile cards, rule rows, detection check rows with
// their status and region texts, and the rows of the connection details
// dialog, with the small texts the dialogs build from them. Which items reach
// a builder, in which order and on which page, is the caller's.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client-core/config/profiles.hpp"
#include "client-core/config/settings.hpp"
#include "client-core/detection/check_result.hpp"
#include "client-core/i18n/language.hpp"
#include "client-core/rules/profile_rules.hpp"
#include "desktop-protocol/contract/rows.hpp"
#include "desktop/application/status.hpp"
#include "desktop/application/views.hpp"
#include "desktop/presentation/sources.hpp"

namespace vantrell::desktop {

struct Application;

// The profile's name; the built-in profile named "默认直连" is shown by the
// label of the default direct profile in `language`.
std::string profile_display_name(const core::Profile& profile, core::Language language);

protocol::ProfileRow profile_row(const core::Profile& profile, const core::Settings& settings,
                                 core::Language language);

// `position` counts from 0 over all rules.
protocol::RuleRow rule_row(std::uint64_t position, const core::RuleRow& rule, const RulesPage& page,
                           core::Language language);

// The label of a rule's source, always in Chinese: "自定义", "快捷规则", "订阅".
std::string_view rule_source_label(core::RuleSource source);

// 7 without a result, 6 for a failed one, else the result's category.
core::ResultCategory check_category(const core::CheckResult* result);

// The status line of a check: the category label, or the failure message,
// or the label and the result's own reason when it says more.
std::string result_status_text(const core::CheckResult* result, core::ResultCategory category,
                               core::Language language);

// The region the result identified, without a leading flag; in English by its
// English name when the table knows it.
std::string result_region_label(const core::CheckResult& result, core::Language language);

// The two letters of a leading flag emoji (two regional indicator symbols).
std::optional<std::string> leading_flag_code(std::string_view text);

// The text without a leading flag emoji and the white space after it.
std::string_view strip_leading_flag(std::string_view text);

// The result of a catalogue entry: none when its check has not delivered one.
const core::CheckResult* entry_result(const Application& app, const CatalogEntry& entry);

protocol::CheckRow check_row(const CatalogEntry& entry, const core::CheckResult* result,
                             core::Language language);

// One row of the connections table: id, "host:port", "network · local start
// time", rule and payload, the chain from the first hop to the last, the two
// rates (or "—") and the two totals.
protocol::ConnectionRow connection_row(const ConnectionStatus& connection);

// The sniffed host when there is one, else the host.
std::string_view connection_host_name(const ConnectionStatus& connection);

// The fifteen (label, value) rows of the connection details dialog; empty
// without a connection.
std::vector<protocol::TextPair> connection_detail_rows(const ConnectionStatus* connection,
                                                       const Application& app,
                                                       core::Language language);

// One "label：value" (Chinese) or "label: value" line per pair.
std::vector<std::string> label_value_lines(const std::vector<protocol::TextPair>& pairs,
                                           core::Language language);

// "来源：{} · {}" / "Source: {} · {}".
std::string source_line_text(core::Language language, std::string_view first,
                             std::string_view second);

// Pairwise equality of two lists of the same length.
bool text_pairs_equal(const std::vector<protocol::TextPair>& a,
                      const std::vector<protocol::TextPair>& b);

}  // namespace vantrell::desktop
