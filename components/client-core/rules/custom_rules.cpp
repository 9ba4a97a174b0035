#include "client-core/rules/custom_rules.hpp"

#include <set>
#include <vector>

#include "client-core/codec/json.hpp"
#include "client-core/config/settings.hpp"
#include "client-core/storage/hash.hpp"
#include "client-core/storage/uuid.hpp"
#include "client-core/text/unicode.hpp"

namespace vantrell::core {

namespace {

bool starts_with_any(std::string_view t, std::initializer_list<std::string_view> prefixes) {
  for (std::string_view p : prefixes) {
    if (t.starts_with(p)) return true;
  }
  return false;
}

bool valid_kind(std::string_view kind) {
  if (kind.empty()) return false;
  for (char c : kind) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c == '-';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

Result<ParsedRule> parse_rule(std::string_view line, bool lenient) {
  if (line.size() > kMaxRuleLineBytes ||
      line.find_first_of(std::string_view("\n\r\0", 3)) != std::string_view::npos) {
    return fail("规则应为单行文本，且不超过 8192 字节");
  }
  const std::string_view t = text::trim_white_space(line);
  const bool logical = starts_with_any(t, {"AND,", "OR,", "NOT,", "SUB-RULE,"});

  // Only logical rules nest their sub-rules in brackets; elsewhere brackets
  // are ordinary characters of the content.
  std::vector<std::string_view> fields;
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    if (logical && c == '(') {
      ++depth;
    } else if (logical && c == ')') {
      if (depth == 0) return fail("规则括号不匹配");
      --depth;
    } else if (c == ',' && depth == 0) {
      fields.push_back(t.substr(start, i - start));
      start = i + 1;
    }
  }
  if (depth != 0) return fail("规则括号不匹配");
  fields.push_back(t.substr(start));

  ParsedRule parsed;
  parsed.kind = std::string(text::trim_white_space(fields.front()));
  if (!valid_kind(parsed.kind)) {
    return fail("规则类型无效，应使用 DOMAIN、GEOIP、MATCH 等大写类型");
  }
  parsed.no_resolve =
      fields.size() >= 3 &&
      text::equals_ignore_ascii_case(text::trim_white_space(fields.back()), "no-resolve");
  const std::size_t n = fields.size() - (parsed.no_resolve ? 1 : 0);
  const bool match = parsed.kind == "MATCH";
  if (n != (match ? 2u : 3u)) {
    return fail("规则格式应为 类型,内容,策略（MATCH 为 MATCH,策略）");
  }
  parsed.policy = std::string(text::trim_white_space(fields[n - 1]));
  if (!lenient && parsed.policy.empty()) return fail("请选择规则策略");
  if (!match) {
    parsed.payload = std::string(text::trim_white_space(fields[1]));
    if (!lenient && parsed.payload.empty()) return fail("规则内容不能为空");
  }
  return parsed;
}

Result<ParsedRule> validate_rule(std::string_view line) {
  return parse_rule(line, false);
}

Result<ParsedRule> parse_rule_lenient(std::string_view line) {
  return parse_rule(line, true);
}

bool same_rule(std::string_view a, std::string_view b) {
  // Walks both lines field by field; this runs for every rule of large
  // subscriptions, so it splits nothing into new storage.
  for (;;) {
    const std::size_t ca = a.find(',');
    const std::size_t cb = b.find(',');
    if (!text::equals_ignore_ascii_case(text::trim_white_space(a.substr(0, ca)),
                                        text::trim_white_space(b.substr(0, cb)))) {
      return false;
    }
    if (ca == std::string_view::npos || cb == std::string_view::npos) {
      return ca == std::string_view::npos && cb == std::string_view::npos;
    }
    a.remove_prefix(ca + 1);
    b.remove_prefix(cb + 1);
  }
}

void mark_shortcuts_present(ShortcutFlags& flags, std::string_view line) {
  for (std::size_t i = 0; i < SHORTCUT_RULES.size(); ++i) {
    if (same_rule(SHORTCUT_RULES[i], line)) flags[i] = true;
  }
}

Result<void> validate_profile_rules(const ProfileRules& rules) {
  if (rules.custom.size() > kMaxCustomRules) return fail("自定义规则不能超过 1000 条");
  std::set<std::string_view> ids;
  for (const CustomRule& rule : rules.custom) {
    if (!parse_uuid(rule.id)) return fail("自定义规则 ID 无效");
    if (!ids.insert(rule.id).second) return fail("自定义规则 ID 重复");
    if (auto checked = validate_rule(rule.rule); !checked) {
      return std::unexpected(std::move(checked.error()));
    }
  }
  for (const std::string& entry : rules.order) {
    if (entry.size() > kMaxOrderEntryBytes) return fail("规则排序标识无效");
  }
  std::set<std::string_view> seen;
  for (const std::string& entry : rules.order) {
    if (!seen.insert(entry).second) return fail("规则排序不能包含重复项");
  }
  return {};
}

ProfileRules rules_for_profile(const Settings& settings, std::string_view profile_id,
                               bool builtin) {
  if (auto found = settings.rule_profiles.find(profile_id); found != settings.rule_profiles.end()) {
    return found->second;
  }
  ProfileRules rules;
  if (!builtin) rules.enabled = settings.rule_overrides.enabled;
  return rules;
}

Result<std::string> profile_rules_revision(const ProfileRules& rules) {
  auto compact = encode_json(rules);
  if (!compact) return fail(compact.error().text());
  return sha256_hex(*compact);
}

}  // namespace vantrell::core
