#pragma once

// Application rules: an `ApplicationRule` sends the traffic of one application
// package to an `ApplicationTarget`, optionally with a group label. The
// settings keep them per profile (`Settings::application_rules`); the rule
// store validates them after decoding.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "client-core/codec/json.hpp"
#include "client-core/error/error.hpp"

namespace vantrell::core {

enum class TargetKind { follow, direct, reject, group, node };

// JSON name "Target". Every key defaults when missing: `{}` reads as kind
// "follow" with three empty strings.
struct ApplicationTarget {
  TargetKind kind = TargetKind::follow;
  std::string name;
  std::string provider;
  std::string fingerprint;

  friend bool operator==(const ApplicationTarget&, const ApplicationTarget&) = default;
};

// JSON name "Label".
struct ApplicationLabel {
  std::string id;
  std::string name;

  friend bool operator==(const ApplicationLabel&, const ApplicationLabel&) = default;
};

// JSON name "Rule".
struct ApplicationRule {
  std::string package;
  ApplicationTarget target;
  bool reject_missing = false;
  std::optional<ApplicationLabel> group;  // not written when unset

  friend bool operator==(const ApplicationRule&, const ApplicationRule&) = default;
};

inline constexpr std::size_t kMaxApplicationRules = 256;

// Checks the application rules of one profile and returns the first problem:
// the count, then rule by rule its package name, uniqueness, group label and
// group consistency, target texts, target name and node identity.
Result<void> validate_application_rules(const std::vector<ApplicationRule>& rules);

// Checks a rule group label: an id of 1 to 80 ASCII letters, digits, "-" or
// "_", and a name of 1 to 40 characters without surrounding white space or
// control characters.
Result<void> validate_label(const ApplicationLabel& label);

}  // namespace vantrell::core

namespace vantrell::core::codec {

template <>
struct EnumDescription<TargetKind> {
  static constexpr std::string_view name = "TargetKind";
  static constexpr std::array<std::string_view, 5> spellings{"follow", "direct", "reject", "group",
                                                             "node"};
};

template <>
struct RecordDescription<ApplicationTarget> {
  static constexpr std::string_view name = "Target";
  static constexpr auto fields = std::make_tuple(
      field<&ApplicationTarget::kind>("kind"), field<&ApplicationTarget::name>("name"),
      field<&ApplicationTarget::provider>("provider"),
      field<&ApplicationTarget::fingerprint>("fingerprint"));
  static ApplicationTarget default_record() { return {}; }
};

template <>
struct RecordDescription<ApplicationLabel> {
  static constexpr std::string_view name = "Label";
  static constexpr auto fields =
      std::make_tuple(field<&ApplicationLabel::id>("id"), field<&ApplicationLabel::name>("name"));
};

template <>
struct RecordDescription<ApplicationRule> {
  static constexpr std::string_view name = "Rule";
  static constexpr auto fields = std::make_tuple(
      field<&ApplicationRule::package>("package"), field<&ApplicationRule::target>("target"),
      field<&ApplicationRule::reject_missing>("reject_missing").defaulted(),
      field<&ApplicationRule::group>("group").defaulted().omit_when(is_unset));
};

}  // namespace vantrell::core::codec
