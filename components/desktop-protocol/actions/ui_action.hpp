#pragma once

// The user action codes (`UiAction`), generated from ui_action.def, with the
// argument rules of the table and the parse helpers they name.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "desktop-protocol/codec/wire.hpp"

namespace vantrell::protocol {

enum class UiAction : std::uint8_t {
#define VANTRELL_UI_ACTION(code, name, lock, id_rule, value_rule) name = code,
#include "desktop-protocol/actions/ui_action.def"
#undef VANTRELL_UI_ACTION
};

inline constexpr std::size_t kUiActionCount = 145;

enum class ProtectionLock : std::uint8_t { open, locked, off_only };

enum class ArgRule : std::uint8_t {
  none,
  text,
  true_test,
  unsigned_number,
  signed_number,
  choice,
  lookup,
  percent,
};

struct UiActionInfo {
  UiAction code;
  std::string_view name;
  ProtectionLock lock;
  ArgRule id_rule;
  ArgRule value_rule;
};

inline constexpr std::array<UiActionInfo, kUiActionCount> kUiActionTable{{
#define VANTRELL_UI_ACTION(code, name, lock, id_rule, value_rule) \
  {UiAction::name, #name, ProtectionLock::lock, ArgRule::id_rule, ArgRule::value_rule},
#include "desktop-protocol/actions/ui_action.def"
#undef VANTRELL_UI_ACTION
}};

namespace detail {

constexpr bool action_table_in_code_order() {
  for (std::size_t i = 0; i < kUiActionTable.size(); ++i) {
    if (static_cast<std::size_t>(kUiActionTable[i].code) != i) return false;
  }
  return true;
}
static_assert(action_table_in_code_order(), "ui_action.def must list codes 0 to 144 in order");

constexpr std::size_t locked_action_count() {
  std::size_t n = 0;
  for (const auto& info : kUiActionTable)
    n += info.lock == ProtectionLock::locked ? 1 : 0;
  return n;
}

}  // namespace detail

// The codes dropped while the Claude protection lock holds, in code order.
inline constexpr std::array<UiAction, detail::locked_action_count()> PROTECTION_LOCKED_ACTIONS =
    [] {
      std::array<UiAction, detail::locked_action_count()> out{};
      std::size_t n = 0;
      for (const auto& info : kUiActionTable) {
        if (info.lock == ProtectionLock::locked) out[n++] = info.code;
      }
      return out;
    }();

constexpr const UiActionInfo& ui_action_info(UiAction code) {
  return kUiActionTable[static_cast<std::size_t>(code)];
}

// The action with this code, or none past 144.
constexpr std::optional<UiAction> ui_action_from_code(std::uint32_t code) {
  if (code >= kUiActionCount) return std::nullopt;
  return static_cast<UiAction>(code);
}

// The action with this name, or none.
std::optional<UiAction> ui_action_from_name(std::string_view name);

// Argument parsing notation of the table; all comparisons exact and
// case-sensitive, the text used as received.
//
// true_test: true exactly when the text is "true".
constexpr bool true_test(std::string_view text) {
  return text == "true";
}
// unsigned: decimal digits with an optional leading "+", 64-bit; empty text,
// any other character or overflow is invalid.
std::optional<std::uint64_t> parse_unsigned(std::string_view text);
// signed: the same with an optional leading "-" or "+".
std::optional<std::int64_t> parse_signed(std::string_view text);

// On the wire an action is its variant index; an index past 144 is an invalid
// value.
inline void put(Encoder& e, UiAction code) {
  e.varint(static_cast<std::uint32_t>(code));
}
bool get(Decoder& d, UiAction& out);

}  // namespace vantrell::protocol
