#pragma once

// The top level of the global override document `merge.yaml`: rule providers
// added to the core's configuration and rule lines placed before and after the
// generated rules. Read from YAML only, never written.
//
// Unlike the JSON records it refuses unknown keys ("unknown field `KEY`,
// expected one of `rule-providers`, `prepend-rules`, `append-rules`"); a key
// given twice fails with "duplicate field `KEY`"; every key is defaulted, so a
// missing key gives an empty value. Expecting text "struct GlobalOverride".
//
// The rule providers are YAML values, so the record is parameterised by the
// YAML layer's mapping type; the YAML reader defines
//   using GlobalOverride = BasicGlobalOverride<its mapping type>;
// and reads it through the record engine with its own reader, which gives it
// the key, default and refusal rules above. The override store then checks
// every entry.

#include <array>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "client-core/codec/json.hpp"

namespace vantrell::core {

inline constexpr std::array<std::string_view, 3> kGlobalOverrideKeys{
    "rule-providers", "prepend-rules", "append-rules"};

template <class Mapping>
struct BasicGlobalOverride {
  Mapping rule_providers{};                // provider name -> definition
  std::vector<std::string> prepend_rules;  // before the generated rules
  std::vector<std::string> append_rules;   // after the generated rules

  friend bool operator==(const BasicGlobalOverride&, const BasicGlobalOverride&) = default;
};

}  // namespace vantrell::core

namespace vantrell::core::codec {

template <class Mapping>
struct RecordDescription<BasicGlobalOverride<Mapping>> {
  using G = BasicGlobalOverride<Mapping>;
  static constexpr std::string_view name = "GlobalOverride";
  static constexpr bool deny_unknown_fields = true;
  static constexpr auto fields =
      std::make_tuple(field<&G::rule_providers>(kGlobalOverrideKeys[0]).defaulted(),
                      field<&G::prepend_rules>(kGlobalOverrideKeys[1]).defaulted(),
                      field<&G::append_rules>(kGlobalOverrideKeys[2]).defaulted());
};

}  // namespace vantrell::core::codec
