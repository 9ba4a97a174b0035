#pragma once

// The restore record of the desktop's system proxy, `system-proxy.json`: the
// desktop's proxy settings from before the program pointed them at its own
// proxy (`original`) and the settings it put in place (`owned`). A key names
// one setting: a GSettings schema and key joined by "|"
// ("org.gnome.system.proxy|mode"), or "kde|" and a kioslaverc key. A null
// value stands for an unset setting. Written in the pretty form, the keys of
// each map in ascending byte order.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

#include "client-core/codec/json.hpp"

namespace vantrell::core::system_proxy {

struct Text {
  std::string value;  // the GSettings text form, quotes included ("'manual'")
  friend bool operator==(const Text&, const Text&) = default;
};
struct Number {
  std::uint32_t value = 0;
  friend bool operator==(const Number&, const Number&) = default;
};

// Written {"Text":"'manual'"} or {"Number":0}.
using ProxySettingValue = std::variant<Text, Number>;

using ProxySettings = std::map<std::string, std::optional<ProxySettingValue>, std::less<>>;

struct Journal {
  ProxySettings original;
  ProxySettings owned;

  friend bool operator==(const Journal&, const Journal&) = default;
};

}  // namespace vantrell::core::system_proxy

namespace vantrell::core::codec {

template <>
struct UnionDescription<system_proxy::ProxySettingValue> {
  static constexpr std::string_view name = "ProxySettingValue";
  static constexpr UnionForm form = UnionForm::external;
  static constexpr auto variants = std::make_tuple(
      newtype_variant<system_proxy::Text, &system_proxy::Text::value>("Text"),
      newtype_variant<system_proxy::Number, &system_proxy::Number::value>("Number"));
};

template <>
struct RecordDescription<system_proxy::Journal> {
  static constexpr std::string_view name = "Journal";
  static constexpr auto fields =
      std::make_tuple(field<&system_proxy::Journal::original>("original"),
                      field<&system_proxy::Journal::owned>("owned"));
};

}  // namespace vantrell::core::codec
