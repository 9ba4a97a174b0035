#pragma once

// The checks and lookups around a profile's own rules: the grammar check of
// one rule line in the core's syntax, the field-wise comparison used to find
// duplicates and shortcut rules, the validation of a whole ProfileRules, the
// rule set of a profile as the settings define it, and the revision token
// that lets concurrent editors detect a stale save.

#include <array>
#include <string>
#include <string_view>

#include "client-core/error/error.hpp"
#include "client-core/rules/profile_rules.hpp"

namespace vantrell::core {

struct Settings;

// The five shortcut rules; index i is switched on by toggle i.
inline constexpr std::array<std::string_view, kShortcutRuleCount> SHORTCUT_RULES{
    "GEOSITE,category-ads-all,REJECT", "GEOSITE,Private,DIRECT", "GEOIP,Private,DIRECT,no-resolve",
    "GEOSITE,CN,DIRECT", "GEOIP,CN,DIRECT,no-resolve"};

inline constexpr std::size_t kMaxRuleLineBytes = 8192;
inline constexpr std::size_t kMaxCustomRules = 1000;
inline constexpr std::size_t kMaxOrderEntryBytes = 80;

// The parts of a checked rule line, each trimmed of white space.
struct ParsedRule {
  std::string kind;
  std::string payload;  // empty for MATCH
  std::string policy;
  bool no_resolve = false;

  friend bool operator==(const ParsedRule&, const ParsedRule&) = default;
};

// Checks one rule line. The lenient form accepts an empty content or policy,
// so that a rule still being typed can be split into its parts.
Result<ParsedRule> parse_rule(std::string_view line, bool lenient);
// The strict check of every rule that is stored or written into a configuration.
Result<ParsedRule> validate_rule(std::string_view line);
Result<ParsedRule> parse_rule_lenient(std::string_view line);

// Field-wise comparison: both lines split at every comma, fields trimmed and
// compared ignoring ASCII case.
bool same_rule(std::string_view a, std::string_view b);

// Sets flag i for every shortcut rule i that equals `line` (same_rule); flags
// already set stay set.
void mark_shortcuts_present(ShortcutFlags& flags, std::string_view line);

Result<void> validate_profile_rules(const ProfileRules& rules);

// The rule set stored for the profile, or, when there is none, a new one with
// the settings' default toggles (none switched on for the built-in profile).
// The settings keep their rule sets by value, so this is a copy.
ProfileRules rules_for_profile(const Settings& settings, std::string_view profile_id, bool builtin);

// SHA-256 (64 lower-case hex digits) of the compact JSON form of the rule set.
Result<std::string> profile_rules_revision(const ProfileRules& rules);

}  // namespace vantrell::core
