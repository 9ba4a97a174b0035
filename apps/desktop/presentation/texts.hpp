#pragma once

// Notice and status texts. The controller keeps the messages it composes in
// Chinese; these functions put them into the display language when they are
// shown, and give the small status texts of the presentation: sizes,
// countdowns, the overview rows and the host network text. All are pure
// functions of their inputs.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client-core/i18n/language.hpp"
#include "desktop-protocol/contract/rows.hpp"
#include "desktop/presentation/sources.hpp"

namespace vantrell::desktop {

struct Application;

// The outcome of a latency test that found unreachable nodes, as the notice
// that reports it carries it (`notice_action` {"group": text or null,
// "count": number, "protection": bool}).
struct LatencyTestResult {
  // The group tested; none for the scheduled test of every node.
  std::optional<std::string> group{};
  std::uint64_t unreachable = 0;
  // The test ran under Claude protection.
  bool protection = false;
};

// The latency result of the visible notice, when it carries one.
std::optional<LatencyTestResult> notice_latency_result(const Application& app);

// The visible notice with its follow-up lines, each after a blank line;
// empty when no notice is shown.
std::string current_notice_text(const Application& app, core::Language language);

// A host message in `language`: a few known messages and heads get their
// English form; otherwise the catalogue's form when `catalogue` is set, else
// the message unchanged. In Chinese the message itself, except for the menu
// bar and update check prefixes.
std::string host_notice_text(std::string_view message, bool catalogue, core::Language language);

// A failed update's message in `language`.
std::string update_failure_text(std::string_view message, core::Language language);

// The English form of a window error detail.
std::string window_error_text(std::string_view text);

std::string latency_test_notice_text(const LatencyTestResult& result, core::Language language);

// "1023 B", "1.0 KiB", "1024.0 MiB", "1.00 GiB": KiB and MiB with one digit
// after the point, GiB with two.
std::string format_size(std::uint64_t bytes);

// Whole seconds until the deadline, any started second counting as one; 0
// without a deadline or once it has passed.
std::uint64_t prompt_seconds_left(std::optional<std::chrono::steady_clock::time_point> deadline,
                                  std::chrono::steady_clock::time_point now);

// The reading wait of the Claude protection confirmation: what is left of
// 3 seconds from its opening, in started seconds; 3 before it opened.
std::uint64_t protection_confirm_seconds_left(
    std::optional<std::chrono::steady_clock::time_point> opened_at,
    std::chrono::steady_clock::time_point now);

// "请阅读（{} 秒）" / "Please read ({}s)".
std::string read_countdown_text(core::Language language, std::uint64_t seconds);

// The overview builder's items as rows, in order (the sixth text goes to
// `text_5`, the fifth to `text_6`; `flag_1` says that the sixth is not
// empty).
std::vector<protocol::OverviewRow> to_overview_rows(const std::vector<OverviewItem>& items);

// The host network facts of the last inspection; empty while an inspection
// runs or when there is none.
std::string host_network_text(const Application& app, core::Language language);

}  // namespace vantrell::desktop
