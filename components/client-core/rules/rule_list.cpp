#include "client-core/rules/rule_list.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "client-core/config/subscription_config.hpp"
#include "client-core/rules/custom_rules.hpp"
#include "client-core/storage/hash.hpp"
#include "client-core/text/unicode.hpp"

namespace vantrell::core {

namespace {

constexpr std::string_view kRulesNotList = "订阅 rules 必须是规则列表";
constexpr std::string_view kRuleNotString = "订阅规则必须是字符串";

std::string_view trim(std::string_view s) {
  return text::trim_white_space(s);
}

// After leading white space the line begins with "MATCH," (exact case).
bool is_match_line(std::string_view raw) {
  return trim(raw).starts_with("MATCH,");
}

std::optional<std::size_t> shortcut_index_of(std::string_view rule) {
  for (std::size_t i = 0; i < SHORTCUT_RULES.size(); ++i) {
    if (same_rule(rule, SHORTCUT_RULES[i])) return i;
  }
  return std::nullopt;
}

// A subscription row as the assembly reads it. Its id is needed only to
// place the row by a stored order and may be left empty when the order names
// no subscription row.
struct SourceRow {
  std::string_view raw;
  std::string_view id;
  bool enabled = true;
};

// One row of the assembled list, by where it comes from: an index into the
// custom rules, the shortcut table or the subscription rows.
struct Entry {
  RuleSource source = RuleSource::custom;
  std::size_t index = 0;
  bool enabled = false;
  bool duplicate = false;
};

struct Assembled {
  std::vector<Entry> entries;
  std::vector<std::string> notices;
};

class Assembler {
 public:
  Assembler(const std::vector<SourceRow>& subscription, const ProfileRules& rules)
      : subscription_(subscription), rules_(rules) {}

  std::string_view raw(const Entry& e) const {
    switch (e.source) {
      case RuleSource::custom:
        return rules_.custom[e.index].rule;
      case RuleSource::shortcut:
        return SHORTCUT_RULES[e.index];
      case RuleSource::subscription:
        return subscription_[e.index].raw;
    }
    return {};
  }

  std::string id(const Entry& e) const {
    switch (e.source) {
      case RuleSource::custom:
        return "c:" + rules_.custom[e.index].id;
      case RuleSource::shortcut:
        return fmt::format("q:{}", e.index);
      case RuleSource::subscription:
        return std::string(subscription_[e.index].id);
    }
    return {};
  }

  Assembled run(bool omit_shortcuts) {
    Assembled out;
    std::vector<Entry>& list = out.entries;
    list.reserve(rules_.custom.size() + SHORTCUT_RULES.size() + subscription_.size());

    // What the enabled rows hold so far, to find repeats without comparing
    // every pair of rows: their trimmed lines and the shortcut rules they
    // stand for.
    std::unordered_set<std::string_view> enabled_lines;
    ShortcutFlags enabled_shortcuts{};
    ShortcutFlags subscription_shortcuts{};
    enabled_lines.reserve(subscription_.size() + rules_.custom.size());
    for (const SourceRow& row : subscription_) {
      ShortcutFlags held{};
      mark_shortcuts_present(held, row.raw);
      for (std::size_t i = 0; i < held.size(); ++i) {
        subscription_shortcuts[i] |= held[i];
        if (row.enabled) enabled_shortcuts[i] |= held[i];
      }
      if (row.enabled) enabled_lines.insert(trim(row.raw));
    }

    std::size_t duplicates = 0;
    for (std::size_t k = 0; k < rules_.custom.size(); ++k) {
      const CustomRule& c = rules_.custom[k];
      bool duplicate = false;
      if (c.enabled) {
        const auto d = shortcut_index_of(c.rule);
        duplicate = enabled_lines.contains(trim(c.rule)) || (d && enabled_shortcuts[*d]);
      }
      const bool enabled = c.enabled && !duplicate;
      if (duplicate) ++duplicates;
      if (enabled) {
        enabled_lines.insert(trim(c.rule));
        mark_shortcuts_present(enabled_shortcuts, c.rule);
      }
      list.push_back({RuleSource::custom, k, enabled, duplicate});
    }
    if (duplicates > 0) {
      out.notices.push_back(fmt::format(
          "有 {} 条自定义规则已包含在订阅或其他规则中，保留原规则，不重复加入。", duplicates));
    }

    if (!omit_shortcuts) {
      for (std::size_t i = 0; i < SHORTCUT_RULES.size(); ++i) {
        if (!rules_.enabled[i] || subscription_shortcuts[i] || enabled_shortcuts[i]) continue;
        list.push_back({RuleSource::shortcut, i, true, false});
        mark_shortcuts_present(enabled_shortcuts, SHORTCUT_RULES[i]);
      }
    }

    for (std::size_t s = 0; s < subscription_.size(); ++s) {
      list.push_back({RuleSource::subscription, s, subscription_[s].enabled, false});
    }

    if (!rules_.order.empty()) apply_order(out);

    const auto match = std::find_if(list.begin(), list.end(), [&](const Entry& e) {
      return e.enabled && is_match_line(raw(e));
    });
    if (match != list.end()) {
      const auto hidden =
          std::count_if(match + 1, list.end(), [](const Entry& e) { return e.enabled; });
      if (hidden > 0) {
        out.notices.push_back(
            fmt::format("MATCH 之后有 {} 条规则不会被匹配，请检查顺序。", hidden));
      }
    }
    return out;
  }

 private:
  struct Bucket {
    std::vector<Entry> front;
    std::vector<Entry> back;
  };

  void apply_order(Assembled& out) {
    const std::vector<Entry>& list = out.entries;
    // Where each id stands in the stored order (its first occurrence).
    std::unordered_map<std::string_view, std::size_t> wanted;
    wanted.reserve(rules_.order.size());
    for (std::size_t p = 0; p < rules_.order.size(); ++p)
      wanted.emplace(rules_.order[p], p);
    constexpr std::size_t kUnordered = static_cast<std::size_t>(-1);
    std::vector<std::size_t> row_at(rules_.order.size(), kUnordered);
    std::string id_text;
    for (std::size_t i = 0; i < list.size(); ++i) {
      std::string_view row_id;
      if (list[i].source == RuleSource::subscription) {
        row_id = subscription_[list[i].index].id;
        // Left without an id: the order names no subscription row.
        if (row_id.empty()) continue;
      } else {
        id_text = id(list[i]);
        row_id = id_text;
      }
      auto found = wanted.find(row_id);
      if (found != wanted.end() && row_at[found->second] == kUnordered) {
        row_at[found->second] = i;
      }
    }

    // The ordered part, and each row's place in it. An order id without a
    // row is skipped; one of a subscription rule counts as stale.
    std::vector<std::size_t> place(list.size(), kUnordered);
    std::vector<Entry> ordered;
    std::size_t stale = 0;
    for (std::size_t p = 0; p < rules_.order.size(); ++p) {
      if (row_at[p] == kUnordered) {
        if (rules_.order[p].starts_with("s:")) ++stale;
        continue;
      }
      place[row_at[p]] = ordered.size();
      ordered.push_back(list[row_at[p]]);
    }
    if (stale > 0) {
      out.notices.push_back(fmt::format(
          "订阅更新后有 {} 条原规则已删除或更改；旧排序引用已跳过，可恢复订阅顺序重新整理。",
          stale));
    }

    const std::size_t n = ordered.size();
    std::vector<Bucket> buckets(n + 1);
    auto first_ordered = [&](auto&& pred) {
      auto it = std::find_if(ordered.begin(), ordered.end(), pred);
      return static_cast<std::size_t>(it - ordered.begin());
    };

    // Unordered subscription rows stay before the next ordered subscription
    // row, or before the first ordered MATCH rule when no later one is.
    std::size_t anchor = first_ordered([&](const Entry& e) { return is_match_line(raw(e)); });
    for (std::size_t i = list.size(); i-- > 0;) {
      if (list[i].source != RuleSource::subscription) continue;
      if (place[i] != kUnordered) {
        anchor = place[i];
      } else {
        buckets[anchor].back.push_back(list[i]);
      }
    }
    for (Bucket& b : buckets)
      std::reverse(b.back.begin(), b.back.end());

    const std::size_t custom_at =
        first_ordered([](const Entry& e) { return e.source != RuleSource::custom; });
    const std::size_t shortcut_at =
        first_ordered([](const Entry& e) { return e.source == RuleSource::subscription; });
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (list[i].source == RuleSource::custom && place[i] == kUnordered) {
        buckets[custom_at].front.push_back(list[i]);
      }
    }
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (list[i].source == RuleSource::shortcut && place[i] == kUnordered) {
        buckets[shortcut_at].front.push_back(list[i]);
      }
    }

    std::vector<Entry> result;
    result.reserve(list.size());
    for (std::size_t p = 0; p <= n; ++p) {
      result.insert(result.end(), buckets[p].front.begin(), buckets[p].front.end());
      result.insert(result.end(), buckets[p].back.begin(), buckets[p].back.end());
      if (p < n) result.push_back(ordered[p]);
    }
    out.entries = std::move(result);
  }

  const std::vector<SourceRow>& subscription_;
  const ProfileRules& rules_;
};

std::vector<RuleRow> rows_of(const Assembler& assembler, const Assembled& assembled) {
  std::vector<RuleRow> rows;
  rows.reserve(assembled.entries.size());
  for (const Entry& e : assembled.entries) {
    rows.push_back(RuleRow{.id = assembler.id(e),
                           .raw = std::string(assembler.raw(e)),
                           .source = e.source,
                           .enabled = e.enabled,
                           .duplicate = e.duplicate});
  }
  return rows;
}

constexpr std::array<std::string_view, 4> kDocumentBuiltinPolicies{"DIRECT", "REJECT",
                                                                   "REJECT-DROP", "PASS"};

// Whether `text` is `prefix` + one or more ASCII digits + `suffix`; the
// digits are returned.
std::optional<std::string_view> count_between(std::string_view text, std::string_view prefix,
                                              std::string_view suffix) {
  if (!text.starts_with(prefix) || !text.ends_with(suffix) ||
      text.size() <= prefix.size() + suffix.size()) {
    return std::nullopt;
  }
  const std::string_view n =
      text.substr(prefix.size(), text.size() - prefix.size() - suffix.size());
  if (!std::all_of(n.begin(), n.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  return n;
}

}  // namespace

std::vector<std::string> named_entries(const YamlMapping& document, std::string_view key) {
  std::vector<std::string> names;
  const YamlValue* list = document.find(key);
  const YamlSequence* items = list ? list->if_sequence() : nullptr;
  if (!items) return names;
  for (const YamlValue& item : *items) {
    const YamlMapping* m = item.if_mapping();
    const YamlValue* name = m ? m->find("name") : nullptr;
    if (const std::string* text = name ? name->if_string() : nullptr) names.push_back(*text);
  }
  return names;
}

Result<const YamlSequence*> subscription_rules_value(const YamlMapping& document) {
  const YamlValue* rules = document.find("rules");
  if (!rules || rules->is_null()) return static_cast<const YamlSequence*>(nullptr);
  if (const YamlSequence* items = rules->if_sequence()) return items;
  return fail(std::string(kRulesNotList));
}

namespace {

// Every item of the subscription's rules must be a line.
Result<void> check_rule_lines(const YamlSequence& items) {
  for (const YamlValue& item : items) {
    if (!item.is_string()) return fail(std::string(kRuleNotString));
  }
  return {};
}

// The ids of the subscription's rows, in order (all items are strings).
std::vector<std::string> subscription_row_ids(const YamlSequence& items) {
  std::vector<std::string> ids;
  ids.reserve(items.size());
  std::unordered_map<std::string, std::size_t> seen;
  seen.reserve(items.size());
  for (const YamlValue& item : items) {
    std::string digest = sha256_hex(trim(item.as_string()));
    digest.resize(32);
    const std::size_t occurrence = seen[digest]++;
    std::string& id = ids.emplace_back();
    id.reserve(48);
    id += "s:";
    id += digest;
    id += ':';
    id += std::to_string(occurrence);
  }
  return ids;
}

}  // namespace

Result<std::vector<RuleRow>> subscription_rule_rows(const YamlMapping& document) {
  auto items = subscription_rules_value(document);
  if (!items) return std::unexpected(std::move(items.error()));
  std::vector<RuleRow> rows;
  if (!*items) return rows;
  if (auto lines = check_rule_lines(**items); !lines) return std::unexpected(lines.error());
  std::vector<std::string> ids = subscription_row_ids(**items);
  rows.reserve(ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    rows.push_back(RuleRow{.id = std::move(ids[i]),
                           .raw = (**items)[i].as_string(),
                           .source = RuleSource::subscription,
                           .enabled = true,
                           .duplicate = false});
  }
  return rows;
}

RuleList build_rule_list(const std::vector<RuleRow>& subscription_rows, const ProfileRules& rules,
                         bool omit_shortcuts) {
  std::vector<SourceRow> rows;
  rows.reserve(subscription_rows.size());
  for (const RuleRow& row : subscription_rows)
    rows.push_back(SourceRow{.raw = row.raw, .id = row.id, .enabled = row.enabled});
  Assembler assembler(rows, rules);
  Assembled assembled = assembler.run(omit_shortcuts);
  return RuleList{.rows = rows_of(assembler, assembled), .notices = std::move(assembled.notices)};
}

Result<void> apply_profile_rules(YamlMapping& document, const ProfileRules& rules,
                                 bool omit_shortcuts) {
  if (auto valid = validate_profile_rules(rules); !valid) return valid;
  auto found = subscription_rules_value(document);
  if (!found) return std::unexpected(std::move(found.error()));
  // The subscription's rows are read in place; their ids (a digest of every
  // line) are made only when the stored order names a subscription row.
  YamlSequence* items = *found ? &document.find("rules")->as_sequence() : nullptr;
  std::vector<std::string> ids;
  std::vector<SourceRow> rows;
  if (items) {
    if (auto lines = check_rule_lines(*items); !lines) return lines;
    const bool ordered = std::any_of(rules.order.begin(), rules.order.end(),
                                     [](const std::string& id) { return id.starts_with("s:"); });
    if (ordered) ids = subscription_row_ids(*items);
    rows.reserve(items->size());
    for (std::size_t i = 0; i < items->size(); ++i) {
      rows.push_back(SourceRow{.raw = (*items)[i].as_string(),
                               .id = ordered ? std::string_view(ids[i]) : std::string_view()});
    }
  }
  Assembler assembler(rows, rules);
  const Assembled assembled = assembler.run(omit_shortcuts);

  // Subscription rows are the document's items in order: they move over as
  // they were written; the other lines are new strings.
  YamlSequence lines;
  lines.reserve(assembled.entries.size());
  for (const Entry& e : assembled.entries) {
    if (!e.enabled) continue;
    if (e.source == RuleSource::subscription) {
      lines.push_back(std::move((*items)[e.index]));
    } else {
      lines.emplace_back(std::string(assembler.raw(e)));
    }
  }
  document.set("rules", YamlValue(std::move(lines)));
  return {};
}

std::optional<std::size_t> find_match_rule_index(const YamlSequence& rules) {
  for (std::size_t i = 0; i < rules.size(); ++i) {
    const std::string* line = rules[i].if_string();
    if (!line) continue;
    const std::size_t comma = line->find(',');
    if (comma == std::string::npos) continue;
    if (text::equals_ignore_ascii_case(trim(std::string_view(*line).substr(0, comma)), "MATCH")) {
      return i;
    }
  }
  return std::nullopt;
}

Result<void> find_conflicting_rule(const std::vector<RuleRow>& rows, std::string_view candidate,
                                   std::optional<std::string_view> editing_id) {
  const auto d = shortcut_index_of(candidate);
  const std::string_view wanted = trim(candidate);
  for (const RuleRow& row : rows) {
    if (!row.enabled || (editing_id && row.id == *editing_id)) continue;
    if (trim(row.raw) == wanted || (d && same_rule(row.raw, SHORTCUT_RULES[*d]))) {
      return fail("已有相同的启用规则，请修改原规则或调整顺序");
    }
  }
  return {};
}

Result<SubscriptionShortcuts> subscription_shortcut_state(std::string_view profile_id, bool builtin,
                                                          std::string_view subscription_text) {
  auto document = parse_subscription_config(subscription_text);
  if (!document) return std::unexpected(std::move(document.error()));
  auto items = subscription_rules_value(*document);
  if (!items) return std::unexpected(std::move(items.error()));
  SubscriptionShortcuts state{.profile_id = std::string(profile_id), .builtin = builtin};
  if (*items) {
    for (const YamlValue& item : **items) {
      const std::string* line = item.if_string();
      if (!line) return fail(std::string(kRuleNotString));
      mark_shortcuts_present(state.present, *line);
    }
  }
  return state;
}

Result<RuleDocumentSource> rule_document_source(std::string_view profile_id, bool builtin,
                                                std::string_view subscription_text) {
  auto document = parse_subscription_config(subscription_text);
  if (!document) return std::unexpected(std::move(document.error()));
  auto rows = subscription_rule_rows(*document);
  if (!rows) return std::unexpected(std::move(rows.error()));
  RuleDocumentSource source{.profile_id = std::string(profile_id),
                            .rows = std::move(*rows),
                            .policies = {},
                            .builtin = builtin,
                            .present = {}};
  for (const RuleRow& row : source.rows)
    mark_shortcuts_present(source.present, row.raw);
  source.policies.assign(kDocumentBuiltinPolicies.begin(), kDocumentBuiltinPolicies.end());
  for (std::string_view key : {"proxy-groups", "proxies"}) {
    std::vector<std::string> names = named_entries(*document, key);
    source.policies.insert(source.policies.end(), std::make_move_iterator(names.begin()),
                           std::make_move_iterator(names.end()));
  }
  std::sort(source.policies.begin(), source.policies.end());
  source.policies.erase(std::unique(source.policies.begin(), source.policies.end()),
                        source.policies.end());
  return source;
}

RuleList build_rule_document(const RuleDocumentSource& source, const ProfileRules& rules) {
  RuleList list = build_rule_list(source.rows, rules, source.builtin);
  std::vector<std::string> missing;
  for (const CustomRule& c : rules.custom) {
    if (!c.enabled) continue;
    auto parsed = validate_rule(c.rule);
    if (!parsed || parsed->kind == "SUB-RULE") continue;
    if (std::binary_search(source.policies.begin(), source.policies.end(), parsed->policy)) {
      continue;
    }
    if (std::find(missing.begin(), missing.end(), parsed->policy) == missing.end()) {
      missing.push_back(parsed->policy);
    }
  }
  std::sort(missing.begin(), missing.end());
  for (const std::string& policy : missing) {
    list.notices.push_back(
        fmt::format("订阅中未找到策略“{}”，请确认名称或改选策略；应用时会再次校验。", policy));
  }
  return list;
}

std::string localize_rule_notice(std::string_view text, bool english) {
  if (!english) return std::string(text);
  if (auto n = count_between(text, "有 ",
                             " 条自定义规则已包含在订阅或其他规则中，保留原规则，不重复加入。")) {
    return fmt::format(
        "Skipped duplicate custom rules already present in the subscription or other rules ({}).",
        *n);
  }
  if (auto n = count_between(text, "订阅更新后有 ",
                             " 条原规则已删除或更改；旧排序引用已跳过，可恢复订阅顺序重新整理。")) {
    return fmt::format(
        "Skipped stale ordering references ({}) to subscription rules that were removed or "
        "changed. Restore the subscription order to reorder the rules.",
        *n);
  }
  if (auto n = count_between(text, "MATCH 之后有 ", " 条规则不会被匹配，请检查顺序。")) {
    return fmt::format(
        "Rules after MATCH will never be evaluated ({} affected). Check the rule order.", *n);
  }
  constexpr std::string_view kPolicyPrefix = "订阅中未找到策略“";
  constexpr std::string_view kPolicySuffix = "”，请确认名称或改选策略；应用时会再次校验。";
  if (text.starts_with(kPolicyPrefix) && text.ends_with(kPolicySuffix) &&
      text.size() > kPolicyPrefix.size() + kPolicySuffix.size()) {
    const std::string_view name = text.substr(
        kPolicyPrefix.size(), text.size() - kPolicyPrefix.size() - kPolicySuffix.size());
    return fmt::format(
        "Policy “{}” was not found in the subscription. Check its name or choose another policy. "
        "It will be validated again when you apply the rules.",
        name);
  }
  return std::string(text);
}

Result<SubscriptionShortcuts> SubscriptionShortcutsCache::cached_subscription_shortcuts(
    std::string_view profile_id, bool builtin, std::string_view subscription_text) {
  std::string digest = sha256_hex(subscription_text);
  std::lock_guard lock(mutex_);
  if (last_ && last_digest_ == digest && last_->profile_id == profile_id &&
      last_->builtin == builtin) {
    return *last_;
  }
  auto state = subscription_shortcut_state(profile_id, builtin, subscription_text);
  if (!state) return state;
  last_ = *state;
  last_digest_ = std::move(digest);
  return state;
}

}  // namespace vantrell::core
