#pragma once

// The assembled rule list of a profile: the subscription's own rules, the
// profile's custom rules and the switched-on shortcut rules, arranged by the
// profile's stored order. Clients show and edit its rows; the runtime
// configuration takes the enabled rows' lines. Problems that do not stop the
// assembly (custom rules that repeat an enabled rule, stale order entries,
// rules hidden behind MATCH) come back as notices.
//
// Subscription row ids are "s:" + the first 16 bytes of the SHA-256 of the
// trimmed rule (32 hex digits) + ":" + how many earlier rows had the same
// digest, so a stored order survives updates that leave a rule as it was.

#include <array>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client-core/error/error.hpp"
#include "client-core/rules/profile_rules.hpp"
#include "client-core/yaml/yaml_value.hpp"

namespace vantrell::core {

// The rows and the notices (plain Chinese texts, in their fixed order).
struct RuleList {
  std::vector<RuleRow> rows;
  std::vector<std::string> notices;

  friend bool operator==(const RuleList&, const RuleList&) = default;
};

// Which shortcut rules a subscription already holds.
struct SubscriptionShortcuts {
  std::string profile_id;
  bool builtin = false;
  ShortcutFlags present{};

  friend bool operator==(const SubscriptionShortcuts&, const SubscriptionShortcuts&) = default;
};

// A subscription as a client's rule view needs it.
struct RuleDocumentSource {
  std::string profile_id;
  std::vector<RuleRow> rows;          // the subscription's rows
  std::vector<std::string> policies;  // sorted, without repeats
  bool builtin = false;
  ShortcutFlags present{};

  friend bool operator==(const RuleDocumentSource&, const RuleDocumentSource&) = default;
};

// The items of the document's top-level "rules": nullptr when the key is
// missing or null; "订阅 rules 必须是规则列表" for anything but a sequence.
Result<const YamlSequence*> subscription_rules_value(const YamlMapping& document);

// The "name" texts of the mappings listed under `key` ("proxies",
// "proxy-groups"), in document order; items without a text name are skipped.
std::vector<std::string> named_entries(const YamlMapping& document, std::string_view key);

// The subscription rows in subscription order; "订阅规则必须是字符串" for an
// item that is not a string.
Result<std::vector<RuleRow>> subscription_rule_rows(const YamlMapping& document);

// Custom rows, shortcut rows (unless `omit_shortcuts`, set for the built-in
// profile) and subscription rows, arranged by `rules.order`. Never fails.
RuleList build_rule_list(const std::vector<RuleRow>& subscription_rows, const ProfileRules& rules,
                         bool omit_shortcuts);

// Validates `rules`, assembles the list and sets the document's "rules" to
// the lines of the enabled rows in list order ("rules" keeps its place; a
// missing key is appended). The notices are dropped.
Result<void> apply_profile_rules(YamlMapping& document, const ProfileRules& rules,
                                 bool omit_shortcuts);

// The index of the first string item whose text before its first comma,
// trimmed, is "MATCH" ignoring ASCII case; none when there is none.
std::optional<std::size_t> find_match_rule_index(const YamlSequence& rules);

// "已有相同的启用规则，请修改原规则或调整顺序" when an enabled row other than
// `editing_id` holds the candidate (trimmed text) or the shortcut rule that
// the candidate stands for.
Result<void> find_conflicting_rule(const std::vector<RuleRow>& rows, std::string_view candidate,
                                   std::optional<std::string_view> editing_id);

Result<SubscriptionShortcuts> subscription_shortcut_state(std::string_view profile_id, bool builtin,
                                                          std::string_view subscription_text);

Result<RuleDocumentSource> rule_document_source(std::string_view profile_id, bool builtin,
                                                std::string_view subscription_text);

// The list for a client's rule view, followed by one notice per policy of an
// enabled custom rule that the subscription does not offer.
RuleList build_rule_document(const RuleDocumentSource& source, const ProfileRules& rules);

// The English form of a notice when `english` is set and the text is one of
// the notices; otherwise the text unchanged.
std::string localize_rule_notice(std::string_view text, bool english);

// The engine's memo of subscription_shortcut_state: the last result is kept
// with the SHA-256 of its text, its profile id and builtin flag, and returned
// again while all three are unchanged. Safe to call from any thread.
class SubscriptionShortcutsCache {
 public:
  Result<SubscriptionShortcuts> cached_subscription_shortcuts(std::string_view profile_id,
                                                              bool builtin,
                                                              std::string_view subscription_text);

 private:
  std::mutex mutex_;
  std::optional<SubscriptionShortcuts> last_;
  std::string last_digest_;
};

}  // namespace vantrell::core
