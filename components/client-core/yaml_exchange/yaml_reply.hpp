#pragma once

// The replies of the YAML document exchange between the desktop program and
// the UI's YAML document view. A reply travels as JSON text inside the host's
// `YamlReply` window command: an adjacently tagged union, tag key "reply",
// content key "data". The desktop program writes it compactly, the UI reads it
// strictly (only white space may follow the value).
//
// Not the control protocol's reply, which shares the name.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>

#include "client-core/codec/json.hpp"
#include "client-core/config/documents.hpp"
#include "client-core/config/source_view.hpp"

namespace vantrell::core::yaml_exchange {

// The global override as stored (config/documents.hpp) and one page of the
// source view (config/source_view.hpp).
using Document = OverrideDocument;
using Matches = SourceMatches;
using Page = SourcePage;

namespace reply {
struct Override {
  Document document;
  friend bool operator==(const Override&, const Override&) = default;
};
struct Source {
  Page page;
  friend bool operator==(const Source&, const Source&) = default;
};
struct Valid {
  friend bool operator==(const Valid&, const Valid&) = default;
};
struct Saved {
  std::string revision;
  friend bool operator==(const Saved&, const Saved&) = default;
};
struct ExternalOpened {
  friend bool operator==(const ExternalOpened&, const ExternalOpened&) = default;
};
struct ExternalDraft {
  std::string text;
  friend bool operator==(const ExternalDraft&, const ExternalDraft&) = default;
};
struct ExternalStopped {
  std::string text;
  friend bool operator==(const ExternalStopped&, const ExternalStopped&) = default;
};
struct ExternalUnchanged {
  friend bool operator==(const ExternalUnchanged&, const ExternalUnchanged&) = default;
};
struct ExternalSaved {
  std::string revision;
  bool closed = false;
  friend bool operator==(const ExternalSaved&, const ExternalSaved&) = default;
};
}  // namespace reply

using Reply = std::variant<reply::Override, reply::Source, reply::Valid, reply::Saved,
                           reply::ExternalOpened, reply::ExternalDraft, reply::ExternalStopped,
                           reply::ExternalUnchanged, reply::ExternalSaved>;

}  // namespace vantrell::core::yaml_exchange

namespace vantrell::core::codec {

template <>
struct RecordDescription<yaml_exchange::reply::ExternalSaved> {
  using E = yaml_exchange::reply::ExternalSaved;
  static constexpr std::string_view name = "Reply::ExternalSaved";
  static constexpr auto fields =
      std::make_tuple(field<&E::revision>("revision"), field<&E::closed>("closed"));
};

template <>
struct UnionDescription<yaml_exchange::Reply> {
  static constexpr std::string_view name = "Reply";
  static constexpr UnionForm form = UnionForm::adjacent;
  static constexpr std::string_view tag = "reply";
  static constexpr std::string_view content = "data";
  static constexpr auto variants = std::make_tuple(
      newtype_variant<yaml_exchange::reply::Override, &yaml_exchange::reply::Override::document>(
          "override"),
      newtype_variant<yaml_exchange::reply::Source, &yaml_exchange::reply::Source::page>("source"),
      unit_variant<yaml_exchange::reply::Valid>("valid", "Valid"),
      newtype_variant<yaml_exchange::reply::Saved, &yaml_exchange::reply::Saved::revision>("saved"),
      unit_variant<yaml_exchange::reply::ExternalOpened>("external-opened", "ExternalOpened"),
      newtype_variant<yaml_exchange::reply::ExternalDraft,
                      &yaml_exchange::reply::ExternalDraft::text>("external-draft"),
      newtype_variant<yaml_exchange::reply::ExternalStopped,
                      &yaml_exchange::reply::ExternalStopped::text>("external-stopped"),
      unit_variant<yaml_exchange::reply::ExternalUnchanged>("external-unchanged",
                                                            "ExternalUnchanged"),
      struct_variant<yaml_exchange::reply::ExternalSaved>("external-saved"));
};

}  // namespace vantrell::core::codec

namespace vantrell::core::yaml_exchange {

// One reply from JSON text; any failure is the codec's error.
std::expected<Reply, CodecError> decode_reply(std::string_view json);

// The compact JSON text of a reply, as the desktop program writes it.
std::expected<std::string, CodecError> encode_reply(const Reply& reply);

}  // namespace vantrell::core::yaml_exchange
