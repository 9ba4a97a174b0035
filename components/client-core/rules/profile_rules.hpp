#pragma once

// The rule set of one profile (`ProfileRules` with its `CustomRule`s), the
// shortcut toggles used before a profile has a rule set of its own
// (`RuleOverrides`), and the rule document of the control command
// "rule-document" (`RuleDocument` with its rows, or the short summary).
//
// These records only carry their JSON form; their limits (number of custom
// rules, form and uniqueness of ids) are checked by the rule store after
// decoding.

#include <array>
#include <cstddef>
#include <string>
#include <tuple>
#include <vector>

#include "client-core/codec/json.hpp"

namespace vantrell::core {

// One flag per rule shortcut, index 0 to 4. Always written as five literals;
// read only from an array of exactly five booleans.
inline constexpr std::size_t kShortcutRuleCount = 5;
using ShortcutFlags = std::array<bool, kShortcutRuleCount>;

struct CustomRule {
  std::string id;
  std::string rule;  // in the core's rule syntax
  bool enabled = false;

  friend bool operator==(const CustomRule&, const CustomRule&) = default;
};

// Every key defaults when missing: `{}` and `[]` read as the empty rule set.
// The compact form (keys "enabled", "custom", "order"; no whitespace) is also
// the input of the rule set revision, so its bytes are a contract with every
// control client.
struct ProfileRules {
  ShortcutFlags enabled{};
  std::vector<CustomRule> custom;
  std::vector<std::string> order;  // row ids in display order

  friend bool operator==(const ProfileRules&, const ProfileRules&) = default;
};

struct RuleOverrides {
  ShortcutFlags enabled{};

  friend bool operator==(const RuleOverrides&, const RuleOverrides&) = default;
};

// Where a row of the rule document comes from ("Custom", "Shortcut",
// "Subscription").
enum class RuleSource { custom, shortcut, subscription };

// One line of the rule document; JSON name "Row".
struct RuleRow {
  std::string id;
  std::string raw;
  RuleSource source = RuleSource::custom;
  bool enabled = false;
  bool duplicate = false;

  friend bool operator==(const RuleRow&, const RuleRow&) = default;
};

// The full reply of "rule-document"; JSON name "Document".
struct RuleDocument {
  std::string profile_id;
  bool builtin = false;
  std::vector<RuleRow> original;
  std::vector<std::string> policies;
  ShortcutFlags included{};

  friend bool operator==(const RuleDocument&, const RuleDocument&) = default;
};

// The short reply of "rule-document" with `summary_only`; written only.
// JSON name "DocumentSummary".
struct RuleDocumentSummary {
  std::string profile_id;
  bool builtin = false;
  ShortcutFlags included{};

  friend bool operator==(const RuleDocumentSummary&, const RuleDocumentSummary&) = default;
};

}  // namespace vantrell::core

namespace vantrell::core::codec {

template <>
struct RecordDescription<CustomRule> {
  static constexpr std::string_view name = "CustomRule";
  static constexpr auto fields =
      std::make_tuple(field<&CustomRule::id>("id"), field<&CustomRule::rule>("rule"),
                      field<&CustomRule::enabled>("enabled"));
};

template <>
struct RecordDescription<ProfileRules> {
  static constexpr std::string_view name = "ProfileRules";
  static constexpr auto fields =
      std::make_tuple(field<&ProfileRules::enabled>("enabled"),
                      field<&ProfileRules::custom>("custom"), field<&ProfileRules::order>("order"));
  static ProfileRules default_record() { return {}; }
};

template <>
struct RecordDescription<RuleOverrides> {
  static constexpr std::string_view name = "RuleOverrides";
  static constexpr auto fields = std::make_tuple(field<&RuleOverrides::enabled>("enabled"));
  static RuleOverrides default_record() { return {}; }
};

template <>
struct EnumDescription<RuleSource> {
  static constexpr std::string_view name = "RuleSource";
  static constexpr std::array<std::string_view, 3> spellings{"Custom", "Shortcut", "Subscription"};
};

template <>
struct RecordDescription<RuleRow> {
  static constexpr std::string_view name = "Row";
  static constexpr auto fields = std::make_tuple(
      field<&RuleRow::id>("id"), field<&RuleRow::raw>("raw"), field<&RuleRow::source>("source"),
      field<&RuleRow::enabled>("enabled"), field<&RuleRow::duplicate>("duplicate"));
};

template <>
struct RecordDescription<RuleDocument> {
  static constexpr std::string_view name = "Document";
  static constexpr auto fields = std::make_tuple(
      field<&RuleDocument::profile_id>("profile_id"), field<&RuleDocument::builtin>("builtin"),
      field<&RuleDocument::original>("original"), field<&RuleDocument::policies>("policies"),
      field<&RuleDocument::included>("included"));
};

template <>
struct RecordDescription<RuleDocumentSummary> {
  static constexpr std::string_view name = "DocumentSummary";
  static constexpr auto fields =
      std::make_tuple(field<&RuleDocumentSummary::profile_id>("profile_id"),
                      field<&RuleDocumentSummary::builtin>("builtin"),
                      field<&RuleDocumentSummary::included>("included"));
};

}  // namespace vantrell::core::codec
