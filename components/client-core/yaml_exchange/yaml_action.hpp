#pragma once

// The actions of the YAML document exchange: what the UI's YAML document view
// asks of the desktop program. An action travels as JSON text inside the
// UI's `YamlAction` message: an adjacently tagged union, tag key "action",
// content key "data". The UI writes it compactly, the desktop program reads
// it strictly (only white space may follow the value). The contents are the
// records of the source view and of the global override document.

#include <expected>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

#include "client-core/codec/json.hpp"
#include "client-core/config/documents.hpp"
#include "client-core/config/source_view.hpp"

namespace vantrell::core::yaml_exchange {

namespace action {
struct OpenOverride {
  friend bool operator==(const OpenOverride&, const OpenOverride&) = default;
};
struct Source {
  SourceRequest request;
  friend bool operator==(const Source&, const Source&) = default;
};
struct Check {
  Change change;
  friend bool operator==(const Check&, const Check&) = default;
};
struct Apply {
  Change change;
  friend bool operator==(const Apply&, const Apply&) = default;
};
// The document to hand to the external editor.
struct OpenExternal {
  std::string document;
  friend bool operator==(const OpenExternal&, const OpenExternal&) = default;
};
struct PollExternal {
  std::string document;
  friend bool operator==(const PollExternal&, const PollExternal&) = default;
};
struct StopExternal {
  friend bool operator==(const StopExternal&, const StopExternal&) = default;
};
// The proposed override written from the external editor, applied after
// writing when `apply` is set.
struct WriteExternal {
  Change change;
  bool apply = false;
  friend bool operator==(const WriteExternal&, const WriteExternal&) = default;
};
}  // namespace action

using Action = std::variant<action::OpenOverride, action::Source, action::Check, action::Apply,
                            action::OpenExternal, action::PollExternal, action::StopExternal,
                            action::WriteExternal>;

}  // namespace vantrell::core::yaml_exchange

namespace vantrell::core::codec {

template <>
struct RecordDescription<yaml_exchange::action::WriteExternal> {
  using W = yaml_exchange::action::WriteExternal;
  static constexpr std::string_view name = "Action::WriteExternal";
  static constexpr auto fields =
      std::make_tuple(field<&W::change>("change"), field<&W::apply>("apply"));
};

template <>
struct UnionDescription<yaml_exchange::Action> {
  static constexpr std::string_view name = "Action";
  static constexpr UnionForm form = UnionForm::adjacent;
  static constexpr std::string_view tag = "action";
  static constexpr std::string_view content = "data";
  static constexpr auto variants = std::make_tuple(
      unit_variant<yaml_exchange::action::OpenOverride>("open-override", "OpenOverride"),
      newtype_variant<yaml_exchange::action::Source, &yaml_exchange::action::Source::request>(
          "source"),
      newtype_variant<yaml_exchange::action::Check, &yaml_exchange::action::Check::change>("check"),
      newtype_variant<yaml_exchange::action::Apply, &yaml_exchange::action::Apply::change>("apply"),
      newtype_variant<yaml_exchange::action::OpenExternal,
                      &yaml_exchange::action::OpenExternal::document>("open-external"),
      newtype_variant<yaml_exchange::action::PollExternal,
                      &yaml_exchange::action::PollExternal::document>("poll-external"),
      unit_variant<yaml_exchange::action::StopExternal>("stop-external", "StopExternal"),
      struct_variant<yaml_exchange::action::WriteExternal>("write-external"));
};

}  // namespace vantrell::core::codec

namespace vantrell::core::yaml_exchange {

// One action from JSON text; any failure is the codec's error.
std::expected<Action, CodecError> decode_action(std::string_view json);

// The compact JSON text of an action, as the UI writes it.
std::expected<std::string, CodecError> encode_action(const Action& action);

}  // namespace vantrell::core::yaml_exchange
