#pragma once

// The request for one page of a YAML document in the source view: which
// profile, which document (`View`), where the page lies (`Position`) and the
// revision the requester already holds. The page that answers it is
// `yaml_exchange::Page`.
//
// Every field is always written; an unset revision is written as null.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

#include "client-core/codec/json.hpp"

namespace vantrell::core {

// The saved YAML, the saved YAML with its credentials shown, the running
// configuration.
enum class SourceView : std::uint8_t { original, original_revealed, runtime };

namespace source_position {
struct From {
  std::uint64_t offset = 0;
  friend bool operator==(const From&, const From&) = default;
};
struct Before {
  std::uint64_t offset = 0;
  friend bool operator==(const Before&, const Before&) = default;
};
struct Line {
  std::uint64_t line = 0;
  friend bool operator==(const Line&, const Line&) = default;
};
struct Find {
  std::string query;
  std::uint64_t from = 0;
  bool previous = false;  // towards the start
  friend bool operator==(const Find&, const Find&) = default;
};
}  // namespace source_position

// Written as a one-member object: {"from":120}, {"line":37},
// {"find":{"query":"dns","from":0,"previous":false}}.
using SourcePosition = std::variant<source_position::From, source_position::Before,
                                    source_position::Line, source_position::Find>;

// JSON name "Request".
struct SourceRequest {
  std::string profile;
  SourceView view = SourceView::original;
  bool show_credentials = false;
  SourcePosition position;
  std::optional<std::string> revision;  // unset on a first request

  friend bool operator==(const SourceRequest&, const SourceRequest&) = default;
};

}  // namespace vantrell::core

namespace vantrell::core::codec {

template <>
struct EnumDescription<SourceView> {
  static constexpr std::string_view name = "View";
  static constexpr std::array<std::string_view, 3> spellings{"original", "original-revealed",
                                                             "runtime"};
};

template <>
struct RecordDescription<source_position::Find> {
  using F = source_position::Find;
  static constexpr std::string_view name = "Position::Find";
  static constexpr auto fields =
      std::make_tuple(field<&F::query>("query"), field<&F::from, CountKind>("from"),
                      field<&F::previous>("previous").defaulted());
};

template <>
struct UnionDescription<SourcePosition> {
  static constexpr std::string_view name = "Position";
  static constexpr UnionForm form = UnionForm::external;
  static constexpr auto variants = std::make_tuple(
      NewtypeVariant<source_position::From, &source_position::From::offset, CountKind>{"from"},
      NewtypeVariant<source_position::Before, &source_position::Before::offset, CountKind>{
          "before"},
      NewtypeVariant<source_position::Line, &source_position::Line::line, CountKind>{"line"},
      struct_variant<source_position::Find>("find"));
};

template <>
struct RecordDescription<SourceRequest> {
  using R = SourceRequest;
  static constexpr std::string_view name = "Request";
  static constexpr auto fields =
      std::make_tuple(field<&R::profile>("profile"), field<&R::view>("view"),
                      field<&R::show_credentials>("show_credentials").defaulted(),
                      field<&R::position>("position"), field<&R::revision>("revision"));
};

}  // namespace vantrell::core::codec
