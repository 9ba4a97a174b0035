#pragma once

// Compare-before-set writers of the presentation record: a property is
// written only when its new value differs from the current one (numbers and
// flags by value, a NaN float always, texts by bytes, lists by rows), so
// unchanged texts and lists keep their handles from pass to pass and a pass
// that changes nothing writes nothing. A text is built as an owned string and
// turned into a shared one only when it is stored.
//
// VANTRELL_PUT(state, name, value) writes the property `name`.

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop-protocol/contract/contract.hpp"

namespace vantrell::desktop {

using protocol::ContractState;

template <class T>
using Getter = T (ContractState::*)() const;
template <class T>
using Setter = void (ContractState::*)(T);

inline void put(ContractState& state, Getter<bool> get, Setter<bool> set, bool value) {
  if ((state.*get)() != value) (state.*set)(value);
}

inline void put(ContractState& state, Getter<std::int32_t> get, Setter<std::int32_t> set,
                std::int32_t value) {
  if ((state.*get)() != value) (state.*set)(value);
}

inline void put(ContractState& state, Getter<float> get, Setter<float> set, float value) {
  if (!((state.*get)() == value)) (state.*set)(value);
}

template <class Text>
requires std::convertible_to<Text, std::string_view>
void put(ContractState& state, Getter<protocol::SharedString> get,
         Setter<protocol::SharedString> set, Text&& text) {
  if ((state.*get)().view() == std::string_view(text)) return;
  (state.*set)(protocol::SharedString(std::forward<Text>(text)));
}

// A text already shared: stored as that handle.
inline void put(ContractState& state, Getter<protocol::SharedString> get,
                Setter<protocol::SharedString> set, protocol::SharedString text) {
  if ((state.*get)() == text) return;
  (state.*set)(std::move(text));
}

// A list the record owns alone: its model is kept when the rows are equal,
// otherwise a new model holding them is stored.
template <class Row>
void put(ContractState& state, Getter<protocol::ListModel<Row>> get,
         Setter<protocol::ListModel<Row>> set, std::vector<Row> rows) {
  const protocol::ListModel<Row> current = (state.*get)();
  protocol::ListModel<Row> next = protocol::model_if_changed(current, std::move(rows));
  if (!next.same_model(current)) (state.*set)(std::move(next));
}

#define VANTRELL_PUT(state, name, value)                                              \
  ::vantrell::desktop::put((state), &::vantrell::protocol::ContractState::get_##name, \
                           &::vantrell::protocol::ContractState::set_##name, (value))

// A count or index as a record integer, saturating at its largest value.
inline std::int32_t to_int32(std::uint64_t value) {
  constexpr auto kMax = static_cast<std::uint64_t>(INT32_MAX);
  return static_cast<std::int32_t>(value < kMax ? value : kMax);
}

}  // namespace vantrell::desktop
