#pragma once

// Helpers shared by the tests: hex strings and a generic "change every field"
// that turns a default value into one whose every field (recursively) differs
// from its default, so that a round trip proves every field travels.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "desktop-protocol/messages/messages.hpp"

namespace vantrell::protocol::testing {

inline std::vector<std::uint8_t> hex(std::string_view text) {
  std::vector<std::uint8_t> out;
  int high = -1;
  for (const char c : text) {
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    if (v < 0) continue;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<std::uint8_t>(high * 16 + v));
      high = -1;
    }
  }
  return out;
}

inline std::string to_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) out += ' ';
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 0xF];
  }
  return out;
}

// Changes `value` away from whatever it holds; `seed` varies the new values so
// that sibling fields do not all get the same one.
class Changer {
 public:
  void change(bool& v) { v = !v; }
  void change(std::uint8_t& v) { v = static_cast<std::uint8_t>(v + 1 + seed_++ % 200); }
  void change(std::uint32_t& v) { v += 300 + seed_++ * 131; }
  void change(std::uint64_t& v) { v += (std::uint64_t{1} << 40) + seed_++; }
  void change(std::int32_t& v) {
    const int seed = seed_++;
    v += (seed % 2 == 0 ? -1 : 1) * (70000 + seed);
  }
  void change(float& v) { v += 1.25f + static_cast<float>(seed_++); }
  void change(std::string& v) { v += "值-" + std::to_string(seed_++); }
  void change(SharedString& v) { v = SharedString(v.str() + "文-" + std::to_string(seed_++)); }
  void change(UiAction& v) {
    v = v == UiAction::export_theme_agent_guide ? UiAction::open_website
                                                : UiAction::export_theme_agent_guide;
  }

  template <class T>
  void change(std::optional<T>& v) {
    if (!v) v.emplace();
    change(*v);
  }
  template <class A, class B>
  void change(std::pair<A, B>& v) {
    change(v.first);
    change(v.second);
  }
  template <class T, std::size_t N>
  void change(std::array<T, N>& v) {
    for (auto& item : v)
      change(item);
  }
  template <class Row>
  void change(ListModel<Row>& v) {
    std::vector<Row> rows;
    {
      const auto reader = v.read();
      rows = reader.rows();
    }
    for (int i = 0; i < 2; ++i) {
      Row row{};
      change_row(row);
      rows.push_back(std::move(row));
    }
    v = ListModel<Row>(std::move(rows));
  }
  // Variants keep their alternative: the caller picks it.
  template <class... Ts>
  void change(std::variant<Ts...>& v) {
    std::visit([this](auto& alternative) { change(alternative); }, v);
  }
  template <FieldRecord T>
  void change(T& v) {
    T::visit_fields(v, [this](auto& field) {
      change(field);
      return true;
    });
  }

 private:
  template <class Row>
  void change_row(Row& row) {
    if constexpr (std::is_same_v<Row, bool>) {
      row = true;
    } else {
      change(row);
    }
  }

  int seed_ = 1;
};

template <class T>
T changed(T value) {
  Changer changer;
  changer.change(value);
  return value;
}

}  // namespace vantrell::protocol::testing
